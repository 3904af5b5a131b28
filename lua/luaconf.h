#pragma once
// Build-wide settings of the cart language.
#include <cstdint>

// The language's only number type: a signed 16.16 fixed-point value
// (0x10000 is 1.0).
typedef int32_t lua_Number;
// Integers as the host interface hands them over.
typedef int32_t lua_Integer;
typedef uint32_t lua_Unsigned;
