#pragma once
// Reading binary chunks.
#include "lua/lobject.h"
#include "lua/lzio.h"

// Reads a binary chunk from Z (its first byte already consumed) and pushes a
// new closure over its main function, with as many empty upvalues as the
// function describes. Errors are raised as syntax errors naming the chunk.
Closure *luaU_undump(lua_State *L, ZIO *Z, Mbuffer *buff, const char *name);
