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
// A long run in a small log: each pass logs these, of distinct lines.
long log_bound;
int ordinary_per_pass, errors_per_pass, error_at_pass;
csound *leaked;  // alive at shutdown, freed by the test afterwards

void reset() {
    passes_to_run = 3;
    updates = draws = exits = 0;
    quit_in_init = skip_odd_passes = init_twice = leak_an_object = false;
    init_status = 0;
    log_bound = 0;
    ordinary_per_pass = errors_per_pass = 0;
    error_at_pass = -1;
}

int init(int argc, char **argv) {
    (void)argc;
    (void)argv;
    mebo_set_application_title("testapp");
    mebo_init();
    if (init_twice) mebo_init();
    mebo_debug("app init\n");
    if (log_bound) mebo_state.log.bound = log_bound;
    if (leak_an_object) leaked = mebo_create_sound(4, 8);
    if (quit_in_init) mebo_quit = 1;
    return init_status;
}

void update() {
    updates++;
    for (int i = 0; i < ordinary_per_pass; i++) mebo_debugf("pass %d, line %d of the ordinary kind\n", updates, i);
    for (int i = 0; i < errors_per_pass; i++) mebo_debug_error("pass %d, error %d", updates, i);
    if (updates == error_at_pass) mebo_debug_error("syntax error line 3 (tab 0): <eof> expected near 'end'");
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

static std::string shutdown_record(int items_alive) {
    return "mebo_exit\n"
           "  cmusic_stop\n"
           "  mebo_main_exit\n"
           "  app exit\n"
           "  mebo_config_save\n"
           "  mebo_sound_exit\n"
           "  mebo_video_exit\n"
           "  mebo_joystick_exit\n"
           "  mebo_system_exit\n"
           "  mebo_items_created: " +
           std::to_string(items_alive) + "\n" + "ok\n";
}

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
                           "app init\n" +
                           shutdown_record(1);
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

// A run far longer than its log keeps the log's start, its errors and the
// whole shutdown record, within the bound: ordinary lines stop at their
// room, with one notice; a run that is all errors stops at theirs.
TEST_F(FrameLoop, LongRunKeepsStartErrorsAndShutdownWithinTheBound) {
    const long bound = 16384;
    struct {
        const char *name;
        int ordinary, errors;
        bool one_error, ordinary_notice, error_notice;
    } cases[] = {
        {"ordinary lines and one late error", 20, 0, true, true, false},
        {"errors on every pass", 0, 20, false, false, true},
        {"both", 20, 20, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app::reset();
        app::log_bound = bound;
        app::passes_to_run = 200;  // some 200 KB of lines of each kind
        app::ordinary_per_pass = c.ordinary;
        app::errors_per_pass = c.errors;
        app::error_at_pass = c.one_error ? 150 : -1;
        run();
        std::string text = log();
        EXPECT_LE((long)text.size(), bound);
        EXPECT_EQ(text.rfind("mebo_init\n  platform: Linux\n", 0), 0u);
        const std::string ending = shutdown_record(0);
        ASSERT_GE(text.size(), ending.size());
        EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
        size_t ordinary_full = text.find(MEBO_LOG_ORDINARY_FULL_LINE), error_full = text.find(MEBO_LOG_ERROR_FULL_LINE);
        EXPECT_EQ(ordinary_full != std::string::npos, c.ordinary_notice);
        EXPECT_EQ(error_full != std::string::npos, c.error_notice);
        if (ordinary_full != std::string::npos) {
            EXPECT_EQ(text.find("ordinary kind", ordinary_full), std::string::npos)
                << "ordinary lines after the notice";
            EXPECT_NE(text.find("\npass 1, line 0 of the ordinary kind\n"), std::string::npos);
        }
        if (c.one_error) {
            EXPECT_NE(text.find("\nsyntax error line 3 (tab 0): <eof> expected near 'end'\n"), std::string::npos);
        }
        if (error_full != std::string::npos) {
            EXPECT_EQ(text.find(", error ", error_full), std::string::npos) << "errors after the notice";
        }
    }
}

// A log.txt of its own, opened afresh and read once closed.
struct fresh_log {
    test_temp_dir dir;
    FILE *saved = mebo_state.log_file;
    mebo_log_record saved_log = mebo_state.log;
    fresh_log() {
        mebo_state.log = {};
        mebo_state.log_file = std::fopen(dir.file("log.txt").c_str(), "w");
        mebo_debug_indentation = 0;
    }
    ~fresh_log() {
        mebo_state.log_file = saved;
        mebo_state.log = saved_log;
    }
    std::string close() {
        mebo_log_close();
        return test_read_file(dir.file("log.txt"));
    }
    // The file as a run killed now would leave it.
    std::string now() { return test_read_file(dir.file("log.txt")); }
};

TEST(Log, IndentationAndLongLines) {
    fresh_log log;
    mebo_debug("<at zero\n");
    mebo_debug(">open\n");
    mebo_debug("inside\n");
    mebo_debug(">\n");
    // An error's text is no marker.
    mebo_debug_error("<eof>");
    mebo_debug_error("%.*s", 5, ">boom and more");
    mebo_debug(std::string(900, 'a').c_str());
    mebo_debug(std::string(901, 'b').c_str());
    mebo_debug("<\n");
    mebo_debug("<close\n");
    mebo_debugf("%d %s\n", 7, "formatted");
    std::string text = log.close();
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
    EXPECT_EQ(text, expected);
    // Without a log file every line is dropped quietly.
    mebo_debug("nowhere\n");
}

// Ordinary lines fill the log up to their limit exactly; the next one is
// replaced by the notice, and no ordinary line follows it, of any form;
// errors still go in, up to theirs.
TEST(Log, OrdinaryLinesStopAtTheirRoomWithANotice) {
    log_capture log;
    mebo_debug_indentation = 1;
    const long limit = mebo_log_limit(MEBO_LOG_MAX_BYTES, MEBO_LOG_ORDINARY);
    const std::string line(97, 'x');  // 100 bytes with the indentation and newline
    long lines = limit / 100, rest = limit % 100;
    for (long i = 0; i < lines; i++) mebo_debugf("%ld %s\n", i % 10, line.substr(2).c_str());
    ASSERT_GE(rest, 3);
    mebo_debug(("y" + std::string(rest - 4, 'y') + "\n").c_str());  // exactly fills it
    EXPECT_TRUE(mebo_log_writable());
    mebo_debug("z\n");
    EXPECT_FALSE(mebo_log_writable());
    mebo_debug(std::string(2000, 'b').c_str());
    mebo_debug("<\n");
    mebo_debug_error("an error");
    std::string text = log.text();
    mebo_debug_indentation = 0;
    const std::string notice = MEBO_LOG_ORDINARY_FULL_LINE;
    EXPECT_EQ((long)text.size(), limit + (long)notice.size() + 9);
    EXPECT_EQ(text.substr((size_t)limit - rest), "  " + std::string(rest - 3, 'y') + "\n" + notice + "an error\n");
}

// Repeated lines, alone or in groups of up to MEBO_LOG_FOLD_SPAN, are
// counted once they repeat twice; a line seen again once, or a group cut
// short, is written as it came. The count is written when another line
// comes or the log closes.
TEST(Log, RepeatedLinesFoldIntoACount) {
    struct {
        const char *name;
        std::vector<std::string> lines;  // a leading '!' logs an error
        std::string expected;
    } cases[] = {
        {"one line", {"a", "a", "a", "a", "b"}, "a\n... repeated 3 times\nb\n"},
        {"once again only", {"a", "a", "b", "a", "c"}, "a\na\nb\na\nc\n"},
        {"a pair", {"a", "b", "a", "b", "a", "b", "a", "c"}, "a\nb\n... the last 2 lines repeated 2 times\na\nc\n"},
        {"a line seen before", {"a", "b", "c", "a", "d"}, "a\nb\nc\na\nd\n"},
        {"indented", {">x", "i", "i", "i", "<y"}, "x\n  i\n  ... repeated 2 times\ny\n"},
        {"errors", {"!e", "!e", "!e", "n"}, "e\n... repeated 2 times\nn\n"},
        {"an error is not the same line", {"e", "!e", "e"}, "e\ne\ne\n"},
        {"nine lines is no group", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "1", "2"},
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n1\n2\n"},
        {"eight lines are", {"1", "2", "3", "4", "5", "6", "7", "8", "1", "2", "3", "4", "5", "6", "7", "8",
                              "1", "2", "3", "4", "5", "6", "7", "8", "x"},
         "1\n2\n3\n4\n5\n6\n7\n8\n... the last 8 lines repeated 2 times\nx\n"},
        {"closed while counting", {"a", "a", "a"}, "a\n... repeated 2 times\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_log log;
        for (const std::string &line : c.lines)
            if (line[0] == '!')
                mebo_debug_error("%s", line.c_str() + 1);
            else
                mebo_debug((line + "\n").c_str());
        EXPECT_EQ(log.close(), c.expected);
    }
}

// A folded group is in the file as it grows, so that a run killed at any
// line leaves all it logged: the lines of a repeat under way follow the
// count until the repeat is whole, and a shorter tail leaves no trace of
// the longer one. The count stays within its room as a line does.
TEST(Log, AFoldIsInTheFileAfterEveryLine) {
    const std::string pair = "a\nb\n... the last 2 lines repeated ";
    const std::string long_line(60, 'l');
    struct step {
        const char *line;
        std::string file;
    };
    const std::vector<std::vector<step>> runs = {
        {{"a", "a\n"},
         {"b", "a\nb\n"},
         {"a", "a\nb\na\n"},
         {"b", "a\nb\na\nb\n"},
         {"a", "a\nb\na\nb\na\n"},
         {"b", pair + "2 times\n"},
         {"a", pair + "2 times\na\n"},
         {"b", pair + "3 times\n"},
         {"c", pair + "3 times\nc\n"}},
        {{long_line.c_str(), long_line + "\n"},
         {long_line.c_str(), long_line + "\n" + long_line + "\n"},
         {long_line.c_str(), long_line + "\n... repeated 2 times\n"},
         {long_line.c_str(), long_line + "\n... repeated 3 times\n"}},
    };
    for (const std::vector<step> &run : runs) {
        fresh_log log;
        for (const step &s : run) {
            SCOPED_TRACE(s.file);
            mebo_debug((std::string(s.line) + "\n").c_str());
            EXPECT_EQ(log.now(), s.file);
        }
        EXPECT_EQ(log.close(), run.back().file);
    }

    // Text written straight into the file ends the count where it stands.
    {
        fresh_log log;
        for (int i = 0; i < 3; i++) mebo_debug("a\n");
        std::fputs("raw\n", mebo_state.log_file);
        std::fflush(mebo_state.log_file);
        mebo_debug("a\n");
        EXPECT_EQ(log.close(), "a\n... repeated 2 times\nraw\na\n");
    }

    // Room for the line and its count up to 9: the tenth repeat is past the
    // ordinary lines' room, as the next line would be.
    fresh_log log;
    mebo_state.log.bound = 1600;
    const long limit = mebo_log_limit(1600, MEBO_LOG_ORDINARY);
    const std::string counted = "a\n... repeated 9 times\n";
    const std::string filler = std::string(700, 'f') + "\n" + std::string(limit - counted.size() - 702, 'g') + "\n";
    mebo_debug(filler.substr(0, 701).c_str());
    mebo_debug(filler.substr(701).c_str());
    for (int i = 0; i < 11; i++) mebo_debug("a\n");
    EXPECT_EQ(log.now(), filler + counted + MEBO_LOG_ORDINARY_FULL_LINE);
    EXPECT_EQ((long)(filler.size() + counted.size()), limit);
}

// On a full disk (here: past the size the program may write) a line the
// log file has no room for is not written at all, never a part of it: each
// line in the file is whole, and once the disk has room again the next
// line starts where the last whole one ended. A fold's count the disk has
// no room for leaves the count before it.
TEST(Log, LinesAreWholeOnAFullDisk) {
    struct {
        const char *name;
        std::vector<std::string> before, full, after;  // a leading '!' logs an error
        long room;  // bytes the disk takes after the lines before
        std::string expected;
    } cases[] = {
        {"an error past the room", {"first"}, {"!cstore: could not write x.vx: No space left on device"}, {"after"}, 5,
         "first\nafter\n"},
        {"a line that fits, then one past", {"first"}, {"ab", "cdefgh"}, {"after"}, 4, "first\nab\nafter\n"},
        {"a count past the room", {"a", "a"}, {"a", "b"}, {"c"}, 3, "a\na\na\nc\n"},
        {"a count one byte longer", {"a", "a", "a", "a", "a", "a", "a", "a", "a", "a"}, {"a"}, {"b"}, 0,
         "a\n... repeated 9 times\nb\n"},
    };
    auto put = [](const std::vector<std::string> &lines) {
        for (const std::string &line : lines)
            if (line[0] == '!')
                mebo_debug_error("%s", line.c_str() + 1);
            else
                mebo_debug((line + "\n").c_str());
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_log log;
        put(c.before);
        {
            test_full_disk full((long long)log.now().size() + c.room);
            put(c.full);
        }
        put(c.after);
        EXPECT_EQ(log.close(), c.expected);
    }
}

// A cart's refused writes are one kind a run: the first ones named, then a
// count each time it doubles and at the run's end, so that an error after
// any number of them is in the log. A write's announcement is never left
// without its refusal: written, it is followed by the refusal whatever the
// count; once refusals are counted, it waits for the write and is dropped
// with its refusal.
TEST(Log, RefusedWritesAreBoundedAsOneKindARun) {
    fresh_log log;
    const int named = MEBO_LOG_REFUSALS_NAMED;
    std::string expected;
    for (int i = 1; i < named; i++) {
        mebo_debug_refused("cstore: refused the name \"x%d\": not a plain file name", i);
        expected += "cstore: refused the name \"x" + std::to_string(i) + "\": not a plain file name\n";
    }
    // The last named one, announced: both lines, in order.
    mebo_debug_write_begins("vx_cstore: storing 16 bytes as: %s\n", "a.vx");
    mebo_debug_refused("cstore: could not write a.vx: %s", "too much written to disk this run");
    mebo_debug_write_ended(false);
    expected += "vx_cstore: storing 16 bytes as: a.vx\ncstore: could not write a.vx: too much written to disk this run\n";
    // Counted from now on: an announcement waits for its write.
    mebo_debug_write_begins("vx_cstore: storing 16 bytes as: %s\n", "b.vx");
    mebo_debug_refused("cstore: could not write b.vx: %s", "too much written to disk this run");
    mebo_debug_write_ended(false);
    mebo_debug_write_begins("vx_cstore: storing 16 bytes as: %s\n", "c.vx");
    mebo_debug_write_ended(true);
    expected += "vx_cstore: storing 16 bytes as: c.vx\n";
    EXPECT_EQ(log.now(), expected);
    for (int i = named + 2; i <= 100; i++) mebo_debug_refused("mkdir: could not make d%d: %s", i, "outside");
    mebo_debug_error("runtime error line 1 tab 0");
    const std::string counted = " of the cart's refused or failed this run";
    const std::string only = " (only the first " + std::to_string(named) + " named)\n";
    expected += "writes: 32" + counted + " so far" + only + "writes: 64" + counted + " so far" + only +
                "runtime error line 1 tab 0\n";
    mebo_debug_refusals_end();
    expected += "writes: 100" + counted + only;
    // The next run names its first ones again, and ends with no count.
    mebo_debug_refused("mkdir: could not make e: %s", "outside");
    mebo_debug_refusals_end();
    expected += "mkdir: could not make e: outside\n";
    // Any run that counted one ends with its count, even one whose last
    // refusal wrote a count "so far".
    const struct {
        int refusals;
        std::string counts;  // after the named ones
    } runs[] = {
        {named, ""},
        {named + 1, "writes: 17" + counted + only},
        {2 * named, "writes: 32" + counted + " so far" + only + "writes: 32" + counted + only},
        {2 * named + 1, "writes: 32" + counted + " so far" + only + "writes: 33" + counted + only},
    };
    for (const auto &run : runs) {
        for (int i = 1; i <= run.refusals; i++) mebo_debug_refused("mkdir: could not make f%d: outside", i);
        mebo_debug_refusals_end();
        for (int i = 1; i <= named; i++) expected += "mkdir: could not make f" + std::to_string(i) + ": outside\n";
        expected += run.counts;
    }
    EXPECT_EQ(log.close(), expected);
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
