#pragma once
// The string library: byte-string functions, the pattern matcher behind
// find, match, gmatch and gsub, and the formatter. Positions, lengths and
// byte values cross as whole 16.16 numbers; the console's glyph bytes count
// as letters in patterns.
#include <cstdint>

#include "lua/lua.h"

// The most steps (match calls, pattern items tried, bytes walked by %b and
// back-references) one call of find, match or gsub, or one gmatch step, may
// take before it stops with an error; 0, the default, for none: a search
// runs to its end however much it backtracks, which can take time
// exponential in the pattern's length. A fuzzing harness sets one.
extern uint64_t str_match_step_limit;

int str_byte(lua_State *L);
int str_char(lua_State *L);
int str_dump(lua_State *L);
int str_find(lua_State *L);
int str_format(lua_State *L);
int gmatch(lua_State *L);
int str_gsub(lua_State *L);
int str_len(lua_State *L);
int str_lower(lua_State *L);
int str_match(lua_State *L);
int str_rep(lua_State *L);
int str_reverse(lua_State *L);
int str_sub(lua_State *L);
int str_upper(lua_State *L);

// The library table; also makes it the __index of the strings' metatable.
int luaopen_string(lua_State *L);
