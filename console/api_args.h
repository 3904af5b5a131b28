#pragma once
// Argument reading and result pushing shared by the cart functions: numbers
// are raw 16.16 values (missing, nil, booleans, tables and texts that are no
// numeral read 0, unless the function gives a default), whole numbers are
// their floor, flags are false only for nil and false.
#include <cstdint>
#include <cstring>
#include <string>

#include "lua/lcpu.h"
#include "lua/lua.h"

inline lua_Number arg_num(lua_State *L, int i) { return lua_tonumberx(L, i, nullptr); }
inline int arg_int(lua_State *L, int i) { return arg_num(L, i) >> 16; }
// An optional number: `fallback` when the call has no argument at i or it is nil.
inline lua_Number arg_num_or(lua_State *L, int i, lua_Number fallback) {
    return lua_isnoneornil(L, i) ? fallback : arg_num(L, i);
}
inline bool arg_flag(lua_State *L, int i) { return lua_toboolean(L, i); }
inline void push_int(lua_State *L, int v) { lua_pushnumber(L, (lua_Number)((uint32_t)v << 16)); }
// Whether a text argument holds a zero byte: as a file name or an id it
// would be cut there and name something else, so it is refused. The text is
// read whole, as the call that names a file goes on to read it: charged by
// its bytes (short names stay free).
inline bool arg_holds_zero_byte(lua_State *L, int i) {
    size_t length = 0;
    const char *text = lua_type(L, i) == LUA_TSTRING ? lua_tolstring(L, i, &length) : nullptr;
    if (!text) return false;
    lua_charge_bytes(length);
    return std::strlen(text) != length;
}

// Why a name with a zero byte is refused, and the name as a log line shows
// it: each zero byte as "\0".
constexpr const char *ZERO_BYTE_REFUSAL = "a zero byte in the name";
inline std::string arg_name_shown(lua_State *L, int i) {
    size_t length = 0;
    const char *text = lua_tolstring(L, i, &length);
    std::string shown;
    for (size_t at = 0; text && at < length; at++) {
        if (text[at])
            shown += text[at];
        else
            shown += "\\0";
    }
    return shown;
}
