#pragma once
// stat(n): the machine state a cart can read that has no memory address.
#include <cstdint>

struct lua_State;

// Register whose value 1 (exactly) turns on the devkit keyboard and mouse.
enum { VEMOX_REG_DEVKIT = 0x5F2D };

int vx_stat(lua_State *L);
