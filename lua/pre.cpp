// The source preprocessor for the console's shorthand syntax.
#include "lua/pre.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "lua/token.h"

namespace {

constexpr int MAX_LINES = 65536;
constexpr int MAX_LINE_TOKENS = 16384;

// Compound operators in the order they are searched for.
constexpr const char *compound_operators[] = {"+=",  "-=",   "*=",   "/=",  "%=",   "\\=", "&=", "|=",
                                              "^^=", "<<>=", ">><=", "<<=", ">>>=", ">>=", "^=", "..="};

char error_text[160];

// The line being rewritten, with its string mask (1 where a byte belongs to a
// string token). The mask is valid over the line and its NUL; nothing past
// that is ever read, so it is never cleared beyond.
struct pre_line {
    char *text;
    char *mask;
    char *scratch;  // where a rewritten line is built
    size_t length;
    bool has_then;
    bool has_do;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool name_start(char c) { return is_identifier_char(static_cast<unsigned char>(c)); }

// Builds a new line from pieces of the current one (and constant texts) into
// the scratch buffer, then makes it the line. False, with the line left as it
// was, when the result would not fit.
bool compose(pre_line &line, std::initializer_list<std::string_view> parts) {
    size_t total = 0;
    for (std::string_view part : parts) total += part.size();
    if (total >= VEMOX_PRE_LINE_SIZE) return false;
    char *out = line.scratch;
    for (std::string_view part : parts) {
        std::memcpy(out, part.data(), part.size());
        out += part.size();
    }
    *out = 0;
    std::swap(line.text, line.scratch);
    line.length = total;
    return true;
}

std::string_view span(const pre_line &line, size_t from, size_t to) {
    return std::string_view(line.text + from, to - from);
}

// Marks every string token of the line in the mask, blanks in front included.
// Rebuilt after every rewrite, so it takes the quick scan rather than reading
// the whole line token by token.
void rebuild_mask(pre_line &line) {
    std::memset(line.mask, 0, line.length + 1);
    mark_string_tokens(line.text, line.mask);
}

// "?" as the first non-blank character: print( what follows ).
bool rewrite_print(pre_line &line) {
    size_t at = 0;
    while (is_blank(line.text[at])) at++;
    if (line.text[at] != '?') return true;
    size_t old_length = line.length;
    if (!compose(line, {span(line, 0, at), "print(", span(line, at + 1, old_length), ")"})) return false;
    std::memmove(line.mask + 5, line.mask, old_length + 1);
    std::memset(line.mask, 0, 5);
    line.mask[line.length] = 0;
    return true;
}

// The tokens after which the right-hand side expects another operand.
bool is_rhs_operator(int code) {
    switch (code) {
    case TOKEN_AND: case TOKEN_OR: case TOKEN_NOT: case TOKEN_LE: case TOKEN_GE: case TOKEN_NE: case TOKEN_EQ:
    case TOKEN_CONCAT: case TOKEN_SHL: case TOKEN_SHR: case TOKEN_LSHR: case TOKEN_ROTL: case TOKEN_ROTR:
    case TOKEN_XOR:
    case '#': case '$': case '%': case '&': case '*': case '+': case '-': case '.': case '/': case ':':
    case '@': case '\\': case '^': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool is_opening(int code) { return code == '(' || code == '[' || code == '{'; }
bool is_closing(int code) { return code == ')' || code == ']' || code == '}'; }

// Walking backwards over a target inside brackets (or over a bracket after
// a '.' or ':'): every character is taken.
void take_bracketed(unsigned char c, int &depth, bool &after_dot) {
    if (c == ']' || c == ')') {
        depth++;
        after_dot = false;
    } else if (c == '[') {
        depth--;
        after_dot = depth == 0;
    } else if (c == '(') {
        depth--;
        after_dot = false;
    } else {
        after_dot = c == '.' || c == ':';
    }
}

// The first character of the target that ends at last.
size_t target_start(const pre_line &line, size_t last) {
    int depth = line.text[last] == ']' ? 1 : 0;
    bool after_dot = false;
    size_t start = last;
    while (start > 0) {
        const unsigned char c = static_cast<unsigned char>(line.text[start - 1]);
        const bool bracket = c == '[' || c == ']' || c == '(' || c == ')';
        if (depth > 0 || (after_dot && bracket)) {
            take_bracketed(c, depth, after_dot);
        } else if (c == '.' || c == ':') {
            after_dot = true;
        } else if (is_alphanum(c)) {
            after_dot = false;
        } else {
            break;
        }
        start--;
    }
    while (start < last && !name_start(line.text[start])) start++;
    return start;
}

// target op= rhs rest  ->  target = target op (rhs) rest
bool rewrite_compound(pre_line &line, size_t at, const char *op) {
    const size_t op_length = std::strlen(op);
    size_t last = at - 1;
    while (last > 0 && line.text[last] == ' ') last--;
    const size_t start = last == 0 ? 0 : target_start(line, last);

    // The right-hand side runs to the end of the line, or to the operand that
    // follows a complete operand.
    get_first_token(line.text);
    const char *rhs = line.text + at + op_length;
    const char *rhs_end = line.text + line.length;
    enum { EXPECT_OPERAND, IN_BRACKETS, AFTER_OPERAND } state = EXPECT_OPERAND;
    int depth = 0;
    for (const char *p = rhs;;) {
        const char *token_start = p;
        p = get_next_token(p);
        const int code = get_token();
        if (code == TOKEN_NEWLINE || code == TOKEN_END) break;
        if (state == IN_BRACKETS) {
            if (is_opening(code)) depth++;
            else if (is_closing(code) && --depth == 0) state = AFTER_OPERAND;
        } else if (is_opening(code)) {
            state = IN_BRACKETS;
            depth = 1;
        } else if (is_rhs_operator(code)) {
            state = EXPECT_OPERAND;
        } else if (state == AFTER_OPERAND) {
            rhs_end = token_start;
            break;
        } else {
            state = AFTER_OPERAND;
        }
    }
    const size_t rhs_from = static_cast<size_t>(rhs - line.text);
    const size_t rest_from = static_cast<size_t>(rhs_end - line.text);
    return compose(line, {span(line, 0, last + 1), " = ", span(line, start, last + 1), " ",
                          std::string_view(op, op_length - 1), " (", span(line, rhs_from, rest_from), ") ",
                          span(line, rest_from, line.length)});
}

// "!=" and compound assignments, pass after pass until a pass changes nothing.
bool rewrite_operators(pre_line &line) {
    for (;;) {
        bool changed = false;
        if (const char *ne = pstrstr(line.text, "!=", line.mask)) {
            line.text[ne - line.text] = '~';
            changed = true;
        }
        const char *found = nullptr;
        const char *op = nullptr;
        for (const char *candidate : compound_operators) {
            if ((found = pstrstr(line.text, candidate, line.mask))) {
                op = candidate;
                break;
            }
        }
        if (found && found != line.text) {
            if (!rewrite_compound(line, static_cast<size_t>(found - line.text), op)) return false;
        } else if (!changed) {
            return true;
        }
        rebuild_mask(line);
    }
}

// One-line "if (cond) statement" or "while (cond) statement": adds the
// missing "then"/"do" and the "end". Sets found when the keyword occurs
// outside strings, whether or not the line fits the form.
bool rewrite_block(pre_line &line, const char *keyword, const char *opener, bool &found_keyword) {
    const size_t keyword_length = std::strlen(keyword);
    char with_paren[8], with_space[8];
    std::snprintf(with_paren, sizeof with_paren, "%s(", keyword);
    std::snprintf(with_space, sizeof with_space, "%s ", keyword);
    const char *a = pstrstr(line.text, with_paren, line.mask);
    const char *b = pstrstr(line.text, with_space, line.mask);
    const char *found = !a ? b : !b ? a : (a < b ? a : b);
    found_keyword = found != nullptr;
    if (!found) return true;

    const char *text = line.text;
    size_t k = static_cast<size_t>(found - text);
    if (k > 0 && !is_blank(text[k - 1])) return true;
    size_t p = k + keyword_length;
    while (is_blank(text[p])) p++;
    if (text[p] != '(') return true;
    int depth = 1;
    for (p++;; p++) {
        if (text[p] == 0 || text[p] == '\n') return true;
        if (line.mask[p]) continue;
        if (text[p] == '(') depth++;
        else if (text[p] == ')' && --depth == 0) break;
    }
    const size_t close = p;
    for (p++; is_blank(text[p]);) p++;
    if (!name_start(text[p])) return true;
    get_next_token(text + close + 1);
    if (get_token() == TOKEN_AND || get_token() == TOKEN_OR) return true;
    return compose(line, {span(line, 0, close + 1), " ", opener, " ", span(line, close + 1, line.length), " end "});
}

// Rewrites one gathered line; false when a rewrite would not fit.
bool rewrite_line(pre_line &line) {
    if (!rewrite_print(line)) return false;
    if (!rewrite_operators(line)) return false;
    bool found_if = false, found_while = false;
    if (!line.has_then) {
        if (!rewrite_block(line, "if", "then", found_if)) return false;
        if (found_if) return true;
    }
    if (!line.has_do) return rewrite_block(line, "while", "do", found_while);
    return true;
}

void set_error(const char *format, int line_number) {
    if (!error_text[0]) std::snprintf(error_text, sizeof error_text, format, line_number);
}

}  // namespace

const char *pstrstr(const char *text, const char *pattern, const char *mask) {
    const size_t length = std::strlen(pattern);
    for (const char *p = text; (p = std::strstr(p, pattern)); p++) {
        const char *m = mask + (p - text);
        size_t i = 0;
        while (i < length && !m[i]) i++;
        if (i == length) return p;
    }
    return nullptr;
}

const char *vemox_preprocess_error() { return error_text; }

int vemox_preprocess(const char *source, char *dest, size_t dest_size) {
    error_text[0] = 0;
    if (dest_size == 0) return 1;
    dest[0] = 0;

    // Work buffers kept between calls (every run preprocesses its program);
    // each call writes before it reads.
    static std::unique_ptr<char[]> buffers(new char[3 * VEMOX_PRE_LINE_SIZE]);
    pre_line line{buffers.get(), buffers.get() + VEMOX_PRE_LINE_SIZE, buffers.get() + 2 * VEMOX_PRE_LINE_SIZE, 0,
                  false, false};

    size_t used = 0;
    int line_number = 1;
    const char *p = source;
    bool started = false;
    for (int lines = 0; lines < MAX_LINES; lines++) {
        // Gather the tokens of one line: comments and line ends are dropped
        // (their line ends counted), a number gets a space after it.
        line.length = 0;
        line.has_then = line.has_do = false;
        int newlines = 0;
        bool at_end = false;
        for (int tokens = 0; tokens < MAX_LINE_TOKENS; tokens++) {
            const char *start = p;
            p = started ? get_next_token(p) : get_first_token(source);
            started = true;
            const int code = get_token();
            if (code == TOKEN_NEWLINE || code == TOKEN_END || code == TOKEN_COMMENT) {
                for (const char *c = start; c < p; c++) newlines += *c == '\n';
                if (code == TOKEN_COMMENT) continue;
                at_end = code == TOKEN_END || !*p;
                break;
            }
            const size_t length = static_cast<size_t>(p - start);
            const size_t space = code == TOKEN_NUMBER ? 1 : 0;
            if (line.length + length + space >= VEMOX_PRE_LINE_SIZE) {
                set_error("line %d is too long", line_number);
                return 1;
            }
            std::memcpy(line.text + line.length, start, length);
            std::memset(line.mask + line.length, code == TOKEN_STRING ? 1 : 0, length);
            line.length += length;
            if (space) {
                line.text[line.length] = ' ';
                line.mask[line.length] = 0;
                line.length++;
            }
            if (code == TOKEN_THEN) line.has_then = true;
            if (code == TOKEN_DO) line.has_do = true;
            at_end = !*p;
        }
        line.text[line.length] = 0;
        line.mask[line.length] = 0;

        if (!rewrite_line(line)) set_error("line %d is too long after preprocessing", line_number);

        if (used + line.length + static_cast<size_t>(newlines) >= dest_size) {
            set_error("program too long after preprocessing (line %d)", line_number);
            return 1;
        }
        std::memcpy(dest + used, line.text, line.length);
        used += line.length;
        std::memset(dest + used, '\n', static_cast<size_t>(newlines));
        used += static_cast<size_t>(newlines);
        dest[used] = 0;
        line_number += newlines;
        if (at_end) break;
    }
    return error_text[0] ? 1 : 0;
}
