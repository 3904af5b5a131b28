#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/cmdline.h"
#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "framework/vdisk.h"
#include "framework/video.h"
#include "support/test_support.h"

// Golden files lie beside this source file.
static std::string golden_file(const char *name) {
    return test_source_dir() + "/tests/framework/golden/" + name;
}

static std::vector<std::string> hook_lines;
static void remember_line(const char *line) { hook_lines.push_back(line); }
static void save_own_keys(cfile *f) { mebo_fprintf_1d(f, "app_key %d\n", 42); }

// Settings read from a config.txt in a fresh home folder.
struct ConfigFile : testing::Test {
    test_temp_dir home;
    void SetUp() override {
        hook_lines.clear();
        mebo_config_default();
        std::strcpy(cconfig.home, home.path.c_str());
        mebo_set_load_config_func(remember_line);
        mebo_set_save_config_func(nullptr);
    }
    void TearDown() override {
        mebo_set_load_config_func(nullptr);
        mebo_set_save_config_func(nullptr);
    }
    void load(const std::string &text) {
        test_write_file(home.file("config.txt"), text);
        mebo_config_load();
    }
};

TEST_F(ConfigFile, DefaultsWithoutAFile) {
    mebo_config_load();
    EXPECT_EQ(cconfig.loaded, 0);
    EXPECT_EQ(cconfig.sound_volume, 256);
    EXPECT_EQ(cconfig.music_volume, 256);
    EXPECT_EQ(cconfig.foreground_sleep_ms, mebo_build_rpi ? 1 : 2);  // without a cabinet
    EXPECT_EQ(cconfig.background_sleep_ms, 10);
    EXPECT_EQ(cconfig.window_x, -1);
    EXPECT_EQ(cconfig.display, -1);
    EXPECT_EQ(cconfig.mix_buffer_size, 1024);
    EXPECT_EQ(cconfig.windib, -1);
    EXPECT_EQ(cconfig.fullscreen_method, 1);
    EXPECT_EQ(cconfig.pixel_perfect, -1);
    EXPECT_EQ(cconfig.keep_aspect, 1);
    EXPECT_EQ(cconfig.timeout, 30);
    // Web addresses default to the reserved, unreachable domain.
    EXPECT_NE(std::string(cconfig.web_host).find(".invalid"), std::string::npos);
    EXPECT_NE(std::string(cconfig.cart_header_url).find(".invalid"), std::string::npos);
}

TEST_F(ConfigFile, KeysClampPrefixesAndTheHook) {
    load("// a comment\n"
         "sound_volume 300\n"
         "music_volume -5\r\n"
         "foreground_sleep_ms 999\n"
         "background_sleep_ms -1\n"
         "mix_buffer_size 100\n"
         "windowedx 1\n"
         "video_mode 640 480\n"
         "window_position 10 20\n"
         "show_fps\n"
         "sessions 7\n"
         "desktop_path   C:\\Users\\\\me  \n"
         "my_own_key 5\n"
         "\n"
         "web_host example.invalid\n");
    EXPECT_EQ(cconfig.loaded, 1);
    EXPECT_EQ(cconfig.sound_volume, 256);
    EXPECT_EQ(cconfig.music_volume, 0);
    EXPECT_EQ(cconfig.foreground_sleep_ms, 200);
    EXPECT_EQ(cconfig.background_sleep_ms, 0);
    EXPECT_EQ(cconfig.mix_buffer_size, 1024);
    EXPECT_EQ(cconfig.windowed, 1);
    EXPECT_EQ(cconfig.window_width, 640);
    EXPECT_EQ(cconfig.screen_height, 480);
    EXPECT_EQ(cconfig.window_x, 10);
    EXPECT_EQ(cconfig.window_y, 20);
    EXPECT_EQ(cconfig.show_fps, 0);  // no number: the field keeps its value
    EXPECT_EQ(cconfig.sessions, 7);
    EXPECT_STREQ(cconfig.desktop_path, "C:/Users/me/");
    EXPECT_STREQ(cconfig.web_host, "example.invalid");
    // Comments, empty lines and unknown keys reach the hook; framework keys do not.
    EXPECT_EQ(hook_lines, (std::vector<std::string>{"// a comment", "my_own_key 5", ""}));

    load("mix_buffer_size 8192\n");
    EXPECT_EQ(cconfig.mix_buffer_size, 8192);
}

TEST_F(ConfigFile, GarbageAndTruncatedFilesReadSafely) {
    std::string garbage;
    for (int i = 0; i < 5000; i++) garbage += (char)((i * 7919) % 256);
    garbage += std::string(1000, 'x');  // a line far longer than the reader's buffer
    garbage += "\nsound_volume";        // cut off before its value, no newline
    load(garbage);
    EXPECT_EQ(cconfig.loaded, 1);
    EXPECT_EQ(cconfig.sound_volume, 256);
    EXPECT_EQ(cconfig.mix_buffer_size, 1024);
    for (auto &line : hook_lines) EXPECT_LE(line.size(), 254u);

    // A value far too long for the desktop path is cut to the field.
    load("desktop_path " + std::string(3000, 'd') + "\n");
    EXPECT_LT(std::strlen(cconfig.desktop_path), sizeof cconfig.desktop_path);
}

TEST_F(ConfigFile, VirtualDiskFileCounts) {
    vdisk_clear();
    cfile *f = mebo_fopen_vdisk("config.txt", "w");
    const char text[] = "sound_volume 17\n";
    mebo_fwrite(text, 1, (int)std::strlen(text), f);
    mebo_config_load();
    EXPECT_EQ(cconfig.sound_volume, 17);
    EXPECT_TRUE(vdisk_file_owned(f));  // the reader leaves it in the table
    vdisk_clear();
}

TEST_F(ConfigFile, WritesTheGoldenFileFromTheSnapshot) {
    mebo_set_application_title("testapp");
    mebo_config_default();
    cconfig.foreground_sleep_ms = 2;  // the golden file holds the desktop builds' default
    std::strcpy(cconfig.home, home.path.c_str());
    cconfig.window_width = 512;  // snapshot values
    cconfig.desktop_path[0] = 0;
    std::strcpy(cconfig.web_host, "host.test");
    cconfig0 = cconfig;
    cconfig.window_width = 800;  // later changes: only the live keys are saved
    cconfig.sound_volume = 0;
    cconfig.sessions = 3;
    cconfig.windowed = 1;
    mebo_set_save_config_func(save_own_keys);
    mebo_config_save();
    EXPECT_EQ(test_read_file(home.file("config.txt")),
              test_read_file(golden_file("config.txt")));

    // The file reads back to the values it holds.
    mebo_config_default();
    std::strcpy(cconfig.home, home.path.c_str());
    mebo_config_load();
    EXPECT_EQ(cconfig.window_width, 512);
    EXPECT_EQ(cconfig.sound_volume, 0);
    EXPECT_EQ(cconfig.sessions, 3);
    EXPECT_STREQ(cconfig.web_host, "host.test");
    EXPECT_EQ(hook_lines.back(), "app_key 42");

    // A run that ends early leaves the file as it was.
    std::string before = test_read_file(home.file("config.txt"));
    cconfig.sessions = 4;
    mebo_config_skip_save();
    mebo_config_save();
    EXPECT_EQ(test_read_file(home.file("config.txt")), before);
}

TEST_F(ConfigFile, UnwritableFileIsSkipped) {
    test_write_file(home.file("file"), "not a folder");
    std::strcpy(cconfig.home, (home.path + "/file/deeper").c_str());
    mebo_config_save();  // the folder cannot be made: nothing written, no crash
    SUCCEED();
}

// Settings saved on a disk that fills during the write (the file with the
// application's keys runs past 1,000 bytes) are not saved at all: the old
// file is kept whole, standard error says so, and the next save on a disk
// with room replaces it.
TEST_F(ConfigFile, AFullDiskKeepsTheOldFileWhole) {
    mebo_set_save_config_func(save_own_keys);
    load("sound_volume 17\n");
    const std::string old_file = test_read_file(home.file("config.txt"));
    {
        test_full_disk full(1000);
        testing::internal::CaptureStderr();
        mebo_config_save();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("could not save the settings in " + home.file("config.txt")), std::string::npos) << said;
    }
    EXPECT_EQ(test_read_file(home.file("config.txt")), old_file);
    mebo_config_save();
    std::string saved = test_read_file(home.file("config.txt"));
    EXPECT_NE(saved.find("sound_volume 17 "), std::string::npos);
    EXPECT_EQ(saved.substr(saved.size() - 11), "app_key 42\n");
    EXPECT_FALSE(std::filesystem::exists(home.file("config.txt.new")));
}

// What the user protected stays protected, and what they left writable is
// written: a config.txt marked read-only is not replaced, and standard error
// says why; a writable one in a home folder that takes no new file is
// saved in place.
TEST_F(ConfigFile, AProtectedFileIsKeptAndAProtectedHomeStillSaves) {
    load("sound_volume 17\n");
    std::string path = home.file("config.txt");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string old_file = test_read_file(path);
    cconfig.sound_volume = 99;
    testing::internal::CaptureStderr();
    mebo_config_save();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("could not save the settings in " + path + " (" + std::strerror(EACCES) + ")"),
              std::string::npos)
        << said;
    EXPECT_EQ(test_read_file(path), old_file);

    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(chmod(home.path.c_str(), 0555), 0);
    mebo_config_save();
    chmod(home.path.c_str(), 0755);
    EXPECT_NE(test_read_file(path).find("sound_volume 99 "), std::string::npos);
}

static void process(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    mebo_process_arguments((int)argv.size(), argv.data());
}

TEST(CommandLine, OptionsAndValues) {
    struct {
        std::vector<std::string> args;
        int mebo_config::*field;
        int expected;
    } cases[] = {
        {{"-sound_volume", "300"}, &mebo_config::sound_volume, 300},  // not clamped
        {{"-sound", "5"}, &mebo_config::sound_volume, 5},
        {{"-music", "7"}, &mebo_config::music_volume, 7},
        {{"-timeout", "0"}, &mebo_config::timeout, 1},
        {{"-timeout", "999"}, &mebo_config::timeout, 240},
        {{"-preblit_scale", "12"}, &mebo_config::preblit_scale, 8},
        {{"-width", "abc"}, &mebo_config::window_width, 0},
        {{"-width", "800"}, &mebo_config::window_width, 800},
        {{"-x", "5"}, &mebo_config::headless, 1},
        {{"-x", "-width", "5"}, &mebo_config::window_width, 5},
        {{"-xanything"}, &mebo_config::headless, 1},
        {{"-exec"}, &mebo_config::headless, 1},
        {{"-framebuffer"}, &mebo_config::framebuffer, 1},
        {{"-software_blitter", "1"}, &mebo_config::software_blit, 1},
        {{"-width", "|", "-height", "9"}, &mebo_config::window_height, 0},  // the scan stops
        {{"-nothing", "9", "-display", "2"}, &mebo_config::display, 2},
        {{"cart.vx", "-windowed", "1"}, &mebo_config::windowed, 1},
        {{"-window_x", "-3"}, &mebo_config::window_x, -3},  // a negative number is a value
        // A word that is no whole number is not a number option's value.
        {{"-sound_volume", "abc"}, &mebo_config::sound_volume, 256},
        {{"-timeout", "9.vx"}, &mebo_config::timeout, 30},
        {{"-mix_buffer_size", "2048x"}, &mebo_config::mix_buffer_size, 1024},
        {{"-width", "99999999999"}, &mebo_config::window_width, 0},
        {{"-sound_volume", "-5"}, &mebo_config::sound_volume, -5},  // kept as given: the mixer takes 0
        {{"-music", "-1", "-sound", "40"}, &mebo_config::sound_volume, 40},
    };
    for (auto &c : cases) {
        mebo_config_default();
        if (c.field == &mebo_config::window_width) cconfig.window_width = 0;
        process(c.args);
        EXPECT_EQ(cconfig.*c.field, c.expected) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
    // "-x" takes no value: the next argument is not read as one.
    mebo_config_default();
    process({"-width", "-x", "640"});
    EXPECT_EQ(cconfig.window_width, 0);

    mebo_config_default();
    process({"-draw_rect", "10,20"});
    EXPECT_EQ(cconfig.draw_rect_x, 10);
    EXPECT_EQ(cconfig.draw_rect_y, 20);
    EXPECT_EQ(cconfig.draw_rect_w, 4096);
    EXPECT_EQ(cconfig.draw_rect_h, 4096);

    // Folders: copied as given; one too long for the field is refused.
    mebo_config_default();
    process({"-home", "/tmp/somewhere", "-desktop", std::string(1024, 'd')});
    EXPECT_STREQ(cconfig.home, "/tmp/somewhere");
    EXPECT_STREQ(cconfig.desktop_path, "");
}

// A whole run: the command line overrides config.txt for the run; the file
// keeps its values (or the defaults), the volume as it stands, and a setting
// the user changed during the run.
static int run_init(int, char **) {
    mebo_set_application_title("testapp");
    mebo_init();
    return 0;
}
static void run_update() {
    cconfig.fullscreen_method = 0;
    mebo_config_changed(&cconfig.fullscreen_method);
    mebo_quit = 1;
}
static void run_draw() {}
static int run_exit() { return mebo_exit(); }

TEST(CommandLine, OverridesTheFileForOneRun) {
    test_temp_dir home;
    test_write_file(home.file("config.txt"), "sound_volume 100\nwindow_size 320 200\nmix_buffer_size 2048\n");
    mebo_app = {run_init, run_update, run_draw, run_exit};
    mebo_clock = {[] { return 0; }, [](int) {}, nullptr, nullptr};
    std::vector<std::string> args = {"testapp", "-home", home.path, "-x", "-sound_volume", "0", "-width", "800",
                                     "-mix_buffer_size", "4096", "-window_x", "50", "-desktop", "/tmp/run/",
                                     "-fullscreen_method", "2"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    EXPECT_EQ(mebo_main((int)argv.size(), argv.data()), 0);
    // The run saw the options, also after the file was written...
    EXPECT_EQ(cconfig.window_width, 800);
    EXPECT_EQ(cconfig.sound_volume, 0);
    EXPECT_EQ(cconfig.mix_buffer_size, 4096);
    EXPECT_EQ(cconfig.window_x, 50);
    EXPECT_STREQ(cconfig.home, home.path.c_str());
    // ...and the file keeps what it held, the defaults where it held
    // nothing (the first pass over the command line ran before it was read),
    // the live volume and the change made during the run.
    std::string saved = test_read_file(home.file("config.txt"));
    for (const char *line : {"sound_volume 0 ", "window_size 320 200 ", "mix_buffer_size 2048\n",
                             "window_position -1 -1 ", "desktop_path \n", "fullscreen_method 0 ", "sessions 1 "})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    mebo_app = {};
    mebo_clock = {nullptr, nullptr, nullptr, nullptr};
}
