// Calls, limits, protected calls, error handlers, yields across native
// calls and the resume machinery's own errors.
#include "script_fixture.h"

namespace {

// Calls the global script function "down" through the host: every level is
// one more native-to-script call.
static int native_down(lua_State *L) {
    // The call is unprotected, so the overflow raised at the deepest level unwinds back through
    // every native and script level up to the outer run.
    lua_getglobal(L, "down");
    lua_call(L, 0, 0);
    return 0;
}

TEST(Calls, NativeNestingStopsAtTheNativeCallLimit) {
    script_state s;
    s.def("native_down", native_down);
    // down raises depth before crossing into the host, so depth ends at the number of levels
    // entered before the limit refused one.
    EXPECT_EQ(s.run("depth = 0 function down() depth = depth + 1 native_down() end down()"), "C stack overflow");
    // lua_pcall counts one level, each round trip one more: the 200th
    // nested call fails.
    EXPECT_EQ(s.number("depth"), 199 * ONE);
}

TEST(Calls, ScriptRecursionEndsInStackOverflowAndTheStateStaysUsable) {
    script_state s;
    lua_gc(s.L, LUA_GCSTOP, 0);  // keep the test quick under sanitizers
    // r has no base case, and the addition after the recursive call keeps it from being a tail
    // call, so every level takes a new frame until the stack limit is hit.
    EXPECT_EQ(s.run("local function r() return 1 + r() end r()"), "stack overflow");
    EXPECT_LT(s.L->stacksize, 100000);  // shrunk back after the error
    // A fresh chunk that runs cleanly and gives the right sum shows that the error left the state
    // consistent.
    EXPECT_EQ(s.run("x = 0 for i = 1, 10 do x = x + i end"), "");
    EXPECT_EQ(s.number("x"), 55 * ONE);
}

TEST(Calls, ErrorHandlerSeesTheMessageAndItsErrorsAreReported) {
    script_state s;
    // The handler is pushed first so that it sits at index 1, below the chunk loaded next, which
    // is where pcall's error-function argument of 1 points. It replaces the message with a
    // prefixed copy.
    lua_pushcfunction(s.L, [](lua_State *L) {
        lua_pushfstring(L, "handled: %s", lua_tostring(L, 1));
        return 1;
    });
    ASSERT_EQ(script_state::load(s.L, "local t = nil return t.x"), LUA_OK);
    EXPECT_EQ(lua_pcall(s.L, 0, 0, 1), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(s.L, -1), "handled: attempt to index local 't' (a nil value)");
    // Clearing the stack puts the next handler at index 1 again.
    lua_settop(s.L, 0);
    // A handler that is not a function.
    lua_pushinteger(s.L, 3);
    // The chunk's call of error_here fails, so the integer at index 1 is invoked as a handler.
    // That call fails too, and pcall reports LUA_ERRERR instead of the run error.
    ASSERT_EQ(script_state::load(s.L, "error_here()"), LUA_OK);
    EXPECT_EQ(lua_pcall(s.L, 0, 0, 1), LUA_ERRERR);
    EXPECT_STREQ(lua_tostring(s.L, -1), "error in error handling");
    lua_settop(s.L, 0);
    // A handler that fails itself.
    ASSERT_EQ(script_state::load(s.L, "return function(m) return m .. {} end"), LUA_OK);
    // Running the loaded chunk leaves its returned closure at index 1 as the handler;
    // concatenating a table raises inside the handler itself.
    lua_call(s.L, 0, 1);
    ASSERT_EQ(script_state::load(s.L, "error_here()"), LUA_OK);
    EXPECT_EQ(lua_pcall(s.L, 0, 0, 1), LUA_ERRERR);
    lua_settop(s.L, 0);
}

TEST(Calls, ResumeRefusesRunningAndDeadCoroutinesWithoutTouchingThem) {
    script_state s;
    // The chunk fails on its first resume, which leaves the coroutine dead with status LUA_ERRRUN.
    lua_State *dead = s.thread("local t = nil return t.x");
    ASSERT_EQ(lua_resume(dead, nullptr, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(dead, -1), "attempt to index local 't' (a nil value)");
    // This argument is pushed onto a dead coroutine; the refused resume must not run anything, and
    // it replaces the argument with its message.
    lua_pushinteger(dead, 1);
    int top = lua_gettop(dead);
    EXPECT_EQ(lua_resume(dead, nullptr, 1), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(dead, -1), "cannot resume dead coroutine");
    // The refused resume keeps the status from the original error.
    EXPECT_EQ(lua_status(dead), LUA_ERRRUN);
    EXPECT_EQ(lua_gettop(dead), top);  // the argument gave way to the message

    // A coroutine resuming itself is not suspended.
    lua_State *self = s.thread("return resume_self()");
    // A lambda with captures cannot convert to a lua_CFunction, so the coroutine reaches the
    // native function through this static variable.
    static lua_State *current;
    current = self;
    s.def("resume_self", [](lua_State *L) {
        // L is self and self is running, so the resume is refused; the status and message land on
        // self's own stack.
        int status = lua_resume(current, L, 0);
        lua_pushinteger(L, status);
        // Moves the status below the error message so that the chunk returns the status and then
        // the message.
        lua_insert(L, -2);
        return 2;
    });
    // The refused inner resume does not kill self: its results are just the chunk's return values,
    // and the outer resume finishes with LUA_OK.
    ASSERT_EQ(lua_resume(self, nullptr, 0), LUA_OK);
    EXPECT_EQ(lua_tointeger(self, -2), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(self, -1), "cannot resume non-suspended coroutine");
}

TEST(Calls, YieldsAcrossNativeCallsWithoutContinuationAreRefused) {
    script_state s;
    // The yield runs inside a function that callnoyield calls from the host, so it would have to
    // cross that native call.
    lua_State *T = s.thread("return callnoyield(function() yield(1) end)");
    EXPECT_EQ(lua_resume(T, nullptr, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(T, -1), "attempt to yield across a C-call boundary");
    // On the main state there is no coroutine to yield from.
    EXPECT_EQ(s.run("yield(1)"), "attempt to yield from outside a coroutine");
}

TEST(Calls, YieldFromAMetamethodFinishesTheInstructionOnResume) {
    script_state s;
    s.def("setmeta", [](lua_State *L) {
        // Cutting the stack to two slots puts the table at index 1 and the metatable on top.
        // lua_setmetatable pops the metatable, which leaves the table to return.
        lua_settop(L, 2);
        lua_setmetatable(L, 1);
        return 1;
    });
    lua_State *T = s.thread(
        "local v = setmeta({}, {__add = function(a, b) return yield('add') end,"
        "                       __lt = function(a, b) return yield('lt') end})\n"
        "local r = (v + 1) * 2\n"
        "if v < v then return r, 'less' end return r, 'not less'");
    // The first resume stops inside __add, partway through evaluating v + 1.
    ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
    EXPECT_STREQ(lua_tostring(T, -1), "add");
    lua_settop(T, 0);
    // 20 becomes __add's result, so on resume the instruction finishes and (v + 1) * 2 evaluates
    // to 40.
    lua_pushinteger(T, 20);
    ASSERT_EQ(lua_resume(T, nullptr, 1), LUA_YIELD);
    EXPECT_STREQ(lua_tostring(T, -1), "lt");
    lua_settop(T, 0);
    // false becomes __lt's result, so v < v is false and the chunk returns through the 'not less'
    // branch.
    lua_pushboolean(T, 0);
    ASSERT_EQ(lua_resume(T, nullptr, 1), LUA_OK);
    EXPECT_EQ(lua_tonumber(T, 1), 40 * ONE);
    EXPECT_STREQ(lua_tostring(T, 2), "not less");
}

TEST(Calls, LoadRefusesAChunkKindTheModeDoesNotAllow) {
    script_state s;
    // The leading escape byte marks a binary chunk, which mode 't' rejects.
    std::string binary("\033Lua rest");
    script_reader r{&binary};
    EXPECT_EQ(lua_load(s.L, script_reader::fn, &r, "=bin", "t"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(s.L, -1), "attempt to load a binary chunk (mode is 't')");
    std::string text("return 1");
    script_reader r2{&text};
    // Text without that byte is a text chunk, which mode 'b' rejects.
    EXPECT_EQ(lua_load(s.L, script_reader::fn, &r2, "=txt", "b"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(s.L, -1), "attempt to load a text chunk (mode is 'b')");
}

TEST(Calls, ProtectedCallsRestoreTheStackAndUpvaluesSurvive) {
    script_state s;
    // Each call of bump raises n and then fails adding nil. pcall catches every error, yet all
    // five increments of the shared upvalue stay, so count ends at 5.
    EXPECT_EQ(s.run("local n = 0\n"
                    "local function bump() n = n + 1 return n + nil end\n"
                    "for i = 1, 5 do pcall(bump) end\n"
                    "count = n\n"
                    "ok, msg = pcall(function(...) return select_all(...) end, 1, 2)\n"),
              "");
    EXPECT_EQ(s.text("msg"), "attempt to call global 'select_all' (a nil value)");
    EXPECT_EQ(s.number("count"), 5 * ONE);
    // None of the protected calls or caught errors leave anything on the host stack.
    EXPECT_EQ(lua_gettop(s.L), 0);
}

}  // namespace
