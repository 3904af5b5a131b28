#include <gtest/gtest.h>

#include <SDL_version.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/config.h"
#include "framework/log_capture.h"
#include "framework/mebo.h"
#include "framework/video.h"
#include "framework/sdl2.h"
#include "sound/audio.h"
#include "support/test_support.h"

// A test application: counts its passes and quits after a set number.
namespace app {
int passes_to_run = 3;
int updates, draws, exits;
bool quit_in_init, skip_odd_passes, init_twice, leak_an_object;
int init_status;
csound *leaked;  // alive at shutdown, freed by the test afterwards

void reset() {
    passes_to_run = 3;
    updates = draws = exits = 0;
    quit_in_init = skip_odd_passes = init_twice = leak_an_object = false;
    init_status = 0;
}

int init(int argc, char **argv) {
    (void)argc;
    (void)argv;
    mebo_set_application_title("testapp");
    mebo_init();
    if (init_twice) mebo_init();
    mebo_debug("app init\n");
    if (leak_an_object) leaked = mebo_create_sound(4, 8);
    if (quit_in_init) mebo_quit = 1;
    return init_status;
}

void update() {
    updates++;
    if (skip_odd_passes && updates % 2 == 1) mebo_skip_frame();
    if (updates >= passes_to_run) mebo_quit = 1;
}

void draw() { draws++; }

int exit() {
    exits++;
    mebo_debug("app exit\n");
    return mebo_exit();  // returns at once: shutdown has begun
}
} // namespace app

// A clock that only moves when the framework sleeps.
static int fake_now = 0;
static int fake_time() { return fake_now; }
static void fake_delay(int ms) { fake_now += ms; }

struct FrameLoop : testing::Test {
    test_temp_dir home;
    std::vector<std::string> args;

    void SetUp() override {
        app::reset();
        mebo_app = {app::init, app::update, app::draw, app::exit};
        mebo_clock = {fake_time, fake_delay, nullptr, nullptr};
        fake_now = 1000;
        args = {"testapp", "-home", home.path, "-x"};
    }
    void TearDown() override {
        mebo_app = {};
        mebo_clock = {nullptr, nullptr, nullptr, nullptr};
        mebo_console = 0;
    }
    int run() {
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return mebo_main((int)args.size(), argv.data());
    }
    std::string log() { return test_read_file(home.file("log.txt")); }
};

#define SDL_VERSION_TEXT_(a, b, c) #a "." #b "." #c
#define SDL_VERSION_TEXT_OF(a, b, c) SDL_VERSION_TEXT_(a, b, c)
#define SDL_VERSION_TEXT SDL_VERSION_TEXT_OF(SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL)

static const char platform_steps[] =
    "  mebo_system_init\n"
    "   running in headless mode\n"
    "  Compiled against SDL version: " SDL_VERSION_TEXT "\n"
    "  Linked against SDL version:   " SDL_VERSION_TEXT "\n"
    "  mebo_reset_timer\n"
    "  mebo_gui_init\n"
    "  mebo_keys_init\n"
    "  mebo_text_init\n"
    "  mebo_video_init\n"
    "  mebo_mouse_init\n"
    "  mebo_joystick_init\n"
    "  searching for joysticks\n"
    "    found 0 joysticks\n"
    "  ok\n";

TEST_F(FrameLoop, RunsPassesAndLogsStartAndShutdownInOrder) {
    app::leak_an_object = true;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(app::updates, 3);
    EXPECT_EQ(app::draws, 3);
    EXPECT_EQ(app::exits, 1);
    EXPECT_EQ(mebo_inited, 0);
    std::string expected = std::string("mebo_init\n"
                                       "  platform: Linux\n") +
                           platform_steps +
                           "ok\n"
                           "app init\n"
                           "mebo_exit\n"
                           "  cmusic_stop\n"
                           "  mebo_main_exit\n"
                           "  app exit\n"
                           "  mebo_config_save\n"
                           "  mebo_sound_exit\n"
                           "  mebo_video_exit\n"
                           "  mebo_joystick_exit\n"
                           "  mebo_system_exit\n"
                           "  mebo_items_created: 1\n"
                           "ok\n";
    EXPECT_EQ(log(), expected);
    mebo_destroy_sound(app::leaked);
    // The passes slept the foreground time each: 3 x 2 ms on the fake clock
    // (3 x 1 ms in the Raspberry Pi build).
    EXPECT_EQ(fake_now, mebo_build_rpi ? 1003 : 1006);
    EXPECT_TRUE(cconfig.headless);
    EXPECT_EQ(cconfig.sessions, 1);
}

TEST_F(FrameLoop, SkippedPassesDoNotDrawAndInitQuitIsForgotten) {
    app::quit_in_init = true;
    app::skip_odd_passes = true;
    app::passes_to_run = 4;
    run();
    EXPECT_EQ(app::updates, 4);
    EXPECT_EQ(app::draws, 2);

    // Quitting from a skipped pass ends the loop without a draw.
    app::reset();
    app::skip_odd_passes = true;
    app::passes_to_run = 1;
    run();
    EXPECT_EQ(app::updates, 1);
    EXPECT_EQ(app::draws, 0);
}

TEST_F(FrameLoop, SecondInitChangesNothingAndConsoleSkipsPlatform) {
    app::init_twice = true;
    run();
    std::string first = log();
    EXPECT_EQ(first.find("mebo_init"), first.rfind("mebo_init"));

    app::reset();
    mebo_console_program();
    run();
    std::string text = log();
    EXPECT_EQ(text.find("mebo_system_init"), std::string::npos);
    EXPECT_EQ(text.find("mebo_reset_timer"), std::string::npos);
    EXPECT_NE(text.find("  mebo_config_save\n"), std::string::npos);
    EXPECT_TRUE(test_read_file(home.file("config.txt")).size() > 0);
}

TEST_F(FrameLoop, FailedStartupGivesItsStatusAndShutsDown) {
    app::init_status = 3;
    EXPECT_EQ(run(), 3);
    EXPECT_EQ(app::updates, 0);
    EXPECT_EQ(app::exits, 1);
    EXPECT_NE(log().find("mebo_items_created: 0\n"), std::string::npos);
}

TEST_F(FrameLoop, ElapsedTimeRestartsWhenTheClockGoesBack) {
    fake_now = 1000;
    EXPECT_EQ(mebo_reset_timer(), 1000);
    fake_now = 1250;
    EXPECT_EQ(mebo_get_elapsed_time(), 250);
    fake_now = 500;
    EXPECT_EQ(mebo_get_elapsed_time(), 0);
    EXPECT_EQ(mebo_start_time, 500);
    fake_now = 600;
    EXPECT_EQ(mebo_get_elapsed_time(), 100);
}

TEST(Log, IndentationAndLongLines) {
    test_temp_dir dir;
    FILE *saved = mebo_state.log_file;
    mebo_state.log_file = std::fopen(dir.file("log.txt").c_str(), "w");
    mebo_debug_indentation = 0;
    mebo_debug("<at zero\n");
    mebo_debug(">open\n");
    mebo_debug("inside\n");
    mebo_debug(">\n");
    // A cart's text is no marker.
    mebo_debug_text("<eof>", 5);
    mebo_debug_text(">boom and more", 5);
    mebo_debug(std::string(900, 'a').c_str());
    mebo_debug(std::string(901, 'b').c_str());
    mebo_debug("<\n");
    mebo_debug("<close\n");
    mebo_debugf("%d %s\n", 7, "formatted");
    std::fclose(mebo_state.log_file);
    mebo_state.log_file = saved;
    EXPECT_EQ(mebo_debug_indentation, 0);
    std::string expected = "at zero\n"
                           "open\n"
                           "  inside\n"
                           "  \n"
                           "    <eof>\n"
                           "    >boom\n" +
                           std::string("    ") + std::string(900, 'a') +
                           "[debug string too long!]\n"
                           "  \n"
                           "close\n"
                           "7 formatted\n";
    EXPECT_EQ(test_read_file(dir.file("log.txt")), expected);
    // Without a log file every line is dropped quietly.
    mebo_debug("nowhere\n");
}

// A log written in a loop stops at its bound: the line that fits exactly is
// kept, the next is replaced by the notice, and nothing follows it, of any
// kind of line.
TEST(Log, StopsAtItsBoundWithAFinalLine) {
    log_capture log;
    mebo_debug_indentation = 1;
    const size_t notice = std::strlen(MEBO_LOG_FULL_LINE);
    const std::string line(97, 'x');  // 100 bytes with the indentation and newline
    size_t lines = (MEBO_LOG_MAX_BYTES - notice) / 100, rest = (MEBO_LOG_MAX_BYTES - notice) % 100;
    for (size_t i = 0; i < lines; i++) mebo_debugf("%s\n", line.c_str());
    ASSERT_GE(rest, 3u);
    mebo_debug_text(std::string(rest - 3, 'y').c_str(), rest);  // exactly fills it
    EXPECT_TRUE(mebo_log_writable());
    mebo_debug("z\n");
    EXPECT_FALSE(mebo_log_writable());
    mebo_debug(std::string(2000, 'b').c_str());
    mebo_debug_text("text", 4);
    mebo_debug("<\n");
    std::string text = log.text();
    mebo_debug_indentation = 0;
    EXPECT_EQ(text.size(), (size_t)MEBO_LOG_MAX_BYTES);
    EXPECT_EQ(text.substr(text.size() - notice - rest), "  " + std::string(rest - 3, 'y') + "\n" + MEBO_LOG_FULL_LINE);
    EXPECT_EQ(text.find(MEBO_LOG_FULL_LINE), text.size() - notice);
}

TEST(Titles, CopiesAreBounded) {
    std::string long_title(600, 't');
    mebo_set_application_title(long_title.c_str());
    EXPECT_EQ(std::string(mebo_state.application_title), std::string(255, 't'));
    EXPECT_EQ(std::string(app_title_pending), std::string(255, 't'));
    mebo_set_window_title(long_title.c_str());
    EXPECT_EQ(std::strlen(mebo_state.window_title), 255u);
    EXPECT_EQ(mebo_state.window_title_ptr, mebo_state.window_title);
    mebo_set_window_title(nullptr);
    EXPECT_EQ(mebo_state.window_title_ptr, nullptr);
    mebo_set_argv0(std::string(2000, 'p').c_str());
    EXPECT_EQ(std::strlen(mebo_argv0), 511u);
    char same[] = "x";
    EXPECT_EQ(mebo_strcpy(same, same), same);
}
