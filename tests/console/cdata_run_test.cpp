// Cart data in a running cart: the autosave after slices at most once a
// second, the save when the cart stops or starts over, and a fresh start for
// every cart.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/cdata.h"
#include "console/cdata_writer.h"
#include "console/console_fixture.h"
#include "framework/disk.h"
#include "framework/log_capture.h"
#include "framework/sdl2.h"
#include "support/test_support.h"

namespace {

int fake_now;
int fake_time() { return fake_now; }

// The writes the cart-data writer made, and the threads it made them on.
struct seen_writes {
    std::mutex lock;
    int count = 0;
    std::vector<std::thread::id> threads;
} seen;

void see_write(const char *) {
    std::lock_guard<std::mutex> hold(seen.lock);
    seen.count++;
    seen.threads.push_back(std::this_thread::get_id());
}

// Holds the writer's worker before each write while closed, so that a test
// sees what a read finds while the disk does not yet hold the text.
struct write_gate {
    std::mutex lock;
    std::condition_variable opened;
    bool closed = false;
} gate;

void wait_at_gate(const char *) {
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.opened.wait(hold, [] { return !gate.closed; });
}

void set_gate(bool closed) {
    {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.closed = closed;
    }
    gate.opened.notify_all();
}

struct cdata_run_test : console_test {
    test_temp_dir dir;
    mebo_clock_funcs saved_clock = mebo_clock;
    void SetUp() override {
        console_test::SetUp();
        mebo_clock.get_time = fake_time;
        fake_now = 5000;
        std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s/", dir.path.c_str());
    }
    void TearDown() override {
        set_gate(false);
        cdata_wait_writes();
        cdata_writer_hook = nullptr;
        mebo_clock = saved_clock;
        console_test::TearDown();
    }
    // Word 0 as the file holds it (its first 8 digits), -1 without a file.
    long file_word() {
        std::string text = test_read_file(dir.file("auto.vxd.txt"));
        return text.size() < 8 ? -1 : std::stol(text.substr(0, 8), nullptr, 16);
    }
};

}  // namespace

TEST_F(cdata_run_test, AutosaveAtMostOnceASecondAndAtStop) {
    start_cart("cartdata('auto') n = 0 function _update() n += 1 dset(0, n) end function _draw() end");
    std::vector<std::pair<int, long>> writes;  // (ms, word 0) at each change of the file
    long last = -1;
    for (int frame = 0; frame < 75; frame++, fake_now += 33) {
        run_slices(1);
        ASSERT_EQ(cdata_wait_writes(), 0);
        long now_in_file = file_word();
        if (now_in_file != last) writes.push_back({fake_now - 5000, now_in_file >> 16});
        last = now_in_file;
    }
    ASSERT_GE(writes.size(), 2u);
    for (size_t i = 1; i < writes.size(); i++)
        EXPECT_GT(writes[i].first - writes[i - 1].first, 1000) << "write " << i;
    EXPECT_LE(writes.size(), 3u);

    // Stopping the cart writes what the last second changed.
    int n = global_int("n");
    ASSERT_GT(n, writes.back().second);
    suspend_program();
    ASSERT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(file_word() >> 16, n);
}

// A cart that starts itself over and over (as load() and run() do) saves at
// every stop: data that did not change is not written again, and no write
// is made on the main thread.
TEST_F(cdata_run_test, UnchangedDataIsWrittenOnceAndOffTheMainThread) {
    seen.count = 0;
    seen.threads.clear();
    cdata_writer_hook = see_write;
    for (int i = 0; i < 20; i++) {
        start_cart("cartdata('auto') dset(0, 7)");
        run_slices(3);  // the cart ends: its stop saves
    }
    ASSERT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(seen.count, 1);
    start_cart("cartdata('auto') dset(0, 8)");
    run_slices(3);
    ASSERT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(seen.count, 2) << "a change is written";
    EXPECT_EQ(file_word() >> 16, 8);
    for (std::thread::id writer : seen.threads) EXPECT_NE(writer, std::this_thread::get_id());
}

TEST_F(cdata_run_test, EveryCartStartsWithZeroWords) {
    start_cart("cartdata('auto') dset(5, 42)");
    run_slices(3);
    EXPECT_EQ(pstate.cdata_words[5], 42 << 16);
    start_cart("x = peek4(0x5e14)");  // no cartdata: the words of no other cart
    run_slices(3);
    EXPECT_EQ(global_int("x"), 0);
    EXPECT_STREQ(pstate.cdata_id, "");
}

// A cart that starts itself over (run(), a restart) before the once-a-second
// save keeps what it set: each start reads the numbers the last one left,
// also while the writer has not yet put them on the disk.
TEST_F(cdata_run_test, AStartKeepsWhatTheCartSetBeforeIt) {
    pstate.cdata_last_save = fake_now;  // the clock stands still: no autosave
    cdata_writer_hook = wait_at_gate;
    set_gate(true);
    for (int start = 0; start < 5; start++) {
        start_cart("cartdata('auto') v = dget(0) dset(0, v + 1) function _update() end");
        run_slices(2);
        ASSERT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
        EXPECT_EQ(global_int("v"), start);
    }
    EXPECT_EQ(file_word(), -1) << "nothing written yet";
    set_gate(false);
    ASSERT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(file_word() >> 16, 4) << "the last start's save";
    suspend_program();
    ASSERT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(file_word() >> 16, 5);
}

// New ids have a bound of their own in a program, which goes on across the
// cart's own starts: past it a new id is not kept (cartdata is false, the
// numbers live in memory, no file is made) and the log says so once. An id
// on disk is always kept, and a program the user starts may make new ones
// again.
TEST_F(cdata_run_test, NewIdsAProgramOpensAreBounded) {
    test_write_file(dir.file("old.vxd.txt"), "00000007");
    log_capture log;
    auto start = [&](const std::string &id, bool by_cart) {
        pstate.request_by_cart = by_cart;
        start_cart("found = cartdata('" + id + "') and 1 or 0 dset(1, 9) w = dget(1) function _update() end");
        run_slices(1);
        EXPECT_EQ(global_int("w"), 9) << id;
        suspend_program();  // the stop saves
    };
    const int tries = CDATA_NEW_IDS_MAX + 8;
    for (int i = 0; i < tries; i++) {
        start("id" + std::to_string(i), i > 0);
        EXPECT_EQ(global_int("found"), 0);
    }
    start("old", true);
    EXPECT_EQ(global_int("found"), 1);
    start("fresh", false);
    ASSERT_EQ(cdata_wait_writes(), 0);

    for (int i = 0; i < tries; i++)
        EXPECT_EQ(mebo_file_exists(dir.file("id" + std::to_string(i) + ".vxd.txt").c_str()) != 0,
                  i < CDATA_NEW_IDS_MAX)
            << i;
    EXPECT_EQ(test_read_file(dir.file("old.vxd.txt")).substr(8, 8), "00090000");
    EXPECT_TRUE(mebo_file_exists(dir.file("fresh.vxd.txt").c_str())) << "a new program";
    std::string said = log.text();
    std::string told = "cartdata: more than " + std::to_string(CDATA_NEW_IDS_MAX) + " new ids in this program: \"id" +
                       std::to_string(CDATA_NEW_IDS_MAX) + "\" and the new ids after it are not kept";
    size_t at = said.find(told);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("cartdata:", at + 1), std::string::npos) << "said once: " << said;
}
