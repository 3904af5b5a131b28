#pragma once
// Build-wide settings of the cart language.
#include <cstddef>
#include <cstdint>

// The language's only number type: a signed 16.16 fixed-point value
// (0x10000 is 1.0).
typedef int32_t lua_Number;
// Integers as the host interface hands them over: signed and pointer-sized.
typedef ptrdiff_t lua_Integer;
typedef uint32_t lua_Unsigned;

// Largest stack of a thread, in slots; the registry and upvalue
// pseudo-indices lie below it.
#define LUAI_MAXSTACK 1000000
// Most nested host calls (and parser levels).
#define LUAI_MAXCCALLS 200
// Strings up to this many bytes are interned.
#define LUAI_MAXSHORTLEN 40
// Collector tuning at state creation, in percent.
#define LUAI_GCPAUSE 200
#define LUAI_GCMAJOR 200
#define LUAI_GCMUL 200
// Size of printable chunk names (luaO_chunkid).
#define LUA_IDSIZE 60
