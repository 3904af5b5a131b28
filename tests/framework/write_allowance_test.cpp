// The run's write allowance: what fits, what a write spent, and the one log
// line of a run once it is spent.
#include "framework/write_allowance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "framework/log_capture.h"
#include "support/test_support.h"

namespace {

struct WriteAllowance : ::testing::Test {
    test_temp_dir dir;
    void SetUp() override { write_allowance_reset(); }
    void TearDown() override { write_allowance_reset(); }
};

}  // namespace

TEST_F(WriteAllowance, WhatFits) {
    constexpr int F = WRITE_ALLOWANCE_FILES;
    constexpr int64_t B = WRITE_ALLOWANCE_BYTES, U = WRITE_SIZE_UNKNOWN;
    struct fit_case {
        int files_spent;
        int64_t bytes_spent;
        int files;
        int64_t bytes;
        bool fits;
    } cases[] = {
        {0, 0, 1, 100, true},
        {F - 1, 0, 1, 0, true},
        {F, 0, 1, 0, false},         // no file left
        {F, 0, 0, 100, true},        // a file made grows still
        {0, B - 100, 0, 100, true},  // to the last byte
        {0, B - 100, 0, 101, false},
        {0, B - 1, 1, U, true},      // a size nobody knows: while a byte is left
        {0, B, 1, U, false},
        {0, B, 0, U, false},
        {F, B + 5, 0, 0, true},      // a rewrite known to add nothing
    };
    for (const fit_case &c : cases) {
        write_allowance.files = c.files_spent;
        write_allowance.bytes = c.bytes_spent;
        EXPECT_EQ(write_allowance_allows(c.files, c.bytes), c.fits)
            << c.files_spent << " " << c.bytes_spent << " " << c.files << " " << c.bytes;
    }
}

// A file or folder made counts once, with its bytes; a file rewritten counts
// only what it grew by; the log says once in a run that the allowance is
// spent, however many writes are refused.
TEST_F(WriteAllowance, WritesSpendWhatTheyMade) {
    log_capture log;
    std::string file = dir.file("f"), folder = dir.file("d");
    write_mark before;
    ASSERT_TRUE(write_allowance_allows_write(file.c_str(), 10, false, &before));
    test_write_file(file, "0123456789");
    write_allowance_spend_write(file.c_str(), before);
    EXPECT_EQ(write_allowance.files, 1);
    EXPECT_EQ(write_allowance.bytes, 10);

    ASSERT_TRUE(write_allowance_allows_write(file.c_str(), 4, true, &before));
    test_write_file(file, "0123456789abcd");
    write_allowance_spend_write(file.c_str(), before);
    ASSERT_TRUE(write_allowance_allows_write(file.c_str(), 3, false, &before));
    test_write_file(file, "xyz");
    write_allowance_spend_write(file.c_str(), before);
    EXPECT_EQ(write_allowance.files, 1);
    EXPECT_EQ(write_allowance.bytes, 14) << "a file made shorter gives nothing back";

    ASSERT_TRUE(write_allowance_allows_write(folder.c_str(), 0, false, &before));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    write_allowance_spend_write(folder.c_str(), before);
    EXPECT_EQ(write_allowance.files, 2);
    // A write that failed and made nothing spends nothing.
    ASSERT_TRUE(write_allowance_allows_write(dir.file("none").c_str(), 5, false, &before));
    write_allowance_spend_write(dir.file("none").c_str(), before);
    EXPECT_EQ(write_allowance.files, 2);

    EXPECT_EQ(log.text(), "");
    write_allowance.files = WRITE_ALLOWANCE_FILES;
    for (int i = 0; i < 3; i++) EXPECT_FALSE(write_allowance_allows_write(dir.file("new").c_str(), 1, false, &before));
    EXPECT_TRUE(write_allowance_allows_write(file.c_str(), 1, false, &before)) << "no bigger than it is";
    std::string said = log.text();
    EXPECT_EQ(said.find("writes: "), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    write_allowance_reset();
    EXPECT_TRUE(write_allowance_allows_write(dir.file("new").c_str(), 1, false, &before));
}
