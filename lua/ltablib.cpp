// The table library. The functions carts reach charge the cycle budget for
// the elements they move or compare.
#include "lua/ltablib.h"

#include "lua/lauxlib.h"
#include "lua/lcpu.h"
#include "lua/lcut.h"

int tinsert(lua_State *L) {
    if (lua_type(L, 1) != LUA_TTABLE) return 0;
    int e = luaL_len(L, 1) + 1;  // first empty slot
    int pos;
    switch (lua_gettop(L)) {
        case 2:
            pos = e;
            break;
        case 3: {
            pos = luaL_checkint(L, 3);
            lua_pop(L, 1);  // the value is the result
            luaL_argcheck(L, 1 <= pos && pos <= e, 3, "position out of bounds");
            for (int i = e; i > pos; i--) {
                lua_rawgeti(L, 1, i - 1);
                lua_rawseti(L, 1, i);
            }
            lua_spend_cpu(e - pos);
            break;
        }
        default:
            return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_pushvalue(L, 2);
    lua_rawseti(L, 1, pos);
    return 1;
}

int tremove(lua_State *L) {
    if (lua_type(L, 1) != LUA_TTABLE) return 0;
    int size = luaL_len(L, 1);
    int pos = luaL_optint(L, 2, size);
    if (pos == size) {  // the last element (t[0] of an empty table)
        lua_rawgeti(L, 1, pos);
        lua_spend_cpu(0);
        lua_pushnil(L);
        lua_rawseti(L, 1, pos);
        return 1;
    }
    if (pos <= 0 || pos > size) return 0;
    lua_rawgeti(L, 1, pos);
    lua_spend_cpu(size - pos);
    for (; pos < size; pos++) {
        lua_rawgeti(L, 1, pos + 1);
        lua_rawseti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, size);
    return 1;
}

// del and count compare every element with the value: long texts make each
// compare long (each charged by its bytes), so the walk looks at the budget
// after every element and stops where it runs out, to go on in a later
// slice. Its own charge, one unit an element, is paid a piece at a time.
constexpr int ELEMENTS_PER_PIECE = 256;

int tdel(lua_State *L) {
    if (lua_gettop(L) < 2 || lua_type(L, 1) != LUA_TTABLE) return 0;
    int n = luaL_len(L, 1);
    lua_paid_walk walk{L, ELEMENTS_PER_PIECE};
    for (int k = 1; k <= n; k++) {
        lua_rawgeti(L, 1, k);
        if (lua_compare(L, -1, 2, LUA_OPEQ)) {
            walk.finish(n);
            for (int m = k; m < n; m++) {  // t[k] stays on the stack as the result
                lua_rawgeti(L, 1, m + 1);
                lua_rawseti(L, 1, m);
            }
            lua_pushnil(L);
            lua_rawseti(L, 1, n);
            return 1;
        }
        lua_pop(L, 1);
        walk.reach(k);
    }
    walk.finish(n);
    return 0;
}

int tcount(lua_State *L) {
    if (lua_type(L, 1) != LUA_TTABLE) return 0;
    int n = luaL_len(L, 1);
    int result;
    if (lua_gettop(L) == 1) {
        result = n;
        lua_spend_cpu(0);
    } else if (n <= 0) {
        result = 0;
        lua_spend_cpu(0);
    } else {
        result = 0;
        lua_paid_walk walk{L, ELEMENTS_PER_PIECE};
        for (int k = 1; k <= n; k++) {
            lua_rawgeti(L, 1, k);
            if (lua_compare(L, -1, 2, LUA_OPEQ)) result++;
            lua_pop(L, 1);
            walk.reach(k);
        }
        walk.finish(n);
    }
    lua_pushinteger(L, result);
    return 1;
}

int pack(lua_State *L) {
    int n = lua_gettop(L);
    lua_charge_values(n);
    lua_createtable(L, n, 1);
    lua_pushinteger(L, n);
    lua_setfield(L, -2, "n");
    if (n > 0) {
        lua_pushvalue(L, 1);
        lua_rawseti(L, -2, 1);
        lua_replace(L, 1);  // the table takes the first argument's slot
        for (int i = n; i >= 2; i--) lua_rawseti(L, 1, i);
    }
    return 1;
}

int unpack(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = luaL_optint(L, 2, 1);
    int e = luaL_opt(L, luaL_checkint, 3, luaL_len(L, 1));
    if (i > e) return 0;
    long long n = static_cast<long long>(e) - i + 1;
    if (n >= 0x7FFFFFFF || !lua_checkstack(L, static_cast<int>(n)))
        return luaL_error(L, "too many results to unpack");
    lua_charge_values(n);
    lua_rawgeti(L, 1, i);
    while (i++ < e) lua_rawgeti(L, 1, i);
    return static_cast<int>(n);
}

static void addfield(lua_State *L, luaL_Buffer *b, int i) {
    lua_rawgeti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1),
                   static_cast<lua_Number>(static_cast<uint32_t>(i) << 16));
    luaL_addvalue(b);
}

int tconcat(lua_State *L) {
    size_t lsep;
    const char *sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = luaL_optint(L, 3, 1);
    int last = luaL_opt(L, luaL_checkint, 4, luaL_len(L, 1));
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; i < last; i++) {
        addfield(L, &b, i);
        luaL_addlstring(&b, sep, lsep);
    }
    if (i == last) addfield(L, &b, i);
    luaL_pushresult(&b);
    return 1;
}

// ---------------------------------------------------------------------------
// Quicksort on t[1..n] with raw access; the table is at slot 1 and the
// comparison (or nil) at slot 2.

static void set2(lua_State *L, int i, int j) {
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

static int sort_comp(lua_State *L, int a, int b) {
    if (!lua_isnil(L, 2)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, a - 1);  // each push moves the relative indices
        lua_pushvalue(L, b - 2);
        lua_call(L, 2, 1);
        int res = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return res;
    }
    return lua_compare(L, a, b, LUA_OPLT);
}

static void auxsort(lua_State *L, int lo, int up) {
    while (lo < up) {  // the larger part loops, the smaller recurses
        // Order t[lo], t[mid] and t[up].
        lua_rawgeti(L, 1, lo);
        lua_rawgeti(L, 1, up);
        if (sort_comp(L, -1, -2))
            set2(L, lo, up);
        else
            lua_pop(L, 2);
        if (up - lo == 1) break;
        int i = (lo + up) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, lo);
        if (sort_comp(L, -2, -1)) {
            set2(L, i, lo);
        } else {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, up);
            if (sort_comp(L, -1, -2))
                set2(L, i, up);
            else
                lua_pop(L, 2);
        }
        if (up - lo == 2) break;
        // The pivot goes to t[up - 1]; partition lo + 1 .. up - 2.
        lua_rawgeti(L, 1, i);
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, up - 1);
        set2(L, i, up - 1);
        i = lo;
        int j = up - 1;
        for (;;) {
            while (lua_rawgeti(L, 1, ++i), sort_comp(L, -1, -2)) {
                if (i >= up) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            while (lua_rawgeti(L, 1, --j), sort_comp(L, -3, -1)) {
                if (j <= lo) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 3);  // pivot, t[i], t[j]
                break;
            }
            set2(L, i, j);
        }
        lua_rawgeti(L, 1, up - 1);
        lua_rawgeti(L, 1, i);
        set2(L, up - 1, i);
        if (i - lo < up - i) {
            j = lo;
            i = i - 1;
            lo = i + 2;
        } else {
            j = i + 1;
            i = up;
            up = j - 2;
        }
        auxsort(L, j, i);
    }
}

int sort(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = luaL_len(L, 1);
    luaL_checkstack(L, 40, "");  // 40 for the recursion, 20 spare
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    auxsort(L, 1, n);
    return 0;
}

static const luaL_Reg tab_funcs[] = {
    {"concat", tconcat}, {"insert", tinsert}, {"pack", pack},  {"unpack", unpack},
    {"remove", tremove}, {"sort", sort},      {nullptr, nullptr},
};

int luaopen_table(lua_State *L) {
    luaL_newlib(L, tab_funcs);
    return 1;
}
