// A run far longer than log.txt's bound keeps the log's start, the errors of
// a cart that fails after the bound was passed, and the whole shutdown
// record; a cart that reloads the same file every frame fills nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "shell/headless.h"
#include "shell/headless_fixture.h"
#include "support/test_support.h"

namespace {

// Runs frames until the cart ends or the count is reached.
void run_frames(int count) {
    for (int f = 0; f < count && !headless_run_ended(); f++) headless_run_frame(0);
}

// What log.txt holds now.
std::string log_now() {
    char path[MEBO_PATH_MAX];
    std::fflush(mebo_state.log_file);
    return test_read_file(mebo_prefix_with_appdata_path("log.txt", path));
}

// Ends the run, its shutdown record written to a file of the test's (the
// run's home goes with it), and gives that record.
std::string finish_into(const std::string &path) {
    std::fclose(mebo_state.log_file);
    mebo_state.log_file = std::fopen(path.c_str(), "w");
    headless_run_finish();
    return test_read_file(path);
}

struct long_log : headless_test {};

}  // namespace

TEST_F(long_log, ErrorsAndShutdownOutliveTheBound) {
    test_temp_dir dir;
    // Two reloads a frame, as an ordinary cart makes them: one the same
    // every frame, one of a new length each frame, so that the pair never
    // repeats.
    std::string noisy = dir.file("noisy.vx"), broken = dir.file("broken.vx");
    test_write_file(noisy, test_cart_text("t=0 function _update() t+=1 reload(0,0,0x100,'data.vx') "
                                     "reload(0,0,t,'data.vx') end"));
    test_write_file(broken, test_cart_text("function _update()\nif x then\nend"));
    const long bound = 32768;

    headless_run_options first = {noisy.c_str(), nullptr};
    ASSERT_EQ(headless_run_start(first), 0);
    mebo_state.log.bound = bound;
    run_frames(1000);  // some 140 KB of lines
    ASSERT_FALSE(headless_run_ended());
    headless_run_options second = {broken.c_str(), nullptr};
    headless_run_restart(second);
    run_frames(10);
    EXPECT_TRUE(headless_run_failed());
    std::string text = log_now();
    std::string ending = finish_into(dir.file("ending.txt"));

    EXPECT_LE((long)(text.size() + ending.size()), bound);
    EXPECT_EQ(text.rfind("mebo_init\n", 0), 0u);
    size_t notice = text.find(MEBO_LOG_ORDINARY_FULL_LINE);
    ASSERT_NE(notice, std::string::npos);
    EXPECT_EQ(text.find("reload()ing", notice), std::string::npos);
    EXPECT_NE(text.find("\nsyntax error line 4 (tab 0)\n<eof>\nunclosed function\n", notice), std::string::npos)
        << text.substr(notice);
    EXPECT_EQ(ending.rfind("mebo_exit\n  cmusic_stop\n  mebo_main_exit\n", 0), 0u) << ending;
    EXPECT_NE(ending.find("  mebo_system_exit\n  mebo_items_created: 0\nok\n"), std::string::npos) << ending;
}

// The same reload twice a frame is two lines in all, and a count that the
// file holds as it grows, a frame at a time: a run killed now loses nothing.
TEST_F(long_log, TheSameReloadEveryFrameFolds) {
    test_temp_dir dir;
    std::string cart = dir.file("reload.vx");
    test_write_file(cart, test_cart_text("function _update() reload(0,0,0x100,'data.vx') "
                                    "reload(0x100,0x100,0x200,'data.vx') end"));
    headless_run_options options = {cart.c_str(), nullptr};
    ASSERT_EQ(headless_run_start(options), 0);
    run_frames(300);
    std::string before = log_now();
    // The cart's frames are those after the boot's.
    const std::string counted = "  ... the last 2 lines repeated ";
    size_t at = before.rfind(counted);
    ASSERT_NE(at, std::string::npos) << before;
    int repeats = 0;
    EXPECT_EQ(std::sscanf(before.c_str() + at + counted.size(), "%d times", &repeats), 1);
    EXPECT_GT(repeats, 250);
    EXPECT_EQ(before.substr(at), counted + std::to_string(repeats) + " times\n");
    run_frames(1);
    EXPECT_EQ(log_now().substr(at), counted + std::to_string(repeats + 1) + " times\n");
    size_t first = before.find("reload()ing 256 bytes");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(before.find("reload()ing", first + 1), before.find("reload()ing 512 bytes"));
    EXPECT_EQ(before.find("reload()ing", before.find("reload()ing 512 bytes") + 1), std::string::npos);
    // The shutdown record follows the count, which it does not repeat.
    std::string ending = finish_into(dir.file("ending.txt"));
    EXPECT_EQ(ending.rfind("mebo_exit\n", 0), 0u) << ending;
}

// A cart that refuses itself in a loop, 200 names a frame that change
// every time, then fails: the refusals are named for a while and then only
// counted, so that the error and the shutdown are in the log, whose bound
// holds.
TEST_F(long_log, AFloodOfRefusedWritesLeavesTheErrorInTheLog) {
    test_temp_dir dir;
    std::string cart = dir.file("flood.vx");
    test_write_file(cart, test_cart_text("f=0 function _update() f+=1 for i=1,200 do cstore(0,0,16,'../x'..f..'_'..i) "
                                         "end if f==100 then boom() end end"));
    headless_run_options options = {cart.c_str(), nullptr};
    ASSERT_EQ(headless_run_start(options), 0);
    run_frames(200);
    EXPECT_TRUE(headless_run_failed());
    std::string text = log_now();
    std::string ending = finish_into(dir.file("ending.txt"));
    auto count = [](const std::string &in, const std::string &what) {
        int n = 0;
        for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count(text, "cstore: refused the name \"../x"), MEBO_LOG_REFUSALS_NAMED);
    EXPECT_NE(text.find("cstore: refused the name \"../x1_1\": not a plain file name\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(MEBO_LOG_ORDINARY_FULL_LINE), std::string::npos);
    size_t error = text.find("attempt to call global 'boom' (a nil value)\n");
    ASSERT_NE(error, std::string::npos) << text;
    // The count as it doubles, before the error: 32 ... 16384.
    EXPECT_EQ(count(text.substr(0, error), "this run so far (only the first 16 named)\n"), 10) << text;
    EXPECT_NE(ending.find("writes: 20000 of the cart's refused or failed this run (only the first 16 named)\nmebo_exit\n"),
              std::string::npos)
        << ending;
    EXPECT_NE(ending.find("  mebo_items_created: 0\nok\n"), std::string::npos) << ending;
    EXPECT_LT(text.size() + ending.size(), 16384u);
}
