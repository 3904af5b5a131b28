// The host-time guard, driven by a fake thread clock: a slice whose host
// work passes the bound ends as a spent budget ends it, logged once a
// program; below the bound a slice computes and pays exactly as before.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "console/console_fixture.h"
#include "framework/config.h"
#include "framework/log_capture.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "lua/lguard.h"
#include "support/test_support.h"

namespace {

// Each read of the fake clock moves it on by `step` microseconds.
namespace fake_cpu {
long long now = 0;
long long step = 0;
long long read() {
    long long t = now;
    now += step;
    return t;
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

}  // namespace
