// Slices: the budget per frame rate, programs cut by the budget and resumed
// unseen, the memory limit, and the frame-rate governor.
#include "console_fixture.h"

#include "console/api.h"
#include "console/script_services.h"
#include "framework/config.h"
#include "framework/sdl2.h"
#include "framework/video.h"

namespace {

using SliceTest = console_test;

TEST_F(SliceTest, BudgetFollowsTheTargetRate) {
    start_cart("while true do end\n");
    for (auto [fps, budget] : {std::pair{30, 279620}, {60, 139810}, {15, 559240}, {0, 279620}}) {
        pstate.target_fps = fps;
        run_slice();
        EXPECT_EQ(vx_cpu.slice_max, budget) << fps;
    }
}

TEST_F(SliceTest, LoopsWithoutFlipAreCutAndResumedUnseen) {
    // The same counting, in the main program and inside a coroutine: each
    // needs several slices, and finishes with the same result.
    const char *programs[] = {
        "n=0 for i=1,20000 do for j=1,10 do k=j end n+=1 end done=1\n",
        "n=0 c=cocreate(function() for i=1,20000 do for j=1,10 do k=j end n+=1 end end)\n"
        "ok=coresume(c) done=costatus(c)=='dead' and 1 or 0\n",
    };
    for (const char *program : programs) {
        start_cart(program);
        int slices = 0;
        while (pstate.mode == VEMOX_MODE_RUNNING && slices < 100) {
            run_slice();
            slices++;
        }
        EXPECT_GT(slices, 2) << program;
        EXPECT_EQ(global_int("n"), 20000) << program;
        EXPECT_EQ(global_int("done"), 1) << program;
        EXPECT_TRUE(collected_lines().empty()) << program;
    }
}

// A cut anywhere in the slice (inside the coroutine, in a native callback
// it runs, or in the resuming code) must not repeat a resume: the
// coroutine's own yields all arrive, each once, with arguments passed once.
TEST_F(SliceTest, CoroutineYieldsSurviveCutsOfTheSlice) {
    start_cart(
        "local function burn() local s=0 for j=1,20 do for i=1,30000 do s+=1 end end end\n"
        "local obj=setmetatable({},{__tostring=function() burn() return 'obj' end})\n"
        "local co=cocreate(function() tostr(obj) yield('first') yield('second') return 'end' end)\n"
        "r='' for i=1,3 do r=r..tostr(select(2,coresume(co)))..',' end\n");
    int slices = 0;
    while (pstate.mode == VEMOX_MODE_RUNNING && slices < 100) {
        run_slice();
        slices++;
    }
    EXPECT_GT(slices, 2);  // burn was cut
    lua_getglobal(pstate.L0_cart, "r");
    EXPECT_STREQ(lua_tostring(pstate.L0_cart, -1), "first,second,end,");
    lua_pop(pstate.L0_cart, 1);

    // Updates that run over their budget, cut mostly in the resuming loop.
    start_cart(
        "local g=cocreate(function() local i=0 while true do i+=1 yield(i) end end)\n"
        "last=0 gaps=0 ups=0\n"
        "function _update() for k=1,20000 do local _,v=coresume(g) if v~=last+1 then gaps+=1 end last=v end "
        "ups+=1 end\n");
    slices = 0;
    while (global_int("ups") < 3 && slices < 100) {
        run_slice();
        slices++;
    }
    ASSERT_EQ(global_int("ups"), 3);
    EXPECT_GT(slices, 6);  // each update took more than one frame
    EXPECT_EQ(global_int("last"), static_cast<int16_t>(60000));  // every value, the count wrapped
    EXPECT_EQ(global_int("gaps"), 0);
    EXPECT_TRUE(collected_lines().empty());
}

TEST_F(SliceTest, MemoryPastTheLimitStopsWithAFreshState) {
    // Far enough past the limit for 32-bit builds too, whose objects are smaller.
    start_cart("a={} b={} c={} d={} for i=1,30000 do a[i]={i,i,i} b[i]={i,i,i} c[i]={i,i,i} d[i]={i,i,i} end\n");
    mark_state();
    run_slices(200);
    EXPECT_EQ(texts(), std::vector<std::string>{"out of memory"});
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    EXPECT_TRUE(state_is_fresh());
    EXPECT_EQ(pstate.stopped_by_error, 1);
    collected_lines().clear();
    run_program("resume", 1);
    EXPECT_EQ(texts(), std::vector<std::string>{"nothing to resume"});
}

TEST_F(SliceTest, LongStringsPastTheHardLimitRunOutOfMemory) {
    // Long strings are charged nothing; the real bytes still have a limit.
    start_cart("s='0123456789abcdef' while true do s=s..s end\n");
    run_slices(50);
    EXPECT_TRUE(printed("out of memory"));
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    EXPECT_LT(pstate.alloc_real, VEMOX_HARD_MEMORY_LIMIT);
}

TEST_F(SliceTest, GarbageAtTheHardLimitIsCollectedNotOutOfMemory) {
    // Each step leaves the last string as garbage: far more than the hard
    // limit in all, a few kilobytes live; the same inside a coroutine.
    const char *programs[] = {
        "s='' for i=1,12000 do s=s..'x' end n=#s live=stat(0)\n",
        "c=cocreate(function() s='' for i=1,12000 do s=s..'x' end end) coresume(c) n=#s live=stat(0)\n",
    };
    for (const char *program : programs) {
        start_cart(program);
        run_slices(400);
        EXPECT_EQ(global_int("n"), 12000) << program;
        EXPECT_LT(global_int("live"), 256) << program;
        EXPECT_FALSE(printed("out of memory")) << program;
        EXPECT_FALSE(printed("host allocation error")) << program;
        EXPECT_EQ(pstate.stopped_by_error, 0) << program;
    }
}

TEST_F(SliceTest, MemoryJustBelowTheLimitKeepsRunning) {
    start_cart("t={} for i=1,1000 do t[i]={i} end function _update() end\n");
    run_slices(5);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    EXPECT_LE(pstate.alloc_total + pstate.token_overhead, 0x204000);
}

TEST_F(SliceTest, RuntimeErrorsReportLineTabAndTraceback) {
    // The trace names the cart's lines only, never the main loop's call of
    // _update behind them.
    const std::string tabs = "x=1\n-->8\nfunction f(t)\n return t.y\nend\n";
    struct {
        const char *tail;
        std::vector<std::string> trace;
    } cases[] = {
        {"function _update() f(nil) end\n", {"in f line 2 (tab 1)", "in _update line 4 (tab 1)"}},
        {"f(nil)\n", {"in f line 2 (tab 1)", "at line 4 (tab 1)"}},
    };
    for (const auto &c : cases) {
        collected_lines().clear();
        start_cart(tabs + c.tail);
        run_slices(3);
        std::vector<std::string> expected = {"runtime error line 2 tab 1", " return t.y",
                                             "attempt to index local 't' (a nil value)"};
        expected.insert(expected.end(), c.trace.begin(), c.trace.end());
        EXPECT_EQ(texts(), expected) << c.tail;
        ASSERT_EQ(collected_lines().size(), expected.size());
        EXPECT_EQ(collected_lines()[0].colour, 14);
        EXPECT_EQ(collected_lines()[1].colour, 7);
        EXPECT_EQ(collected_lines()[3].colour, 13);
    }
}

TEST_F(SliceTest, LibraryErrorsShowTheirReasonAtTheCartsLine) {
    // Raised by the library with the position of the call, named as the
    // cart named the function, also where the header's wrappers hold it
    // under another name.
    struct {
        const char *call, *reason;
    } cases[] = {
        {"setmetatable(1,2)", "bad argument #1 to 'setmetatable' (table expected, got number)"},
        {"sub({},1)", "bad argument #1 to 'sub' (string expected, got table)"},
        {"sub('a',{})", "bad argument #2 to 'sub' (number expected, got table)"},
        {"unpack(5)", "bad argument #1 to 'unpack' (table expected, got number)"},
        {"cocreate(5)", "bad argument #1 to 'cocreate' (function expected, got number)"},
        {"costatus(5)", "bad argument #1 to 'costatus' (coroutine expected)"},
        {"add({},1,9)", "bad argument #3 to 'add' (position out of bounds)"},
        {"rawlen(5)", "bad argument #1 to 'rawlen' (table or string expected)"},
        {"pairs(5)", "bad argument #1 to 'pairs' (table expected, got number)"},
        {"ipairs(5)", "bad argument #1 to 'ipairs' (table expected, got number)"},
        {"coresume(5)", "bad argument #1 to 'coresume' (coroutine expected)"},
        {"local f=sub f({})", "bad argument #1 to 'f' (string expected, got table)"},
        {"print(setmetatable({},{__tostring=function() return {} end}))", "'__tostring' must return a string"},
        {"tostr(setmetatable({},{__tostring=function() return {} end}))", "'__tostring' must return a string"},
    };
    for (auto c : cases) {
        collected_lines().clear();
        start_cart(std::string("function _update()\n") + c.call + "\nend\n");
        run_slices(3);
        EXPECT_EQ(texts(), (std::vector<std::string>{"runtime error line 2 tab 0", c.call, c.reason,
                                                     "in _update line 2 (tab 0)"}))
            << c.call;
    }
}

TEST_F(SliceTest, AssertionTextPrintsOnceAsItReads) {
    // The text of an assertion is the error's message: printed once, also
    // when it is the message of an error caught by coresume, which carries
    // the position it was raised at.
    struct {
        const char *code, *reason;
    } cases[] = {
        {"assert(false, 'lives must be positive')", "lives must be positive"},
        {"c=cocreate(function() sub() end) assert(coresume(c))",
         "bad argument #1 to 'sub' (string expected, got no value)"},
    };
    for (auto c : cases) {
        collected_lines().clear();
        start_cart(std::string("function _update()\n") + c.code + "\nend\n");
        run_slices(2);
        int count = 0;
        for (const std::string &t : texts()) {
            count += t == c.reason;
            EXPECT_EQ(t.find("vemo-x header"), std::string::npos) << t;
        }
        EXPECT_EQ(count, 1) << c.code;
    }
}

TEST_F(SliceTest, Update60RunsTwiceAFrameAtThirty) {
    start_cart("n=0 d=0 function _update60() n+=1 end function _draw() d+=1 end\n");
    run_slice();  // _init and the first frame
    EXPECT_EQ(pstate.fps_setting, 60);
    pstate.target_fps = 30;
    int n = global_int("n"), d = global_int("d");
    run_slice();
    EXPECT_EQ(global_int("n") - n, 2);
    EXPECT_EQ(global_int("d") - d, 1);
    pstate.target_fps = 60;
    n = global_int("n");
    run_slice();
    EXPECT_EQ(global_int("n") - n, 1);
}

TEST_F(SliceTest, HeaderRemovesItsCapturesAndKeepsTheRest) {
    start_cart("");
    run_slices(1);
    const char *cleared[] = {"__refund_cpu__", "__ipairs__", "__pairs__", "__tostr", "__stop", "__print", "__printh",
                             "__load", "__extcmd", "__tostring__", "__coresume",
                             "__select"};
    for (const char *name : cleared) {
        lua_getglobal(pstate.L0_cart, name);
        EXPECT_TRUE(lua_isnil(pstate.L0_cart, -1)) << name;
        lua_pop(pstate.L0_cart, 1);
    }
    for (const char *name : {"__type", "_menuitem", "stat", "__trace", "all", "tostr", "menuitem", "coresume"}) {
        lua_getglobal(pstate.L0_cart, name);
        EXPECT_FALSE(lua_isnil(pstate.L0_cart, -1)) << name;
        lua_pop(pstate.L0_cart, 1);
    }
}

TEST_F(SliceTest, HeaderFunctions) {
    start_cart(
        "t={1,2,3,4} s=0 for v in all(t) do s+=v if v==2 then del(t,v) end end\n"
        "c=0 for k in pairs(nil) do c+=1 end\n"
        "mt=setmetatable({},{__tostring=function() return 'obj' end})\n"
        "a=tostr(mt) b=tostr(nil) e=tostr()\n"
        "menuitem(0,'x') menuitem(6,'x') m=#_pausemenu\n");
    run_slices(2);
    EXPECT_EQ(global_int("s"), 10);  // every element once, though 2 was deleted
    EXPECT_EQ(global_int("c"), 0);
    EXPECT_EQ(global_int("m"), 0);
    for (auto [name, text] : {std::pair{"a", "obj"}, {"b", "[nil]"}}) {
        lua_getglobal(pstate.L0_cart, name);
        EXPECT_STREQ(lua_tostring(pstate.L0_cart, -1), text);
        lua_pop(pstate.L0_cart, 1);
    }
    lua_getglobal(pstate.L0_cart, "e");
    EXPECT_TRUE(lua_isnil(pstate.L0_cart, -1));
    lua_pop(pstate.L0_cart, 1);
}

// The governor, driven by marks and the host's frame rate.
int fixed_time() { return 10000; }

struct GovernorTest : console_test {
    void SetUp() override {
        console_test::SetUp();
        mebo_clock.get_time = fixed_time;
        cconfig.headless = 1;  // the application counts as active
    }
    void TearDown() override {
        mebo_clock.get_time = nullptr;
        cconfig.headless = 0;
        console_test::TearDown();
    }
    void frame(int cycles, int ms) {
        pstate.frame_budget.mark_cycles[0] = 0;
        pstate.frame_budget.mark_cycles[2] = cycles;
        pstate.frame_budget.mark_times[0] = 1000;
        pstate.frame_budget.mark_times[2] = 1000 + ms;
        update_frame_rate();
    }
};

TEST_F(GovernorTest, SixtyDropsToThirtyAndRepeatedDropsRaiseTheSkipLevel) {
    pstate.host_framerate_control = 1;
    pstate.target_fps = pstate.fps_setting = 60;
    smoothed_fps = 50 << 16;  // the host shows 50 frames a second
    for (int i = 0; i < 8; i++) {
        frame(1000, 1);
        EXPECT_EQ(pstate.target_fps, 30);
        pstate.target_fps = 60;
    }
    EXPECT_EQ(pstate.skip_level, 5);
    smoothed_fps = 60 << 16;
}

TEST_F(GovernorTest, HeldFramesHalveAndSpareCpuRestores) {
    pstate.host_framerate_control = 0;  // the host's speed never lowers the rate
    pstate.target_fps = pstate.fps_setting = 30;
    pstate.held_frame = 1;
    frame(1000, 1);
    EXPECT_EQ(pstate.target_fps, 15);
    // Raised only when a frame's CPU (and the frame before) fits 0xFBFF.
    int64_t budget = frame_budget_cycles(30);
    frame(static_cast<int>(budget * 0xFC00 / 0x10000) + 2, 1);
    frame(static_cast<int>(budget * 0xFC00 / 0x10000) + 2, 1);
    EXPECT_EQ(pstate.target_fps, 15);
    frame(static_cast<int>(budget * 0xFBFF / 0x10000), 1);
    EXPECT_EQ(pstate.target_fps, 15);  // the frame before was over
    frame(static_cast<int>(budget * 0xFBFF / 0x10000), 1);
    EXPECT_EQ(pstate.target_fps, 30);
}

// A held frame halves the rate only to one the cart still gets updates
// at: the shell paces 60, 30 and 15, and the generated main loop runs
// _update60 at 60 and 30, _update at 30 and 15.
TEST_F(GovernorTest, HeldFramesLowerOnlyToRatesWithUpdates) {
    pstate.host_framerate_control = 0;
    struct held_case {
        int setting;
        int mainloop_kind;
        bool update60;
        int lowered;
    } cases[] = {
        {60, 2, true, 30}, {30, 2, true, 30}, {30, 2, false, 15}, {15, 2, false, 15},
        {60, 2, false, 30}, {30, 1, true, 15}, {15, 1, false, 15}, {15, 0, false, 15},
    };
    for (const held_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " kind " << c.mainloop_kind << " _update60 " << c.update60);
        pstate.target_fps = pstate.fps_setting = c.setting;
        pstate.mainloop_kind = c.mainloop_kind;
        if (c.update60)
            lua_pushboolean(pstate.L0_cart, 1);
        else
            lua_pushnil(pstate.L0_cart);
        lua_setglobal(pstate.L0_cart, "_update60");
        pstate.held_frame = 1;
        frame(frame_budget_cycles(c.setting) * 2, 1);
        EXPECT_EQ(pstate.target_fps, c.lowered);
        EXPECT_EQ(pstate.held_frame, 0);
    }
}

// Without a window there is no display to keep up with: however slowly the
// host runs, only held frames lower the rate.
TEST_F(GovernorTest, ARunWithoutAWindowFollowsOnlyItsHeldFrames) {
    pstate.host_framerate_control = 1;
    pstate.headless = 1;
    pstate.target_fps = pstate.fps_setting = 60;
    smoothed_fps = 18 << 16;
    for (int i = 0; i < 8; i++) frame(1000, 40);
    EXPECT_EQ(pstate.target_fps, 60);
    EXPECT_EQ(pstate.skip_level, 0);
    pstate.held_frame = 1;
    frame(1000, 40);
    EXPECT_EQ(pstate.target_fps, 30);
    frame(1000, 40);
    EXPECT_EQ(pstate.target_fps, 60);
    smoothed_fps = 60 << 16;
    pstate.headless = 0;
}

TEST_F(SliceTest, SingleStepStopsAfterTheFrame) {
    start_cart("function _update() end\n");
    run_slice();
    pstate.single_step = 1;
    pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = 40;
    run_slice();
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_STOP);
    EXPECT_EQ(pstate.draw_state.cursor_x, 0);
    EXPECT_EQ(pstate.draw_state.cursor_y, 0);
}

TEST_F(SliceTest, MarksRecordTheTimeInTheirSlot) {
    int now = 1234;
    mebo_clock.get_time = [] { return 1234; };
    for (auto [argument, slot] : {std::pair{7, 2}, {-1, 0}, {1, 1}}) {
        pstate.frame_budget.mark_times[slot] = 0;
        lua_pushcfunction(pstate.L0_cart, vx_mark_cpu);
        lua_pushnumber(pstate.L0_cart, argument << 16);
        lua_call(pstate.L0_cart, 1, 0);
        EXPECT_EQ(pstate.frame_budget.mark_times[slot], now) << argument;
    }
    mebo_clock.get_time = nullptr;
}

TEST_F(SliceTest, SpinnerShowsOnlyForALongFrameOfADrawingCart) {
    cbitmap *target = mebo_create_bitmap(128, 128, 8);
    auto drawn = [&] {
        mebo_clear_bitmap(target);
        draw_cpu_spinner(target);
        int ink = 0;
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 12; x++) ink += target->rows[y][x] != 0;
        return ink > 0;
    };
    mebo_clock.get_time = [] { return 0; };
    pstate.mode = VEMOX_MODE_RUNNING;
    pstate.running = 1;
    pstate.cart_has_draw = 1;
    pstate.ticks = 240;
    pstate.fps_setting = 30;
    lua_reset_cpu_cycles();
    lua_add_cpu_cycles(120 * frame_budget_cycles(30) + 1000);
    EXPECT_TRUE(drawn());
    pstate.ticks = 239;  // not yet 4 s into the run
    EXPECT_FALSE(drawn());
    pstate.ticks = 240;
    pstate.cart_has_draw = 0;
    EXPECT_FALSE(drawn());
    pstate.cart_has_draw = 1;
    lua_reset_cpu_cycles();
    lua_add_cpu_cycles(119 * frame_budget_cycles(30));
    EXPECT_FALSE(drawn());
    lua_reset_cpu_cycles();
    mebo_clock.get_time = nullptr;
    mebo_destroy_bitmap(target);
}

TEST(SpendCpu, CountsAsTwoCyclesAUnit) {
    lua_reset_cpu_cycles();
    spend_cpu(0);
    EXPECT_EQ(lua_get_cpu_cycles(), 2);
    spend_cpu(-5);
    EXPECT_EQ(lua_get_cpu_cycles(), 2);
    lua_reset_cpu_cycles();
}

}  // namespace
