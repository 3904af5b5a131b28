// The player's hotkeys through the real input step on the replaceable
// clock: each acts once per press however long the key is held, at 30 and
// 60 fps, also when its save makes the pass long; and a key that went down
// with Ctrl presses no console button.
#include <filesystem>
#include <string>
#include <vector>

#include "lua/lcut.h"
#include "shell/player_fixture.h"
#include "shell/record.h"
#include "shell/saver.h"

namespace {

enum : int { SC_R = 21, SC_M = 16, SC_O = 18, SC_6 = 35, SC_8 = 37, SC_9 = 38, SC_F6 = 63, SC_F8 = 65, SC_F9 = 66,
             SC_LCTRL = 224 };

constexpr int SAVES_DEADLINE_MS = 60000;

uint8_t keyboard[MEBO_NUM_KEYS];
const uint8_t *read_keyboard(int *count) {
    *count = MEBO_NUM_KEYS;
    return keyboard;
}
int no_modifiers() { return 0; }

struct HotkeyTest : player_test {
    std::string desktop;
    cpalette *saved_palette = nullptr;

    void SetUp() override {
        player_test::SetUp();
        std::memset(keyboard, 0, sizeof keyboard);
        mebo_input.keyboard_state = read_keyboard;
        mebo_input.mod_state = no_modifiers;
        mebo_clock.delay = [](int) {};
        mebo_keys_init();
        next_press_t = 0;
        desktop = home.file("desktop");
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", desktop.c_str());
        app.allow_function_keys = 1;
        app.screenshot_scale = 1;
        app.gif_len = 1;
        app.gif_scale = 1;
        // What screenshots and recordings need of the player's start-up.
        saved_palette = mebo_palette;
        mebo_palette = mebo_create_palette();
        app.video_frame = mebo_create_bitmap(128, 128, 8);
    }
    void TearDown() override {
        mebo_input = {nullptr, nullptr, nullptr, nullptr};
        mebo_clock.delay = nullptr;
        cconfig.desktop_path[0] = 0;
        mebo_destroy_bitmap(app.video_frame);
        release_video();
        mebo_destroy_palette(mebo_palette);
        mebo_palette = saved_palette;
        player_test::TearDown();
    }

    // One pass of the frame loop ms after the last: the input step reads the
    // keyboard, then the update.
    void step(int ms) {
        fake_now() += ms;
        mebo_handle_system_messages();
        mebo_main_update();
    }
    int interval(int fps) { return fps == 60 ? 17 : 34; }
    void start(int fps) {
        start_cart(fps == 60 ? "function _update60() end function _draw() cls(3) end"
                             : "function _update() end function _draw() cls(3) end");
        for (int i = 0; i < 40; i++) step(interval(fps));  // fills the one-second video ring
        ASSERT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    }
    // The saved files of a kind, counted once the saver is idle: a save
    // still being written holds one of the saver's few places, and enough
    // of them held (a busy machine's slow worker) refuse the next request.
    int files(const char *extension) {
        EXPECT_TRUE(saver_wait_idle(SAVES_DEADLINE_MS)) << "the saver's worker is stuck";
        int n = 0;
        if (std::filesystem::is_directory(desktop))
            for (const auto &entry : std::filesystem::directory_iterator(desktop))
                if (entry.path().extension() == extension) n++;
        return n;
    }
};

// A reading of the player's state and the actions a change of it shows.
struct hotkey_case {
    const char *name;
    std::vector<int> keys;
    int (*reading)(HotkeyTest &);
    int (*acts)(int before, int after);
};

int more(int before, int after) { return after - before; }
int changed(int before, int after) { return before != after ? 1 : 0; }
int fell(int before, int after) { return after < before ? 1 : 0; }
int became_one(int, int after) { return after == 1 ? 1 : 0; }

const hotkey_case hotkey_cases[] = {
    {"F6 screenshot", {SC_F6}, [](HotkeyTest &t) { return t.files(".png"); }, more},
    {"Ctrl+6 screenshot", {SC_LCTRL, SC_6}, [](HotkeyTest &t) { return t.files(".png"); }, more},
    {"F9 gif", {SC_F9}, [](HotkeyTest &t) { return t.files(".gif"); }, more},
    {"Ctrl+9 gif", {SC_LCTRL, SC_9}, [](HotkeyTest &t) { return t.files(".gif"); }, more},
    {"F8 video start", {SC_F8}, [](HotkeyTest &) { return video_clip_index; }, fell},
    {"Ctrl+M mute", {SC_LCTRL, SC_M}, [](HotkeyTest &) { return cconfig.sound_volume; }, changed},
    {"Ctrl+R quick reload", {SC_LCTRL, SC_R}, [](HotkeyTest &) { return pstate.reset_pending; }, became_one},
    {"Ctrl+P overlay", {SC_LCTRL, KEY_P}, [](HotkeyTest &) { return app.perf_overlay; }, changed},
    {"Ctrl+O overlay", {SC_LCTRL, SC_O}, [](HotkeyTest &) { return app.perf_overlay; }, changed},
};

TEST_F(HotkeyTest, EachHotkeyActsOncePerPressHoweverLongItIsHeld) {
    for (int fps : {30, 60})
        for (int hold_ms : {100, 600, 2000})
            for (int save_ms : {0, 700})
                for (const hotkey_case &c : hotkey_cases) {
                    SCOPED_TRACE(std::string(c.name) + " held " + std::to_string(hold_ms) + " ms at " +
                                 std::to_string(fps) + " fps, save taking " + std::to_string(save_ms) + " ms");
                    start(fps);
                    int before = c.reading(*this), acted = 0;
                    for (int k : c.keys) keyboard[k] = 1;
                    // The press's pass, then one made long by the save, then
                    // passes at the frame rate until well after the release.
                    for (int i = 0, elapsed = 0, held = 1; held || elapsed < hold_ms + 500; i++) {
                        held = elapsed < hold_ms;
                        for (int k : c.keys) keyboard[k] = held;
                        int ms = i == 1 && save_ms ? save_ms : interval(fps);
                        step(ms);
                        elapsed += ms;
                        int after = c.reading(*this);
                        acted += c.acts(before, after);
                        before = after;
                    }
                    EXPECT_EQ(acted, 1);
                }
}

// Ctrl+M (mute), Ctrl+Z, Ctrl+X: the letter never presses its button, also
// when Ctrl is let go before it. A letter down before Ctrl, or pressed
// again without it, does.
TEST_F(HotkeyTest, AKeyThatWentDownWithCtrlPressesNoButton) {
    struct chord_case {
        int key, button;
    };
    for (const chord_case &c : {chord_case{SC_M, 5}, chord_case{KEY_X, 5}, chord_case{KEY_Z, 4}}) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        start(30);
        int held = 0;
        auto pass_and_read = [&] {
            step(34);
            held += pstate.buttons.held[0][c.button];
        };
        keyboard[SC_LCTRL] = 1;
        pass_and_read();
        keyboard[c.key] = 1;
        pass_and_read();
        pass_and_read();
        keyboard[SC_LCTRL] = 0;  // Ctrl first
        for (int i = 0; i < 20; i++) pass_and_read();
        keyboard[c.key] = 0;
        pass_and_read();
        EXPECT_EQ(held, 0);

        keyboard[c.key] = 1;  // without Ctrl
        pass_and_read();
        pass_and_read();
        keyboard[SC_LCTRL] = 1;  // Ctrl after it
        pass_and_read();
        EXPECT_EQ(held, c.key == SC_M ? 2 : 3);  // Ctrl held stops M alone
        keyboard[c.key] = keyboard[SC_LCTRL] = 0;
        pass_and_read();
    }
}

// A quick Ctrl+V or Ctrl+Z is over (Ctrl let go) by the tick that reads its
// character: it still reaches the cart as a Ctrl letter (code + 95), never
// as the letter itself; a letter typed alone does.
TEST_F(HotkeyTest, ACtrlLetterReadAfterCtrlWasLetGoStaysACtrlLetter) {
    start(30);
    pstate.key_queue.count = 0;
    type_char('v', MEBO_MOD_CONTROL);
    type_char('z', MEBO_MOD_CONTROL);
    type_char('v');
    step(34);
    step(34);
    ASSERT_EQ(pstate.key_queue.count, 3);
    EXPECT_EQ(pstate.key_queue.keys[0], 'v' + 95);
    EXPECT_EQ(pstate.key_queue.keys[1], 'z' + 95);
    EXPECT_EQ(pstate.key_queue.keys[2], 'v');
}

// With gif_len 0 nothing is recorded: Ctrl+8 and F9 say why.
TEST_F(HotkeyTest, RecordingOffSaysSo) {
    app.gif_len = 0;
    start(30);
    for (int key : {SC_8, SC_F9}) {
        SCOPED_TRACE(key);
        app.message_bar.text[0] = 0;
        keyboard[SC_LCTRL] = key == SC_8;
        keyboard[key] = 1;
        step(34);
        keyboard[SC_LCTRL] = keyboard[key] = 0;
        step(34);
        EXPECT_STREQ(app.message_bar.text, "recording off: gif_len is 0");
    }
    EXPECT_EQ(files(".gif"), 0);
}

// Ctrl+R loads what another program saved to the cart's file and runs it:
// while the cart runs, and from the stopped prompt however the cart stopped.
TEST_F(HotkeyTest, CtrlRRunsTheMendedFileFromTheStoppedPrompt) {
    struct stop_case {
        const char *name, *code;
    };
    const stop_case stops[] = {
        {"syntax error", "x = = 1"},
        {"runtime error", "function _update() local t=nil t.x=1 end"},
        {"cart ended", "version=3"},
        {"stop()", "function _update() stop() end"},
    };
    std::string path = home.file("mend.vx");
    auto save = [&](const std::string &code) {
        test_write_file(path, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n" + code + "\n");
    };
    auto ctrl_r = [&] {
        for (int i = 0; i < 20; i++) step(34);  // a look at the screen first
        keyboard[SC_LCTRL] = keyboard[SC_R] = 1;
        step(34);
        keyboard[SC_LCTRL] = keyboard[SC_R] = 0;
        step(34);
    };
    // Passes until the mode is reached, a generous number of them.
    auto until_mode = [&](int mode) {
        for (int i = 0; i < 300 && pstate.mode != mode; i++) step(34);
        return pstate.mode == mode;
    };
    for (const stop_case &c : stops) {
        SCOPED_TRACE(c.name);
        save("version=1 function _update() end");
        ASSERT_EQ(load_working_cart(path.c_str()), 0);
        pstate.request = VEMOX_REQUEST_RUN_CART;
        step(34);
        ASSERT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
        EXPECT_EQ(global_int("version"), 1);

        save(c.code);
        ctrl_r();
        ASSERT_TRUE(until_mode(VEMOX_MODE_PROMPT));

        save("version=2 function _update() end");
        ctrl_r();
        ASSERT_TRUE(until_mode(VEMOX_MODE_RUNNING));
        EXPECT_EQ(global_int("version"), 2);
    }
}

// Ctrl+R while a line of 16 MiB goes to standard output, a piece a frame:
// the line ends where it stands, with none of its rest, and the restarted
// cart's first line is a line of its own.
TEST_F(HotkeyTest, CtrlRInTheMiddleOfALongLineEndsIt) {
    std::string path = home.file("long.vx");
    auto save = [&](int run) {
        test_write_file(path, test_cart_text("printh('run " + std::to_string(run) + "') run=" + std::to_string(run) +
                                             " s='abcdefgh' for i=1,21 do s..=s end "
                                             "function _update() going=1 printh(s) end"));
    };
    // Passes until that run's line is under way.
    auto until_going = [&](int run) {
        auto going = [&] {
            return pstate.mode == VEMOX_MODE_RUNNING && global_int("run") == run && global_int("going") == 1 &&
                   lua_cut_parked(pstate.L0_cart);
        };
        for (int i = 0; i < 300 && !going(); i++) step(34);
        return going();
    };
    save(1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(load_working_cart(path.c_str()), 0);
    pstate.request = VEMOX_REQUEST_RUN_CART;
    bool cut = until_going(1);
    save(2);
    keyboard[SC_LCTRL] = keyboard[SC_R] = 1;
    step(34);
    keyboard[SC_LCTRL] = keyboard[SC_R] = 0;
    bool again = until_going(2);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(cut);
    ASSERT_TRUE(again);
    ASSERT_EQ(out.rfind("run 1\n", 0), 0u);
    const size_t line_end = out.find('\n', 6);
    ASSERT_NE(line_end, std::string::npos);
    EXPECT_LT(line_end, size_t{16} << 20);
    EXPECT_EQ(out.find_first_not_of("abcdefgh", 6), line_end);
    EXPECT_EQ(out.compare(line_end + 1, 6, "run 2\n"), 0) << out.substr(line_end - 10, 20);
}

}  // namespace
