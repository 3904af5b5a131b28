// The bit32 library.
#include "lua/lbitlib.h"

#include <cstdint>

#include "lua/lauxlib.h"

static const uint32_t kAllOnes = 0xFFFFFFFFu;

// The low w bits set.
static uint32_t mask(int w) { return ~((kAllOnes << 1) << (w - 1)); }

// Operands are the integer parts, sign-extended to 32 bits.
static uint32_t operand(lua_State *L, int n) { return luaL_checkunsigned(L, n); }

static int push_result(lua_State *L, uint32_t r) {
    lua_pushunsigned(L, r);  // keeps the low 16 bits as the integer part
    return 1;
}

// ANDs all arguments, starting from all ones, so with no arguments the result is all ones.
static uint32_t andaux(lua_State *L) {
    int n = lua_gettop(L);
    uint32_t r = kAllOnes;
    for (int i = 1; i <= n; i++) r &= operand(L, i);
    return r;
}

static int b_and(lua_State *L) { return push_result(L, andaux(L)); }

// True when the arguments have at least one set bit in common.
static int b_test(lua_State *L) {
    lua_pushboolean(L, andaux(L) != 0);
    return 1;
}

// With no arguments, bor and bxor give 0.
static int b_or(lua_State *L) {
    int n = lua_gettop(L);
    uint32_t r = 0;
    for (int i = 1; i <= n; i++) r |= operand(L, i);
    return push_result(L, r);
}

static int b_xor(lua_State *L) {
    int n = lua_gettop(L);
    uint32_t r = 0;
    for (int i = 1; i <= n; i++) r ^= operand(L, i);
    return push_result(L, r);
}

static int b_not(lua_State *L) { return push_result(L, ~operand(L, 1)); }

// Shifts left for a positive count, right (zeros entering) for a negative.
static int b_shift(lua_State *L, uint32_t r, int i) {
    // Counts of 32 or more in either direction give 0, which avoids a shift by the full width; for
    // example lshift(1, 33) is 0.
    if (i < 0) {
        i = -i;
        r = (i >= 32) ? 0 : r >> i;
    } else {
        r = (i >= 32) ? 0 : r << i;
    }
    return push_result(L, r);
}

static int b_lshift(lua_State *L) { return b_shift(L, operand(L, 1), luaL_checkint(L, 2)); }
// A right shift is a shift by the negated count.
static int b_rshift(lua_State *L) { return b_shift(L, operand(L, 1), -luaL_checkint(L, 2)); }

static int b_arshift(lua_State *L) {
    uint32_t r = operand(L, 1);
    int i = luaL_checkint(L, 2);
    // A negative count, or an operand with the top bit clear, makes this a plain logical shift, to
    // the left for a negative count.
    if (i < 0 || !(r & 0x80000000u)) return b_shift(L, r, -i);
    // With the top bit set, ones enter from the left: 0x80000000 by 4 gives 0x08000000 |
    // 0xF0000000 = 0xF8000000. Counts of 32 or more give all ones.
    r = (i >= 32) ? kAllOnes : (r >> i) | ~(kAllOnes >> i);  // ones enter
    return push_result(L, r);
}

static int b_rot(lua_State *L, int i) {
    uint32_t r = operand(L, 1);
    // Masking to 0..31 turns a negative count into the matching left rotation, so -1 becomes 31. A
    // count of 0 is skipped to avoid a shift by 32.
    i &= 31;
    if (i != 0) r = (r << i) | (r >> (32 - i));
    return push_result(L, r);
}

static int b_lrot(lua_State *L) { return b_rot(L, luaL_checkint(L, 2)); }
static int b_rrot(lua_State *L) { return b_rot(L, -luaL_checkint(L, 2)); }

// The field and width arguments at farg and farg + 1.
static int fieldargs(lua_State *L, int farg, int *width) {
    int f = luaL_checkint(L, farg);
    int w = luaL_optint(L, farg + 1, 1);
    luaL_argcheck(L, 0 <= f, farg, "field cannot be negative");
    luaL_argcheck(L, 0 < w, farg + 1, "width must be positive");
    // The field must end within 32 bits, so field 30 with width 3 is refused.
    if (f + w > 32) luaL_error(L, "trying to access non-existent bits");
    *width = w;
    return f;
}

static int b_extract(lua_State *L) {
    uint32_t r = operand(L, 1);
    int w;
    int f = fieldargs(L, 2, &w);
    // mask(w) builds the low w bits with two shifts, so w = 32 never shifts by 32: w = 1 gives 1
    // and w = 32 gives all ones. extract(x, 4, 8) gives bits 4 to 11 of x.
    return push_result(L, (r >> f) & mask(w));
}

static int b_replace(lua_State *L) {
    uint32_t r = operand(L, 1);
    uint32_t v = operand(L, 2);
    int w;
    int f = fieldargs(L, 3, &w);
    uint32_t m = mask(w);
    v &= m;
    // Clears the field, then ORs in v cut to the width: replace(0xFF, 0, 4, 2) gives 0xFF & ~0x30
    // = 0xCF.
    r = (r & ~(m << f)) | (v << f);
    return push_result(L, r);
}

static const luaL_Reg bit_funcs[] = {
    {"arshift", b_arshift}, {"band", b_and},         {"bnot", b_not},     {"bor", b_or},
    {"bxor", b_xor},        {"btest", b_test},       {"extract", b_extract}, {"lrotate", b_lrot},
    {"lshift", b_lshift},   {"replace", b_replace},  {"rrotate", b_rrot}, {"rshift", b_rshift},
    {nullptr, nullptr},
};

int luaopen_bit32(lua_State *L) {
    luaL_newlib(L, bit_funcs);
    return 1;
}
