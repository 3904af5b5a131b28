// Shared values and message formatting of the object model.
#include "lua/lobject.h"

#include <cstdio>
#include <cstring>

#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/lzio.h"

// A single constant nil value that can be shared wherever a nil object is needed.
const TValue luaO_nilobject_ = {{nullptr}, LUA_TNIL};

// Interns the text and pushes it; callers reserve the stack slot beforehand with luaD_checkstack.
static void pushstr(lua_State *L, const char *str, size_t l) {
    setsvalue2s(L, L->top, luaS_newlstr(L, str, l));
    incr_top(L);
}

// Joins the n strings below the top into one, replacing them.
static void joinpieces(lua_State *L, int n) {
    size_t total = 0;
    for (int i = n; i > 0; i--) total += tsvalue(L->top - i)->len;
    // The pieces are copied end to end into the state's shared buffer, sized to their total
    // length, and one string is made from it.
    char *buffer = luaZ_openspace(L, &G(L)->buff, total);
    size_t at = 0;
    for (int i = n; i > 0; i--) {
        TString *piece = tsvalue(L->top - i);
        if (piece->len > 0) memcpy(buffer + at, getstr(piece), piece->len);
        at += piece->len;
    }
    TString *result = luaS_newlstr(L, buffer, total);
    // The result is made before the top drops, so the pieces stay on the stack while the new
    // string is created.
    L->top -= n;
    setsvalue2s(L, L->top, result);
    L->top++;
}

const char *luaO_pushvfstring(lua_State *L, const char *fmt, va_list argp) {
    int n = 0;
    for (;;) {
        const char *e = strchr(fmt, '%');
        if (e == nullptr) break;
        luaD_checkstack(L, 2);  // the text before the directive and its value
        pushstr(L, fmt, static_cast<size_t>(e - fmt));
        // A '%' at the very end of fmt reaches the default case with '\0' and raises the error.
        switch (*(e + 1)) {
            case 's': {
                const char *s = va_arg(argp, char *);
                if (s == nullptr) s = "(null)";
                pushstr(L, s, strlen(s));
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(argp, int));
                pushstr(L, &c, 1);
                break;
            }
            case 'd':
            case 'f': {
                // Both take a raw fixed-point value.
                char text[LUAI_MAXNUMBER2STR];
                // For example, raw 0x18000 prints "1.5" and raw 0x10000 prints "1".
                int len = vemox_fixed_to_string(text, static_cast<lua_Number>(va_arg(argp, int)));
                pushstr(L, text, static_cast<size_t>(len));
                break;
            }
            case 'p': {
                char text[4 * sizeof(void *) + 8];
                uintptr_t address = reinterpret_cast<uintptr_t>(va_arg(argp, void *));
                // Only the low 32 bits of the address are printed, in hexadecimal.
                int len = snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(address & 0xFFFFFFFFu));
                pushstr(L, text, static_cast<size_t>(len));
                break;
            }
            case '%': {
                pushstr(L, "%", 1);
                break;
            }
            default: {
                luaG_runerror(L, "invalid option '%%%c' to 'lua_pushfstring'", *(e + 1));
            }
        }
        // Each directive pushed two pieces: the text before it and its value.
        n += 2;
        fmt = e + 2;
    }
    luaD_checkstack(L, 1);
    pushstr(L, fmt, strlen(fmt));
    // With no directive, the single pushed piece is already the result.
    if (n > 0) joinpieces(L, n + 1);
    return svalue(L->top - 1);
}

const char *luaO_pushfstring(lua_State *L, const char *fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    const char *msg = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return msg;
}

// Length of a string literal without its terminating zero.
#define LL(x) (sizeof(x) / sizeof(char) - 1)
#define RETS "..."
#define PRE "[string \""
#define POS "\"]"

static char *addstr(char *out, const char *s, size_t l) {
    memcpy(out, s, l);
    return out + l;
}

void luaO_chunkid(char *out, const char *source, size_t bufflen) {
    size_t l = strlen(source);
    if (*source == '=') {  // a literal name
        if (l <= bufflen) {
            // Copies l bytes from source + 1, which is the name and its terminating zero.
            memcpy(out, source + 1, l);
        } else {
            out = addstr(out, source + 1, bufflen - 1);
            *out = '\0';
        }
    } else if (*source == '@') {  // a file name: keep its end when too long
        if (l <= bufflen) {
            memcpy(out, source + 1, l);
        } else {
            out = addstr(out, RETS, LL(RETS));
            bufflen -= LL(RETS);
            // The last bufflen bytes of source include its terminating zero. For example, with
            // bufflen 60 the output is "..." plus the final 56 characters and the zero.
            memcpy(out, source + 1 + l - bufflen, bufflen);
        }
    } else {  // the chunk's text: its first line, cut to fit
        const char *nl = strchr(source, '\n');
        out = addstr(out, PRE, LL(PRE));
        // The frame "[string \"", "..." and "\"]" take 14 bytes, plus 1 for the zero. With bufflen
        // 60, at most 45 source characters fit.
        bufflen -= LL(PRE RETS POS) + 1;
        // The text is shown whole, with no dots, only when it fits and has no newline; otherwise
        // it is cut at the first newline or at bufflen.
        if (l < bufflen && nl == nullptr) {
            out = addstr(out, source, l);
        } else {
            if (nl != nullptr) l = static_cast<size_t>(nl - source);
            if (l > bufflen) l = bufflen;
            out = addstr(out, source, l);
            out = addstr(out, RETS, LL(RETS));
        }
        memcpy(out, POS, LL(POS) + 1);
    }
}
