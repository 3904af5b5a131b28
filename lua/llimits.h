#pragma once
// Basic types and limits shared by the interpreter's modules.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "lua/lua.h"

typedef uint32_t lu_int32;
typedef size_t lu_mem;     // unsigned memory count
typedef ptrdiff_t l_mem;   // signed memory count (the collector's debt)
typedef unsigned char lu_byte;
typedef uint32_t Instruction;

#define MAX_SIZET (static_cast<size_t>(~static_cast<size_t>(0)) - 2)
#define MAX_LUMEM (static_cast<lu_mem>(~static_cast<lu_mem>(0)) - 2)
// Largest debt or threshold: the largest signed memory count minus 3.
#define MAX_LMEM (static_cast<l_mem>((MAX_LUMEM >> 1) - 2))
#define MAX_INT (INT_MAX - 2)

// Room kept free above every frame's top.
#define EXTRA_STACK 5
// Smallest size of a growable vector.
#define MINSIZEARRAY 4
// Initial number of string-table buckets.
#define MINSTRTABSIZE 32
// Initial size of the scratch buffer.
#define LUA_MINBUFFER 32

#define cast_byte(i) (static_cast<lu_byte>(i))
#define cast_int(i) (static_cast<int>(i))

#ifdef LUA_INTERNAL_CHECKS
#include <cassert>
#define lua_assert(c) assert(c)
#else
#define lua_assert(c) ((void)0)
#endif
#define api_check(L, e, msg) lua_assert(e)
