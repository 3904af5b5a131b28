#pragma once
// The bit32 library on the integer parts of numbers; each result is the low
// 16 bits of the 32-bit operation, as a whole number.
#include "lua/lua.h"

int luaopen_bit32(lua_State *L);
