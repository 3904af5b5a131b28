#pragma once
// The package library: require, package.path and the searchers. Modules in
// the script language load from files; native modules never load.
#include "lua/lua.h"

int luaopen_package(lua_State *L);
