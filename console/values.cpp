/*
 * Implements the cart-facing math, bit, random, clock and text functions as Lua C functions over
 * raw number values whose low 16 bits are the fraction, so one whole is 0x10000. Each function
 * reads its arguments through raw, bits or the arg_ helpers, pushes its results and returns how
 * many it pushed. A return of 0 gives the script nothing. Several functions charge extra cost
 * through spend_cpu.
 */
#include "console/values.h"

#include <cstdint>
#include <cstdio>

#include "console/api_args.h"
#include "console/script_services.h"
#include "console/state.h"
#include "framework/math.h"
#include "lua/lcut.h"
#include "lua/lnum.h"
#include "lua/lrandom.h"
#include "lua/lua.h"

namespace {

lua_Number raw(lua_State *L, int index) { return arg_num(L, index); }

int push_raw(lua_State *L, lua_Number value) {
    lua_pushnumber(L, value);
    return 1;
}

int push_raw(lua_State *L, uint32_t bits) { return push_raw(L, static_cast<lua_Number>(bits)); }

// The one-operand rounding and bit functions give back their call's cost
// when called with exactly one argument, the two-operand bit functions with
// exactly two.
void refund_for_arity(lua_State *L, int arity) {
    if (lua_gettop(L) == arity) refund_cpu(-arity);
}

// The raw value's bit pattern as an unsigned word, so masks and shifts act on the fixed-point bits
// directly.
uint32_t bits(lua_State *L, int index) { return static_cast<uint32_t>(raw(L, index)); }

lua_Number smaller(lua_Number a, lua_Number b) { return a < b ? a : b; }

}  // namespace

int vx_flr(lua_State *L) {
    refund_for_arity(L, 1);
    // Clearing the fraction rounds toward minus infinity: raw 0x00018000 (1.5) gives 0x00010000
    // (1), and 0xFFFE8000 (-1.5) gives 0xFFFE0000 (-2).
    return push_raw(L, bits(L, 1) & 0xFFFF0000u);
}

int vx_ceil(lua_State *L) {
    refund_for_arity(L, 1);
    // Adding just under one whole before masking rounds any nonzero fraction up. For example,
    // 0x00018000 + 0xFFFF = 0x00027FFF, which masks to 0x00020000 (2). A whole 2 stays 2, and -1.5
    // (0xFFFE8000) becomes 0xFFFF0000 (-1).
    return push_raw(L, (bits(L, 1) + 0xFFFFu) & 0xFFFF0000u);
}

// Zero counts as positive and gives 1.
int vx_sgn(lua_State *L) { return push_raw(L, raw(L, 1) < 0 ? -0x10000 : 0x10000); }

int vx_abs(lua_State *L) {
    lua_Number x = raw(L, 1);
    // The smallest value has no positive counterpart, so it maps to the largest.
    if (x == INT32_MIN) return push_raw(L, INT32_MAX);
    return push_raw(L, x < 0 ? -x : x);
}

int vx_min(lua_State *L) { return push_raw(L, smaller(raw(L, 1), raw(L, 2))); }

int vx_max(lua_State *L) {
    lua_Number a = raw(L, 1), b = raw(L, 2);
    return push_raw(L, a > b ? a : b);
}

int vx_mid(lua_State *L) {
    lua_Number a = raw(L, 1), b = raw(L, 2), c = raw(L, 3);
    // The median is whichever argument lies below the smaller of the other two. For a=5, b=1, c=3:
    // min(1,3)=1 is not above 5, but min(5,3)=3 is above 1, so the result is 3.
    lua_Number m = smaller(b, c);
    if (m > a) return push_raw(L, m);
    m = smaller(a, c);
    if (m > b) return push_raw(L, m);
    return push_raw(L, smaller(a, b));
}

int vx_cos(lua_State *L) { return push_raw(L, fcos(raw(L, 1))); }

int vx_sin(lua_State *L) { return push_raw(L, fsin(raw(L, 1))); }

int vx_sqrt(lua_State *L) {
    spend_cpu(6);
    return push_raw(L, vx_fsqrt(raw(L, 1)));
}

// The angle in turns is the arctangent table's 1/65536-turn result as is.
int vx_atan2(lua_State *L) { return push_raw(L, ftan2(raw(L, 1), raw(L, 2))); }

int vx_band(lua_State *L) {
    refund_for_arity(L, 2);
    return push_raw(L, bits(L, 1) & bits(L, 2));
}

int vx_bor(lua_State *L) {
    refund_for_arity(L, 2);
    return push_raw(L, bits(L, 1) | bits(L, 2));
}

int vx_bxor(lua_State *L) {
    refund_for_arity(L, 2);
    return push_raw(L, bits(L, 1) ^ bits(L, 2));
}

int vx_bnot(lua_State *L) {
    refund_for_arity(L, 1);
    return push_raw(L, ~bits(L, 1));
}

int vx_shl(lua_State *L) {
    refund_for_arity(L, 2);
    return push_raw(L, vemox_shl(raw(L, 1), raw(L, 2)));
}

int vx_shr(lua_State *L) {
    refund_for_arity(L, 2);
    return push_raw(L, vemox_ashr(raw(L, 1), raw(L, 2)));
}

int vx_lshr(lua_State *L) {
    refund_for_arity(L, 2);
    return push_raw(L, vemox_lshr(raw(L, 1), raw(L, 2)));
}

int vx_rotl(lua_State *L) {
    refund_for_arity(L, 2);
    return push_raw(L, vemox_rotl(raw(L, 1), raw(L, 2)));
}

int vx_rotr(lua_State *L) {
    refund_for_arity(L, 2);
    return push_raw(L, vemox_rotr(raw(L, 1), raw(L, 2)));
}

int vx_rnd(lua_State *L) {
    if (lua_type(L, 1) == LUA_TTABLE) {
        // An element of the table, read with metamethods; {} gives t[1].
        uint32_t k = vemox_random(static_cast<uint32_t>(lua_rawlen(L, 1)));
        // Lua sequences start at 1, so the draw k selects element k + 1.
        push_int(L, static_cast<int>(k + 1));
        // The element replaces the pushed key on the stack and becomes the single result.
        lua_gettable(L, 1);
        return 1;
    }
    spend_cpu(4);
    // With no argument the range is 0x10000, one whole. Otherwise the argument's raw bits are the
    // range.
    uint32_t range = lua_gettop(L) == 0 ? 0x10000u : bits(L, 1);
    return push_raw(L, vemox_random(range));
}

int vx_srand(lua_State *L) {
    // Only the low 31 bits of the seed are used.
    vemox_srand(bits(L, 1) & 0x7FFFFFFFu);
    return 0;
}

int vx_time(lua_State *L) {
    // Ticks become units at 60 per whole, multiplied in 64 bits so the product cannot overflow: 90
    // ticks give 90*65536/60 = 98304, which is 1.5.
    return push_raw(L, static_cast<lua_Number>(static_cast<int64_t>(pstate.ticks) * 65536 / 60));
}

int vx_tostr(lua_State *L) {
    spend_cpu(2);
    int n = lua_gettop(L);
    // Called with no argument, it returns nothing.
    if (n == 0) return 0;
    char text[LUAI_MAXNUMBER2STR];
    switch (lua_type(L, 1)) {
    case LUA_TSTRING: lua_pushvalue(L, 1); break;
    case LUA_TNUMBER:
        if (n >= 2 && arg_flag(L, 2)) {
            uint32_t v = bits(L, 1);
            // A true second argument prints the raw bits as whole and fraction parts in hex, so
            // 1.5 gives "0x0001.8000".
            snprintf(text, sizeof text, "0x%04x.%04x", v >> 16, v & 0xFFFF);
        } else {
            vemox_fixed_to_string(text, raw(L, 1));
        }
        lua_pushstring(L, text);
        break;
    case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); break;
    // Other types give their type name in brackets, such as "[table]".
    default: lua_pushfstring(L, "[%s]", lua_typename(L, lua_type(L, 1))); break;
    }
    return 1;
}

int vx_tonum(lua_State *L) {
    spend_cpu(2);
    switch (lua_type(L, 1)) {
    case LUA_TNUMBER: lua_pushvalue(L, 1); return 1;
    case LUA_TSTRING: {
        int ok = 0;
        lua_Number v = lua_tonumberx(L, 1, &ok);
        // Text that does not parse returns nothing, as do types other than number and string.
        if (!ok) return 0;
        // A leading minus makes a value the parser read as positive negative.
        if (lua_tostring(L, 1)[0] == '-' && v >= 0) v = -v;
        return push_raw(L, v);
    }
    default: return 0;
    }
}

int vx_chr(lua_State *L) {
    spend_cpu(1);
    // Only the low byte counts, so 321 gives character 65.
    char c = static_cast<char>(arg_int(L, 1) & 0xFF);
    lua_pushlstring(L, &c, 1);
    return 1;
}

int vx_ord(lua_State *L) {
    if (lua_gettop(L) < 1) return 0;
    size_t len = 0;
    const char *s = lua_tolstring(L, 1, &len);
    if (!s) return 0;
    // Cost is charged only once a string value has been found.
    spend_cpu(1);
    // Positions are 1-based. Subtracting one in 64 bits keeps the smallest int from wrapping, and
    // positions out of range, including 0, return nothing.
    int64_t pos = lua_gettop(L) >= 2 ? int64_t(arg_int(L, 2)) - 1 : 0;
    if (pos < 0 || pos >= static_cast<int64_t>(len)) return 0;
    push_int(L, static_cast<unsigned char>(s[pos]));
    return 1;
}

// split works through its text a piece at a time, charging each piece's
// bytes (one unit a byte, in all) and going on in a later slice once the
// budget is spent: a long text never holds a frame.
constexpr size_t SPLIT_PIECE = 4096;

int vx_split(lua_State *L) {
    int n = lua_gettop(L);
    size_t len = 0;
    const char *s = n >= 1 ? lua_tolstring(L, 1, &len) : nullptr;
    if (!s) return 0;
    size_t sep_len = 0;
    const char *sep = n >= 2 ? lua_tolstring(L, 2, &sep_len) : nullptr;
    // The separator defaults to "," and number conversion defaults to on.
    if (!sep) sep = ",", sep_len = 1;
    bool convert = n >= 3 ? arg_flag(L, 3) : true;
    lua_createtable(L, 0, 1);
    lua_paid_walk walk{L, SPLIT_PIECE};
    int index = 1;
    // An empty separator yields single characters, with each digit becoming an integer when
    // converting: "a12" gives "a", 1, 2.
    if (sep_len == 0) {
        for (size_t i = 0; i < len; i++) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (convert && c >= '0' && c <= '9')
                push_int(L, c - '0');
            else
                lua_pushlstring(L, s + i, 1);
            lua_rawseti(L, -2, index++);
            walk.reach(i + 1);
        }
        walk.finish(len);
        return 1;
    }
    size_t start = 0;
    // Running to i == len closes the final piece at the text's end, so a trailing separator adds
    // an empty last piece. Only sep[0] is compared, so a longer separator splits at its first byte
    // alone. For example, "a,,b" split on "," gives "a", "", "b".
    for (size_t i = 0; i <= len; i++) {
        if (i < len && s[i] != sep[0]) continue;
        lua_Number v = 0;
        // When conversion is on and luaO_str2d accepts the piece, it is stored as a number.
        // Otherwise it is stored as text.
        if (convert && luaO_str2d(s + start, i - start, &v))
            lua_pushnumber(L, v);
        else
            lua_pushlstring(L, s + start, i - start);
        lua_rawseti(L, -2, index++);
        start = i + 1;
        walk.reach(i);
    }
    walk.finish(len);
    return 1;
}
