// The shell's update: requests, and the frame credit that paces the ticks.
#include "console/console_fixture.h"

#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "console/runtime_error.h"
#include "shell/shell.h"
#include "shell/vemox.h"

namespace {

int now_ms = 0;
int fake_time() { return now_ms; }

struct UpdateTest : console_test {
    void SetUp() override {
        console_test::SetUp();
        mebo_clock.get_time = fake_time;
        now_ms = 100000;
        mebo_main_update();  // settles the clock
    }
    void TearDown() override {
        mebo_clock.get_time = nullptr;
        console_test::TearDown();
    }
    // Ticks run by one pass after ms milliseconds; the boot counter counts them.
    int pass(int ms) {
        now_ms += ms;
        int before = pstate.boot_counter;
        mebo_main_update();
        return pstate.boot_counter - before;
    }
};

TEST_F(UpdateTest, OneTickAPassAtThirtyTwoAtSixty) {
    start_cart("function _update() end\n");
    pass(34);  // the main loop sets the cart's rate
    EXPECT_EQ(pstate.target_fps, 30);
    // A long stall still gives one tick at 30.
    EXPECT_EQ(pass(40000), 1);
    EXPECT_EQ(pass(1000), 1);
    // Thirty passes of a 30th of a second give thirty ticks in all.
    int ticks = 0;
    for (int i = 0; i < 30; i++) ticks += pass(i % 3 == 2 ? 34 : 33);
    EXPECT_NEAR(ticks, 30, 1);
    start_cart("function _update60() end\n");
    pass(17);
    EXPECT_EQ(pstate.target_fps, 60);
    EXPECT_EQ(pass(40000), 2);
    EXPECT_EQ(pass(17), 1);
}

TEST_F(UpdateTest, AClockGoingBackLowersTheCreditNeverBelowZero) {
    pstate.frame_credit = 0;
    EXPECT_EQ(pass(-5000), 0);
    EXPECT_EQ(pstate.frame_credit, 0);
    EXPECT_EQ(pass(34), 1);
}

TEST_F(UpdateTest, RequestsAreCarriedOutAtTheStartOfThePass) {
    std::snprintf(working_cart()->code, CART_CODE_MAX + 1, "%s", "function _update() end\n");
    split_code_to_tabs();
    pstate.request = VEMOX_REQUEST_RUN_CART;
    pass(34);
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_NONE);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    EXPECT_EQ(pstate.running, 1);

    pstate.request = VEMOX_REQUEST_STOP;
    pass(34);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);

    lua_State *old = L0_cart;
    std::snprintf(vemox_error_string, sizeof vemox_error_string, "bad memory access");
    pstate.request = VEMOX_REQUEST_RUNTIME_ERROR;
    collected_lines().clear();
    pass(34);
    EXPECT_NE(L0_cart, old);
    EXPECT_EQ(texts(), (std::vector<std::string>{"", "bad memory access"}));
    EXPECT_EQ(pstate.stopped_by_error, 1);

    old = L0_cart;
    pstate.request = VEMOX_REQUEST_RESET_LUA;
    pass(34);
    EXPECT_NE(L0_cart, old);

    pstate.request = VEMOX_REQUEST_REBOOT;
    pstate.tv_frame = 1;
    cbitmap *page = pstate.display_pages[0];
    pass(34);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_BOOTING);
    EXPECT_NE(working_cart(), nullptr);
    // A reboot keeps the pages and the settings.
    EXPECT_EQ(pstate.display_pages[0], page);
    EXPECT_EQ(pstate.host_framerate_control, 1);
    EXPECT_EQ(pstate.tv_frame, 1);
}

TEST_F(UpdateTest, ARuntimeErrorDuringAResetIsIgnored) {
    pstate.reset_pending = 1;
    vemox_runtime_error("ignored");
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_NONE);
    pstate.reset_pending = 0;
    vemox_runtime_error("kept");
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUNTIME_ERROR);
    EXPECT_STREQ(vemox_error_string, "kept");
    pstate.request = VEMOX_REQUEST_NONE;
}

TEST_F(UpdateTest, TheResetGlitchRestartsTheCartWithItsParameter) {
    std::snprintf(pstate.param_str, sizeof pstate.param_str, "level 3");
    pstate.target_fps = 30;
    pstate.reset_pending = 1;
    for (int i = 0; i < 6; i++) update_reset_glitch();
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    EXPECT_EQ(pstate.reset_pending, 0);
    EXPECT_STREQ(pstate.pending_param, "level 3");
    pstate.request = VEMOX_REQUEST_NONE;
}

}  // namespace
