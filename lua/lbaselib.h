#pragma once
// The base library. The console binds some of these functions for carts
// under their own global names; the opening function is for hosts.
#include "lua/lua.h"

// The message of the last failed assert (its first VEMOX_ASSERT_TEXT_MAX
// bytes, always terminated; null records the empty message). The console
// prints it under the error.
constexpr size_t VEMOX_ASSERT_TEXT_MAX = 254;
void vemox_assert_message(const char *text);
const char *vemox_last_assert_message();

int luaB_assert(lua_State *L);
int luaB_collectgarbage(lua_State *L);
int luaB_dofile(lua_State *L);
int luaB_error(lua_State *L);
int luaB_getmetatable(lua_State *L);
int luaB_ipairs(lua_State *L);
int luaB_loadfile(lua_State *L);
int luaB_load(lua_State *L);
int luaB_next(lua_State *L);
int luaB_pairs(lua_State *L);
int luaB_pcall(lua_State *L);
int luaB_print(lua_State *L);
int luaB_rawequal(lua_State *L);
int luaB_rawlen(lua_State *L);
int luaB_rawget(lua_State *L);
int luaB_rawset(lua_State *L);
int luaB_select(lua_State *L);
int luaB_setmetatable(lua_State *L);
int luaB_tonumber(lua_State *L);
int luaB_tostring(lua_State *L);
int luaB_type(lua_State *L);
int luaB_xpcall(lua_State *L);

// Stores the global table as _G, registers the functions above and _VERSION
// in it, and leaves it on the stack.
int luaopen_base(lua_State *L);
