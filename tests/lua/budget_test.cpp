// The cycle budget: slice counting, forced yields and their resumption,
// carried overruns, and cuts that must wait for a point that can yield.
#include "script_fixture.h"

#include "lua/lopcodes.h"

namespace {

TEST(Budget, JumpLoopIsCutWhenTheCounterPassesTheLimitAndResumedAtTheJump) {
    script_state s;
    lua_State *T = s.thread("while true do end");
    script_state::budget(279620);  // 30 frames per second
    ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
    // 2 cycles a jump; the check trips once the counter is above the limit,
    // so 139,811 jumps ran.
    EXPECT_EQ(vx_cpu.slice, 279622);
    EXPECT_EQ(lua_gettop(T), 0);  // a forced yield hands over no values
    EXPECT_EQ(GET_OPCODE(*T->ci->u.l.savedpc), OP_JMP);
    EXPECT_TRUE(T->ci->callstatus & CIST_SUPERYIELD);
    EXPECT_TRUE(lua_get_thread_superyielded(T));
    // The overrun carries into the next slice.
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(vx_cpu.slice, 2);
    EXPECT_EQ(lua_get_cpu_cycles(), 279622);
    lua_cpu_prepare_for_resume();
    // The check did not trip on the cut jump, so the mark stayed on the
    // frame: the next trip runs one more jump before the yield
    // (2 carried + 139,811 jumps).
    ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
    EXPECT_EQ(vx_cpu.slice, 279624);
}

TEST(Budget, SliceStartCarriesWholeLimits) {
    script_state::budget(279620);
    vx_cpu.slice = 279620 + 1000;
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(vx_cpu.cycles, 279620);
    EXPECT_EQ(vx_cpu.slice, 1000);
    // A slice under the limit adds nothing.
    vx_cpu.slice = 5000;
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(vx_cpu.cycles, 279620);
    EXPECT_EQ(vx_cpu.slice, 0);
    // Several limits over: the rest stays in (0, limit].
    vx_cpu.cycles = 0;
    vx_cpu.slice = 3 * 279620;
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(vx_cpu.cycles, 2 * 279620);
    EXPECT_EQ(vx_cpu.slice, 279620);
    script_state::budget(0x22222);
}

TEST(Budget, CountersGoPastThirtyTwoBits) {
    script_state::budget(INT64_C(1) << 40);
    lua_add_cpu_cycles(INT64_C(3) << 31);
    lua_add_cpu_cycles(5);
    lua_add_cpu_cycles(-3);
    EXPECT_EQ(lua_get_cpu_cycles(), (INT64_C(3) << 31) + 2);
    EXPECT_EQ(distance(INT64_C(1) << 32, (INT64_C(1) << 32) + 7), 7);
    script_state::budget(0x22222);
}

TEST(Budget, InstructionAfterARequestRunsExactlyOnceOnTheNextResume) {
    script_state s;
    lua_State *T = s.thread("hits = 0 for i = 1, 3 do flip() hits = hits + 1 end done = true");
    int yields = 0;
    int status;
    while ((status = lua_resume(T, nullptr, 0)) == LUA_YIELD) {
        // Each stop comes right after flip: its count is not yet raised.
        EXPECT_EQ(s.number("hits"), yields * ONE);
        // flip reset the counters; from the second stop on, the mark left by
        // the first cut lets one more instruction (2 cycles) run first.
        EXPECT_EQ(lua_get_cpu_cycles(), yields == 0 ? 0 : 2);
        yields++;
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
    }
    EXPECT_EQ(status, LUA_OK);
    EXPECT_EQ(yields, 3);
    EXPECT_EQ(s.number("hits"), 3 * ONE);
}

TEST(Budget, CutMarkRunsTheCutInstructionEvenWhenTheCheckTripsAgain) {
    script_state s;
    lua_State *T = s.thread("n = 0 while true do n = n + 1 end");
    script_state::budget(10);
    int64_t last = -1;
    for (int i = 0; i < 50; i++) {
        // The request stays set: every resume runs one instruction only.
        lua_cpu_superyield();
        ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
        int64_t now = lua_get_cpu_cycles();
        EXPECT_GT(now, last);  // progress on every resume
        last = now;
    }
    EXPECT_GT(s.number("n"), 0);
}

TEST(Budget, CutInsideACallThatCannotYieldWaitsForAPointThatCan) {
    script_state s;
    lua_State *T = s.thread(
        "inner = 0 outer = 0\n"
        "callnoyield(function() flip() inner = 1 for i = 1, 100 do inner = inner + 1 end end)\n"
        "outer = 1");
    ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
    // The function called without a continuation ran to its end; the thread
    // stopped at the first instruction after the call.
    EXPECT_EQ(s.number("inner"), 101 * ONE);
    EXPECT_EQ(s.number("outer"), 0);
    lua_cpu_prepare_for_resume();
    EXPECT_EQ(lua_resume(T, nullptr, 0), LUA_OK);
    EXPECT_EQ(s.number("outer"), ONE);
}

TEST(Budget, MainThreadKeepsRunningWhenTheBudgetTrips) {
    script_state s;
    script_state::budget(100);
    EXPECT_EQ(s.run("n = 0 for i = 1, 1000 do n = n + 1 end"), "");
    EXPECT_EQ(s.number("n"), 1000 * ONE);
}

TEST(Budget, ForcedYieldIsRecordedPerThread) {
    script_state s;
    lua_State *cut = s.thread("flip() x = 1");
    lua_State *plain = s.thread("yield(7) y = 1");
    vx_cpu.superyielded_coresume = 0;
    ASSERT_EQ(lua_resume(cut, nullptr, 0), LUA_YIELD);
    EXPECT_TRUE(lua_get_cpu_superyielded_coresume());
    lua_cpu_prepare_for_resume();
    ASSERT_EQ(lua_resume(plain, nullptr, 0), LUA_YIELD);
    // The global flag cannot tell the two apart; the threads' records can.
    EXPECT_TRUE(lua_get_thread_superyielded(cut));
    EXPECT_FALSE(lua_get_thread_superyielded(plain));
    EXPECT_EQ(lua_gettop(plain), 1);
    EXPECT_EQ(lua_tonumber(plain, 1), 7 * ONE);
}

TEST(Budget, CutInsideAScriptMetamethodResumesAndFinishesTheInstruction) {
    script_state s;
    lua_State *T = s.thread(
        "local t = setmeta({}, function(t, k) local s = 0 for i = 1, 50 do s = s + i end return s + k end)\n"
        "a = t[5] + t[6]");
    s.def("setmeta", [](lua_State *L) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, 2);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, 1);
        lua_settop(L, 1);
        return 1;
    });
    script_state::budget(3);
    int status;
    int yields = 0;
    while ((status = lua_resume(T, nullptr, 0)) == LUA_YIELD) {
        yields++;
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
    }
    ASSERT_EQ(status, LUA_OK) << lua_tostring(T, -1);
    EXPECT_GT(yields, 100);
    EXPECT_EQ(s.number("a"), (1275 + 5 + 1275 + 6) * ONE);
}

}  // namespace
