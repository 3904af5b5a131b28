// Token names and the reserved words of the lexer.
#include "lua/llex.h"

#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"

const char *const luaX_tokens[] = {
    "and",   "break", "do",     "else",     "elseif", "end",      "false",    "for",  "function", "goto",
    "if",    "in",    "local",  "nil",      "not",    "or",       "repeat",   "return", "then",   "true",
    "until", "while", "..",     "...",      "==",     ">=",       "<=",       "~=",   "::",       "<eof>",
    "<number>", "<name>", "<string>", "<<", ">>",   ">>>",      "<<>",      ">><",  "^^",       "@@"};

void luaX_init(lua_State *L) {
    for (int i = 0; i < NUM_RESERVED; i++) {
        TString *ts = luaS_new(L, luaX_tokens[i]);
        luaS_fix(ts);  // reserved words are never collected
        ts->extra = cast_byte(i + 1);
    }
}
