#pragma once
// The debug library. The console binds db_traceback for carts as trace.
#include "lua/lua.h"

int db_traceback(lua_State *L);

// A table of the debug functions.
int luaopen_debug(lua_State *L);
