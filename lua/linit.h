#pragma once
// Opening the libraries of the language. The player opens none of them
// (luaL_openlibs, declared in lauxlib.h, only prepares the preload table);
// test and tool hosts open them all with vemox_open_standard_libs.
#include "lua/lua.h"

// Opens the base, package, coroutine, table, string, bit32, math, debug and
// os libraries into the global table, as a stand-alone host would.
void vemox_open_standard_libs(lua_State *L);
