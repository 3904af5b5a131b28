#pragma once
// The library functions carts get, bound as globals under the console's
// names. The console calls these two registrations: the first once for every
// state it creates, the second before every program run.
#include "lua/lua.h"

// add, del, deli, count, pack, unpack, sub, type, next, select, the raw
// functions, the metatable functions, assert, trace and __trace, __pairs__,
// __ipairs__, cocreate and costatus.
void vemox_add_cart_lib_functions(lua_State *L);
// __pairs__, __ipairs__, __tostring__, tostring, __type and __select.
void vemox_add_cart_lib_functions_system(lua_State *L);
// Both registrations, then the double-underscore names that the console's
// header chunk takes into locals and removes (__pairs__, __ipairs__,
// __tostring__, __select) are removed: the globals a cart's code sees.
void vemox_add_cart_lib_globals(lua_State *L);
