// Cart code that a native function calls is cut by the budget like any
// other: the frame ends within its budget, the code goes on in the next
// one, and the console can still stop, resume and replace the cart.
#include "console_fixture.h"

#include "console/report.h"
#include "framework/sanitizers.h"
#include "lua/lcut.h"
#ifdef MEBO_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct CutTest : console_test {
    // Balanced pushes leave a parked run's stack as it was.
    void set_global_int(const char *name, int v) {
        lua_pushinteger(pstate.L0_cart, v);
        lua_setglobal(pstate.L0_cart, name);
    }
};

// A cart function that never returns, and marks that it ran.
const char *const SPIN = "spins=0 function spin() while true do spins=1 end end\n";

// The cycles a frame may pass its budget by: the cut instruction's charge.
constexpr int64_t OVERRUN = 64;

struct native_path {
    const char *name;
    const char *code;
};

const native_path NATIVE_PATHS[] = {
    {"print's __tostring", "t=setmetatable({},{__tostring=spin}) print(t)"},
    {"tostr's __tostring", "t=setmetatable({},{__tostring=spin}) tostr(t)"},
    {"printh's __tostring", "t=setmetatable({},{__tostring=spin}) printh(t)"},
    {"tostring's __tostring", "t=setmetatable({},{__tostring=spin}) tostring(t)"},
    {"__call of a __tostring table", "t=setmetatable({},{__tostring=setmetatable({},{__call=spin})}) print(t)"},
    {"__eq in count", "m={__eq=spin} a=setmetatable({},m) count({a},setmetatable({},m))"},
    {"__eq in del", "m={__eq=spin} a=setmetatable({},m) del({a},setmetatable({},m))"},
    {"__len in add", "add(setmetatable({},{__len=spin}),1)"},
    {"__index in rnd", "rnd(setmetatable({},{__index=spin}))"},
    {"__concat under a native", "a=setmetatable({},{__concat=spin}) print(setmetatable({},{__tostring=function() return a..'x' end}))"},
    {"__lt under a native", "m={__lt=spin} a=setmetatable({},m) print(setmetatable({},{__tostring=function() return a<setmetatable({},m) end}))"},
    {"__le under a native", "m={__le=spin} a=setmetatable({},m) print(setmetatable({},{__tostring=function() return a<=setmetatable({},m) end}))"},
    {"__newindex under a native", "a=setmetatable({},{__newindex=spin}) print(setmetatable({},{__tostring=function() a.x=1 end}))"},
    {"a coroutine resumed under a native", "c=cocreate(spin) print(setmetatable({},{__tostring=function() coresume(c) end}))"},
    {"a menu item callback", "menuitem(1,'spin',spin) function _update() end"},
    {"a main loop with __gc garbage", "function _update() setmetatable({},{__gc=spin}) spins=1 end"},
};

TEST_F(CutTest, EveryNativePathEndsItsFramesAndTheConsoleKeepsControl) {
    for (const native_path &path : NATIVE_PATHS) {
        SCOPED_TRACE(path.name);
        collected_lines().clear();
        start_cart(std::string(SPIN) + path.code + "\n");
        run_slice();
        if (pstate.menu_labels[1][0]) pstate.menu_selected[1] = 1;  // chosen from the pause menu
        for (int frame = 0; frame < 6; frame++) {
            set_global_int("spins", 0);
            run_slice();
            ASSERT_EQ(pstate.mode, VEMOX_MODE_RUNNING) << frame;
            EXPECT_LE(vx_cpu.slice, vx_cpu.slice_max + OVERRUN) << frame;
            EXPECT_EQ(global_int("spins"), 1) << frame;  // the cart goes on where it was
        }
        EXPECT_TRUE(collected_lines().empty());
        // Stopped, it is continued where it was; replaced, it is unwound.
        suspend_program();
        EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
        set_global_int("spins", 0);
        run_program("resume", 1);
        run_slice();
        EXPECT_EQ(global_int("spins"), 1);
        start_cart("done=1\n");
        run_slices(3);
        EXPECT_EQ(global_int("done"), 1);
        EXPECT_FALSE(lua_cut_parked(pstate.L0_cart));
    }
}

TEST_F(CutTest, NativeCallsThatNeedSeveralFramesGiveTheirResults) {
    const char *const LONG_SUM = "function() local n=0 for i=1,30000 do for j=1,10 do end n+=1 end return 'n'..n end";
    const std::string programs[] = {
        std::string("s=tostr(setmetatable({},{__tostring=") + LONG_SUM + "}))",
        std::string("c=cocreate(") + LONG_SUM + ") s=tostr(setmetatable({},{__tostring=function() "
                                                "local ok,v=coresume(c) return v end}))",
    };
    for (const std::string &program : programs) {
        SCOPED_TRACE(program);
        start_cart(program + "\n");
        int frames = 0;
        while (pstate.mode == VEMOX_MODE_RUNNING && frames < 100) {
            run_slice();
            EXPECT_LE(vx_cpu.slice, vx_cpu.slice_max + OVERRUN);
            frames++;
        }
        EXPECT_GE(frames, 3);
        lua_getglobal(pstate.L0_cart, "s");
        EXPECT_STREQ(lua_tostring(pstate.L0_cart, -1), "n30000");
        lua_pop(pstate.L0_cart, 1);
    }
}

// The inner coroutine's cut falls in a native's callback (tostr's
// __tostring), one resume below the outer coroutine: every yield reaches
// each resumer once, and each resume's argument reaches the inner once.
TEST_F(CutTest, ACutInACallbackOfANestedCoroutineLosesNoYield) {
    start_cart(
        "local function burn() local s=0 for j=1,20 do for i=1,30000 do s+=1 end end end\n"
        "local obj=setmetatable({},{__tostring=function() burn() return 'obj' end})\n"
        "local inner=cocreate(function(a) tostr(obj) a=yield(a..'1') tostr(obj) yield(a..'2') return 'i3' end)\n"
        "local outer=cocreate(function() for _,arg in ipairs({'p','q','r','s'}) do "
        "yield(tostr(select(2,coresume(inner,arg)))) end end)\n"
        "r='' for i=1,4 do r=r..tostr(select(2,coresume(outer)))..',' end\n");
    int frames = 0;
    while (pstate.mode == VEMOX_MODE_RUNNING && frames < 100) {
        run_slice();
        EXPECT_LE(vx_cpu.slice, vx_cpu.slice_max + OVERRUN);
        frames++;
    }
    EXPECT_GT(frames, 4);  // both burns were cut
    lua_getglobal(pstate.L0_cart, "r");
    EXPECT_STREQ(lua_tostring(pstate.L0_cart, -1), "p1,q2,i3,corolib: cannot resume dead coroutine,");
    lua_pop(pstate.L0_cart, 1);
    EXPECT_TRUE(collected_lines().empty());
}

TEST_F(CutTest, AStuckTraceStillReportsTheErrorWithTheBuiltInTraceback) {
    start_cart(std::string(SPIN) + "__trace=spin\nfunction f() local z=nil z.a=1 end\nf()\n");
    run_slices(3);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    EXPECT_EQ(pstate.stopped_by_error, 1);
    EXPECT_TRUE(printed("attempt to index local 'z' (a nil value)"));
    EXPECT_TRUE(printed("in f line 3 (tab 0)"));
    EXPECT_LE(lua_get_cpu_cycles(), 2 * vx_cpu.slice_max + OVERRUN);
}

#ifdef MEBO_ASAN
// A run parked inside a call may hold blocks that only its own frames point
// to (cstore's, paying for what it wrote): the leak checker, which scans
// thread stacks, must see them on the run's stack.
TEST_F(CutTest, TheLeakCheckerSeesWhatAParkedRunHolds) {
    start_cart("cstore(0,0,0,'a') cstore(0,0,0x4300,'b') done=1\n");
    for (int frame = 0; frame < 60 && pstate.mode == VEMOX_MODE_RUNNING && !lua_cut_parked(pstate.L0_cart); frame++)
        run_slice();
    ASSERT_TRUE(lua_cut_parked(pstate.L0_cart));
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

}  // namespace
