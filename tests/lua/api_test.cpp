// The stack and push interface, number conversions at the interface, and
// message formatting.
#include <gtest/gtest.h>

#include <cstring>

#include "lua_test_state.h"

// Numbers are fixed point with 16 fraction bits in 32 bits, so an integer is pushed shifted left
// 16 and wraps: 40000 reads back as 40000 - 65536 = -25536, and 65536 shifts out entirely, leaving
// 0.
TEST(LuaApi, NumbersCrossTheInterfaceAsTheirUpperBits) {
    test_state s;
    lua_State *L = s.L;
    lua_pushinteger(L, 40000);
    EXPECT_EQ(lua_tonumber(L, -1), static_cast<lua_Number>(static_cast<uint32_t>(40000) << 16));
    EXPECT_EQ(lua_tonumber(L, -1) >> 16, -25536);
    lua_pushinteger(L, 65536);
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    lua_pushunsigned(L, 32767);
    EXPECT_EQ(lua_tonumber(L, -1), 32767 * 0x10000);

    struct {
        lua_Number raw;
        lua_Integer integer;
        lua_Unsigned unsigned_value;
    } cases[] = {{-0x4000, -1, 4294967295u}, {-0x10000, -1, 4294967295u}, {0x2FFFF, 2, 2}, {-0x18000, -2, 4294967294u}};
    for (auto &c : cases) {
        lua_pushnumber(L, c.raw);
        int isnum = 0;
        EXPECT_EQ(lua_tointegerx(L, -1, &isnum), c.integer) << c.raw;
        EXPECT_EQ(isnum, 1);
        EXPECT_EQ(lua_tounsignedx(L, -1, &isnum), c.unsigned_value) << c.raw;
        lua_pop(L, 1);
    }
    int isnum = 0;
    lua_pushstring(L, "3.75");
    // A numeral string converts with its fraction floored away, 3.75 to 3, without rewriting the
    // slot.
    EXPECT_EQ(lua_tointegerx(L, -1, &isnum), 3);
    EXPECT_EQ(isnum, 1);
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);  // the slot keeps the string
    lua_pushstring(L, "letters");
    EXPECT_EQ(lua_tointegerx(L, -1, &isnum), 0);
    EXPECT_EQ(isnum, 0);
    EXPECT_FALSE(lua_isnumber(L, -1));
    lua_pushboolean(L, 1);
    // A boolean is not converted: the result is 0 with isnum cleared, as for a non-numeral string.
    EXPECT_EQ(lua_tonumberx(L, -1, &isnum), 0);
    EXPECT_EQ(isnum, 0);
}

TEST(LuaApi, ToLStringTurnsANumberSlotIntoAString) {
    test_state s;
    lua_State *L = s.L;
    lua_pushnumber(L, 0x18000);
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    size_t len = 0;
    // Unlike lua_tointegerx, lua_tolstring rewrites the number slot itself, raw 0x18000 becoming
    // the string "1.5" of length 3.
    EXPECT_STREQ(lua_tolstring(L, -1, &len), "1.5");
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    lua_newtable(L);
    len = 99;
    // A table has no string form: the result is null and the length is reset to 0.
    EXPECT_EQ(lua_tolstring(L, -1, &len), nullptr);
    EXPECT_EQ(len, 0u);
    // A null string pushes nil and returns null.
    EXPECT_EQ(lua_pushstring(L, nullptr), nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST(LuaApi, StackIndicesFollowTheRules) {
    test_state s;
    lua_State *L = s.L;
    for (int i = 1; i <= 3; i++) lua_pushinteger(L, i);
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_type(L, 4), LUA_TNONE);  // above the top
    EXPECT_TRUE(lua_isnone(L, 10));
    EXPECT_EQ(lua_absindex(L, -1), 3);
    EXPECT_EQ(lua_absindex(L, LUA_REGISTRYINDEX), LUA_REGISTRYINDEX);
    // Inserting moves the top value to slot 1 and shifts the others up.
    lua_insert(L, 1);  // 3 1 2
    lua_remove(L, 2);  // 3 2
    EXPECT_EQ(lua_tointeger(L, 1), 3);
    EXPECT_EQ(lua_tointeger(L, 2), 2);
    lua_pushinteger(L, 7);
    // lua_replace pops the 7 into slot 1.
    lua_replace(L, 1);  // 7 2
    lua_copy(L, 1, 2);  // 7 7
    EXPECT_EQ(lua_tointeger(L, 2), 7);
    lua_settop(L, 5);
    EXPECT_TRUE(lua_isnil(L, 5));
    // A negative settop counts from the top: 5 + (-4 + 1) leaves 2 slots.
    lua_settop(L, -4);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_TRUE(lua_checkstack(L, 500));
    for (int i = 0; i < 500; i++) lua_pushinteger(L, i);
    EXPECT_EQ(lua_tointeger(L, -1), 499);
    // Growing by LUAI_MAXSTACK is refused because slots are already in use, so the total would
    // pass the limit.
    EXPECT_FALSE(lua_checkstack(L, LUAI_MAXSTACK));
    lua_settop(L, 0);
    EXPECT_EQ(lua_type(L, LUA_REGISTRYINDEX), LUA_TTABLE);
    lua_pushglobaltable(L);
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
    EXPECT_STREQ(lua_typename(L, LUA_TLIGHTUSERDATA), "userdata");
}

TEST(LuaApi, HostClosuresReachTheirUpvalues) {
    test_state s;
    lua_State *L = s.L;
    lua_pushstring(L, "first");
    lua_pushinteger(L, 2);
    lua_CFunction fn = [](lua_State *) { return 0; };
    lua_pushcclosure(L, fn, 2);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_iscfunction(L, 1));
    EXPECT_EQ(lua_tocfunction(L, 1), fn);
    // Act as if the closure were running: its frame starts at slot 1.
    CClosure *cl = clCvalue(L->top - 1);
    StkId saved = L->ci->func;
    L->ci->func = L->top - 1;
    EXPECT_STREQ(lua_tostring(L, lua_upvalueindex(1)), "first");
    EXPECT_EQ(lua_tointeger(L, lua_upvalueindex(2)), 2);
    // The closure has two upvalues, so a third pseudo-index gives no value.
    EXPECT_EQ(lua_type(L, lua_upvalueindex(3)), LUA_TNONE);
    L->ci->func = saved;
    EXPECT_EQ(cl->nupvalues, 2);
    lua_pushcfunction(L, fn);
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
}

TEST(LuaApi, NextGivesArrayKeysBeforeHashKeys) {
    test_state s;
    lua_State *L = s.L;
    // Room for 3 array slots and 2 hash slots: keys 1 to 3 go to the array part and "name" to the
    // hash part.
    lua_createtable(L, 3, 2);
    for (int i = 1; i <= 3; i++) {
        lua_pushinteger(L, i * 10);
        lua_rawseti(L, 1, i);
    }
    lua_pushstring(L, "name");
    lua_pushboolean(L, 1);
    lua_rawset(L, 1);
    // The raw length counts keys 1 to 3 and ignores "name".
    EXPECT_EQ(lua_rawlen(L, 1), 3u);
    std::vector<lua_Number> numeric_keys;
    int others = 0;
    lua_pushnil(L);
    // lua_next pops the key and pushes the next key and value; popping only the value keeps the
    // key for the next step, and at the end the key is popped too, leaving just the table.
    while (lua_next(L, 1)) {
        if (lua_type(L, -2) == LUA_TNUMBER) {
            numeric_keys.push_back(lua_tonumber(L, -2));
        } else {
            others++;
            EXPECT_EQ(numeric_keys.size(), 3u);
        }
        lua_pop(L, 1);
    }
    // Keys in raw form: 1, 2 and 3, each shifted left 16.
    EXPECT_EQ(numeric_keys, (std::vector<lua_Number>{0x10000, 0x20000, 0x30000}));
    EXPECT_EQ(others, 1);
    EXPECT_EQ(lua_gettop(L), 1);
    int marker;
    lua_pushlightuserdata(L, &marker);
    lua_rawsetp(L, 1, &marker);
    lua_rawgetp(L, 1, &marker);
    EXPECT_EQ(lua_touserdata(L, -1), &marker);
}

TEST(LuaApi, MetatablesPerTypeAndPerObject) {
    test_state s;
    lua_State *L = s.L;
    lua_pushinteger(L, 1);
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
    lua_newtable(L);
    // A metatable set on a number belongs to the type, so the number 5 pushed next has it, stored
    // in the state's per-type slot for numbers.
    lua_setmetatable(L, -2);  // every number shares it now
    lua_pushinteger(L, 5);
    EXPECT_EQ(lua_getmetatable(L, -1), 1);
    EXPECT_EQ(lua_topointer(L, -1), G(L)->mt[LUA_TNUMBER]);
    lua_newtable(L);
    // Tables keep their own metatables, so a new table has none.
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
}

TEST(LuaApi, FormattedMessagesTakeRawNumbers) {
    test_state s;
    lua_State *L = s.L;
    // %d takes a raw fixed-point number and prints its integer part: 3 << 16 prints 3, while raw 3
    // is under one unit and prints 0.
    EXPECT_STREQ(lua_pushfstring(L, "line %d", 3 << 16), "line 3");
    EXPECT_STREQ(lua_pushfstring(L, "line %d", 3), "line 0");
    // %f prints raw 0x8000 as 0.5, a null %s prints "(null)", and %% one percent sign.
    EXPECT_STREQ(lua_pushfstring(L, "%f|%s|%s|%c|%%", 0x8000, "text", static_cast<char *>(nullptr), 'z'),
                 "0.5|text|(null)|z|%");
    EXPECT_STREQ(lua_pushfstring(L, "no directives"), "no directives");
    // %p prints only the low 32 bits of the pointer.
    EXPECT_STREQ(lua_pushfstring(L, "%p", reinterpret_cast<void *>(0x12345678abcULL)), "0x45678abc");
    int top = lua_gettop(L);
    std::string long_text(300, 'w');
    EXPECT_EQ(std::string(lua_pushfstring(L, "<%s>", long_text.c_str())), "<" + long_text + ">");
    EXPECT_EQ(lua_gettop(L), top + 1);
    // An unknown directive raises an error naming lua_pushfstring instead of printing.
    int status = run_protected(L, [&] { lua_pushfstring(L, "%q"); });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_EQ(top_message(L), "invalid option '%q' to 'lua_pushfstring'");
}

TEST(LuaApi, ChunkNamesArePrintable) {
    char out[LUA_IDSIZE];
    luaO_chunkid(out, "=stdin", LUA_IDSIZE);
    EXPECT_STREQ(out, "stdin");
    luaO_chunkid(out, "@cart.lua", LUA_IDSIZE);
    EXPECT_STREQ(out, "cart.lua");
    std::string long_file = "@" + std::string(70, 'd') + "end.lua";
    luaO_chunkid(out, long_file.c_str(), LUA_IDSIZE);
    // A file name too long keeps its end, the last 56 bytes after "...".
    EXPECT_EQ(std::string(out), "..." + std::string(long_file.end() - 56, long_file.end()));
    luaO_chunkid(out, "x = 1", LUA_IDSIZE);
    EXPECT_STREQ(out, "[string \"x = 1\"]");
    luaO_chunkid(out, "x = 1\ny = 2", LUA_IDSIZE);
    // Source text is quoted up to its first newline, with "..." marking the cut; a long single
    // line keeps 45 bytes.
    EXPECT_STREQ(out, "[string \"x = 1...\"]");
    std::string long_source(100, 's');
    luaO_chunkid(out, long_source.c_str(), LUA_IDSIZE);
    EXPECT_EQ(std::string(out), "[string \"" + std::string(45, 's') + "...\"]");
    EXPECT_LT(strlen(out), static_cast<size_t>(LUA_IDSIZE));
}
