// The math library. A function reads the raw value of each argument as a
// double, applies the system's function and truncates the result toward zero
// into the raw value of the result.
#include "lua/lmathlib.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "lua/lauxlib.h"

// A result outside the raw range saturates; one that is no number is 0.
static lua_Number to_raw(double d) {
    // NaN is tested first because every comparison with it is false and converting it to an
    // integer is undefined; sqrt of a negative raw value gives NaN and so 0.
    if (std::isnan(d)) return 0;
    // These bounds catch infinities too: exp of raw 1000 overflows the double to +inf and
    // saturates to INT32_MAX.
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    // Inside the range the cast drops the fraction, so -2.7 becomes -2 and 0.99 becomes 0.
    return static_cast<lua_Number>(d);  // truncates toward zero
}

// luaL_checknumber raises an argument error on a non-number; the raw integer becomes an exact
// double, so sqrt on raw 65536 gives raw 256.
static double raw_arg(lua_State *L, int n) { return static_cast<double>(luaL_checknumber(L, n)); }

static int push_raw(lua_State *L, double d) {
    lua_pushnumber(L, to_raw(d));
    return 1;
}

static int math_abs(lua_State *L) { return push_raw(L, fabs(raw_arg(L, 1))); }
static int math_sin(lua_State *L) { return push_raw(L, sin(raw_arg(L, 1))); }
static int math_sinh(lua_State *L) { return push_raw(L, sinh(raw_arg(L, 1))); }
static int math_cos(lua_State *L) { return push_raw(L, cos(raw_arg(L, 1))); }
static int math_cosh(lua_State *L) { return push_raw(L, cosh(raw_arg(L, 1))); }
static int math_tan(lua_State *L) { return push_raw(L, tan(raw_arg(L, 1))); }
static int math_tanh(lua_State *L) { return push_raw(L, tanh(raw_arg(L, 1))); }
static int math_asin(lua_State *L) { return push_raw(L, asin(raw_arg(L, 1))); }
static int math_acos(lua_State *L) { return push_raw(L, acos(raw_arg(L, 1))); }
static int math_atan(lua_State *L) { return push_raw(L, atan(raw_arg(L, 1))); }
// Both raw values are read as doubles; atan2 of raw 1 and raw 1 is about 0.785 and truncates to 0.
static int math_atan2(lua_State *L) { return push_raw(L, atan2(raw_arg(L, 1), raw_arg(L, 2))); }
static int math_sqrt(lua_State *L) { return push_raw(L, sqrt(raw_arg(L, 1))); }
static int math_exp(lua_State *L) { return push_raw(L, exp(raw_arg(L, 1))); }
static int math_pow(lua_State *L) { return push_raw(L, pow(raw_arg(L, 1), raw_arg(L, 2))); }
static int math_fmod(lua_State *L) { return push_raw(L, fmod(raw_arg(L, 1), raw_arg(L, 2))); }

// Rounding a raw whole value changes nothing.
static int math_floor(lua_State *L) {
    lua_pushnumber(L, luaL_checknumber(L, 1));
    return 1;
}
static int math_ceil(lua_State *L) { return math_floor(L); }

static int math_deg(lua_State *L) {
    lua_pushnumber(L, 0);
    return 1;
}

static int math_rad(lua_State *L) {
    luaL_checknumber(L, 1);
    lua_pushnumber(L, 0);
    return 1;
}

static int math_modf(lua_State *L) {
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    return 2;
}

static int math_frexp(lua_State *L) {
    int e;
    // frexp splits the raw value into a fraction in [0.5, 1) and an exponent: raw 12 gives 0.75
    // and 4, the fraction truncating to 0 in push_raw and the exponent pushed as a plain integer.
    double m = frexp(raw_arg(L, 1), &e);
    push_raw(L, m);
    lua_pushinteger(L, e);
    return 2;
}

static int math_ldexp(lua_State *L) {
    double m = raw_arg(L, 1);
    int e = luaL_checkint(L, 2);
    return push_raw(L, ldexp(m, e));
}

static int math_log(lua_State *L) {
    double x = raw_arg(L, 1);
    // With no second argument the natural logarithm is used; a base whose raw value is 10 takes
    // log10, any other the ratio of logarithms, so base raw 1 divides by 0 and, for x above 1,
    // saturates to INT32_MAX.
    if (lua_isnoneornil(L, 2)) return push_raw(L, log(x));
    lua_Number base = luaL_checknumber(L, 2);
    if (base == 10) return push_raw(L, log10(x));
    return push_raw(L, log(x) / log(static_cast<double>(base)));
}

static int math_min(lua_State *L) {
    // The first argument is checked before the loop, so a call with none raises an argument error;
    // each later argument that is not a number raises an error naming its position.
    int n = lua_gettop(L);
    lua_Number dmin = luaL_checknumber(L, 1);
    for (int i = 2; i <= n; i++) {
        lua_Number d = luaL_checknumber(L, i);
        if (d < dmin) dmin = d;
    }
    lua_pushnumber(L, dmin);
    return 1;
}

static int math_max(lua_State *L) {
    int n = lua_gettop(L);
    lua_Number dmax = luaL_checknumber(L, 1);
    for (int i = 2; i <= n; i++) {
        lua_Number d = luaL_checknumber(L, i);
        if (d > dmax) dmax = d;
    }
    lua_pushnumber(L, dmax);
    return 1;
}

// The system's generator value, scaled into [0, 1) by whole-number
// division, is always 0: the results are the lower bounds.
static int math_random(lua_State *L) {
    (void)rand();
    // The argument count picks the form: with one argument only u of at least 1 is accepted, and
    // with two the error for l greater than u names argument 2.
    switch (lua_gettop(L)) {
        case 0:
            lua_pushnumber(L, 0);
            break;
        case 1: {
            lua_Number u = luaL_checknumber(L, 1);
            luaL_argcheck(L, 1 <= u, 1, "interval is empty");
            lua_pushnumber(L, 1);
            break;
        }
        case 2: {
            lua_Number l = luaL_checknumber(L, 1);
            lua_Number u = luaL_checknumber(L, 2);
            luaL_argcheck(L, l <= u, 2, "interval is empty");
            lua_pushnumber(L, l);
            break;
        }
        default:
            return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

static int math_randomseed(lua_State *L) {
    // The seed is the argument read as an int and cast to unsigned, so a negative value wraps; one
    // draw is then discarded.
    srand(static_cast<unsigned int>(luaL_checkint(L, 1)));
    (void)rand();
    return 0;
}

// The list ends with a null pair, which luaL_newlib needs to know where registration stops.
static const luaL_Reg math_funcs[] = {
    {"abs", math_abs},     {"acos", math_acos},   {"asin", math_asin},   {"atan2", math_atan2},
    {"atan", math_atan},   {"ceil", math_ceil},   {"cosh", math_cosh},   {"cos", math_cos},
    {"deg", math_deg},     {"exp", math_exp},     {"floor", math_floor}, {"fmod", math_fmod},
    {"frexp", math_frexp}, {"ldexp", math_ldexp}, {"log", math_log},     {"max", math_max},
    {"min", math_min},     {"modf", math_modf},   {"pow", math_pow},     {"rad", math_rad},
    {"random", math_random}, {"randomseed", math_randomseed}, {"sinh", math_sinh},
    {"sin", math_sin},     {"sqrt", math_sqrt},   {"tanh", math_tanh},   {"tan", math_tan},
    {nullptr, nullptr},
};

int luaopen_math(lua_State *L) {
    // The new table stays on the stack as the single return value; each field is set through index
    // -2 while its value sits just above the table.
    luaL_newlib(L, math_funcs);
    lua_pushnumber(L, 3);  // pi and huge as raw values
    lua_setfield(L, -2, "pi");
    lua_pushnumber(L, 32766);
    lua_setfield(L, -2, "huge");
    return 1;
}
