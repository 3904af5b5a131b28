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

// One global of the cart API: its name, its native function, whether the
// token lexer counts and colours it as an API name, and, for the reference
// in README.md (tools/api_reference.cpp), the arguments a cart passes (each
// form of the call as it stands between the parentheses, forms parted by
// " | ") and a few words on what it does (for the whole call, or for each
// form, parted the same way). Both null for the names a cart's code does not
// call (those beginning with '_') and for a name given again, whose first
// row holds them; words null too for another name of a function that has
// words under its first name (the reference points to those).
struct cart_api_row {
    const char *name;
    lua_CFunction binding;
    bool listed;
    const char *args = nullptr;
    const char *words = nullptr;
};

// The table functions: deli, add, del, count.
inline constexpr auto cart_lib_table_rows = std::to_array<cart_api_row>({
    {"deli", tremove, true, "t [, i]", "removes the value at index i (the last) of t; returns it"},
    {"add", tinsert, true, "t, v [, i]", "puts v at the end of t (or at index i); returns v"},
    {"del", tdel, true, "t, v", "removes the first v from t; returns it"},
    {"count", tcount, true, "t [, v]", "the number of values in t, or of those equal to v"},
});

inline constexpr auto cart_lib_string_rows = std::to_array<cart_api_row>({
    {"sub", str_sub, true, "s, i [, j]", "the text of s from character i to j (the end)"},
});

// The base functions up to cocreate.
inline constexpr auto cart_lib_base_rows = std::to_array<cart_api_row>({
    {"__pairs__", luaB_pairs, false},
    {"__ipairs__", luaB_ipairs, false},
    {"type", luaB_type, true, "v", "\"number\", \"string\", \"table\", \"function\", ..."},
    {"next", luaB_next, true, "t [, k]", "the key after k in t and its value"},
    {"setmetatable", luaB_setmetatable, true, "t, mt", "sets the metatable of t; returns t"},
    {"getmetatable", luaB_getmetatable, true, "v", "the metatable of v"},
    {"rawequal", luaB_rawequal, true, "a, b", "a == b without metamethods"},
    {"rawlen", luaB_rawlen, true, "v", "#v without metamethods"},
    {"rawget", luaB_rawget, true, "t, k", "t[k] without metamethods"},
    {"rawset", luaB_rawset, true, "t, k, v", "t[k] = v without metamethods"},
    {"assert", luaB_assert, true, "v [, message, ...]",
     "stops with message when v is false or nil; returns its arguments"},
    {"cocreate", luaB_cocreate, true, "f", "a coroutine that runs f"},
});

// costatus, unpack, pack, select, __trace and trace.
inline constexpr auto cart_lib_tail_rows = std::to_array<cart_api_row>({
    {"costatus", luaB_costatus, true, "co", "\"suspended\", \"running\" or \"dead\""},
    {"unpack", unpack, true, "t [, i [, j]]", "the values t[i] to t[j] (1 to #t)"},
    {"pack", pack, true, "...", "a table of the arguments, with their count in n"},
    {"select", luaB_select, true, "n, ...", "the values from the n-th on, or their count for \"#\""},
    {"__trace", db_traceback, false},
    {"trace", db_traceback, false, "[co,] [message [, level]]", "the text of the calls that led here"},
});

// The system globals registered again before every program.
inline constexpr auto cart_lib_system_pairs_rows = std::to_array<cart_api_row>({
    {"__pairs__", luaB_pairs, false},
    {"__ipairs__", luaB_ipairs, false},
});
inline constexpr auto cart_lib_system_base_rows = std::to_array<cart_api_row>({
    {"__tostring__", luaB_tostring, false},
    {"tostring", luaB_tostring, false, "v", "v as text, by its __tostring too"},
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
