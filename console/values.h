#pragma once
// Cart bindings that compute on values: rounding, comparison and sign, bit
// operations on the raw 32 bits, trigonometry and square root, random
// numbers, the clock, and text and number conversions.
struct lua_State;

int vx_flr(lua_State *L);
int vx_ceil(lua_State *L);
int vx_sgn(lua_State *L);
int vx_abs(lua_State *L);
int vx_min(lua_State *L);
int vx_max(lua_State *L);
int vx_mid(lua_State *L);
int vx_cos(lua_State *L);
int vx_sin(lua_State *L);
int vx_sqrt(lua_State *L);
int vx_atan2(lua_State *L);
int vx_band(lua_State *L);
int vx_bor(lua_State *L);
int vx_bxor(lua_State *L);
int vx_bnot(lua_State *L);
int vx_shl(lua_State *L);
int vx_shr(lua_State *L);
int vx_lshr(lua_State *L);
int vx_rotl(lua_State *L);
int vx_rotr(lua_State *L);
int vx_rnd(lua_State *L);
int vx_srand(lua_State *L);
int vx_time(lua_State *L);
int vx_tostr(lua_State *L);
int vx_tonum(lua_State *L);
int vx_chr(lua_State *L);
int vx_ord(lua_State *L);
int vx_split(lua_State *L);
