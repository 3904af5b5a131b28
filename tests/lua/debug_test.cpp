// Error places, names in messages and the debug interface.
#include "script_fixture.h"

#include <vector>

namespace {

// The returned message has no source position in front of it, and `vemox_runtime_line` keeps the
// line of the last script error.
TEST(Debug, RuntimeErrorsCarryNoPrefixAndRecordTheirLine) {
    script_state s;
    // Cleared first, so a value left over from an earlier run cannot make the check below pass.
    vemox_runtime_line = 0;
    EXPECT_EQ(s.run("local a = 1\n\nf()\n"), "attempt to call global 'f' (a nil value)");
    EXPECT_EQ(vemox_runtime_line, 3);
    // An error raised while a native function runs leaves the line alone.
    s.def("fail", [](lua_State *L) {
        lua_pushliteral(L, "native failure");
        return lua_error(L);
    });
    EXPECT_EQ(s.run("\nfail()"), "native failure");
    EXPECT_EQ(vemox_runtime_line, 3);
    EXPECT_EQ(s.run("local t = {}\nlocal x = t.a.b"), "attempt to index field 'a' (a nil value)");
    // The indexing of `t.a.b` is on the second line of the chunk, so the recorded line moves from
    // 3 to 2.
    EXPECT_EQ(vemox_runtime_line, 2);
}

TEST(Debug, MessagesNameTheValue) {
    script_state s;
    struct {
        const char *code, *message;
    } cases[] = {
        {"local t t.x = 1", "attempt to index local 't' (a nil value)"},
        {"local a = {} return a.b.c", "attempt to index field 'b' (a nil value)"},
        {"return 1 + {}", "attempt to perform arithmetic on a table value"},
        {"return 'a' + 1", "attempt to perform arithmetic on a string value"},
        {"return 1 < 'x'", "attempt to compare number with string"},
        {"return {} < {}", "attempt to compare two table values"},
        {"local u = nil return (function() return u() end)()", "attempt to call upvalue 'u' (a nil value)"},
        {"local o = {} o:m()", "attempt to call method 'm' (a nil value)"},
        {"return #g", "attempt to get length of global 'g' (a nil value)"},
        {"return 'x' .. {}", "attempt to concatenate a table value"},
        {"local t = {} t.f.g = 1", "attempt to index field 'f' (a nil value)"},
    };
    // Appending the code makes a failing case report which program it was.
    for (auto &c : cases) EXPECT_EQ(s.run(c.code), c.message) << c.code;
}

// Shared by every call of `record_name`; a test clears it before running its script.
static std::vector<std::string> seen;

static int record_name(lua_State *L) {
    lua_Debug ar;
    // Level 1 is the script function that called `record`. Option n fills name and namewhat, S
    // fills what and short_src, and l fills currentline.
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "nSl", &ar)) {
        // A missing name is written as "-", so each entry always has five space-separated parts.
        seen.push_back(std::string(ar.namewhat) + " " + (ar.name ? ar.name : "-") + " " + ar.what + " " +
                       ar.short_src + " " + std::to_string(ar.currentline));
    }
    return 1;
}

TEST(Debug, GetinfoNamesMetamethodsByTheirEvent) {
    script_state s;
    s.def("record", record_name);
    s.def("setmeta", [](lua_State *L) {
        lua_settop(L, 2);
        lua_setmetatable(L, 1);
        return 1;
    });
    seen.clear();
    // The `<<` operator reaches `__shl` and the `@` operator reaches `__peek`. The field read
    // `t.y` misses, so it goes to `__index`.
    EXPECT_EQ(s.run("local mt = {}\n"
                    "mt.__shl = function(a, b) record() return 0 end\n"
                    "mt.__peek = function(a, b) record() return 0 end\n"
                    "mt.__index = function(t, k) record() return 0 end\n"
                    "local t = setmeta({}, mt)\n"
                    "local x = t << 1\n"
                    "x = @t\n"
                    "x = t.y\n"
                    "local function named() record() end\n"
                    "named()\n"),
              "");
    // One entry for each of the three metamethods, plus one for `named`.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "metamethod __shl Lua test 2");
    EXPECT_EQ(seen[1], "metamethod __peek Lua test 3");
    EXPECT_EQ(seen[2], "metamethod __index Lua test 4");
    EXPECT_EQ(seen[3], "local named Lua test 9");
}

// Indexed by `ar->event`; the five slots cover the hook event codes from `LUA_HOOKCALL` through
// `LUA_HOOKTAILCALL`.
static int hook_events[5];

TEST(Debug, LineAndCountHooksNeverFireCallHooksDo) {
    script_state s;
    for (int &n : hook_events) n = 0;
    lua_sethook(s.L, [](lua_State *, lua_Debug *ar) { hook_events[ar->event]++; },
                LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT, 1);
    EXPECT_EQ(s.run("local function f() return 1 end\nfor i = 1, 3 do f() end"), "");
    lua_sethook(s.L, nullptr, 0, 0);
    EXPECT_EQ(hook_events[LUA_HOOKLINE], 0);
    EXPECT_EQ(hook_events[LUA_HOOKCOUNT], 0);
    // The calls include the three calls of `f` plus the chunk itself, hence at least 4.
    EXPECT_GE(hook_events[LUA_HOOKCALL], 4);
    EXPECT_GE(hook_events[LUA_HOOKRET], 4);
    EXPECT_EQ(lua_gethookmask(s.L), 0);
}

TEST(Debug, LocalsAndSourceInformation) {
    script_state s;
    s.def("inspect", [](lua_State *L) {
        lua_Debug ar;
        lua_getstack(L, 1, &ar);
        std::string names;
        const char *name;
        // Positive indices walk the named locals in declaration order: a, b, then c. Each
        // `lua_getlocal` pushes that local's value.
        for (int n = 1; (name = lua_getlocal(L, &ar, n)) != nullptr; n++) {
            names += std::string(name) + "=" + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?") + " ";
            lua_pop(L, 1);
        }
        // Negative indices reach the extra arguments one by one, each named `(*vararg)`.
        for (int n = -1; (name = lua_getlocal(L, &ar, n)) != nullptr; n--) {
            names += std::string(name) + "=" + lua_tostring(L, -1) + " ";
            lua_pop(L, 1);
        }
        // S supplies `what` and `linedefined`, and u supplies `nparams` and `isvararg`.
        lua_getinfo(L, "Su", &ar);
        names += std::string(ar.what) + " " + std::to_string(ar.linedefined) + " " + std::to_string(ar.nparams) +
                 " " + std::to_string(ar.isvararg);
        lua_pushstring(L, names.c_str());
        return 1;
    });
    EXPECT_EQ(s.run("local function f(a, b, ...) local c = 3 result = inspect() end\nf(1, 2, 'v1', 'v2')"), "");
    EXPECT_EQ(s.text("result"), "a=1 b=2 c=3 (*vararg)=v1 (*vararg)=v2 Lua 1 2 1");
}

TEST(Debug, GetinfoOptionsForFunctionsOnTheStack) {
    script_state s;
    lua_State *L = s.L;
    ASSERT_EQ(script_state::load(L, "local x = 1\nlocal function f(a, b)\n  return a\nend\nreturn f"), LUA_OK);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    // With no frame, `lua_getlocal` names the parameters of the function on top of the stack, so
    // index 2 gives "b".
    EXPECT_STREQ(lua_getlocal(L, nullptr, 2), "b");  // parameters of the function on top
    lua_Debug ar;
    // The copy is needed because the `>` option pops the function it inspects.
    lua_pushvalue(L, -1);
    // The f option pushes the function and the L option pushes the line table, in that order.
    ASSERT_TRUE(lua_getinfo(L, ">SutLf", &ar));
    EXPECT_STREQ(ar.what, "Lua");
    EXPECT_EQ(ar.linedefined, 2);
    EXPECT_EQ(ar.lastlinedefined, 4);
    EXPECT_EQ(ar.nparams, 2);
    EXPECT_EQ(ar.isvararg, 0);
    EXPECT_EQ(ar.istailcall, 0);
    EXPECT_TRUE(lua_isfunction(L, -2));  // 'f'
    ASSERT_TRUE(lua_istable(L, -1));      // 'L': the lines with code
    lua_rawgeti(L, -1, 3);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_rawgeti(L, -2, 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    // A native function.
    lua_pushcfunction(L, helper_yield);
    ASSERT_TRUE(lua_getinfo(L, ">Sl", &ar));
    EXPECT_STREQ(ar.what, "C");
    EXPECT_STREQ(ar.short_src, "[C]");
    EXPECT_EQ(ar.currentline, -1);
    // An unknown option makes the result 0.
    lua_pushcfunction(L, helper_yield);
    EXPECT_FALSE(lua_getinfo(L, ">Sz", &ar));
    // Level 0 needs a running call, and none exists here.
    EXPECT_EQ(lua_getstack(L, 0, &ar), 0);  // no frame outside any call
}

}  // namespace
