#pragma once
// The coroutine functions. The console binds cocreate and costatus for carts
// and resumes through luaB_coresume; the opening function is for hosts.
#include "lua/lua.h"

int luaB_cocreate(lua_State *L);
int luaB_coresume(lua_State *L);
int luaB_costatus(lua_State *L);
int luaB_cowrap(lua_State *L);
int luaB_auxwrap(lua_State *L);
int luaB_yield(lua_State *L);
int luaB_corunning(lua_State *L);

// A table of create, resume, running, status, wrap and yield.
int luaopen_coroutine(lua_State *L);
