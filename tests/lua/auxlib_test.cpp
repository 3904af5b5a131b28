// The auxiliary library: argument checks, error positions, tracebacks,
// buffers, references, loading and registry set-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "lib_fixture.h"
#include "lua/ldebug.h"
#include "support/test_support.h"

namespace {

// A global host function f(n): luaL_checkinteger of argument 1, and of
// argument 2 with luaL_optinteger's default 7.
int check_ints(lua_State *L) {
    // luaL_checkinteger raises an argument error for a missing or non-numeric argument;
    // luaL_optinteger gives 7 when argument 2 is absent or nil.
    lua_Integer a = luaL_checkinteger(L, 1);
    lua_Integer b = luaL_optinteger(L, 2, 7);
    lua_pushinteger(L, a);
    lua_pushinteger(L, b);
    return 2;
}

TEST(AuxLib, IntegerChecksTakeTheFloor) {
    lib_state s;
    lua_pushcfunction(s.L, check_ints);
    lua_setglobal(s.L, "f");
    // Results are joined with tabs; conversion floors, so 2.5 gives 2, -2.5 gives -3, 3.9 gives 3
    // and -0.5 gives -1, and a numeral string converts.
    EXPECT_EQ(s.run("return f(2.5)"), "2\t7");
    EXPECT_EQ(s.run("return f(-2.5, 3.9)"), "-3\t3");
    EXPECT_EQ(s.run("return f('10')"), "10\t7");
    EXPECT_EQ(s.run("return f(-0.5)"), "-1\t7");
}

TEST(AuxLib, ArgumentErrorsNameTheFunctionAndRecordTheLine) {
    lib_state s;
    lua_pushcfunction(s.L, check_ints);
    lua_setglobal(s.L, "f");
    // Cleared first so that the 2 read below can only come from the error on the chunk's second
    // line.
    vemox_runtime_line = 0;
    EXPECT_EQ(s.run("local x = 1\nf(nil)"), "error: test:2: bad argument #1 to 'f' (number expected, got nil)");
    EXPECT_EQ(vemox_runtime_line, 2);
    // A missing argument reads "no value", distinct from an explicit nil.
    EXPECT_EQ(s.run("f()"), "error: test:1: bad argument #1 to 'f' (number expected, got no value)");
    EXPECT_EQ(s.run("f(1, {})"), "error: test:1: bad argument #2 to 'f' (number expected, got table)");
    // Method calls: the receiver does not count; a bad receiver is "self".
    lua_pushcfunction(s.L, [](lua_State *L) -> int { return static_cast<int>(luaL_checkinteger(L, 2)); });
    lua_setglobal(s.L, "second");
    // With a colon call the receiver is not counted, so the table is argument #1; the dot form
    // counts it, giving #2.
    EXPECT_EQ(s.run("local o = {m = second}\no:m({})"),
              "error: test:2: bad argument #1 to 'm' (number expected, got table)");
    EXPECT_EQ(s.run("local o = {m = second}\no.m(o, {})"),
              "error: test:2: bad argument #2 to 'm' (number expected, got table)");
    // Here m is f, which checks argument 1; in a colon call that is the receiver, so the message
    // says bad self.
    EXPECT_EQ(s.run("local o = setmetatable({}, {__index = {m = f}})\no:m()"),
              "error: test:2: calling 'm' on bad self (number expected, got table)");
    // Called from native code: the name comes from the globals.
    lib_state cart(lib_state::cart_only);
    lua_pushcfunction(cart.L, check_ints);
    lua_setglobal(cart.L, "f");
    // Called from native code there is no script position to prefix, and the function's name is
    // found among the globals.
    EXPECT_EQ(cart.call("f", "nil"), "error: bad argument #1 to 'f' (number expected, got nil)");
    s.run("lib = {g = f} f = nil");
    lua_getglobal(s.L, "lib");
    lua_getfield(s.L, -1, "g");
    lua_remove(s.L, -2);
    // With f cleared the function is reachable only as lib.g, and the message names it by that
    // dotted path.
    EXPECT_NE(lua_pcall(s.L, 0, 0, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(s.L, -1), "bad argument #1 to 'lib.g' (number expected, got no value)");
    lua_pop(s.L, 1);
    // With no call running at all.
    lua_State *L = luaL_newstate();
    // A bare state has no name for the function, so the message uses '?'.
    auto raise = [](lua_State *L) -> int { return luaL_argerror(L, 3, "why"); };
    lua_pushcfunction(L, raise);
    lua_pcall(L, 0, 0, 0);
    EXPECT_STREQ(lua_tostring(L, -1), "bad argument #3 to '?' (why)");
    lua_close(L);
}

TEST(AuxLib, WhereAtANativeLevelKeepsTheLine) {
    lib_state s;
    auto where = [](lua_State *L) -> int {
        // Called from native code, both levels are native, so each pushes an empty string and the
        // result is two empty strings.
        luaL_where(L, 0);  // the native function itself: no line
        luaL_where(L, 1);
        return 2;
    };
    lua_pushcfunction(s.L, where);
    lua_setglobal(s.L, "w");
    vemox_runtime_line = 77;
    EXPECT_EQ(s.call("w", "nil"), "\t");
    EXPECT_EQ(vemox_runtime_line, 77);
    EXPECT_EQ(s.run("\n\nreturn w()"), "\ttest:3: ");
    EXPECT_EQ(vemox_runtime_line, 3);
}

TEST(AuxLib, TracebackCutsLongStacks) {
    lib_state s;
    // Levels 0 (traceback) and 1..29: recursion down to level 1 calls it.
    std::string out = s.run("local function r(n) if n == 0 then return debug.traceback('m', 1) end "
                            "local t = r(n - 1) return t end local t = r(27) return t");
    std::vector<std::string> lines;
    size_t pos = 0;
    // The <= keeps the last line, which has no newline after it.
    while (pos <= out.size()) {
        size_t nl = out.find('\n', pos);
        if (nl == std::string::npos) nl = out.size();
        lines.push_back(out.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // Message and header, 10 levels, the ellipsis line, then 11 levels.
    ASSERT_EQ(lines.size(), 2u + 10 + 1 + 11) << out;
    EXPECT_EQ(lines[0], "m");
    EXPECT_EQ(lines[1], "stack traceback:");
    EXPECT_EQ(lines[2], "\ttest:1: in function 'r'") << out;
    EXPECT_EQ(lines[12], "\t...");
    EXPECT_EQ(lines[22], "\ttest:1: in function 'r'") << out;
    EXPECT_EQ(lines[23], "\ttest:1: in main chunk") << out;
    // Short stacks are shown whole, with tail calls and native functions.
    std::string shortone = s.run("local function g() return debug.traceback() end "
                                 "local function f() return g() end local t = f() return t");
    EXPECT_EQ(shortone, "stack traceback:\n\ttest:1: in function <test:1>\n\t(...tail calls...)\n"
                        "\ttest:1: in main chunk");
    EXPECT_EQ(s.run("return (pcall(error))"), "false");
    std::string viapcall = s.run("return select(2, pcall(debug.traceback, 'x'))");
    // pcall is given traceback directly, so pcall's own native frame is listed with [C] as its
    // source.
    EXPECT_EQ(viapcall, "x\nstack traceback:\n\t[C]: in function 'pcall'\n\ttest:1: in main chunk");
}

TEST(AuxLib, ToLStringForms) {
    lib_state s;
    std::string t = s.run("return tostring({})");
    EXPECT_TRUE(std::regex_match(t, std::regex("table: 0x[0-9a-f]+"))) << t;
    EXPECT_EQ(s.run("return tostring(1.5), tostring(nil), tostring(false), tostring(-0.5)"), "1.5\tnil\tfalse\t-0.5");
    EXPECT_EQ(s.run("return tostring(setmetatable({}, {__tostring = function() return 'T' end}))"), "T");
    // A __tostring result that is not a string raises an error instead of being used.
    EXPECT_EQ(s.run("return tostring(setmetatable({}, {__tostring = function() return {} end}))"),
              "error: test:1: '__tostring' must return a string");
    lua_settop(s.L, 0);
    size_t len;
    // An empty index has no value and prints with a null pointer.
    EXPECT_STREQ(luaL_tolstring(s.L, 1, &len), "no value: 0x0");
    lua_settop(s.L, 0);
}

TEST(AuxLib, BuffersGrowOnTheStack) {
    lib_state s;
    lua_State *L = s.L;
    lua_settop(L, 0);
    lua_pushliteral(L, "below");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // The buffer starts in its inline area without a stack slot.
    EXPECT_EQ(lua_gettop(L), 1);  // the inline area takes no slot
    std::string expected;
    for (int i = 0; i < 3000; i++) {
        lua_pushinteger(L, i);
        // luaL_addvalue takes the value on top, above the buffer's own slot once the text has
        // outgrown the inline area.
        luaL_addvalue(&b);
        luaL_addchar(&b, ',');
        expected += std::to_string(i) + ",";
    }
    // 3000 numbers with commas outgrow the inline area, yet only one box slot is used however
    // large the text gets.
    EXPECT_EQ(lua_gettop(L), 2);  // one box, whatever the size
    char *p = luaL_prepbuffsize(&b, 3);
    memcpy(p, "end", 3);
    // Commits the 3 bytes written into the prepared space and replaces the box with the result
    // string, so the height stays 2.
    luaL_pushresultsize(&b, 3);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), expected + "end");
    EXPECT_STREQ(lua_tostring(L, 1), "below");
    // The pattern is plain text, so each dot is replaced.
    EXPECT_EQ(std::string(luaL_gsub(L, "a.b.c", ".", "::")), "a::b::c");
    lua_settop(L, 0);
}

TEST(AuxLib, ReferencesReuseFreedSlots) {
    lib_state s;
    lua_State *L = s.L;
    lua_newtable(L);
    int t = lua_gettop(L);
    lua_pushliteral(L, "a");
    // Each ref pops the value and stores it in table t under a new integer key.
    int r1 = luaL_ref(L, t);
    lua_pushliteral(L, "b");
    int r2 = luaL_ref(L, t);
    EXPECT_EQ(r1, 1);
    EXPECT_EQ(r2, 2);
    lua_pushnil(L);
    // nil takes no key and gives LUA_REFNIL.
    EXPECT_EQ(luaL_ref(L, t), LUA_REFNIL);
    luaL_unref(L, t, r1);
    lua_pushliteral(L, "c");
    // The freed key 1 is handed out again before any new one.
    EXPECT_EQ(luaL_ref(L, t), 1);
    lua_rawgeti(L, t, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "c");
    lua_settop(L, 0);
}

TEST(AuxLib, LoadFileSkipsMarkAndHashLine) {
    test_temp_dir dir;
    std::string path = dir.path + "/chunk.lua";
    test_write_file(path, "\xEF\xBB\xBF#!/usr/bin/env vxlua\nlocal x = 1\nerror('at three')\n");
    lib_state s;
    ASSERT_EQ(luaL_loadfile(s.L, path.c_str()), LUA_OK);
    EXPECT_NE(lua_pcall(s.L, 0, 0, 0), LUA_OK);
    EXPECT_EQ(std::string(lua_tostring(s.L, -1)), path + ":3: at three");
    lua_pop(s.L, 1);
    std::string missing = dir.path + "/none.lua";
    // A missing file gives the file status and a message naming the path and the system error.
    EXPECT_EQ(luaL_loadfile(s.L, missing.c_str()), LUA_ERRFILE);
    EXPECT_EQ(std::string(lua_tostring(s.L, -1)), "cannot open " + missing + ": No such file or directory");
    lua_pop(s.L, 1);
    test_write_file(path, "return 1 +");
    EXPECT_EQ(luaL_loadfile(s.L, path.c_str()), LUA_ERRSYNTAX);
    lua_settop(s.L, 0);
}

TEST(AuxLib, LenAndOptions) {
    lib_state s;
    // # passes a fractional __len result through; table.concat needs a number and rejects a table.
    EXPECT_EQ(s.run("return #setmetatable({}, {__len = function() return 2.5 end})"), "2.5");
    EXPECT_EQ(s.run("return table.concat(setmetatable({}, {__len = function() return {} end}))"),
              "error: test:1: object length is not a number");
    EXPECT_EQ(s.run("return collectgarbage('bogus')"),
              "error: test:1: bad argument #1 to 'collectgarbage' (invalid option 'bogus')");
}

TEST(AuxLib, OpenLibsPreparesOnlyThePreloadTable) {
    lua_State *L = luaL_newstate();
    // Walks the registry with lua_next, popping each value and keeping the key for the next step,
    // and collects the string keys in table order.
    auto registry_keys = [L]() {
        std::string keys;
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX)) {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING) keys += std::string(lua_tostring(L, -1)) + " ";
        }
        return keys;
    };
    std::string before = registry_keys();
    luaL_openlibs(L);
    EXPECT_EQ(lua_gettop(L), 0);
    // The only new registry key is _PRELOAD: no library is opened and no global such as print is
    // set.
    EXPECT_EQ(registry_keys(), before + "_PRELOAD ");
    lua_getglobal(L, "print");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    // Opening io pushes nothing and returns no results.
    EXPECT_EQ(luaopen_io(L), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
}

TEST(AuxLib, StackCheckAndFileResults) {
    lib_state s;
    auto huge = [](lua_State *L) -> int {
        // Asking for 2,000,000 slots is past the stack limit, raising an error that carries the
        // given text.
        luaL_checkstack(L, 2000000, "for a test");
        return 0;
    };
    lua_pushcfunction(s.L, huge);
    lua_setglobal(s.L, "huge");
    EXPECT_EQ(s.run("huge()"), "error: test:1: stack overflow (for a test)");
    // A failed remove returns nil, the message with the path, and the error number, 2 here.
    EXPECT_EQ(s.run("return os.remove('/nonexistent/dir/file')"),
              "nil\t/nonexistent/dir/file: No such file or directory\t2");
    // Next to "exit", the status comes back as 768, which is 3 times 256, not 3.
    EXPECT_EQ(s.run("return os.execute('exit 3')"), "nil\texit\t768");
}

}  // namespace

namespace {

TEST(AuxLib, TracebackOfAnotherCoroutine) {
    lib_state s;
    std::string out = s.run("local co = coroutine.create(function() local x = 1\ncoroutine.yield() end) "
                            "coroutine.resume(co) return debug.traceback(co), debug.traceback(co, 'm', 1)");
    EXPECT_EQ(out, "stack traceback:\n\t[C]: in function 'yield'\n\ttest:2: in function <test:1>\t"
                   "m\nstack traceback:\n\ttest:2: in function <test:1>");
}

}  // namespace
