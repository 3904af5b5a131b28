#pragma once
// Writing compiled functions as binary chunks.
#include "lua/lobject.h"

// Size of a binary chunk's header.
#define LUAC_HEADERSIZE 18

// Fills the LUAC_HEADERSIZE header bytes: signature, version 0x52, format 0,
// little-endian, 4-byte ints, 8-byte sizes, 4-byte instructions and 4-byte
// integral numbers, then the tail 19 93 0D 0A 1A 0A.
void luaU_header(lu_byte *h);

// Writes the header and function f through the writer. With strip, the
// source name, lines, locals and upvalue names are left out. Stops at the
// first non-zero writer result and returns it (0 for success).
int luaU_dump(lua_State *L, const Proto *f, lua_Writer w, void *data, int strip);
