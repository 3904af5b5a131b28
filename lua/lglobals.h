#pragma once
// The globals a compiled function reads by name, found in its code: a name
// in a comment, in a string, inside a longer name or as a field of another
// table is no read of that global.
#include <cstddef>

#include "lua/lobject.h"

// Whether f, or a function nested in it, reads a global named one of
// names[0..count) by that constant name: a call of it, a copy of it, a
// read through _ENV. A read by a name made at run time is not seen.
bool luaP_reads_global(const Proto *f, const char *const *names, size_t count);

// The same for the compiled Lua function at stack index idx (false for any
// other value).
bool lua_function_reads_global(lua_State *L, int idx, const char *const *names, size_t count);
