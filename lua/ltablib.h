#pragma once
// The table library, with the console's table functions: insert (the cart's
// add, value before position), remove (deli), del, count, pack, unpack,
// concat and sort.
#include "lua/lua.h"

int tinsert(lua_State *L);
int tremove(lua_State *L);
int tdel(lua_State *L);
int tcount(lua_State *L);
int pack(lua_State *L);
int unpack(lua_State *L);
int tconcat(lua_State *L);
int sort(lua_State *L);

// A table of concat, insert, pack, unpack, remove and sort.
int luaopen_table(lua_State *L);
