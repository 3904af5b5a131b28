#pragma once
// The library functions carts get, bound as globals under the console's
// names. The rows are the language layer's pieces of the console's one cart
// API table (console/api_table.h), which joins them in its registration
// order; tools and tests without a console register them alone.
#include <array>
#include <cstddef>

#include "lua/lbaselib.h"
#include "lua/lcorolib.h"
#include "lua/ldblib.h"
#include "lua/lstrlib.h"
#include "lua/ltablib.h"
#include "lua/lua.h"

// One global of the cart API: its name, its native function, and whether the
// token lexer counts and colours it as an API name.
struct cart_api_row {
    const char *name;
    lua_CFunction binding;
    bool listed;
};

// The table functions: deli, add, del, count.
inline constexpr auto cart_lib_table_rows = std::to_array<cart_api_row>({
    {"deli", tremove, true},
    {"add", tinsert, true},
    {"del", tdel, true},
    {"count", tcount, true},
});

inline constexpr auto cart_lib_string_rows = std::to_array<cart_api_row>({
    {"sub", str_sub, true},
});

// The base functions up to cocreate.
inline constexpr auto cart_lib_base_rows = std::to_array<cart_api_row>({
    {"__pairs__", luaB_pairs, false},
    {"__ipairs__", luaB_ipairs, false},
    {"type", luaB_type, true},
    {"next", luaB_next, true},
    {"setmetatable", luaB_setmetatable, true},
    {"getmetatable", luaB_getmetatable, true},
    {"rawequal", luaB_rawequal, true},
    {"rawlen", luaB_rawlen, true},
    {"rawget", luaB_rawget, true},
    {"rawset", luaB_rawset, true},
    {"assert", luaB_assert, true},
    {"cocreate", luaB_cocreate, true},
});

// costatus, unpack, pack, select, __trace and trace.
inline constexpr auto cart_lib_tail_rows = std::to_array<cart_api_row>({
    {"costatus", luaB_costatus, true},
    {"unpack", unpack, true},
    {"pack", pack, true},
    {"select", luaB_select, true},
    {"__trace", db_traceback, false},
    {"trace", db_traceback, false},
});

// The system globals registered again before every program.
inline constexpr auto cart_lib_system_pairs_rows = std::to_array<cart_api_row>({
    {"__pairs__", luaB_pairs, false},
    {"__ipairs__", luaB_ipairs, false},
});
inline constexpr auto cart_lib_system_base_rows = std::to_array<cart_api_row>({
    {"__tostring__", luaB_tostring, false},
    {"tostring", luaB_tostring, false},
    {"__type", luaB_type, false},
    {"__select", luaB_select, false},
});

// The rows of several tables, in order, as one table.
template <std::size_t... N>
constexpr std::array<cart_api_row, (N + ...)> cart_api_join(const std::array<cart_api_row, N> &...parts) {
    std::array<cart_api_row, (N + ...)> all{};
    std::size_t at = 0;
    auto add = [&](const auto &part) {
        for (const cart_api_row &row : part) all[at++] = row;
    };
    (add(parts), ...);
    return all;
}

// Binds each row's function as a global under its name.
void cart_api_bind(lua_State *L, const cart_api_row *rows, std::size_t count);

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
