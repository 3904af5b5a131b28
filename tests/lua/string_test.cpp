// String and userdata objects.
#include <gtest/gtest.h>

#include <string>

#include "lua_test_state.h"

TEST(LuaString, ShortStringsUpTo40BytesAreInterned) {
    test_state s;
    lua_State *L = s.L;
    std::string forty(40, 'a'), fortyone(41, 'a');
    TString *a = luaS_newlstr(L, forty.data(), forty.size());
    TString *b = luaS_newlstr(L, std::string(forty).data(), forty.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->tt, LUA_TSHRSTR);
    TString *c = luaS_newlstr(L, fortyone.data(), fortyone.size());
    TString *d = luaS_newlstr(L, fortyone.data(), fortyone.size());
    EXPECT_NE(c, d);
    EXPECT_EQ(c->tt, LUA_TLNGSTR);
    EXPECT_TRUE(luaS_eqlngstr(c, d));
    EXPECT_TRUE(luaS_eqstr(c, d));
    EXPECT_FALSE(luaS_eqstr(a, c));  // different variants
    // Long strings start with the seed as hash and are not yet hashed.
    EXPECT_EQ(c->hash, G(L)->seed);
    EXPECT_EQ(c->extra, 0);
    // Embedded zero bytes count; the terminating zero does not.
    TString *z = luaS_newlstr(L, "a\0b", 3);
    EXPECT_EQ(z->len, 3u);
    EXPECT_EQ(getstr(z)[3], '\0');
    EXPECT_NE(z, luaS_newlstr(L, "a\0c", 3));
}

TEST(LuaString, HashFollowsTheFormulaOverEveryByte) {
    EXPECT_EQ(luaS_hash("", 0, 0x1234u), 0x1234u);
    // Two bytes, by hand: h = seed ^ 2, then bytes from the end.
    unsigned h = 7u ^ 2u;
    h ^= (h << 5) + (h >> 2) + 'b';
    h ^= (h << 5) + (h >> 2) + 'a';
    EXPECT_EQ(luaS_hash("ab", 2, 7u), h);
    // However long the text, no byte is skipped: texts that differ in one
    // byte anywhere hash apart, short (up to 40 bytes) and long alike.
    for (size_t length : {32u, 40u, 64u, 1000u}) {
        std::string text(length, 'x');
        for (size_t at : {size_t{0}, size_t{1}, length / 2 + 1, length - 2, length - 1}) {
            std::string other = text;
            other[at] = 'y';
            EXPECT_NE(luaS_hash(text.data(), length, 1), luaS_hash(other.data(), length, 1)) << length << " " << at;
        }
    }
}

TEST(LuaString, TableDoublesWhenFullAndHalvesAfterCollection) {
    test_state s;
    lua_State *L = s.L;
    stringtable *tb = &G(L)->strt;
    lua_newtable(L);  // anchor for the strings
    int n = 0;
    while (tb->nuse < static_cast<lu_int32>(tb->size)) {
        lua_pushstring(L, ("s" + std::to_string(n++)).c_str());
        lua_rawseti(L, 1, n);
    }
    int size = tb->size;
    lua_pushstring(L, "one more");
    EXPECT_EQ(tb->size, size * 2);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Fewer than half the buckets in use: the table shrinks at the end of the
    // cycle, and every fixed string is still found.
    EXPECT_LT(tb->size, size * 2);
    EXPECT_EQ(luaS_new(L, "__index"), G(L)->tmname[TM_INDEX]);
}

TEST(LuaString, DeadStringFoundBeforeItsSweepLivesOn) {
    test_state s;
    lua_State *L = s.L;
    lua_gc(L, LUA_GCSTOP, 0);
    luaS_new(L, "doomed");  // unreachable from the start
    luaC_runtilstate(L, bitmask(GCSsweepstring));
    TString *again = luaS_new(L, "doomed");
    EXPECT_FALSE(isdead(G(L), obj2gco(again)));
    setsvalue(L, L->top, again);
    api_incr_top(L);
    luaC_runtilstate(L, bitmask(GCSpause));
    EXPECT_STREQ(lua_tostring(L, -1), "doomed");  // still alive
    EXPECT_EQ(luaS_new(L, "doomed"), again);
}

TEST(LuaString, UserdataCarriesSizeAndUserValue) {
    test_state s;
    lua_State *L = s.L;
    void *block = lua_newuserdata(L, 24);
    memset(block, 0xAB, 24);
    EXPECT_EQ(lua_rawlen(L, -1), 24u);
    EXPECT_EQ(lua_touserdata(L, -1), block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(double), 0u);
    lua_getuservalue(L, -1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "mark");
    lua_rawseti(L, -2, 1);
    lua_setuservalue(L, -2);
    lua_gc(L, LUA_GCCOLLECT, 0);  // the user value lives with the userdata
    lua_getuservalue(L, -1);
    lua_rawgeti(L, -1, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "mark");
}
