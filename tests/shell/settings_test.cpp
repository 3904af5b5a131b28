// The shell's section of config.txt and its command-line options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/button.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/video.h"
#include "shell/app_state.h"
#include "shell/settings.h"

namespace {

// Fixture for the shell's settings. SetUp clears the shared app and pstate globals, then sets the
// values that the ConfigSectionByteForByte test expects to see written: gif_len 8,
// screenshot_scale 4, gif_scale 3, and the flags set to 1.
struct SettingsTest : ::testing::Test {
    void SetUp() override {
        app = app_state{};
        pstate.button_settings = {};
        pstate = vemox_state{};
        pstate.host_framerate_control = 1;
        app.gif_len = 8;
        app.screenshot_scale = 4;
        app.gif_scale = 3;
        pstate.host_framerate_control = 1;
        app.allow_function_keys = 1;
        app.record_activity_log = 1;
        app.tab_width = 1;
        app.check_for_cart_updates = 1;
    }
    // Clears app and pstate again so that values set by a test do not reach the next one. cconfig
    // is not reset here, so the tests clear its headless flag themselves.
    void TearDown() override {
        app = app_state{};
        pstate = vemox_state{};
    }
    // Builds a C-style argv with "vemox" as argv[0], in front of the given words. The char
    // pointers point into the strings of list, which stays alive until process_arguments returns.
    void args(std::vector<std::string> list) {
        list.insert(list.begin(), "vemox");
        std::vector<char *> argv;
        for (std::string &a : list) argv.push_back(a.data());
        process_arguments(static_cast<int>(argv.size()), argv.data());
    }
};

// The whole config section is compared as one string, so any change to a comment, to the key order
// or to the spacing of the saver fails this test.
TEST_F(SettingsTest, ConfigSectionByteForByte) {
    app.volume = 200;
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "/home/a/carts/");
    std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "/home/a/cdata/");
    // Index 0 and index 12 are set so that the written line shows both ends of the array. It reads
    // "4", then eleven zeros, then "40", with each value followed by a space.
    pstate.button_settings.button_keys[0] = 4;
    pstate.button_settings.button_keys[12] = 40;
    // 4096 bytes is room enough for the section; only b->size bytes, the bytes written, are copied
    // out.
    cbuffer *b = mebo_create_buffer(4096);
    vemox_save_config(b);
    std::string written(reinterpret_cast<const char *>(b->data), static_cast<size_t>(b->size));
    mebo_destroy_buffer(b);
    std::string expected =
        "version 0.2.1b\n\n"
        "// audio volume: 0..256 \nvolume 200\n\n"
        "\n// Location of vemo-x's root folder\nroot_path /home/a/carts/\n\n"
        "\n// Location of cartridge save data\ncdata_path /home/a/cdata/\n\n"
        "\n// Specify which player index joystick control begins at (0..7)\njoystick_index 0\n\n"
        "\n// Custom keyboard scancodes for buttons. player0 0..6, player1 0..5\n"
        "button_keys 4 0 0 0 0 0 0 0 0 0 0 0 40 \n\n"
        "// Play notes as they are plotted in frequency mode\nlive_notes 0\n\n"
        "// iff 1: when using keyboard cursor, snap to closest pixel / map cel\ncursor_snap 0\n\n"
        "// 0 default  1 dark blue background in code editor  2 black background in code editor   3 gray "
        "background in code editor   \ngui_theme 0\n\n"
        "// scale of screenshots and gifs // 2 means 256x256\nscreenshot_scale 4\ngif_scale 3\n\n"
        "// maximum gif length in seconds (0..120; 0 means no gif recording)\ngif_len 8\n\n"
        "// when 1, reset the recording when pressing ctrl-9 (useful for creating a non-overlapping sequence)\n"
        "gif_reset_mode 0\n\n"
        "// 0 for off. 1 to allow control of a cart's framerate due to host machine's cpu capacity "
        "(recommended)\nhost_framerate_control 1\n\n"
        "// filter trovex cartridges\n// 0 off   1 on (exclude cartridge tagged as 'mature' by community)\n"
        "trovex_filter 0\n\n"
        "// tab display width (1 ~ 4 spaces)\ntab_width 1\n\n"
        "// 0 off 1 on: draw tab characters as small vertical lines\ndraw_tabs 0\n\n"
        "// 0 off 1 on: record the current cartridge and editor view every 3 seconds (see "
        "[appdata]/activity.log.txt)\nrecord_activity_log 1\n\n"
        "// 0 off 1 on: allow F6..F9 (alternative: ctrl 6..9)\nallow_function_keys 1\n\n"
        "// 0 off 1 on: automatically check for a newer version of a BBS cart each time it is run.\n"
        "check_for_cart_updates 1\n\n"
        "// 0 off 1 on: allow access to hardware GPIO at 0x5f80..0x5fff (might need to sudo vemox)\n"
        "enable_gpio 0\n\n"
        "shift_glyphs 0\n\n"
        "show_backup_messages 0\n\n";
    EXPECT_EQ(written, expected);
}

// Each line goes through vemox_load_config on its own. The list includes a key with no value and a
// key that the saver never writes.
TEST_F(SettingsTest, ConfigLinesReadBack) {
    // sound_volume starts nonzero, so the volume line sets it as well as app.volume; a
    // sound_volume of 0 is kept, as OptionValues shows.
    cconfig.sound_volume = 100;
    for (const char *line : {"volume 77", "root_path /x/carts", "button_keys 1 2 3", "content_filter 2",
                             "tab_width 3", "gif_reset_mode 1", "enable_gpio 1", "gif_len"}) {
        vemox_load_config(line);
    }
    EXPECT_EQ(app.volume, 77);
    EXPECT_EQ(cconfig.sound_volume, 77);
    // The loader adds the trailing slash that "/x/carts" lacks.
    EXPECT_STREQ(pstate.root_path, "/x/carts/");
    EXPECT_EQ(pstate.button_settings.button_keys[2], 3);
    // Only three keys were given, so index 3 keeps its cleared value.
    EXPECT_EQ(pstate.button_settings.button_keys[3], 0);
    // content_filter 2 gives trovex_filter 1 here, and content_filter 1 gives 0 below.
    EXPECT_EQ(app.trovex_filter, 1);
    EXPECT_EQ(app.tab_width, 3);
    EXPECT_EQ(app.gif_reset_mode, 0);  // written, never read back
    EXPECT_EQ(app.enable_gpio, 1);
    EXPECT_EQ(app.gif_len, 8);  // no number: unchanged
    vemox_load_config("content_filter 1");
    EXPECT_EQ(app.trovex_filter, 0);
}

TEST_F(SettingsTest, CommandLine) {
    struct {
        std::vector<std::string> args;
        const char *cart;
        int gif_len;
        std::vector<std::string> said;  // standard error's lines, in order
    } cases[] = {
        {{"game.vx", "-run"}, "game.vx", 8, {}},
        {{"-run", "game.vx"}, "game.vx", 8, {}},
        {{"-headless", "game.vx"}, "game.vx", 8, {}},
        {{"-windowed", "1", "game.vx"}, "game.vx", 8, {}},  // a framework option keeps its value
        {{">", "game.vx"}, "", 8, {}},
        {{"-xanything", "game.vx"}, "game.vx", 8, {}},  // the framework's flag takes no value
        {{"-home", "h", "game.vx"}, "game.vx", 8, {}},
        {{"-gif_len", "0", "game.vx"}, "game.vx", 0, {}},
        // An option neither pass knows takes no value.
        {{"-x", "-foo", "hello.vx"}, "hello.vx", 8, {"-foo is not an option: left out"}},
        {{"-fullscreen", "-v", "hello.vx"}, "hello.vx", 8,
         {"-fullscreen is not an option: left out", "-v is not an option: left out"}},
        {{"-h", "hello.vx"}, "hello.vx", 8, {"-h is not an option: the options are in README.md, under \"Options\""}},
        {{"--help"}, "", 8, {"--help is not an option: the options are in README.md, under \"Options\""}},
        // One cart a run.
        {{"-gif_len", "5", "a.vx", "b.vx"}, "a.vx", 5, {"one cart a run: b.vx is left out (the cart is a.vx)"}},
        // A value given last with none.
        {{"game.vx", "-gif_len"}, "game.vx", 8,
         {"-gif_len wants a whole number from 0 to 120 after it, and has none: the option is left out"}},
        {{"game.vx", "-p"}, "game.vx", 8, {"-p wants a value after it, and has none: the option is left out"}},
        // A number the option cannot use is used up, the option left as it was.
        {{"-gif_len", "-4", "game.vx"}, "game.vx", 8,
         {"-gif_len wants a whole number from 0 to 120, not \"-4\": the option is left out"}},
        {{"-gif_len", "99999999999", "game.vx"}, "game.vx", 8,
         {"-gif_len wants a whole number from 0 to 120, not \"99999999999\": the option is left out"}},
        // A word that is no number is no number option's value: it is the cart.
        {{"-gif_len", "game.vx"}, "game.vx", 8, {"-gif_len wants a whole number from 0 to 120, not \"game.vx\""}},
        {{"-windowed", "game.vx"}, "game.vx", 8, {"-windowed wants a whole number, not \"game.vx\""}},
        {{"-windowed", "1942.vx"}, "1942.vx", 8, {"-windowed wants a whole number, not \"1942.vx\""}},
        // One that looks like no cart is a slip: left out.
        {{"-gif_len", "5", "-gui_theme", "2x", "game.vx"}, "game.vx", 5,
         {"-gui_theme wants a whole number from 0 to 3, not \"2x\""}},
        {{"-sound_volume", "abc"}, "", 8, {"-sound_volume wants a whole number, not \"abc\""}},
        {{"-windowed", "game.vx.bak"}, "", 8, {"-windowed wants a whole number, not \"game.vx.bak\""}},
    };
    // SetUp is called again for each case, because TEST_F runs it only once and each case changes
    // the globals.
    for (auto &c : cases) {
        SetUp();
        testing::internal::CaptureStderr();
        args(c.args);
        std::string said = testing::internal::GetCapturedStderr();
        // The first argument is printed to show which case failed.
        EXPECT_STREQ(app.cart_path, c.cart) << c.args[0];
        EXPECT_EQ(app.gif_len, c.gif_len) << c.args[0];
        // The number of newlines must equal the number of expected lines, so any extra message on
        // standard error fails the case.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), (long)c.said.size()) << said;
        // Each expected line is searched for from where the last one was found, which checks that
        // the lines come in order.
        size_t at = 0;
        for (const std::string &line : c.said) {
            at = said.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << " in " << said;
        }
    }
}

// One call covers several options. -volume 300 is clamped to 256. -x sets both headless and run.
// -p takes "level 2" as one word. -export takes "-out" as its path even though it begins with a
// dash.
TEST_F(SettingsTest, OptionValues) {
    cconfig.sound_volume = 0;
    args({"-volume", "300", "-x", "-p", "level 2", "-export", "-out"});
    EXPECT_EQ(app.volume, 256);
    // The mute is kept: a sound_volume of 0 stays at 0, while app.volume holds the clamped value
    // to return to.
    EXPECT_EQ(cconfig.sound_volume, 0);  // muted stays muted
    EXPECT_EQ(pstate.headless, 1);
    EXPECT_EQ(app.run, 1);
    EXPECT_STREQ(pstate.pending_param, "level 2");
    EXPECT_STREQ(pstate.export_path, "-out");
    EXPECT_EQ(app.export_asked, 0);
    // -x set the headless flag in cconfig, which the fixture does not reset, so it is cleared here
    // before the next call.
    cconfig.headless = 0;
    // A volume below 0 is silence.
    cconfig.sound_volume = 256;
    // sound_volume is nonzero here so that the next check shows -5 being clamped to 0, not the
    // mute being kept.
    app.volume = 100;
    testing::internal::CaptureStderr();
    args({"-volume", "-5"});
    // A negative volume is clamped without any warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(app.volume, 0);
    EXPECT_EQ(cconfig.sound_volume, 0);
    // -export without a file: start-up says the player does not export, once.
    SetUp();
    testing::internal::CaptureStderr();
    // "game.vx" is taken as the cart, so -export ends the list with no value. It then sets
    // export_asked and headless, and leaves no message on standard error.
    args({"game.vx", "-export"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(app.export_asked, 1);
    EXPECT_EQ(cconfig.headless, 1);
    cconfig.headless = 0;
}

// The volume to return to after muting is read within 0..256, as -volume gives it.
TEST_F(SettingsTest, VolumeKeyWithinRange) {
    // Each line from the config file is clamped to 0..256. For example, "volume 5000" gives 256
    // for both app.volume and sound_volume.
    struct {
        const char *line;
        int volume;
    } cases[] = {{"volume -5", 0}, {"volume 5000", 256}, {"volume 77", 77}};
    for (const auto &c : cases) {
        // Reset to 100 for each case. Otherwise the 0 left by "volume -5" would count as muted,
        // and the next case would keep sound_volume at 0.
        cconfig.sound_volume = 100;
        vemox_load_config(c.line);
        EXPECT_EQ(app.volume, c.volume) << c.line;
        EXPECT_EQ(cconfig.sound_volume, c.volume) << c.line;
    }
}

}  // namespace
