// The shell's update: requests, and the frame credit that paces the ticks.
#include "console/console_fixture.h"

#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "framework/write_allowance.h"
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

// Updates longer than their frame at 15 frames a second hold every frame;
// the rate stays where the main loop still runs the cart's updates.
TEST_F(UpdateTest, AHeldCartAtFifteenKeepsUpdating) {
    start_cart(
        "ups=0 draws=0\n"
        "function _update() if ups==0 then _set_fps(15) end ups+=1 "
        "local s=0 for j=1,10 do for i=1,30000 do s+=1 end end end\n"
        "function _draw() draws+=1 end\n");
    for (int i = 0; i < 60; i++) pass(67);
    EXPECT_EQ(pstate.fps_setting, 15);
    EXPECT_EQ(pstate.target_fps, 15);
    EXPECT_GT(global_int("draws"), 5);
    EXPECT_GE(global_int("ups"), 2 * global_int("draws"));  // two updates a frame at 15
}

// A cart held after a cart file was written (its spinner) waits its ticks
// out where a window shows it; without one, nothing shows it and the ticks
// pass in the same pass, so that a run's clock and its length agree.
TEST_F(UpdateTest, ACartHeldAfterAFileWriteWaitsOnlyWhereAWindowShowsIt) {
    start_cart("n=0 function _update() n+=1 end\n");
    pass(34);
    for (int headless : {0, 1}) {
        pstate.headless = headless;
        wcart.busy_ticks = 30;
        int before = global_int("n");
        pass(34);
        EXPECT_EQ(wcart.busy_ticks, headless ? 0 : 29) << headless;
        EXPECT_EQ(global_int("n") - before, headless) << headless;
    }
    pstate.headless = 0;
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

    mark_state();
    std::snprintf(pstate.vemox_error_string, sizeof pstate.vemox_error_string, "bad memory access");
    pstate.request = VEMOX_REQUEST_RUNTIME_ERROR;
    collected_lines().clear();
    pass(34);
    EXPECT_TRUE(state_is_fresh());
    EXPECT_EQ(texts(), (std::vector<std::string>{"", "bad memory access"}));
    EXPECT_EQ(pstate.stopped_by_error, 1);

    mark_state();
    pstate.request = VEMOX_REQUEST_RESET_LUA;
    pass(34);
    EXPECT_TRUE(state_is_fresh());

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

TEST_F(UpdateTest, ARebootStartsTheMachineOverAndKeepsTheSession) {
    reset_lua_machine();
    int fresh_total = pstate.alloc_total;
    int64_t fresh_real = pstate.alloc_real;
    start_cart("t={} for i=1,2000 do t[i]={i} end function _update() end\n");
    pass(34);
    ASSERT_GT(pstate.alloc_total, fresh_total + 2000 * 16);
    pstate.request = VEMOX_REQUEST_STOP;
    pass(34);
    ASSERT_EQ(pstate.resumable, 1);

    struct field_case {
        const char *name;
        int *field;
        int value;
        bool kept;
    } cases[] = {
        {"stop_state", &pstate.stop_state, 2, true},
        {"frame_credit", &pstate.frame_credit, 0x8000, true},
        {"last_quick_reload", &pstate.last_quick_reload, 12345, true},
        {"single_step", &pstate.single_step, 1, true},
        {"cart_has_draw", &pstate.cart_has_draw, 1, true},
        {"held_frame", &pstate.held_frame, 1, true},
        {"stopped_by_error", &pstate.stopped_by_error, 1, true},
        {"draw_ms", &pstate.draw_ms, 7, true},
        {"cart_save_next", &pstate.cart_save_next[VEMOX_CART_GIF], 4321, true},
        {"tv_frame", &pstate.tv_frame, 1, true},
        {"overlay", &pstate.overlay, 1, true},
        {"running", &pstate.running, 1, false},
        {"fps_setting", &pstate.fps_setting, 60, false},
        {"music_mask", &pstate.music_mask, 3, false},
        {"devkit_message_shown", &pstate.devkit_message_shown, 1, false},
        {"token_overhead", &pstate.token_overhead, 500, false},
        {"overwrite_pending", &pstate.overwrite_pending, 1, false},
        {"cdata_dirty", &pstate.cdata_dirty, 1, false},
    };
    for (const field_case &c : cases) *c.field = c.value;
    std::snprintf(pstate.ls_filter, sizeof pstate.ls_filter, "*.vx");
    std::snprintf(pstate.param_str, sizeof pstate.param_str, "level 3");
    std::snprintf(pstate.menu_labels[1], sizeof pstate.menu_labels[1], "mine");
    reboot_machine();
    for (const field_case &c : cases) EXPECT_EQ(*c.field, c.kept ? c.value : 0) << c.name;
    EXPECT_STREQ(pstate.ls_filter, "*.vx");
    EXPECT_STREQ(pstate.param_str, "");
    EXPECT_STREQ(pstate.menu_labels[1], "");
    EXPECT_EQ(pstate.mode, VEMOX_MODE_BOOTING);
    // The boot closed the cart's script state: its charges left with it.
    EXPECT_EQ(pstate.alloc_total, fresh_total);
    EXPECT_EQ(pstate.alloc_real, fresh_real);
    // The resume flag is kept, but the fresh state has nothing to continue.
    EXPECT_EQ(pstate.resumable, 0);
    collected_lines().clear();
    run_program("resume", 1);
    EXPECT_EQ(texts(), std::vector<std::string>{"nothing to resume"});
}

TEST_F(UpdateTest, NothingResumesAfterARuntimeErrorReplacedTheState) {
    start_cart("function _update() end\n");
    pass(34);
    std::snprintf(pstate.vemox_error_string, sizeof pstate.vemox_error_string, "boom");
    pstate.request = VEMOX_REQUEST_RUNTIME_ERROR;
    pass(34);
    collected_lines().clear();
    run_program("resume", 1);
    pass(34);
    EXPECT_EQ(texts(), std::vector<std::string>{"nothing to resume"});
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
}

TEST_F(UpdateTest, ServiceErrorsNameTheCartsLineAlsoThroughTheHeadersWrappers) {
    // The copy faults at each of its bytes: the first fault is reported.
    for (const char *call : {"poke(0x8000,1)", "printh('hi','Log')", "memcpy(0x8000,0,0x4000)"}) {
        start_cart(std::string("x=1\n") + call + "\nx=2\n");
        pass(34);  // raises the error
        collected_lines().clear();
        pass(34);  // reports it
        ASSERT_EQ(texts().size(), 4u) << call;
        EXPECT_EQ(texts()[1], "runtime error line 2 tab 0") << call;
        EXPECT_EQ(texts()[2], call);
    }
}

TEST_F(UpdateTest, ARuntimeErrorDuringAResetIsIgnoredAndTheFirstIsKept) {
    pstate.reset_pending = 1;
    vemox_runtime_error("ignored");
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_NONE);
    pstate.reset_pending = 0;
    vemox_runtime_error("kept");
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUNTIME_ERROR);
    EXPECT_STREQ(pstate.vemox_error_string, "kept");
    vemox_runtime_error("raised before the first was reported");
    EXPECT_STREQ(pstate.vemox_error_string, "kept");
    pstate.request = VEMOX_REQUEST_NONE;
}

// The write allowance starts over for each program the user starts (a cart
// run from the prompt, the browser, a kiosk list or the command line, a
// restart from the pause menu or the quick reload key, a command typed
// after a cart stopped) and goes on for a cart's own run and restart.
TEST_F(UpdateTest, TheWriteAllowanceStartsOverForWhatTheUserStarts) {
    struct start_case {
        const char *how;
        const char *cart;
        void (*act)();  // the user's part, after the cart's first pass
        bool fresh;
    } cases[] = {
        {"the cart's run()", "function _update() run() end", [] {}, false},
        {"the cart's extcmd('reset')", "function _update() extcmd('reset') end", [] {}, false},
        {"a run the user asks for", "function _update() end", [] { pstate.request = VEMOX_REQUEST_RUN_CART; }, true},
        {"the user's restart", "function _update() end", [] { pstate.reset_pending = 1; }, true},
        {"a command after the cart stopped", "function _update() end",
         [] {
             pstate.request = VEMOX_REQUEST_STOP;
             now_ms += 34;
             mebo_main_update();
             run_program("typed=1", 1);
         },
         true},
    };
    for (const start_case &c : cases) {
        SCOPED_TRACE(c.how);
        start_cart(c.cart);
        pass(34);
        // The run has spent its files; a restart makes a new state, without
        // this mark.
        write_allowance.files = WRITE_ALLOWANCE_FILES;
        lua_pushinteger(pstate.L0_cart, 1);
        lua_setglobal(pstate.L0_cart, "before");
        c.act();
        for (int i = 0; i < 20 && global_int("before") && !global_int("typed"); i++) pass(34);
        EXPECT_TRUE(global_int("before") == 0 || global_int("typed") == 1) << "it started";
        EXPECT_EQ(write_allowance.files, c.fresh ? 0 : WRITE_ALLOWANCE_FILES);
        pstate.request = VEMOX_REQUEST_NONE;
        pstate.reset_pending = 0;
    }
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
