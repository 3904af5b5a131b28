#pragma once
// The globals a compiled function reads by name, found in its code: a name
// in a comment, in a string, inside a longer name or as a field of another
// table is no read of that global.
#include <cstddef>

#include "lua/lua.h"

// Whether the compiled Lua function at stack index idx, or a function
// nested in it, reads a global named one of names[0..count) (short names)
// by that constant name: a call of it, a copy of it, a read through _ENV. A
// read by a name made at run time is not seen. False for any other value.
bool lua_function_reads_global(lua_State *L, int idx, const char *const *names, size_t count);
