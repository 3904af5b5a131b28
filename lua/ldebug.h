#pragma once
// Runtime errors raised by the interpreter's modules.
#include "lua/lstate.h"

[[noreturn]] void luaG_runerror(lua_State *L, const char *fmt, ...);
[[noreturn]] void luaG_errormsg(lua_State *L);
