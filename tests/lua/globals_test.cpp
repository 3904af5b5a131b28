// The globals a compiled function reads by name: found in its code, never
// in its comments, strings, longer names or fields of other tables, nor in
// calls with fewer arguments than the name asks for.
#include <gtest/gtest.h>

#include <iterator>

#include "lua/lauxlib.h"
#include "lua/lglobals.h"
#include "lua_test_state.h"

namespace {

// Each entry pairs a global name with the fewest arguments a call of it must pass to count. By the
// cases below, a call of reload needs four, and reload(0,0,f()) counts because its last argument
// may expand to many. Any call of load counts, and so does a read that is not a call, such as
// f(reload).
constexpr lua_global_read NAMES[] = {{"reload", 4}, {"load", 0}};

struct read_case {
    const char *what, *source;
    bool reads;
};

}  // namespace

// Each source is compiled and checked on its own; a true result needs only one qualifying read
// anywhere in the chunk or in its nested functions.
TEST(globals_read, OnlyAReadOfTheGlobalByItsNameCounts) {
    const read_case cases[] = {
        {"a call at the top", "reload(0,0,16,'x.vx.png')", true},
        {"a call in a nested function", "function _update() if btnp(4) then load('x.vx.png') end end", true},
        {"a call three functions deep",
         "function a() return function() return function() reload(0,0,1,'x.vx.png') end end end", true},
        {"a call with fewer arguments than a file's", "reload() reload(0x2000,0x2000,0x1000) function f() reload(1,2,3) end",
         false},
        {"a call whose arguments call", "reload(0,0,f(1),'x.vx.png')", true},
        {"a call whose last argument may be many", "reload(0,0,f())", true},
        {"a call of a few after one with a file", "reload(0,0,1) reload(0,0,1,g)", true},
        {"a tail call with a file", "function f() return reload(0,0,1,'x') end", true},
        {"a value passed on", "f(reload)", true},
        {"a copy into a local", "local r=reload", true},
        {"a read through _ENV", "_ENV.load('x.vx.png')", true},
        {"a second name among others", "print(1) spr(2) load('x')", true},
        {"a comment", "-- reload the level\nprint(1)", false},
        {"a long comment", "--[[ load ]] print(1)", false},
        {"a string", "print('reload') s=\"load\"", false},
        {"longer names", "load_level() saveitem() reloaded=1 x=preload", false},
        {"a field of a table", "t.load() t:reload() x=t.reload", false},
        {"a field of an upvalue's table", "local t={} function f() return t.reload end", false},
        {"a local of the name", "local load=print load(1)", false},
        {"a global only set", "function load() end reload=nil", false},
        {"a name made at run time", "_ENV['rel'..'oad'](0,0,16,'x.vx.png')", false},
        {"no code", "", false},
    };
    test_state st;
    for (const read_case &c : cases) {
        // Asserting here stops the test at a source that fails to compile, since the check below
        // needs the compiled function on top of the stack.
        ASSERT_EQ(luaL_loadstring(st.L, c.source), LUA_OK) << c.what;
        EXPECT_EQ(lua_function_reads_global(st.L, -1, NAMES, std::size(NAMES)), c.reads) << c.what;
        // Popping the function keeps the stack at its starting height, so -1 names the current
        // case's function on every pass.
        lua_pop(st.L, 1);
    }
}

TEST(globals_read, OnlyACompiledFunctionIsLookedAt) {
    test_state st;
    lua_pushstring(st.L, "reload");
    lua_pushcfunction(st.L, [](lua_State *) { return 0; });
    // A string whose text is a watched name gives false, and so does a native function; only a
    // compiled function's code is searched.
    EXPECT_FALSE(lua_function_reads_global(st.L, -2, NAMES, std::size(NAMES)));
    EXPECT_FALSE(lua_function_reads_global(st.L, -1, NAMES, std::size(NAMES)));
}
