#pragma once
// The globals a compiled function reads by name, found in its code: a name
// in a comment, in a string, inside a longer name or as a field of another
// table is no read of that global.
#include <cstddef>

#include "lua/lua.h"

// A global looked for: its (short) name, and the fewest arguments a call of
// it made right where it is read must pass for the read to count (0: every
// read counts). A read that goes anywhere but into such a call (a copy, an
// argument, a call with a variable count) always counts.
struct lua_global_read {
    const char *name;
    int least_arguments;
};

// Whether the compiled Lua function at stack index idx, or a function
// nested in it, reads one of globals[0..count) by its constant name, as
// above: a call of it, a copy of it, a read through _ENV. A read by a name
// made at run time is not seen. False for any other value.
bool lua_function_reads_global(lua_State *L, int idx, const lua_global_read *globals, size_t count);
