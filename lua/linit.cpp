/*
 * Prepares the interpreter's library tables. luaL_openlibs here only creates the registry's
 * _PRELOAD table and opens nothing. luaopen_io pushes nothing and reports zero results.
 * vemox_open_standard_libs opens every library listed in its table.
 */
#include "lua/linit.h"

#include "lua/lauxlib.h"
#include "lua/lbaselib.h"
#include "lua/lbitlib.h"
#include "lua/lcorolib.h"
#include "lua/ldblib.h"
#include "lua/lmathlib.h"
#include "lua/loadlib.h"
#include "lua/loslib.h"
#include "lua/lstrlib.h"
#include "lua/ltablib.h"

void luaL_openlibs(lua_State *L) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_pop(L, 1);
}

int luaopen_io(lua_State *) { return 0; }

void vemox_open_standard_libs(lua_State *L) {
    static const luaL_Reg libs[] = {
        {"_G", luaopen_base},          {"package", luaopen_package}, {"coroutine", luaopen_coroutine},
        {"table", luaopen_table},      {"string", luaopen_string},   {"bit32", luaopen_bit32},
        {"math", luaopen_math},        {"debug", luaopen_debug},     {"os", luaopen_os},
        {nullptr, nullptr},
    };
    for (const luaL_Reg *lib = libs; lib->func; lib++) {
        // The final 1 also stores each module as a global, and the call leaves the module on the
        // stack, so the next line pops it to keep the stack balanced.
        luaL_requiref(L, lib->name, lib->func, 1);
        lua_pop(L, 1);
    }
}
