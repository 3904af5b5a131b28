// Cart data in a running cart: the autosave after slices at most once a
// second, the save when the cart stops, and a fresh start for every cart.
#include <mutex>
#include <thread>

#include "console/cdata.h"
#include "console/cdata_writer.h"
#include "console/console_fixture.h"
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
