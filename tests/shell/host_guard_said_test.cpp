// A run without a window says on standard error, once and with the frame,
// that the host-time guard ended a slice: from there on its result depends
// on the host's speed.
#include <gtest/gtest.h>

#include <string>

#include "framework/sdl2.h"
#include "lua/lguard.h"
#include "shell/app_state.h"
#include "shell/headless.h"
#include "shell/headless_fixture.h"
#include "support/test_support.h"

namespace {

// The thread's clock as the guard reads it: still for the run's first two
// frames, then past the bound at each look.
long long fake_now = 0;
long long fake_clock() {
    if (app.frames >= 3) fake_now += LUA_GUARD_BOUND_US;
    return fake_now;
}

int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

struct host_guard_said : headless_test {};

}  // namespace

TEST_F(host_guard_said, TheRunSaysOnceWithTheFrameThatTheGuardEndedASlice) {
    test_temp_dir dir;
    std::string cart = dir.file("busy.vx");
    // Enough native calls a frame for the guard to look.
    test_write_file(cart, test_cart_text("function _update() for i=1,300 do abs(i) end end"));
    headless_run_options options = {cart.c_str(), nullptr};
    ASSERT_EQ(headless_run_start(options), 0);
    mebo_clock.thread_cpu_us = fake_clock;
    testing::internal::CaptureStderr();
    for (int f = 0; f < 6 && !headless_run_ended(); f++) headless_run_frame(0);
    std::string said = testing::internal::GetCapturedStderr();
    mebo_clock.thread_cpu_us = nullptr;
    headless_run_finish();
    EXPECT_EQ(count(said, "host-time guard"), 1) << said;
    EXPECT_EQ(count(said, "frame 3: the host-time guard ended the cart's slice"), 1) << said;
}
