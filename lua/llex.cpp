// The lexer of the cart language.
#include "lua/llex.h"

#include <clocale>
#include <cstring>

#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lparser.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"

// Printable forms of the tokens from FIRST_RESERVED on.
static const char *const luaX_tokens[] = {
    "and",   "break", "do",     "else",     "elseif", "end",      "false",    "for",  "function", "goto",
    "if",    "in",    "local",  "nil",      "not",    "or",       "repeat",   "return", "then",   "true",
    "until", "while", "..",     "...",      "==",     ">=",       "<=",       "~=",   "::",       "<eof>",
    "<number>", "<name>", "<string>", "<<", ">>",   ">>>",      "<<>",      ">><",  "^^",       "@@"};

// ---------------------------------------------------------------------------
// Character classes. Names may use the console's glyph bytes (30, 31 and
// 128-255) as letters.

enum { CC_ALPHA = 1, CC_DIGIT = 2, CC_XDIGIT = 4, CC_SPACE = 8 };

// A 256-entry class table, built at compile time, with one bit mask per byte value. For example
// 'b' gets CC_ALPHA and CC_XDIGIT, '7' gets CC_DIGIT and CC_XDIGIT, and byte 200 gets CC_ALPHA
// only.
struct char_classes {
    unsigned char c[256];
    constexpr char_classes() : c() {
        for (int i = 0; i < 256; i++) {
            unsigned char k = 0;
            if ((i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') || i == '_' || i == 30 || i == 31 || i >= 128)
                k |= CC_ALPHA;
            if (i >= '0' && i <= '9') k |= CC_DIGIT | CC_XDIGIT;
            if ((i >= 'a' && i <= 'f') || (i >= 'A' && i <= 'F')) k |= CC_XDIGIT;
            // Space plus every byte from '\t' to '\r': tab, newline, vertical tab, form feed and
            // carriage return.
            if (i == ' ' || (i >= '\t' && i <= '\r')) k |= CC_SPACE;
            c[i] = k;
        }
    }
};
static constexpr char_classes cclass;

// EOZ (-1) belongs to no class.
static inline bool lhas(int c, int k) { return c >= 0 && (cclass.c[c] & k) != 0; }
static inline bool lislalpha(int c) { return lhas(c, CC_ALPHA); }
static inline bool lislalnum(int c) { return lhas(c, CC_ALPHA | CC_DIGIT); }
static inline bool lisdigit(int c) { return lhas(c, CC_DIGIT); }
static inline bool lisxdigit(int c) { return lhas(c, CC_XDIGIT); }
static inline bool lisspace(int c) { return lhas(c, CC_SPACE); }

// ---------------------------------------------------------------------------

static inline void next(LexState *ls) { ls->current = zgetc(ls->z); }
// Either byte starts a line break; inclinenumber merges a CR LF or LF CR pair into one break.
static inline bool currIsNewline(LexState *ls) { return ls->current == '\n' || ls->current == '\r'; }

[[noreturn]] static void lexerror(LexState *ls, const char *msg, int token);

// Appends one byte and doubles the buffer when it is full. Growth stops with an error once the
// size reaches MAX_SIZET / 2, so doubling cannot overflow. It relies on luaX_setinput having given
// the buffer a nonzero size, since doubling zero stays zero.
static void save(LexState *ls, int c) {
    Mbuffer *b = ls->buff;
    if (luaZ_bufflen(b) + 1 > luaZ_sizebuffer(b)) {
        if (luaZ_sizebuffer(b) >= MAX_SIZET / 2) lexerror(ls, "lexical element too long", 0);
        size_t newsize = luaZ_sizebuffer(b) * 2;
        luaZ_resizebuffer(ls->L, b, newsize);
    }
    b->buffer[luaZ_bufflen(b)++] = static_cast<char>(c);
}

static inline void save_and_next(LexState *ls) {
    save(ls, ls->current);
    next(ls);
}

// Interns each reserved word and pins it. The word's index plus one goes into extra, so a nonzero
// extra marks a reserved word, and llex maps it back with extra - 1 + FIRST_RESERVED. For example
// "and" (index 0) gets extra 1 and lexes as FIRST_RESERVED.
void luaX_init(lua_State *L) {
    for (int i = 0; i < NUM_RESERVED; i++) {
        TString *ts = luaS_new(L, luaX_tokens[i]);
        luaS_fix(ts);  // reserved words are never collected
        ts->extra = cast_byte(i + 1);
    }
}

// Single-character tokens come back quoted, as in "'+'". The four tokens from <eof> to <string>
// come back bare, and every other token comes back quoted. Quoted forms are pushed strings and
// stay on the Lua stack.
const char *luaX_token2str(LexState *ls, int token) {
    if (token < FIRST_RESERVED) return luaO_pushfstring(ls->L, "'%c'", token);
    const char *s = luaX_tokens[token - FIRST_RESERVED];
    if (token >= TK_EOS && token <= TK_STRING) return s;
    return luaO_pushfstring(ls->L, "'%s'", s);
}

// For names, strings and numerals the message shows the text actually read. The zero that save
// appends terminates the buffer.
static const char *txtToken(LexState *ls, int token) {
    switch (token) {
        case TK_NAME:
        case TK_STRING:
        case TK_NUMBER:
            save(ls, '\0');
            return luaO_pushfstring(ls->L, "'%s'", luaZ_buffer(ls->buff));
        default:
            return luaX_token2str(ls, token);
    }
}

// Formats "chunk:line: msg", optionally adds "near <token>", and throws LUA_ERRSYNTAX. The message
// is the string left on top of the stack, and the function never returns.
static void lexerror(LexState *ls, const char *msg, int token) {
    char buff[LUA_IDSIZE];
    luaO_chunkid(buff, getstr(ls->source), LUA_IDSIZE);
    // Every "%d" takes a raw fixed-point value: the line goes in shifted.
    lua_Number line = static_cast<lua_Number>(static_cast<uint32_t>(ls->linenumber) << 16);
    msg = luaO_pushfstring(ls->L, "%s:%d: %s", buff, line, msg);
    if (token) luaO_pushfstring(ls->L, "%s near %s", msg, txtToken(ls, token));
    luaD_throw(ls->L, LUA_ERRSYNTAX);
}

// The error is reported near the token currently being parsed.
void luaX_syntaxerror(LexState *ls, const char *msg) { lexerror(ls, msg, ls->t.token); }

// Keys of the constant map are the table's nodes: a value's node holds its key.
static inline const TValue *keyfromval(const TValue *v) {
    return gkey(reinterpret_cast<Node *>(const_cast<TValue *>(v)));
}

// Interns the text and enters it as a key of the current function's map ls->fs->h, so ls->fs must
// be set. The value true marks a key as new. When the key already exists, the stored string is
// returned instead, so equal texts always share one object.
TString *luaX_newstring(LexState *ls, const char *str, size_t l) {
    lua_State *L = ls->L;
    TString *ts = luaS_newlstr(L, str, l);
    // luaH_set may resize the map and allocate, which can run the collector; this stack slot keeps
    // the fresh string reachable until then.
    setsvalue2s(L, L->top, ts);  // anchor it while the map may grow
    incr_top(L);
    TValue *o = luaH_set(L, ls->fs->h, L->top - 1);
    if (ttisnil(o)) {
        setbvalue(o, 1);  // the string is now kept alive by the map
        luaC_checkGC(L);
    } else {
        ts = rawtsvalue(keyfromval(o));  // reuse the stored copy
    }
    // Drops the anchor; the map now holds the string.
    L->top--;
    return ts;
}

// Skips a newline: "\n", "\r", "\n\r" or "\r\n".
static void inclinenumber(LexState *ls) {
    // Remembering the first byte makes "\n\n" count as two lines, since the second byte equals the
    // first. "\r\n" counts as one.
    int old = ls->current;
    next(ls);
    if (currIsNewline(ls) && ls->current != old) next(ls);
    if (++ls->linenumber >= MAX_INT) lexerror(ls, "chunk has too many lines", 0);
}

// The decimal point starts as '.' and changes only if a numeral fails to convert. A lookahead of
// TK_EOS means no token is buffered.
void luaX_setinput(lua_State *L, LexState *ls, ZIO *z, TString *source, int firstchar) {
    ls->decpoint = '.';
    ls->L = L;
    ls->current = firstchar;
    ls->t.token = 0;  // no token read yet
    ls->lookahead.token = TK_EOS;
    ls->z = z;
    ls->fs = nullptr;
    ls->linenumber = 1;
    ls->lastline = 1;
    ls->source = source;
    ls->envn = luaS_new(L, "_ENV");
    luaS_fix(ls->envn);  // never collected
    luaZ_resizebuffer(ls->L, ls->buff, LUA_MINBUFFER);
}

// ---------------------------------------------------------------------------
// Numerals.

static bool check_next(LexState *ls, const char *set) {
    // '\0' is rejected because strchr would match the set's terminator; EOZ is rejected because it
    // is negative. A byte in the set is saved and consumed.
    if (ls->current == '\0' || ls->current == EOZ || !std::strchr(set, ls->current)) return false;
    save_and_next(ls);
    return true;
}

// Scans the whole buffer backwards, including the trailing zero, swapping every 'from' byte for
// 'to'.
static void buffreplace(LexState *ls, char from, char to) {
    size_t n = luaZ_bufflen(ls->buff);
    char *p = luaZ_buffer(ls->buff);
    while (n--)
        if (p[n] == from) p[n] = to;
}

// Nonzero from luaO_str2d means the whole text converted.
static bool buff2d(Mbuffer *b, lua_Number *out) {
    // The buffer ends in the zero that save() added.
    return luaO_str2d(luaZ_buffer(b), luaZ_bufflen(b) - 1, out) != 0;
}

// The conversion failed: try the locale's decimal point.
static void trydecpoint(LexState *ls, SemInfo *seminfo) {
    // Takes the locale's decimal point, or '.' if the locale gives none, and retries the
    // conversion with it. On a second failure the '.' is put back so the error quotes the source
    // text.
    char old = ls->decpoint;
    const lconv *cv = std::localeconv();
    ls->decpoint = (cv && cv->decimal_point && cv->decimal_point[0]) ? cv->decimal_point[0] : '.';
    buffreplace(ls, old, ls->decpoint);
    if (!buff2d(ls->buff, &seminfo->r)) {
        buffreplace(ls, ls->decpoint, '.');  // show the text as written
        lexerror(ls, "malformed number", TK_NUMBER);
    }
}

// Reads greedily, taking hex digits, dots and exponent letters with an optional sign. Validity is
// left to luaO_str2d. For example "0x1p-3" reads as '0', 'x', then '1', 'p', '-', '3', and "1e-5"
// works because the exponent check runs before the digit check.
static void read_numeral(LexState *ls, SemInfo *seminfo) {
    const char *expo = "Ee";
    int first = ls->current;
    save_and_next(ls);
    // After "0x" the exponent letters become Pp, since 'e' is itself a hex digit.
    if (first == '0' && check_next(ls, "Xx")) expo = "Pp";
    for (;;) {
        if (check_next(ls, expo)) check_next(ls, "+-");
        if (lisxdigit(ls->current) || ls->current == '.')
            save_and_next(ls);
        else
            break;
    }
    save(ls, '\0');
    // While decpoint is still '.' this changes nothing; after a locale retry it matches the
    // locale.
    buffreplace(ls, '.', ls->decpoint);
    if (!buff2d(ls->buff, &seminfo->r)) trydecpoint(ls, seminfo);
}

// ---------------------------------------------------------------------------
// Long brackets and strings.

// Reads '[' or ']' and the '=' after it. Returns the number of '=' when the
// same bracket follows, else -(count) - 1.
static int skip_sep(LexState *ls) {
    // The bracket and the '=' signs are saved into the buffer. For example "[==[" returns 2, "["
    // followed by anything else returns -1, and "[=x" returns -2.
    int count = 0;
    int s = ls->current;
    save_and_next(ls);
    while (ls->current == '=') {
        save_and_next(ls);
        count++;
    }
    return ls->current == s ? count : (-count) - 1;
}

// A long string (seminfo set) or long comment (seminfo null).
static void read_long_string(LexState *ls, SemInfo *seminfo, int sep) {
    // The buffer holds 2 + sep bytes of opening bracket and will hold as many of closing bracket.
    // For example, with sep 1, "[=[ab]=]" leaves 8 bytes, and the text starts at offset 3 with
    // length 8 - 6 = 2.
    save_and_next(ls);  // second '['
    if (currIsNewline(ls)) inclinenumber(ls);  // a first newline is dropped
    for (;;) {
        switch (ls->current) {
            case EOZ:
                // lexerror does not return, so there is no fall-through into ']'.
                lexerror(ls, seminfo ? "unfinished long string" : "unfinished long comment", TK_EOS);
            case ']':
                // A ']' whose '=' count differs stays in the text, because skip_sep already saved
                // it.
                if (skip_sep(ls) == sep) {
                    save_and_next(ls);  // second ']'
                    goto endloop;
                }
                break;
            case '\n':
            case '\r':
                // Every newline form is stored as a single '\n'.
                save(ls, '\n');
                inclinenumber(ls);
                // Comment text is never needed, so the buffer is cleared at each line to keep it
                // small.
                if (!seminfo) luaZ_resetbuffer(ls->buff);  // comments keep no text
                break;
            default:
                if (seminfo)
                    save_and_next(ls);
                else
                    next(ls);
        }
    }
endloop:
    if (seminfo)
        seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + (2 + sep),
                                     luaZ_bufflen(ls->buff) - 2 * (2 + sep));
}

// An error in an escape: the token shown is the backslash and what was read.
[[noreturn]] static void escerror(LexState *ls, const int *c, int n, const char *msg) {
    // Rebuilds the buffer as a backslash plus the bytes read, so the error quotes just the bad
    // escape; it stops at EOZ.
    luaZ_resetbuffer(ls->buff);
    save(ls, '\\');
    for (int i = 0; i < n && c[i] != EOZ; i++) save(ls, c[i]);
    lexerror(ls, msg, TK_STRING);
}

// Reads exactly two hex digits. For example "\x4A" gives 4 * 16 + 10 = 74. It leaves current on
// the last digit, which read_save then consumes.
static int readhexaesc(LexState *ls) {
    int c[3];
    int r = 0;
    c[0] = 'x';
    for (int i = 1; i < 3; i++) {
        next(ls);
        c[i] = ls->current;
        if (!lisxdigit(c[i])) escerror(ls, c, i + 1, "hexadecimal digit expected");
        r = (r << 4) + luaO_hexavalue(c[i]);
    }
    return r;
}

// Reads up to three digits and stops at the first non-digit, leaving current past them. For
// example "\065" gives 65, "\1234" gives 123 followed by a literal '4', and "\256" is an error.
static int readdecesc(LexState *ls) {
    int c[3];
    int r = 0;
    int i;
    for (i = 0; i < 3 && lisdigit(ls->current); i++) {
        c[i] = ls->current;
        r = 10 * r + c[i] - '0';
        next(ls);
    }
    if (r > 255) escerror(ls, c, i, "decimal escape too large");
    return r;
}

// The buffer ends up holding the opening delimiter, the text and the closing delimiter, so one
// byte is trimmed from each end.
static void read_string(LexState *ls, int del, SemInfo *seminfo) {
    save_and_next(ls);  // keep the delimiter for error messages
    while (ls->current != del) {
        switch (ls->current) {
            case EOZ:
                lexerror(ls, "unfinished string", TK_EOS);
            case '\n':
            case '\r':
                lexerror(ls, "unfinished string", TK_STRING);
            case '\\': {
                int c;
                save_and_next(ls);  // keep '\\' for error messages
                switch (ls->current) {
                    case 'a': c = '\a'; goto read_save;
                    case 'b': c = '\b'; goto read_save;
                    case 'f': c = '\f'; goto read_save;
                    case 'n': c = '\n'; goto read_save;
                    case 'r': c = '\r'; goto read_save;
                    case 't': c = '\t'; goto read_save;
                    case 'v': c = '\v'; goto read_save;
                    case 'x': c = readhexaesc(ls); goto read_save;
                    case '\n':
                    case '\r':
                        inclinenumber(ls);
                        c = '\n';
                        goto only_save;
                    case '\\':
                    case '"':
                    case '\'':
                        c = ls->current;
                        goto read_save;
                    case EOZ:
                        goto no_save;  // the loop reports the unfinished string
                    case 'z': {
                        // Drops the backslash and skips all following whitespace, line breaks
                        // included, while still counting lines.
                        luaZ_buffremove(ls->buff, 1);  // the '\\'
                        next(ls);
                        while (lisspace(ls->current)) {
                            if (currIsNewline(ls))
                                inclinenumber(ls);
                            else
                                next(ls);
                        }
                        goto no_save;
                    }
                    default: {
                        if (!lisdigit(ls->current)) escerror(ls, &ls->current, 1, "invalid escape sequence");
                        c = readdecesc(ls);
                        goto only_save;
                    }
                }
            // read_save consumes the escape's last byte. only_save serves escapes that already
            // moved past their input. Both replace the saved backslash with the decoded byte.
            read_save:
                next(ls);
            only_save:
                luaZ_buffremove(ls->buff, 1);  // the '\\'
                save(ls, c);
            no_save:
                break;
            }
            default:
                save_and_next(ls);
        }
    }
    save_and_next(ls);  // closing delimiter
    seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + 1, luaZ_bufflen(ls->buff) - 2);
}

// ---------------------------------------------------------------------------

static int llex(LexState *ls, SemInfo *seminfo) {
    // Clears the buffer once per token. The loop repeats only over whitespace and comments.
    luaZ_resetbuffer(ls->buff);
    for (;;) {
        switch (ls->current) {
            case '\n':
            case '\r':
                inclinenumber(ls);
                break;
            case ' ':
            case '\f':
            case '\t':
            case '\v':
                next(ls);
                break;
            case '-': {
                next(ls);
                if (ls->current != '-') return '-';
                next(ls);  // a comment
                if (ls->current == '[') {
                    int sep = skip_sep(ls);
                    // The bracket and any '=' signs that skip_sep saved are not part of any token.
                    luaZ_resetbuffer(ls->buff);  // skip_sep may have saved text
                    // A bracket that does not open a long comment, such as "--[=x", falls through
                    // to the short comment and skips the rest of the line.
                    if (sep >= 0) {
                        read_long_string(ls, nullptr, sep);
                        luaZ_resetbuffer(ls->buff);
                        break;
                    }
                }
                while (!currIsNewline(ls) && ls->current != EOZ) next(ls);  // short comment
                break;
            }
            case '[': {
                int sep = skip_sep(ls);
                if (sep >= 0) {
                    read_long_string(ls, seminfo, sep);
                    return TK_STRING;
                }
                // -1 means a lone '['; anything lower, such as "[=" with no second bracket, is an
                // error.
                if (sep == -1) return '[';
                lexerror(ls, "invalid long string delimiter", TK_STRING);
            }
            case '=':
                next(ls);
                if (ls->current != '=') return '=';
                next(ls);
                return TK_EQ;
            case '<':
                next(ls);
                if (ls->current == '=') {
                    next(ls);
                    return TK_LE;
                }
                if (ls->current == '<') {
                    next(ls);
                    // "<<>" lexes as TK_ROTL and "<<" as TK_SHL.
                    if (ls->current == '>') {
                        next(ls);
                        return TK_ROTL;
                    }
                    return TK_SHL;
                }
                return '<';
            case '>':
                next(ls);
                if (ls->current == '=') {
                    next(ls);
                    return TK_GE;
                }
                // ">>>" lexes as TK_LSHR, ">><" as TK_ROTR and ">>" as TK_SHR. The longest match
                // wins, so ">>>=" becomes TK_LSHR then '='.
                if (ls->current == '>') {
                    next(ls);
                    if (ls->current == '>') {
                        next(ls);
                        return TK_LSHR;
                    }
                    if (ls->current == '<') {
                        next(ls);
                        return TK_ROTR;
                    }
                    return TK_SHR;
                }
                return '>';
            case '~':
                next(ls);
                if (ls->current != '=') return '~';
                next(ls);
                return TK_NE;
            case ':':
                next(ls);
                if (ls->current != ':') return ':';
                next(ls);
                return TK_DBCOLON;
            case '^':
                next(ls);
                if (ls->current != '^') return '^';
                next(ls);
                return TK_BXOR;
            case '"':
            case '\'':
                read_string(ls, ls->current, seminfo);
                return TK_STRING;
            case '.':
                // The dot is saved first because it may begin a numeral such as ".5". The saved
                // dots of ".." and "..." are dropped at the next token.
                save_and_next(ls);
                if (check_next(ls, ".")) {
                    if (check_next(ls, "."))
                        return TK_DOTS;
                    return TK_CONCAT;
                }
                if (!lisdigit(ls->current)) return '.';
                read_numeral(ls, seminfo);
                return TK_NUMBER;
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                read_numeral(ls, seminfo);
                return TK_NUMBER;
            case EOZ:
                return TK_EOS;
            default: {
                if (lislalpha(ls->current)) {
                    do {
                        save_and_next(ls);
                    } while (lislalnum(ls->current));
                    TString *ts = luaX_newstring(ls, luaZ_buffer(ls->buff), luaZ_bufflen(ls->buff));
                    seminfo->ts = ts;
                    // A name's extra is nonzero only for the reserved words fixed by luaX_init.
                    if (isreserved(ts)) return ts->extra - 1 + FIRST_RESERVED;
                    return TK_NAME;
                }
                // Any other byte, '\0' included, is returned as its own token.
                int c = ls->current;  // a single-character token
                next(ls);
                return c;
            }
        }
    }
}

void luaX_next(LexState *ls) {
    // Records the line where the previous token ended, before any whitespace is skipped. A
    // buffered lookahead is used before reading on.
    ls->lastline = ls->linenumber;
    if (ls->lookahead.token != TK_EOS) {
        ls->t = ls->lookahead;
        ls->lookahead.token = TK_EOS;
    } else {
        ls->t.token = llex(ls, &ls->t.seminfo);
    }
}

int luaX_lookahead(LexState *ls) {
    // Only one token can be buffered: a second call before luaX_next overwrites it.
    ls->lookahead.token = llex(ls, &ls->lookahead.seminfo);
    return ls->lookahead.token;
}
