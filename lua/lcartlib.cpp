#include "lua/lcartlib.h"

#include <initializer_list>

#include "lua/lauxlib.h"
#include "lua/lbaselib.h"
#include "lua/lcorolib.h"
#include "lua/ldblib.h"
#include "lua/lstrlib.h"
#include "lua/ltablib.h"

// Plain native functions without upvalues, each a global.
static void bind_all(lua_State *L, const luaL_Reg *list) {
    for (; list->name; list++) {
        lua_pushcclosure(L, list->func, 0);
        lua_setglobal(L, list->name);
    }
}

void vemox_add_cart_lib_functions(lua_State *L) {
    static const luaL_Reg funcs[] = {
        {"deli", tremove},
        {"add", tinsert},
        {"del", tdel},
        {"count", tcount},
        {"sub", str_sub},
        {"__pairs__", luaB_pairs},
        {"__ipairs__", luaB_ipairs},
        {"type", luaB_type},
        {"next", luaB_next},
        {"setmetatable", luaB_setmetatable},
        {"getmetatable", luaB_getmetatable},
        {"rawequal", luaB_rawequal},
        {"rawlen", luaB_rawlen},
        {"rawget", luaB_rawget},
        {"rawset", luaB_rawset},
        {"assert", luaB_assert},
        {"cocreate", luaB_cocreate},
        {"costatus", luaB_costatus},
        {"unpack", unpack},
        {"pack", pack},
        {"select", luaB_select},
        {"__trace", db_traceback},
        {"trace", db_traceback},
        {nullptr, nullptr},
    };
    bind_all(L, funcs);
}

void vemox_add_cart_lib_functions_system(lua_State *L) {
    static const luaL_Reg funcs[] = {
        {"__pairs__", luaB_pairs},     {"__ipairs__", luaB_ipairs}, {"__tostring__", luaB_tostring},
        {"tostring", luaB_tostring},   {"__type", luaB_type},       {"__select", luaB_select},
        {nullptr, nullptr},
    };
    bind_all(L, funcs);
}

void vemox_add_cart_lib_globals(lua_State *L) {
    vemox_add_cart_lib_functions(L);
    vemox_add_cart_lib_functions_system(L);
    for (const char *hidden : {"__pairs__", "__ipairs__", "__tostring__", "__select"}) {
        lua_pushnil(L);
        lua_setglobal(L, hidden);
    }
}
