// stat(): every code, called directly with a faked clock and devices.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "api_fixture.h"
#include "console/run_chain.h"
#include "console/script_services.h"
#include "console/shell_link.h"
#include "console/stat.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "sound/audio.h"

namespace {

// Calls the stat binding straight from native code with the clock, shell link and run chain
// replaced. SetUp saves the whole console state, clears the 256 bytes from 0x5F00, drops the cart
// and installs the callbacks defined here, with the wall time fixed and TZ set to UTC so the date
// codes are stable; TearDown restores the state, link and clock. The stat() helper evaluates an
// argument list, clears the cycle counters, calls vx_stat and renders its single result as text.
// menu_items, last_message and messages let tests steer the pause menu and watch the notices
// shown.
int menu_items;
int item_count() { return menu_items; }
std::string last_message;
int messages;
void record_message(const char *text, int) {
    last_message = text;
    messages++;
}
const char *pasted() { return "hello"; }
long long fixed_wall_time() { return 1700000000; }  // 2023-11-14 22:13:20 UTC

struct Stat : ::testing::Test {
    api_state s{{{"stat", vx_stat}}};
    vemox_state saved;
    // Copied before SetUp replaces the wall clock, so TearDown can put it back.
    mebo_clock_funcs saved_clock = mebo_clock;

    void SetUp() override {
        saved = pstate;
        memset(pstate.ram + 0x5F00, 0, 0x100);
        wcart.cart = nullptr;
        reset_run_chain();
        shell_link = {};
        shell_link.pause_menu_item_count = item_count;
        shell_link.show_message = record_message;
        shell_link.paste_text = pasted;
        messages = 0;
        mebo_clock.wall_time = fixed_wall_time;
        // TZ=UTC with tzset makes any local-time conversion of the fixed time agree with UTC.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        pstate = saved;
        shell_link = {};
        mebo_clock = saved_clock;
        reset_run_chain();
    }
    // stat called straight from native code with the arguments in the list,
    // after the cycle counters are cleared, so stat(1) sees only its own
    // charge.
    std::string stat(const std::string &args) {
        lua_settop(s.L, 0);
        // An empty list becomes "return nil", whose result is popped again, so vx_stat sees no
        // arguments at all.
        if (s.load(s.L, "return " + (args.empty() ? std::string("nil") : args)) != LUA_OK) return "bad args";
        lua_call(s.L, 0, LUA_MULTRET);
        if (args.empty()) lua_settop(s.L, 0);
        lua_reset_cpu_cycles();
        pstate.vemox_system_cycles = 0;
        // vx_stat must push exactly one result.
        EXPECT_EQ(vx_stat(s.L), 1);
        std::string r = s.describe(lua_gettop(s.L));
        lua_settop(s.L, 0);
        return r;
    }
};

TEST_F(Stat, Codes) {
    // These answer stat(8) and stat(7), 30 and 15.
    pstate.fps_setting = 30, pstate.target_fps = 15;
    pstate.skip_level = 3;
    pstate.draw_display = 2;
    snprintf(pstate.param_str, sizeof pstate.param_str, "level 3");
    snprintf(pstate.run_hash, sizeof pstate.run_hash, "%s", "0123456789abcdef0123456789abcdef01234567");
    cconfig.mix_buffer_size = 1024;
    menu_items = 5;
    sound_mix.song_pattern = 9;
    sound_mix.song_pattern_counter = 4;
    const std::pair<const char *, const char *> cases[] = {
        // One frame at 30 fps is 279,620 cycles; stat's own charge is 32.
        {"", "raw:00000007"},
        {"1", "raw:00000007"},
        {"1.9", "raw:00000007"},
        {"2", "raw:00000007"},
        {"3", "2"},
        {"4", "'hello'"},
        {"5", "29"},
        {"6", "'level 3'"},
        {"7", "15"},
        {"8", "30"},
        {"10", "3"},
        {"12", "23"},
        {"13", "39"},
        {"14", "104"},
        {"15", "88"},
        {"24", "-1"},
        {"25", "-1"},
        {"26", "-1"},
        {"48", "nil"},
        {"49", "''"},
        {"50", "nil"},
        {"57", "nil"},
        {"58", "''"},
        {"63", "''"},
        {"64", "nil"},
        {"71", "nil"},
        {"80", "2023"},
        {"81", "11"},
        {"82", "14"},
        {"83", "22"},
        {"84", "13"},
        {"85", "20"},
        {"90", "2023"},
        {"95", "20"},
        {"100", "nil"},
        {"101", "nil"},
        {"103", "'0123456789abcdef0123456789abcdef01234567'"},
        {"104", "false"},
        {"109", "256"},
        {"110", "false"},
        {"120", "false"},
        {"121", "false"},
    };
    for (auto &c : cases) EXPECT_EQ(stat(c.first), c.second) << "stat(" << c.first << ")";
    // Codes with no meaning, values out of range and non-numbers all answer 0.
    for (const char *unlisted : {"-1", "-200", "27", "28", "38", "47", "72", "79", "86", "89", "96", "99", "102",
                                 "105", "111", "119", "122", "999", "'abc'", "{}"})
        EXPECT_EQ(stat(unlisted), "0") << "stat(" << unlisted << ")";
}

TEST_F(Stat, PauseMenuEdgesDifferByEightItemsAndNine) {
    for (int n : {0, 1, 4, 7}) {
        menu_items = n;
        int top = atoi(stat("13").c_str()), bottom = atoi(stat("15").c_str());
        // For example, no items give a gap of 9 rows and 4 items a gap of 41.
        EXPECT_EQ(bottom - top, 8 * n + 9) << n;
    }
}

TEST_F(Stat, MemoryCountsTokensAndIsCapped) {
    pstate.alloc_total = 1000;
    pstate.token_overhead = 12 * 2;  // two tokens
    // (1000 + 24) / 1024 = 1 KiB.
    EXPECT_EQ(stat("0"), "1");       // KiB
    pstate.token_overhead = 12 * 2 + 512;
    // (1000 + 536) / 1024 = 1.5 KiB, returned in 16.16 fixed point.
    EXPECT_EQ(stat("0"), "raw:00018000");
    pstate.alloc_total = 3 << 20;
    // 3 MiB is capped at 2048 KiB.
    EXPECT_EQ(stat("0"), "2048");
    pstate.alloc_total = -5000;
    // A negative total answers 0.
    EXPECT_EQ(stat("0"), "0");
}

TEST_F(Stat, CpuFractionsUse64Bits) {
    pstate.fps_setting = 30;
    lua_reset_cpu_cycles();
    // 20,000 frames' worth: the product passes 32 bits.
    EXPECT_EQ(cycles_2_frame_capacity(int64_t(279620) * 20000), 20000 << 16);
    pstate.fps_setting = 60;
    // At 60 fps a frame is half as many cycles.
    EXPECT_EQ(cycles_2_frame_capacity(139810), 0x10000);
    pstate.fps_setting = 0;
    // fps_setting 0 counts like 30: half a frame gives 0x8000.
    EXPECT_EQ(cycles_2_frame_capacity(279620 / 2), 0x8000);
}

TEST_F(Stat, DevkitKeyboardAndMouse) {
    pstate.key_queue.count = 2;
    memcpy(pstate.key_queue.keys, "ab", 2);
    pstate.mouse_change_bits = 5;
    pstate.running = 1;
    snprintf(pstate.cart_id, sizeof pstate.cart_id, "game");
    // Off unless 0x5F2D holds exactly 1.
    pstate.ram[VEMOX_REG_DEVKIT] = 3;
    EXPECT_EQ(stat("30"), "false");
    EXPECT_EQ(stat("31"), "''");
    EXPECT_EQ(stat("32"), "0");
    // No notice is shown while the devkit is off.
    EXPECT_EQ(messages, 0);
    pstate.ram[VEMOX_REG_DEVKIT] = 1;
    EXPECT_EQ(stat("30"), "true");
    EXPECT_EQ(last_message, "devkit keyboard enabled");
    // Each stat(31) takes one queued key, and answers '' once the queue is empty.
    EXPECT_EQ(stat("31"), "'a'");
    EXPECT_EQ(stat("31"), "'b'");
    EXPECT_EQ(stat("31"), "''");
    // stat(30) answers false once the queue is empty.
    EXPECT_EQ(stat("30"), "false");
    pstate.buttons.wheel[1] = -2;
    EXPECT_EQ(stat("36"), "-2");
    EXPECT_EQ(messages, 1);  // shown once until the run chain is reset
    reset_run_chain();
    // After the reset, stat(33) shows the mouse notice, which is counted apart from the
    // keyboard's.
    EXPECT_EQ(stat("33"), "0");
    EXPECT_EQ(last_message, "devkit mouse enabled");
    EXPECT_EQ(messages, 2);
    // Read-and-clear, devkit or not.
    EXPECT_EQ(stat("37"), "5");
    EXPECT_EQ(stat("37"), "0");

    // No notice at the prompt without a cart named on the command line.
    reset_run_chain();
    pstate.running = 0;
    stat("30");
    EXPECT_EQ(messages, 2);
}

TEST_F(Stat, RunChainCartIdAndParameterHash) {
    snprintf(pstate.cart_id, sizeof pstate.cart_id, "jump-12");
    pstate.running = 0;
    EXPECT_EQ(stat("101"), "nil");  // at the prompt, though an id stands
    pstate.running = 1;
    EXPECT_EQ(stat("101"), "'jump-12'");

    // stat(100) answers the label given to the last run chain item.
    add_run_chain_item("a.vx", "back", 0);
    EXPECT_EQ(stat("100"), "'back'");

    // SHA-1 of the parameter followed by the run hash: here of "abc".
    snprintf(pstate.param_str, sizeof pstate.param_str, "a");
    snprintf(pstate.run_hash, sizeof pstate.run_hash, "bc");
    EXPECT_EQ(stat("106"), "'a9993e364706816aba3e25717850c26c9cd0d89d'");
}

}  // namespace
