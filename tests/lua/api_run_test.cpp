// The host interface's operations that run code: arithmetic, comparison,
// concatenation, access through metamethods, loading, calls with
// continuations, and upvalues.
#include "script_fixture.h"

namespace {

// Each lua_arith call replaces its operands with one result, and the stack height after it shows
// how many it took: unary minus takes one slot, every other operation here takes two.
TEST(ApiRun, ArithTakesTwoOperandsExceptNegation) {
    script_state s;
    lua_State *L = s.L;
    lua_pushnumber(L, 5 * ONE);
    lua_arith(L, LUA_OPUNM);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tonumber(L, 1), -5 * ONE);
    // Bitwise not also pops two slots but works on the lower one only: ~0 sets every bit, which
    // read as a raw number is -1, and the stack falls from three slots to two.
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 99 * ONE);  // ignored by bitwise not
    lua_arith(L, LUA_OPBNOT);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 2), -1);
    // The string "7" floor-divided by 2 gives 3, so the string was read as a number first.
    lua_pushstring(L, "7");
    lua_pushnumber(L, 2 * ONE);
    lua_arith(L, LUA_OPIDIV);  // numeral strings convert
    EXPECT_EQ(lua_tonumber(L, -1), 3 * ONE);
    lua_pushnumber(L, 1 * ONE);
    lua_pushnumber(L, 4 * ONE);
    // Shift counts are whole units: 1 shifted left by 4 gives 16.
    lua_arith(L, LUA_OPSHL);
    EXPECT_EQ(lua_tonumber(L, -1), 16 * ONE);
    // A table operand goes to its metamethod; without one it fails.
    ASSERT_EQ(script_state::load(L, "return {} .. 'x'"), LUA_OK);
    // The chunk loads; the missing __concat only shows when it runs, as a runtime status with the
    // message on top.
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(L, -1), "attempt to concatenate a table value");
}

TEST(ApiRun, ConcatOfZeroAndOneValues) {
    script_state s;
    lua_State *L = s.L;
    // Zero values push the empty string as a new slot.
    lua_concat(L, 0);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "");
    lua_pushnumber(L, ONE / 2);
    lua_concat(L, 1);
    EXPECT_EQ(lua_type(L, 2), LUA_TNUMBER);  // unchanged
    lua_pushstring(L, "x");
    lua_pushnumber(L, 3 * ONE);
    // The three top slots 0.5, "x" and 3 join left to right with numbers formatted as text; the
    // empty string below is untouched.
    lua_concat(L, 3);
    EXPECT_STREQ(lua_tostring(L, -1), "0.5x3");
}

TEST(ApiRun, CompareAndEquality) {
    script_state s;
    lua_State *L = s.L;
    lua_pushnumber(L, ONE);
    lua_pushstring(L, "1");
    // Equality does not convert between strings and numbers, so 1 and "1" differ both with
    // metamethods and raw.
    EXPECT_FALSE(lua_compare(L, 1, 2, LUA_OPEQ));
    EXPECT_FALSE(lua_rawequal(L, 1, 2));
    lua_pushnumber(L, 2 * ONE);
    EXPECT_TRUE(lua_compare(L, 1, 3, LUA_OPLT));
    EXPECT_TRUE(lua_compare(L, 3, 3, LUA_OPLE));
    EXPECT_FALSE(lua_compare(L, 1, 10, LUA_OPLT));  // not a valid index
    lua_pushstring(L, "10");
    lua_pushstring(L, "9");
    // Two strings compare byte by byte, so "10" sorts before "9".
    EXPECT_TRUE(lua_compare(L, 4, 5, LUA_OPLT));
}

TEST(ApiRun, FieldsAndGlobalsGoThroughMetamethods) {
    script_state s;
    lua_State *L = s.L;
    // The run fails only at its last statement, so proxy and log are already set when set_mt turns
    // out to be missing.
    EXPECT_EQ(s.run("proxy = {} log = ''\n"
                    "local mt = {__index = function(t, k) return k .. '!' end,\n"
                    "            __newindex = function(t, k, v) log = log .. k .. '=' .. v end}\n"
                    "set_mt(proxy, mt)"),
              "attempt to call global 'set_mt' (a nil value)");
    s.def("set_mt", [](lua_State *L2) {
        // Trimming to two slots makes the metatable the top value, which lua_setmetatable pops and
        // attaches to the table in slot 1.
        lua_settop(L2, 2);
        lua_setmetatable(L2, 1);
        return 0;
    });
    EXPECT_EQ(s.run("proxy = {} log = ''\n"
                    "local mt = {__index = function(t, k) return k .. '!' end,\n"
                    "            __newindex = function(t, k, v) log = log .. k .. '=' .. v end}\n"
                    "set_mt(proxy, mt)"),
              "");
    lua_getglobal(L, "proxy");
    lua_getfield(L, -1, "abc");
    EXPECT_STREQ(lua_tostring(L, -1), "abc!");
    lua_pop(L, 1);
    lua_pushnumber(L, 5 * ONE);
    // The stack is proxy then 5, so -2 is proxy; the table itself stays empty, so this store and
    // the settable below both go to __newindex, which appends to log in order.
    lua_setfield(L, -2, "k");
    lua_pushstring(L, "x");
    lua_pushnumber(L, 6 * ONE);
    lua_settable(L, -3);
    EXPECT_EQ(s.text("log"), "k=5x=6");
    lua_pushstring(L, "q");
    // lua_gettable replaces the key on top with the value, again from __index since the table
    // holds nothing.
    lua_gettable(L, -2);
    EXPECT_STREQ(lua_tostring(L, -1), "q!");
    lua_settop(L, 0);
    lua_pushnumber(L, 3 * ONE);
    lua_setglobal(L, "three");
    EXPECT_EQ(s.number("three"), 3 * ONE);
    // lua_len uses __len; strings give their byte length.
    lua_pushstring(L, "abcd");
    lua_len(L, -1);
    EXPECT_EQ(lua_tonumber(L, -1), 4 * ONE);
}

TEST(ApiRun, LoadGivesTheChunkTheGlobalsAndNamesIt) {
    script_state s;
    lua_State *L = s.L;
    std::string code = "x = 41 return x + 1";
    script_reader r{&code};
    ASSERT_EQ(lua_load(L, script_reader::fn, &r, nullptr, nullptr), LUA_OK);
    // The chunk's first upvalue is named _ENV and holds the global table itself, which is why the
    // x it sets is read back through s.number.
    EXPECT_STREQ(lua_getupvalue(L, -1, 1), "_ENV");
    lua_pushglobaltable(L);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    lua_Debug ar;
    // The '>' option pops the function it describes, so a copy is pushed to keep the chunk for the
    // call below; the null chunk name shows as source "?".
    lua_pushvalue(L, -1);
    lua_getinfo(L, ">S", &ar);
    EXPECT_STREQ(ar.source, "?");
    EXPECT_STREQ(ar.what, "main");
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_EQ(lua_tonumber(L, -1), 42 * ONE);
    EXPECT_EQ(s.number("x"), 41 * ONE);
    // A syntax error is a status and a message.
    std::string bad = "x = = 1";
    script_reader r2{&bad};
    // A failed load pushes the message where the function would be and returns the syntax status
    // instead of raising.
    EXPECT_EQ(lua_load(L, script_reader::fn, &r2, "=bad", nullptr), LUA_ERRSYNTAX);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("unexpected symbol"), std::string::npos);
}

// A protected call with a continuation: yields inside go through.
static int pcall_k(lua_State *L) {
    int ctx = 0;
    // Fills ctx and gives the status the continuation resumes with; pcall_k then returns every
    // slot, the call's results followed by ctx and the yield flag.
    int status = lua_getctx(L, &ctx);
    lua_pushinteger(L, ctx);
    lua_pushboolean(L, status == LUA_YIELD);
    return lua_gettop(L);
}

static int pcall_with_k(lua_State *L) {
    // Context 77 reaches pcall_k only through a yield inside the call; without one the call
    // returns here and pcall_k runs directly.
    lua_pcallk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, 77, pcall_k);
    return pcall_k(L);
}

TEST(ApiRun, ContinuationsRunAfterAYieldInsideAProtectedCall) {
    script_state s;
    s.def("pcallk", pcall_with_k);
    lua_State *T = s.thread("local a, b, ctx, yielded = pcallk(function(x) return yield(x) + 1, 'r' end, 5)\n"
                            "return a, b, ctx, yielded");
    ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
    EXPECT_EQ(lua_tonumber(T, -1), 5 * ONE);
    lua_settop(T, 0);
    lua_pushnumber(T, 10 * ONE);
    // Resuming with 10 makes yield return 10, so the function returns 11 and 'r'; the continuation
    // adds ctx 77 and true, four results in all.
    ASSERT_EQ(lua_resume(T, nullptr, 1), LUA_OK);
    ASSERT_EQ(lua_gettop(T), 4);
    EXPECT_EQ(lua_tonumber(T, 1), 11 * ONE);
    EXPECT_STREQ(lua_tostring(T, 2), "r");
    EXPECT_EQ(lua_tointeger(T, 3), 77);
    EXPECT_TRUE(lua_toboolean(T, 4));
    // An error after the yield is caught by the protected call.
    lua_State *E = s.thread("local ok = pcallk(function() yield() local t = nil return t.x end)\n"
                            "return ok");
    ASSERT_EQ(lua_resume(E, nullptr, 0), LUA_YIELD);
    // The error raised after the second resume is caught by the protected call, and its message
    // becomes the first result, so ok holds the text.
    ASSERT_EQ(lua_resume(E, nullptr, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(E, 1), "attempt to index local 't' (a nil value)");
}

TEST(ApiRun, UpvaluesByIndexAndIdentity) {
    script_state s;
    lua_State *L = s.L;
    EXPECT_EQ(s.run("local a, b = 1, 2\n"
                    "function f() return a + b end\n"
                    "function g() return a end"),
              "");
    lua_getglobal(L, "f");
    EXPECT_STREQ(lua_getupvalue(L, 1, 1), "a");
    EXPECT_EQ(lua_tonumber(L, -1), ONE);
    lua_pop(L, 1);
    lua_pushnumber(L, 10 * ONE);
    // Pops 10 into f's second upvalue b; f has only two upvalues, so index 3 gives null.
    EXPECT_STREQ(lua_setupvalue(L, 1, 2), "b");
    EXPECT_EQ(lua_getupvalue(L, 1, 3), nullptr);
    lua_getglobal(L, "g");
    // f and g close over the same local a, so their first upvalues share one id, while f's b has
    // another.
    EXPECT_EQ(lua_upvalueid(L, 1, 1), lua_upvalueid(L, 2, 1));
    EXPECT_NE(lua_upvalueid(L, 1, 2), lua_upvalueid(L, 2, 1));
    // Points g's first upvalue at f's second, so g now reads b, which is 10, while f still adds a
    // and b: 1 + 10 = 11.
    lua_upvaluejoin(L, 2, 1, 1, 2);  // g's a is now f's b
    lua_pop(L, 1);
    lua_call(L, 0, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 11 * ONE);
    EXPECT_EQ(s.run("r = g()"), "");
    EXPECT_EQ(s.number("r"), 10 * ONE);
    // Host closures report their upvalues with an empty name.
    lua_pushnumber(L, 3 * ONE);
    lua_pushcclosure(L, [](lua_State *L2) {
        lua_pushvalue(L2, lua_upvalueindex(1));
        return 1;
    }, 1);
    EXPECT_STREQ(lua_getupvalue(L, -1, 1), "");
}

}  // namespace
