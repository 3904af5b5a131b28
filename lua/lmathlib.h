#pragma once
// The math library: each function computes on the raw 32-bit value of its
// arguments as if it were an integer (carts use the console's own helpers).
#include "lua/lua.h"

int luaopen_math(lua_State *L);
