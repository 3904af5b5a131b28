// Tables: key classes, the array part, traversal, borders and rehashing.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "lua_test_state.h"

namespace {

constexpr lua_Number ONE = 0x10000;

// Helpers over a table anchored on the stack.
struct LuaTable : ::testing::Test {
    test_state s;
    lua_State *L = s.L;
    Table *t = nullptr;
    void SetUp() override {
        lua_newtable(L);
        t = hvalue(L->top - 1);
    }
    void set(const TValue &key, const TValue &value) {
        int status = run_protected(L, [&] { setobj2t(L, luaH_set(L, t, &key), &value); });
        ASSERT_EQ(status, LUA_OK);
    }
    void setnum(lua_Number key, lua_Number value) { set(number_value(key), number_value(value)); }
    const TValue *getnum(lua_Number key) {
        TValue k = number_value(key);
        return luaH_get(L, t, &k);
    }
    // Whether the key sits in a node of the hash part.
    bool in_hash(lua_Number key) {
        if (luaH_isdummy(t->node)) return false;
        for (int i = 0; i < sizenode(t); i++) {
            const TValue *k = gkey(gnode(t, i));
            if (ttisnumber(k) && nvalue(k) == key && !ttisnil(gval(gnode(t, i)))) return true;
        }
        return false;
    }
    // Every (key, value) that traversal yields, in order.
    std::vector<std::pair<TValue, TValue>> traverse() {
        std::vector<std::pair<TValue, TValue>> out;
        setnilvalue(L->top);
        api_incr_top(L);
        api_incr_top(L);
        while (luaH_next(L, t, L->top - 2)) out.push_back({*(L->top - 2), *(L->top - 1)});
        L->top -= 2;
        return out;
    }
};

}  // namespace

TEST_F(LuaTable, WholeNumbersShareSlotsAndOthersHash) {
    luaH_resize(L, t, 4, 0);
    setnum(1 * ONE, 11 * ONE);
    EXPECT_EQ(nvalue(&t->array[0]), 11 * ONE);  // t[1] is array slot 0
    EXPECT_EQ(nvalue(luaH_getint(t, 1)), 11 * ONE);
    for (lua_Number key : {ONE / 2, 0, -ONE, static_cast<lua_Number>(0x80000000u)}) {
        setnum(key, 5 * ONE);
        EXPECT_TRUE(in_hash(key)) << std::hex << key;
        EXPECT_EQ(nvalue(getnum(key)), 5 * ONE);
    }
    // 32767 becomes an array slot once the array reaches it.
    setnum(32767 * ONE, 7 * ONE);
    EXPECT_TRUE(in_hash(32767 * ONE));
    luaH_resizearray(L, t, 32768);
    EXPECT_FALSE(in_hash(32767 * ONE));
    EXPECT_EQ(nvalue(&t->array[32766]), 7 * ONE);
    EXPECT_EQ(nvalue(getnum(-32768 * ONE)), 5 * ONE);
}

TEST_F(LuaTable, NumbersHashByTheirRawValue) {
    luaH_resize(L, t, 0, 8);
    // -32768 (raw 0x80000000) has node 0 as its main position; other numbers
    // take raw mod 7 (their magnitude for negative ones).
    struct {
        lua_Number key;
        int node;
    } cases[] = {{static_cast<lua_Number>(0x80000000u), 0}, {9, 2}, {-9, 2}, {0x10005, 0x10005 % 7}};
    for (auto &c : cases) {
        lua_newtable(L);
        Table *fresh = hvalue(L->top - 1);
        luaH_resize(L, fresh, 0, 8);
        TValue k = number_value(c.key), v = number_value(ONE);
        setobj2t(L, luaH_set(L, fresh, &k), &v);
        EXPECT_TRUE(ttisnumber(gkey(gnode(fresh, c.node))) && nvalue(gkey(gnode(fresh, c.node))) == c.key)
            << std::hex << c.key;
        lua_pop(L, 1);
    }
}

TEST_F(LuaTable, IntegerIndicesWrapAtSixteenBits) {
    // No array part: index 65537 is the key 1, and 32768 is -32768.
    lua_pushnumber(L, 3 * ONE);
    lua_rawseti(L, 1, 65537);
    lua_pushnumber(L, 4 * ONE);
    lua_rawseti(L, 1, 32768);
    EXPECT_EQ(nvalue(getnum(1 * ONE)), 3 * ONE);
    EXPECT_EQ(nvalue(getnum(static_cast<lua_Number>(0x80000000u))), 4 * ONE);
    lua_rawgeti(L, 1, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 3 * ONE);
    // With an array part the wrapped index reaches the array slot too.
    luaH_resizearray(L, t, 4);
    lua_pushnumber(L, 9 * ONE);
    lua_rawseti(L, 1, 65538);
    EXPECT_EQ(nvalue(&t->array[1]), 9 * ONE);
}

TEST_F(LuaTable, TraversalGivesArrayKeysAsNumbersFirst) {
    setnum(1 * ONE, 10 * ONE);
    setnum(2 * ONE, 20 * ONE);
    set(string_value(L, "x"), number_value(1 * ONE));
    auto seen = traverse();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(nvalue(&seen[0].first), 0x10000);
    EXPECT_EQ(nvalue(&seen[0].second), 10 * ONE);
    EXPECT_EQ(nvalue(&seen[1].first), 0x20000);
    EXPECT_TRUE(ttisstring(&seen[2].first));
    EXPECT_STREQ(svalue(&seen[2].first), "x");
    // A key that is not in the table cannot continue a traversal.
    lua_pushnumber(L, 99 * ONE);
    lua_pushnil(L);
    int status = run_protected(L, [&] { luaH_next(L, t, L->top - 2); });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_EQ(top_message(L), "invalid key to 'next'");
}

TEST_F(LuaTable, NilKeyIsRefused) {
    TValue nil;
    setnilvalue(&nil);
    int status = run_protected(L, [&] { luaH_set(L, t, &nil); });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_EQ(top_message(L), "table index is nil");
    EXPECT_TRUE(ttisnil(luaH_get(L, t, &nil)));
}

TEST_F(LuaTable, ArrayPartNeverShrinks) {
    for (int i = 1; i <= 8; i++) setnum(i * ONE, i * ONE);
    ASSERT_EQ(t->sizearray, 8);
    for (int i = 1; i <= 7; i++) setnum(i * ONE, 0), setnilvalue(&t->array[i - 1]);
    for (int i = 0; i < 40; i++) setnum(-i * ONE - ONE / 2, i * ONE);  // forces rehashes
    EXPECT_EQ(t->sizearray, 8);
    EXPECT_EQ(nvalue(&t->array[7]), 8 * ONE);
    for (int i = 0; i < 40; i++) EXPECT_EQ(nvalue(getnum(-i * ONE - ONE / 2)), i * ONE);
}

TEST_F(LuaTable, BorderFollowsTheSearch) {
    // {1, 2, 3, nil, 5}: array of 5 with its last slot set, no hash part.
    luaH_resize(L, t, 5, 0);
    for (int i : {1, 2, 3, 5}) setnum(i * ONE, ONE);
    EXPECT_EQ(luaH_getn(t), 5);
    // Last slot nil: binary search inside the array.
    setnilvalue(&t->array[4]);
    EXPECT_EQ(luaH_getn(t), 3);
    EXPECT_EQ(lua_rawlen(L, 1), 3u);

    lua_newtable(L);
    t = hvalue(L->top - 1);
    EXPECT_EQ(luaH_getn(t), 0);
    // Keys only in the hash part: the unbound search.
    luaH_resize(L, t, 0, 8);
    for (int i = 1; i <= 6; i++) setnum(i * ONE, ONE);
    EXPECT_EQ(t->sizearray, 0);
    EXPECT_EQ(luaH_getn(t), 6);
}

TEST_F(LuaTable, LongStringKeysMatchByContent) {
    std::string text(60, 'k');
    TValue a, b;
    setsvalue(L, &a, luaS_newlstr(L, text.data(), text.size()));
    setsvalue(L, L->top, rawtsvalue(&a));  // anchor both
    api_incr_top(L);
    setsvalue(L, &b, luaS_newlstr(L, text.data(), text.size()));
    setsvalue(L, L->top, rawtsvalue(&b));
    api_incr_top(L);
    ASSERT_NE(rawtsvalue(&a), rawtsvalue(&b));
    set(a, number_value(42 * ONE));
    EXPECT_EQ(nvalue(luaH_get(L, t, &b)), 42 * ONE);
    EXPECT_EQ(rawtsvalue(&a)->extra, 1);  // hashed on first use
    EXPECT_EQ(rawtsvalue(&a)->hash, rawtsvalue(&b)->hash);
}

// Random inserts, overwrites and deletions of every key class, checked
// against a model, with full traversals in between.
TEST_F(LuaTable, BehavesLikeAMapUnderRandomUse) {
    std::mt19937 rng(1234);
    std::map<std::string, lua_Number> model;
    // Keys as values, and as model names.
    std::vector<TValue> keys;
    std::vector<std::string> names;
    lua_newtable(L);  // anchor for string keys
    int anchor = lua_gettop(L);
    auto add_key = [&](const TValue &k, const std::string &name) {
        keys.push_back(k);
        names.push_back(name);
    };
    for (int i = -40; i <= 80; i++) add_key(number_value(i * ONE), "n" + std::to_string(i));
    for (int i = 0; i < 40; i++) add_key(number_value(i * 0x1234 + 7), "f" + std::to_string(i));
    for (int i = 0; i < 60; i++) {
        std::string text = (i % 2 ? std::string(50, 'L') : std::string("s")) + std::to_string(i);
        lua_pushstring(L, text.c_str());
        TValue k = *(L->top - 1);
        lua_rawseti(L, anchor, i + 1);
        add_key(k, "s" + text);
    }
    TValue yes, no;
    setbvalue(&yes, 1);
    setbvalue(&no, 0);
    add_key(yes, "true");
    add_key(no, "false");
    for (int round = 0; round < 4000; round++) {
        size_t i = rng() % keys.size();
        if (rng() % 4 == 0) {
            TValue nil;
            setnilvalue(&nil);
            const TValue *slot = luaH_get(L, t, &keys[i]);
            if (slot != luaO_nilobject) setnilvalue(const_cast<TValue *>(slot));
            model.erase(names[i]);
        } else {
            lua_Number v = static_cast<lua_Number>(rng() % 1000 + 1);
            set(keys[i], number_value(v));
            model[names[i]] = v;
        }
        if (round % 500 == 0) {
            size_t present = 0;
            std::set<std::string> visited;
            for (auto &entry : traverse()) {
                present++;
                for (size_t j = 0; j < keys.size(); j++) {
                    if (rttype(&keys[j]) == rttype(&entry.first) &&
                        (ttisnumber(&entry.first) ? nvalue(&keys[j]) == nvalue(&entry.first)
                         : ttisboolean(&entry.first) ? bvalue(&keys[j]) == bvalue(&entry.first)
                                                     : gcvalue(&keys[j]) == gcvalue(&entry.first))) {
                        EXPECT_TRUE(visited.insert(names[j]).second) << "visited twice: " << names[j];
                        EXPECT_EQ(model[names[j]], nvalue(&entry.second));
                    }
                }
            }
            EXPECT_EQ(present, model.size());
        }
    }
    for (size_t i = 0; i < keys.size(); i++) {
        const TValue *v = luaH_get(L, t, &keys[i]);
        auto it = model.find(names[i]);
        if (it == model.end())
            EXPECT_TRUE(ttisnil(v)) << names[i];
        else
            EXPECT_EQ(nvalue(v), it->second) << names[i];
    }
}

TEST_F(LuaTable, TraversalSurvivesCollectedKeys) {
    // Keys that are tables; clear one mid-traversal and collect it.
    for (int i = 0; i < 6; i++) {
        lua_newtable(L);
        TValue key = *(L->top - 1);
        set(key, number_value(ONE));
        lua_pop(L, 1);
    }
    setnilvalue(L->top);
    api_incr_top(L);
    api_incr_top(L);
    ASSERT_TRUE(luaH_next(L, t, L->top - 2));
    // Remove the current entry and drop every other reference to its key.
    setnilvalue(const_cast<TValue *>(luaH_get(L, t, L->top - 2)));
    TValue current = *(L->top - 2);
    L->top -= 2;
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Its node now holds a dead key that traversal still recognises; the
    // key's memory is gone, so only its address is compared.
    *L->top = current;
    setnilvalue(L->top + 1);
    L->top += 2;
    int count = 0;
    int status = run_protected(L, [&] {
        while (luaH_next(L, t, L->top - 2)) count++;
    });
    EXPECT_EQ(status, LUA_OK);
    EXPECT_EQ(count, 5);
}
