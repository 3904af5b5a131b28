// Runtime errors. The message carries no position prefix.
#include "lua/ldebug.h"

#include "lua/ldo.h"

void luaG_errormsg(lua_State *L) {
    luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State *L, const char *fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    luaG_errormsg(L);
}
