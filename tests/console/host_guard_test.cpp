// The host-time guard, driven by a fake thread clock: a slice whose host
// work passes the bound ends as a spent budget ends it, logged once a
// program; below the bound a slice computes and pays exactly as before, also
// on a host 50 times slower; it looks while instructions run too, and an
// empty frame reads no clock.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "console/console_fixture.h"
#include "framework/config.h"
#include "framework/log_capture.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "lua/lcpu.h"
#include "lua/lguard.h"
#include "support/test_support.h"

namespace {

// Each read of the fake clock moves it on by `step` microseconds.
namespace fake_cpu {
long long now = 0;
long long step = 0;
int reads = 0;
long long read() {
    reads++;
    long long t = now;
    now += step;
    return t;
}
// The clock of a host 50 times slower than this one running the release
// build, where a cycle of an ordinary cart's work (drawing, tables, maths)
// takes about 10 ns: it moves by the cycles the slice has been charged, so
// that neither the build's speed nor the load on the machine moves it.
constexpr long long SLOW_HOST_NS_PER_CYCLE = 50 * 10;
long long fifty_times_slower() {
    static long long done = 0, last = 0;
    if (vx_cpu.slice < last) done += last;  // a new slice
    last = vx_cpu.slice;
    return (done + last) * SLOW_HOST_NS_PER_CYCLE / 1000;
}
}  // namespace fake_cpu

struct HostGuardTest : console_test {
    test_temp_dir dir;
    void SetUp() override {
        console_test::SetUp();
        std::snprintf(cconfig.home, sizeof cconfig.home, "%s", dir.path.c_str());
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s/desk/", dir.path.c_str());
        std::string root = dir.file("carts/");
        mkdir(root.c_str(), 0755);
        mkdir((root + "sub").c_str(), 0755);
        test_write_file(root + "f.vx", "");
        std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s", root.c_str());
        fake_cpu::now = 0;
        fake_cpu::step = 0;
        fake_cpu::reads = 0;
        mebo_clock.thread_cpu_us = fake_cpu::read;
    }
    void TearDown() override {
        mebo_clock.thread_cpu_us = nullptr;
        cconfig.home[0] = cconfig.desktop_path[0] = 0;
        console_test::TearDown();
    }

    struct slice_result {
        int n;           // the loop's count when the slice ended
        int64_t cycles;  // the cycles the slice was charged
        bool running;
    };
    // Starts a cart that counts its way round a loop of the call and runs
    // its first slice with the clock moving `step` a read.
    slice_result first_slice(const std::string &call, long long step) {
        fake_cpu::step = step;
        start_cart("n=0 while true do n+=1 " + call + " end\n");
        run_slice();
        return {global_int("n"), lua_get_cpu_cycles(), pstate.mode == VEMOX_MODE_RUNNING};
    }
    // A slice as run_slice runs it, but under a budget that never runs out:
    // what the budget misses, only the guard can end.
    void slice_without_budget() {
        lua_set_cpu_cycles_slice_max(INT64_MAX);
        lua_cpu_prepare_for_slice();
        lua_guard_start_slice();
        run_slice_section();
        lua_guard_end_slice();
        // The guard charged the whole of that budget.
        lua_set_cpu_cycles_slice_max(frame_budget_cycles(30));
        lua_reset_cpu_cycles();
    }
};

// Cheap calls: a frame's budget goes round a loop of any of them thousands
// of times.
const char *const uncharged_calls[] = {
    "serial(1,'a:1 b:2')", "menuitem(1,'x')", "flr(1)", "tostr(1)",
};

TEST_F(HostGuardTest, BelowTheBoundASliceCountsAndPaysAsWithAStillClock) {
    // A clock that moves a microsecond a read is read, and never reaches
    // the bound: the loop runs exactly as far, and is charged exactly as
    // much, as with a clock that never moves.
    for (const char *call : uncharged_calls) {
        slice_result still = first_slice(call, 0);
        slice_result moving = first_slice(call, 1);
        EXPECT_GT(still.n, 4 * LUA_GUARD_CALLS) << call;
        EXPECT_EQ(moving.n, still.n) << call;
        EXPECT_EQ(moving.cycles, still.cycles) << call;
        EXPECT_TRUE(moving.running) << call;
    }
}

TEST_F(HostGuardTest, PastTheBoundTheSliceEndsSpentAndTheCartGoesOn) {
    for (const char *call : uncharged_calls) {
        // The bound passes at the guard's fourth look: at most four rounds
        // of LUA_GUARD_CALLS native calls, far fewer than the budget allows.
        slice_result still = first_slice(call, 0);
        slice_result cut = first_slice(call, LUA_GUARD_BOUND_US / 3);
        EXPECT_GT(cut.n, 0) << call;
        EXPECT_LE(cut.n, 4 * LUA_GUARD_CALLS) << call;
        EXPECT_LT(cut.n, still.n) << call;
        // Charged as a spent budget: the whole slice.
        EXPECT_GE(cut.cycles, vx_cpu.slice_max) << call;
        EXPECT_TRUE(cut.running) << call;
        // The next slice takes up the loop where it stopped.
        run_slice();
        EXPECT_GT(global_int("n"), cut.n) << call;
        EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING) << call;
        EXPECT_NE(pstate.request, VEMOX_REQUEST_RUNTIME_ERROR) << call;
    }
}

TEST_F(HostGuardTest, ACutInsideANativeCallbackParksAndGoesOn) {
    // The loop runs in __tostring, which tostr calls: the slice cannot
    // yield there, so the run parks and the next slice goes on with it.
    fake_cpu::step = LUA_GUARD_BOUND_US / 3;
    start_cart(
        "n=0 o=setmetatable({},{__tostring=function() while n<20000 do n+=1 flr(1) end return 'out' end})"
        " s=tostr(o) done=1\n");
    run_slice();
    int first = global_int("n");
    EXPECT_GT(first, 0);
    EXPECT_LE(first, 4 * LUA_GUARD_CALLS);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    for (int i = 0; i < 2000 && global_int("done") == 0; i++) run_slice();
    EXPECT_EQ(global_int("n"), 20000);
    EXPECT_EQ(global_int("done"), 1);
    lua_getglobal(pstate.L0_cart, "s");
    EXPECT_STREQ(lua_tostring(pstate.L0_cart, -1), "out");
    lua_pop(pstate.L0_cart, 1);
}

TEST_F(HostGuardTest, AStopSignalEndsTheSliceAtTheGuardsNextLook) {
    // With the clock still, only the signal can end the slice early. A
    // noted signal stays noted, so each case runs in a child process.
    for (int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                std::signal(signal, SIG_DFL);  // caught even where the test was started to ignore it
                mebo_catch_stop_signals();
                std::raise(signal);
                slice_result r = first_slice("flr(1)", 0);
                _exit(r.running && r.n > 0 && r.n <= LUA_GUARD_CALLS ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << signal;
    }
}

TEST_F(HostGuardTest, TheLogSaysOnceAProgramThatTheGuardEndedASlice) {
    log_capture log;
    auto guard_lines = [&] {
        std::string text = log.text();
        int count = 0;
        for (size_t at = text.find("host time"); at != std::string::npos; at = text.find("host time", at + 1))
            count++;
        return count;
    };
    first_slice("flr(1)", 0);
    run_slice();
    EXPECT_EQ(guard_lines(), 0) << log.text();

    first_slice("flr(1)", LUA_GUARD_BOUND_US / 3);
    for (int i = 0; i < 3; i++) run_slice();
    EXPECT_EQ(guard_lines(), 1) << log.text();
    // A new program gets a line of its own (with another figure: the log
    // folds a line that repeats the last).
    first_slice("flr(1)", LUA_GUARD_BOUND_US / 2);
    EXPECT_EQ(guard_lines(), 2) << log.text();
}

TEST_F(HostGuardTest, InstructionsUnderABudgetThatNeverRunsOutAreEndedByTheGuard) {
    // Pure instructions, and one native call that runs them (tostr calling
    // __tostring): no native call returns to look after, so the interpreter
    // looks. Without its looks each loop would run to its end.
    // n counts rounds of 10,000 instructions (numbers stop at 32767).
    const int END = 2000;
    const std::string round = "for i=1,10000 do end n+=1";
    const std::string loops[] = {
        "n=0 while n<" + std::to_string(END) + " do " + round + " end done=1\n",
        "n=0 o=setmetatable({},{__tostring=function() while n<" + std::to_string(END) + " do " + round +
            " end return 'out' end}) s=tostr(o) done=1\n",
    };
    for (const std::string &code : loops) {
        fake_cpu::step = LUA_GUARD_BOUND_US / 3;
        start_cart(code);
        slice_without_budget();
        EXPECT_GT(vx_guard.ended_after_us, LUA_GUARD_BOUND_US) << code;
        EXPECT_GT(global_int("n"), 0) << code;
        EXPECT_LT(global_int("n"), END / 4) << code;
        EXPECT_EQ(global_int("done"), 0) << code;
        EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING) << code;
    }
}

TEST_F(HostGuardTest, ANativeThatChecksItsBudgetAsItGoesIsEndedByTheGuard) {
    // A long native's checks are looks too: under a budget that never runs
    // out, the guard is what says the budget is spent.
    lua_set_cpu_cycles_slice_max(INT64_MAX);
    lua_cpu_prepare_for_resume();
    lua_cpu_prepare_for_slice();
    fake_cpu::step = LUA_GUARD_BOUND_US / 3;
    lua_guard_start_slice();
    int checks = 0;
    while (!lua_cpu_budget_spent() && checks < 1000000) checks++;
    lua_guard_end_slice();
    lua_set_cpu_cycles_slice_max(frame_budget_cycles(30));
    lua_reset_cpu_cycles();
    EXPECT_LE(checks, 8 * LUA_GUARD_CALLS);
    EXPECT_GT(vx_guard.ended_after_us, LUA_GUARD_BOUND_US);
}

TEST_F(HostGuardTest, AnEmptyFrameReadsNoClockAndABusyOneDoes) {
    start_cart("function _update() end function _draw() end\n");
    run_slices(30);
    EXPECT_EQ(fake_cpu::reads, 0);
    start_cart("function _update() for i=1,500 do abs(i) end end function _draw() end\n");
    run_slices(30);
    EXPECT_GE(fake_cpu::reads, 30);
}

TEST_F(HostGuardTest, AHeavyOrdinaryCartGivesTheSameResultOnAHostFiftyTimesSlower) {
    // Most of each frame's budget in ordinary work: tables, maths, drawing,
    // text. Every frame's stat(1) and what it drew, with the real clock and
    // with that of a host 50 times slower than this one's release build.
    const std::string heavy =
        "function _init() srand(7) ps={} for i=1,2400 do add(ps,{x=rnd(128),y=rnd(128),dx=rnd(2)-1,"
        "dy=rnd(2)-1,c=1+flr(rnd(15))}) end out='' busy=0 end "
        "function _update() for p in all(ps) do p.x=(p.x+p.dx)%128 p.y=(p.y+p.dy)%128 "
        "if p.x<2 or p.x>125 then p.dx=-p.dx end end end "
        "function _draw() cls(1) for p in all(ps) do circfill(p.x,p.y,2,p.c) end "
        "for i=0,60 do print(sub('frame '..i,1,8),i*2,(i*5)%120,i%16) line(0,i,127,127-i,i%16) end "
        "local sum=0 for a=0,0x1fff,4 do sum+=peek4(0x6000+a) end "
        "if stat(1)>0.5 then busy+=1 end out..=tostr(stat(1),true)..' '..tostr(sum,true)..' ' end\n";
    auto run = [&] {
        start_cart(heavy);
        bool guard_ended = false;
        for (int i = 0; i < 40 && pstate.mode == VEMOX_MODE_RUNNING; i++) {
            run_slice();
            guard_ended = guard_ended || vx_guard.ended_after_us != 0;
        }
        EXPECT_FALSE(guard_ended);
        lua_getglobal(pstate.L0_cart, "out");
        std::string out = lua_tostring(pstate.L0_cart, -1) ? lua_tostring(pstate.L0_cart, -1) : "";
        lua_pop(pstate.L0_cart, 1);
        return out;
    };
    mebo_clock.thread_cpu_us = nullptr;
    std::string real = run();
    mebo_clock.thread_cpu_us = fake_cpu::fifty_times_slower;
    std::string slow = run();
    EXPECT_EQ(slow, real);
    // Heavy: most frames spend more than half of their budget.
    EXPECT_GE(global_int("busy"), 30) << real;
}

}  // namespace
