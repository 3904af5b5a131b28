// The console's source token lexer and token counting.
#include "lua/token.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>


namespace {

// Lexer state shared by every user of the lexer.
int tok = 0;
// The code of the token before the current one. read_token updates it before clearing tok, but
// skips line ends and comments. So a comment or a line break between two tokens leaves it on the
// last real token, which sign reading and keyword lookup depend on.
int last_tok = 0;
constexpr int IDENT_SIZE = 65536;
// keep_ident cuts the text at IDENT_SIZE - 1 bytes, so a name, number or string longer than 65535
// bytes is kept here only in part.
char ident[IDENT_SIZE];

// Keyword table: one computed slot per name, no probing. A slot holds the
// 1-based index of its name in keyword_names (0: none), so that a start
// touches a 16 KiB table and the few names, not 8192 whole names.
constexpr int KEYWORD_SLOTS = 8192;
constexpr int KEYWORD_NAME_SIZE = 16;
constexpr int KEYWORD_NAMES = 1024;
constexpr int keyword_hash_start_index = 1661;
struct keyword_name {
    char name[KEYWORD_NAME_SIZE];
    int code;
};
// Each entry is a 1-based index into keyword_names, with 0 meaning empty. KEYWORD_NAMES is 1024,
// so an unsigned short holds any index.
unsigned short keyword_hash_table[KEYWORD_SLOTS];
keyword_name keyword_names[KEYWORD_NAMES];
int keyword_name_count = 0;
// The start value of every hash. read_token folds the same hash byte by byte from it while
// scanning a name, so both it and keyword_hash must start from this value.
int keyword_hash_start = keyword_hash_start_index;
// Set by the first build. Later calls to init_keyword_hash_table return at once, whatever start
// value they pass.
bool init_keyword_hash_table_inited = false;

// Folds one byte into a slot value; the byte counts as a signed value.
inline int keyword_hash_step(int h, unsigned char c) {
    // The mask keeps every result in 0-8191, one of the KEYWORD_SLOTS. The signed char cast makes
    // bytes 128-255 negative factors.
    return ((h * static_cast<signed char>(c)) ^ 0x1C62) & 0x1FFF;
}

// The whole-name form of the hash that read_token computes incrementally.
// add_to_keyword_hash_table uses this form, so the two must stay step for step the same or stored
// names would never be found.
int keyword_hash(const char *name, size_t length) {
    int h = keyword_hash_start;
    for (size_t i = 0; i < length; i++) h = keyword_hash_step(h, static_cast<unsigned char>(name[i]));
    return h;
}

struct keyword_entry {
    const char *name;
    int code;
};
const keyword_entry base_keywords[] = {
    {"function", TOKEN_FUNCTION}, {"end", TOKEN_KW_END},   {"for", TOKEN_FOR},
    {"if", TOKEN_IF},             {"then", TOKEN_THEN},    {"else", TOKEN_ELSE},
    {"elseif", TOKEN_ELSEIF},     {"while", TOKEN_WHILE},  {"not", TOKEN_NOT},
    {"and", TOKEN_AND},           {"or", TOKEN_OR},        {"do", TOKEN_DO},
    {"local", TOKEN_LOCAL},       {"return", TOKEN_RETURN}, {"repeat", TOKEN_REPEAT},
    {"until", TOKEN_UNTIL},       {"goto", TOKEN_GOTO},    {"break", TOKEN_BREAK},
    {"true", TOKEN_CONSTANT},     {"false", TOKEN_CONSTANT}, {"nil", TOKEN_CONSTANT},
    {"in", TOKEN_IN},             {"foreach", TOKEN_API},  {"all", TOKEN_API},
    {"menuitem", TOKEN_API},      {"pairs", TOKEN_API},    {"ipairs", TOKEN_API},
};

// Character classes.
struct char_classes {
    bool start[256] = {};
    bool cont[256] = {};
    bool string_scan[256] = {};  // NUL and what may start a string, a comment or an include line
    constexpr char_classes() {
        for (unsigned char c : {'\0', '"', '\'', '[', '-', '/', '#'}) string_scan[c] = true;
        for (int c = 0; c < 256; c++) {
            // Bytes 30, 31 and every byte from 128 up count as letters, so glyph characters can be
            // part of names.
            start[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == 30 || c == 31 ||
                       c >= 128;
            cont[c] = start[c] || (c >= '0' && c <= '9');
        }
    }
};
// constexpr, so the class tables are filled at compile time rather than at start-up.
constexpr char_classes classes;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// A point starts a number only when a digit follows it: ".5" is a number, while ".." and "a.b" are
// not.
inline bool starts_number(const char *p) { return is_digit(p[0]) || (p[0] == '.' && is_digit(p[1])); }

// The tokens after which '-' or '~' directly before a number is its sign.
bool sign_may_follow(int code) {
    switch (code) {
    case '(': case '{': case '[': case ',': case '?': case '~': case '*': case '/': case '+': case '-':
    case '^': case '%': case '<': case '>': case '=':
    case -970: case -969: case TOKEN_LE: case TOKEN_GE: case -966: case TOKEN_NE: case TOKEN_EQ:
    case TOKEN_COMPOUND: case TOKEN_NOT: case TOKEN_AND: case TOKEN_OR: case TOKEN_IF: case TOKEN_ELSEIF:
    case TOKEN_WHILE: case TOKEN_UNTIL: case TOKEN_RETURN:
        return true;
    default:
        return false;
    }
}

// Copies the text from from up to to into ident as a NUL-terminated string, cut at IDENT_SIZE - 1
// bytes.
void keep_ident(const char *from, const char *to) {
    size_t n = static_cast<size_t>(to - from);
    if (n > IDENT_SIZE - 1) n = IDENT_SIZE - 1;
    std::memcpy(ident, from, n);
    ident[n] = 0;
}

const char *line_end(const char *p) {
    while (*p && *p != '\n') p++;
    return p;
}

// From just after an opening "[[": the position after its matching "]]",
// nested pairs counted, or null.
const char *long_bracket_end(const char *p) {
    // Each "[[" met inside raises the depth, so "[[a[[b]]c]]" ends after the last "]]", not the
    // first.
    int depth = 1;
    while (*p) {
        if (p[0] == '[' && p[1] == '[') {
            depth++;
            p += 2;
        } else if (p[0] == ']' && p[1] == ']') {
            p += 2;
            if (--depth == 0) return p;
        } else {
            p++;
        }
    }
    return nullptr;
}

// Numbers: hexadecimal and binary with a fraction point, or decimal digits
// and points.
const char *read_number(const char *p) {
    // Any run of the allowed digits and points is taken without checking its shape. For example,
    // "0x1.2.3" is one number, while "1e5" reads as the number 1 followed by the name e5.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        while (is_hex_digit(*p) || *p == '.') p++;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        p += 2;
        while (*p == '0' || *p == '1' || *p == '.') p++;
    } else {
        while (is_digit(*p) || *p == '.') p++;
    }
    return p;
}

// A quoted string from its opening quote: a backslash takes the next
// character; the closing quote, a line end or the end of the text ends it.
const char *read_quoted(const char *p) {
    char quote = *p++;
    while (*p && *p != quote && *p != '\n') {
        // A backslash directly before the NUL is not stepped over, so the scan cannot pass the end
        // of the text.
        if (*p == '\\' && p[1]) p += 2;
        else p++;
    }
    // An unclosed string stops before the line end or NUL, which is left for the next token.
    if (*p == quote) p++;
    return p;
}

// Operators of one to four characters; the position after the token.
const char *read_operator(const char *p) {
    // c2 and c3 are read only when the byte before them is not NUL, so looking ahead never runs
    // past the terminating NUL.
    char c = p[0], c1 = p[1], c2 = c1 ? p[2] : 0, c3 = c2 ? p[3] : 0;
    switch (c) {
    case '<':
        // Longer forms are tested first: "<<=" must beat "<<", which must beat "<=". A lone '<'
        // falls through to the null return.
        if (c1 == '<' && c2 == '=') { tok = TOKEN_COMPOUND; return p + 3; }
        if (c1 == '<' && c2 == '>') { tok = TOKEN_ROTL; return p + 3; }
        if (c1 == '<') { tok = TOKEN_SHL; return p + 2; }
        if (c1 == '=') { tok = TOKEN_LE; return p + 2; }
        break;
    case '>':
        if (c1 == '>' && c2 == '>' && c3 == '=') { tok = TOKEN_COMPOUND; return p + 4; }
        if (c1 == '>' && c2 == '>') { tok = TOKEN_LSHR; return p + 3; }
        if (c1 == '>' && c2 == '=') { tok = TOKEN_COMPOUND; return p + 3; }
        if (c1 == '>' && c2 == '<') { tok = TOKEN_ROTR; return p + 3; }
        if (c1 == '>') { tok = TOKEN_SHR; return p + 2; }
        if (c1 == '=') { tok = TOKEN_GE; return p + 2; }
        break;
    case '=':
        if (c1 == '=') { tok = TOKEN_EQ; return p + 2; }
        break;
    case '~':
    case '!':
        if (c1 == '=') { tok = TOKEN_NE; return p + 2; }
        break;
    case '.':
        if (c1 == '.' && c2 == '.') { tok = TOKEN_DOTS; return p + 3; }
        if (c1 == '.') { tok = TOKEN_CONCAT; return p + 2; }
        break;
    case '^':
        if (c1 == '^' && c2 == '=') { tok = TOKEN_COMPOUND; return p + 3; }
        if (c1 == '^') { tok = TOKEN_XOR; return p + 2; }
        break;
    case '/':
        if (c1 == '/') { tok = TOKEN_COMMENT; return line_end(p); }
        // A lone '/' falls through so that "/=" is read as a compound assignment.
        [[fallthrough]];
    case '%': case '&': case '*': case '+': case '-': case '|':
        if (c1 == '=') { tok = TOKEN_COMPOUND; return p + 2; }
        break;
    default:
        break;
    }
    // Null means no multi-character operator starts here, so read_token makes the byte its own
    // one-character code.
    return nullptr;
}

// Reads one token from a position and returns the position after it.
const char *read_token(const char *p) {
    if (tok != TOKEN_NEWLINE && tok != TOKEN_COMMENT) last_tok = tok;
    ident[0] = 0;
    tok = 0;

    while (*p == 8 || *p == 9 || *p == 13 || *p == 32) p++;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) {
        tok = TOKEN_END;
        return p;
    }
    if (c == '\n') {
        tok = TOKEN_NEWLINE;
        return p + 1;
    }
    // "--[[" makes a long comment only when a closing "]]" exists. Otherwise the comment runs to
    // the line end like any "--".
    if (c == '-' && p[1] == '-') {
        tok = TOKEN_COMMENT;
        if (p[2] == '[' && p[3] == '[') {
            if (const char *end = long_bracket_end(p + 4)) return end;
        }
        return line_end(p);
    }
    // A sign is read only after an operator, an opening bracket or a keyword that expects an
    // expression. So "x=-1" gives '=', then the number "-1", while "x-1" gives a name, '-', then
    // the number "1".
    if ((c == '-' || c == '~') && starts_number(p + 1) && sign_may_follow(last_tok)) {
        const char *end = read_number(p + 1);
        tok = TOKEN_NUMBER;
        keep_ident(p, end);
        return end;
    }
    if (classes.start[c]) {
        const char *q = p;
        int h = keyword_hash_start;
        while (classes.cont[static_cast<unsigned char>(*q)]) h = keyword_hash_step(h, static_cast<unsigned char>(*q++));
        keep_ident(p, q);
        tok = TOKEN_NAME;
        // After '.' or ':' a name is a field or method, so in "t.end" the "end" stays TOKEN_NAME.
        if (last_tok != '.' && last_tok != ':') {
            size_t length = static_cast<size_t>(q - p);
            if (int index = keyword_hash_table[h]) {
                const keyword_name &slot = keyword_names[index - 1];
                // The stored name is compared in full because other names can fold to the same
                // slot. Names of 16 or more characters never match, since
                // add_to_keyword_hash_table never stores them.
                if (slot.code != 0 && length < KEYWORD_NAME_SIZE && std::memcmp(slot.name, p, length) == 0 &&
                    slot.name[length] == 0)
                    tok = slot.code;
            }
        }
        return q;
    }
    // Names are tested first, so a digit inside "a1" belongs to the name.
    if (starts_number(p)) {
        const char *end = read_number(p);
        tok = TOKEN_NUMBER;
        keep_ident(p, end);
        return end;
    }
    if (c == '"' || c == '\'') {
        const char *end = read_quoted(p);
        tok = TOKEN_STRING;
        keep_ident(p, end);
        return end;
    }
    if (c == '[' && p[1] == '[') {
        const char *end = long_bracket_end(p + 2);
        // An unclosed "[[" string runs to the end of the text.
        if (!end) end = p + std::strlen(p);
        tok = TOKEN_STRING;
        keep_ident(p, end);
        return end;
    }
    if (const char *end = read_operator(p)) return end;
    // Only '#' followed by "include" and a space makes an include line; any other '#' is its own
    // token.
    if (c == '#' && std::strncmp(p, "#include ", 9) == 0) {
        tok = TOKEN_INCLUDE;
        return line_end(p);
    }
    // Every byte from 128 up starts a name, so only bytes below 128 reach here, and their codes
    // stay positive.
    tok = static_cast<signed char>(c);
    return p + 1;
}

void add_base_and_api_names() {
    for (const keyword_entry &k : base_keywords) add_to_keyword_hash_table(k.name, k.code);
    // A registered API list takes precedence. The hook is used only while the list is empty.
    if (api_function_names > 0) {
        for (int i = 0; i < api_function_names; i++) add_to_keyword_hash_table(api_function_name[i], TOKEN_API);
    } else if (token_api_names_hook) {
        token_api_names_hook();
    }
}

}  // namespace

void (*token_api_names_hook)() = nullptr;

char api_function_name[API_NAME_SLOTS][API_NAME_SIZE];
int api_function_names = 0;

void init_api_function_names() { api_function_names = 0; }

void add_api_function_name(const char *name) {
    if (api_function_names >= API_NAME_SLOTS) return;
    char *slot = api_function_name[api_function_names++];
    // strncpy leaves no NUL when the name has 63 or more characters; the next line terminates the
    // slot in that case.
    std::strncpy(slot, name, API_NAME_SIZE - 1);
    slot[API_NAME_SIZE - 1] = 0;
}

void init_keyword_hash_table(int start) {
    if (init_keyword_hash_table_inited) return;
    std::memset(keyword_hash_table, 0, sizeof keyword_hash_table);
    keyword_name_count = 0;
    keyword_hash_start = start;
    init_keyword_hash_table_inited = true;
    add_base_and_api_names();
}

void add_to_keyword_hash_table(const char *name, int code) {
    size_t length = std::strlen(name);
    if (length >= KEYWORD_NAME_SIZE) return;
    // A reference into the slot, so the index can be written once the name has been stored.
    unsigned short &index = keyword_hash_table[keyword_hash(name, length)];
    // The built-in name lists never collide nor overflow; either means a broken build.
    if (index || keyword_name_count == KEYWORD_NAMES) {
        std::printf("keyword hash collision: %s %s\n", index ? keyword_names[index - 1].name : "(table full)", name);
        std::fflush(stdout);
        std::exit(1);
    }
    keyword_name &slot = keyword_names[keyword_name_count++];
    std::memcpy(slot.name, name, length + 1);
    slot.code = code;
    // The count after its increment is the 1-based index of the new name, which keeps 0 meaning
    // empty.
    index = static_cast<unsigned short>(keyword_name_count);
}

const char *get_first_token(const char *text) {
    init_keyword_hash_table(keyword_hash_start_index);
    // With last_tok at 0, sign_may_follow is false, so a leading "-1" lexes as '-' followed by the
    // number 1.
    tok = 0;
    last_tok = 0;
    return get_next_token(text);
}

const char *get_next_token(const char *position) {
    const char *next = read_token(position);
    // Forces a step of at least one byte whenever the text has not ended, so a caller's token loop
    // always moves forward.
    if (next == position && *position) next++;
    return next;
}

int get_token() { return tok; }
const char *get_token_ident() { return ident; }
int get_last_token() { return last_tok; }

int is_free_token(int code) {
    switch (code) {
    case ')': case ',': case '.': case ':': case ';': case ']': case '}':
    case TOKEN_END: case TOKEN_NEWLINE: case TOKEN_COMMENT: case TOKEN_KW_END: case TOKEN_LOCAL:
    case TOKEN_INCLUDE:
        return 1;
    default:
        return 0;
    }
}

int count_tokens(const char *text) {
    int count = 0;
    const char *p = get_first_token(text);
    for (;;) {
        // The token just read is checked before the end test, so the final TOKEN_END is also
        // looked at; it is free. For example, "x = 1" counts 3.
        if (!is_free_token(tok)) count++;
        if (!*p) break;
        p = get_next_token(p);
    }
    return count;
}

int get_token_color(int code) {
    // The range covers every keyword code from TOKEN_FUNCTION (-993) down to TOKEN_BREAK (-978).
    // TOKEN_API (-977) lies just outside it.
    if ((code >= TOKEN_FUNCTION && code <= TOKEN_BREAK) || code == TOKEN_NOT || code == TOKEN_AND ||
        code == TOKEN_OR)
        return 14;
    if (code == TOKEN_API) return 11;
    if (code == TOKEN_COMMENT) return 13;
    if (code == TOKEN_STRING || code == TOKEN_NUMBER || code == TOKEN_CONSTANT) return 12;
    if (code == TOKEN_INCLUDE) return 9;
    if (code == TOKEN_NAME || code == TOKEN_NEWLINE || code == TOKEN_END) return 6;
    return 7;
}

int is_identifier_char(int c) {
    if (c > 255) return 0;
    return classes.start[c & 0xFF];
}

// Unlike is_identifier_char there is no upper bound check, so only the low byte matters: 0x161 is
// treated as 'a'.
int is_alphanum(int c) { return classes.cont[c & 0xFF]; }

const char *find_multiline_end(const char *position) { return long_bracket_end(position); }

// Inside every other token (names, numbers, operators) none of these
// characters begins a string, a comment or an include line, so stepping from
// one to the next meets the same strings as reading token by token.
void mark_string_tokens(const char *text, char *mask) {
    const char *p = text;
    const char *token_end = text;  // where the last string or comment ended
    for (;; p++) {
        while (!classes.string_scan[static_cast<unsigned char>(*p)]) p++;
        if (!*p) break;
        const char *end = nullptr;
        bool is_string = false;
        if (*p == '"' || *p == '\'') {
            end = read_quoted(p);
            is_string = true;
        } else if (p[0] == '[' && p[1] == '[') {
            end = long_bracket_end(p + 2);
            if (!end) end = p + std::strlen(p);
            is_string = true;
        } else if (p[0] == '-' && p[1] == '-') {
            if (p[2] == '[' && p[3] == '[') end = long_bracket_end(p + 4);
            if (!end) end = line_end(p);
        } else if ((p[0] == '/' && p[1] == '/') || std::strncmp(p, "#include ", 9) == 0) {
            end = line_end(p);
        } else {
            // A lone '[', '-', '/' or '#' starts nothing here, so the scan moves on.
            continue;
        }
        if (is_string) {
            // The token's text begins after the token before it.
            const char *start = p;
            // Walks back over the blanks in front so the mask covers the token's text as
            // read_token returns it. It stops at token_end so blanks are never taken from the
            // previous string or comment.
            while (start > token_end && (start[-1] == 8 || start[-1] == 9 || start[-1] == 13 || start[-1] == 32))
                start--;
            std::memset(mask + (start - text), 1, static_cast<size_t>(end - start));
        }
        token_end = end;
        // p is set one byte before end because the loop's p++ lands on end. If end is the NUL, the
        // next scan stops at once.
        p = end - 1;  // the loop steps on to end
    }
}
