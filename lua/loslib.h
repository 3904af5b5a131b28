#pragma once
// The os library: clock, dates and times (as raw values), commands,
// environment, files, locale and temporary names.
#include "lua/lua.h"

int luaopen_os(lua_State *L);
