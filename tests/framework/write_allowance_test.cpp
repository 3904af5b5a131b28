// The run's write allowance: what a take takes, what a cart's write counts
// in each way it writes, what is refused once the allowance is spent, and
// the one log line of a run.
#include "framework/write_allowance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/log_capture.h"
#include "support/test_support.h"

namespace {

struct WriteAllowance : ::testing::Test {
    test_temp_dir dir;
    void SetUp() override { write_allowance_reset(); }
    void TearDown() override { write_allowance_reset(); }
};

// A writer of the text, for write_allowance_write.
std::function<bool(cfile *f)> put(const std::string &text) {
    return [text](cfile *f) { return mebo_fwrite(text.data(), 1, (int)text.size(), f) == (int)text.size(); };
}

int write(const std::string &path, write_how how, const std::string &text) {
    return write_allowance_write(path.c_str(), how, (int64_t)text.size(), put(text));
}

int64_t size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

TEST_F(WriteAllowance, WhatATakeTakes) {
    constexpr int F = WRITE_ALLOWANCE_FILES;
    constexpr int64_t B = WRITE_ALLOWANCE_BYTES, U = WRITE_SIZE_UNKNOWN;
    struct take_case {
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
        {0, B - 100, 1, 101, false},  // neither part is taken
        {0, B - 1, 1, U, true},       // a size nobody knows: while a byte is left
        {0, B, 1, U, false},
        {0, B, 0, U, false},
        {F, B + 5, 0, 0, true},  // a rewrite known to add nothing
    };
    for (const take_case &c : cases) {
        write_allowance.files = c.files_spent;
        write_allowance.bytes = c.bytes_spent;
        SCOPED_TRACE(testing::Message() << c.files_spent << " " << c.bytes_spent << " " << c.files << " " << c.bytes);
        EXPECT_EQ(write_allowance_take(c.files, c.bytes), c.fits);
        EXPECT_EQ(write_allowance.files, c.files_spent + (c.fits ? c.files : 0));
        EXPECT_EQ(write_allowance.bytes.load(), c.bytes_spent + (c.fits && c.bytes > 0 ? c.bytes : 0));
    }
}

// A file or folder made counts once, with its bytes; a file written again
// counts only what it grew by, in each way it is written; a write that
// failed counts nothing.
TEST_F(WriteAllowance, AWriteCountsWhatItMadeAndGrew) {
    std::string file = dir.file("f");
    struct step {
        write_how how;
        const char *text;
        const char *content;  // the file's after the write
        int64_t bytes;        // spent in all after it
    } steps[] = {
        {WRITE_REPLACE, "0123456789", "0123456789", 10},
        {WRITE_APPEND, "abcd", "0123456789abcd", 14},
        {WRITE_REPLACE, "xyz", "xyz", 14},  // a file made shorter gives nothing back
        {WRITE_OVERWRITE, "uvwxy", "uvwxy", 16},
        {WRITE_REPLACE, "uvwxy", "uvwxy", 16},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(write(file, s.how, s.text), WRITE_DONE);
        EXPECT_EQ(test_read_file(file), s.content);
        EXPECT_EQ(write_allowance.files, 1);
        EXPECT_EQ(write_allowance.bytes.load(), s.bytes);
    }

    std::string folder = dir.file("d");
    EXPECT_EQ(write_allowance_write(folder.c_str(), WRITE_FOLDER, 0, nullptr), WRITE_DONE);
    EXPECT_EQ(write_allowance.files, 2);
    EXPECT_EQ(write_allowance.bytes.load(), 16 + size_of(folder)) << "a folder's size as the file system gives it";
    int64_t spent = write_allowance.bytes;
    EXPECT_EQ(write_allowance_write(folder.c_str(), WRITE_FOLDER, 0, nullptr), WRITE_FAILED) << "there already";

    // Failed writes: what they took is given back.
    EXPECT_EQ(write(dir.file("none/f"), WRITE_REPLACE, "12345"), WRITE_FAILED);
    EXPECT_EQ(write(dir.file("none/f"), WRITE_APPEND, "12345"), WRITE_FAILED);
    EXPECT_EQ(write_allowance_write(file.c_str(), WRITE_REPLACE, 50, [](cfile *) { return false; }), WRITE_FAILED);
    EXPECT_EQ(test_read_file(file), "uvwxy") << "the old file whole";
    EXPECT_EQ(write_allowance.files, 2);
    EXPECT_EQ(write_allowance.bytes.load(), spent);
}

// Spent to the last file and byte: nothing new is made and nothing grows,
// but a file written again no larger is, in every way; the log says once.
TEST_F(WriteAllowance, SpentItStillWritesAFileAgainNoLarger) {
    log_capture log;
    std::string file = dir.file("f"), made = dir.file("new");
    ASSERT_EQ(write(file, WRITE_REPLACE, "0123456789"), WRITE_DONE);
    EXPECT_EQ(log.text(), "");
    write_allowance.files = WRITE_ALLOWANCE_FILES;
    write_allowance.bytes = WRITE_ALLOWANCE_BYTES;
    struct step {
        std::string path;
        write_how how;
        const char *text;
        int result;
        const char *content;  // the file's after it; null: not there
    } steps[] = {
        {made, WRITE_REPLACE, "", WRITE_REFUSED, nullptr},
        {dir.file("folder"), WRITE_FOLDER, "", WRITE_REFUSED, nullptr},
        {file, WRITE_REPLACE, "abcdefghijk", WRITE_REFUSED, "0123456789"},
        {file, WRITE_APPEND, "a", WRITE_REFUSED, "0123456789"},
        {file, WRITE_REPLACE, "abcdefghij", WRITE_DONE, "abcdefghij"},
        {file, WRITE_OVERWRITE, "klmno", WRITE_DONE, "klmno"},
        {file, WRITE_REPLACE, "pqrstuvwxy", WRITE_REFUSED, "klmno"},  // it grows from what it is now
    };
    for (const step &s : steps) {
        SCOPED_TRACE(std::string(s.text) + " into " + s.path);
        EXPECT_EQ(s.how == WRITE_FOLDER ? write_allowance_write(s.path.c_str(), WRITE_FOLDER, 0, nullptr)
                                        : write(s.path, s.how, s.text),
                  s.result);
        if (s.content)
            EXPECT_EQ(test_read_file(s.path), s.content);
        else
            EXPECT_EQ(size_of(s.path), -1);
    }
    EXPECT_EQ(write_allowance.files, WRITE_ALLOWANCE_FILES);
    EXPECT_EQ(write_allowance.bytes.load(), WRITE_ALLOWANCE_BYTES);
    std::string said = log.text();
    EXPECT_EQ(said.find("writes: "), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    write_allowance_reset();
    EXPECT_EQ(write(made, WRITE_REPLACE, "1"), WRITE_DONE) << "a new run";
}

// A save still being written when the user starts the next program takes
// its bytes from the program that asked for it, which keeps its allowance
// to the last byte, and never from the next; a save that fails gives back
// what it took to whichever of the two it counted against.
TEST_F(WriteAllowance, ASaveCountsAgainstTheProgramThatAskedForIt) {
    constexpr int64_t B = WRITE_ALLOWANCE_BYTES;
    int asked = write_allowance.program;
    ASSERT_TRUE(write_allowance_take(1, WRITE_SIZE_UNKNOWN));
    EXPECT_TRUE(write_allowance_take_bytes(asked, 100));
    EXPECT_EQ(write_allowance.bytes.load(), 100);

    write_allowance_reset();  // the user starts the next program
    int next = write_allowance.program;
    EXPECT_TRUE(write_allowance_take_bytes(asked, B - 200));
    EXPECT_TRUE(write_allowance_take_bytes(asked, 100)) << "to its last byte";
    EXPECT_FALSE(write_allowance_take_bytes(asked, 1));
    EXPECT_EQ(write_allowance.bytes.load(), 0);
    EXPECT_EQ(write_allowance.files, 0);
    EXPECT_TRUE(write_allowance_take_bytes(next, B)) << "the next program's is whole";

    // Given back, the ended program's bytes can be taken again; the next
    // program's count is not touched.
    write_allowance_give_back(asked, 1, 50);
    EXPECT_EQ(write_allowance.bytes.load(), B);
    EXPECT_EQ(write_allowance.files, 0);
    EXPECT_TRUE(write_allowance_take_bytes(asked, 50));
    EXPECT_FALSE(write_allowance_take_bytes(asked, 1));
    write_allowance.files = 3;
    write_allowance_give_back(next, 1, 40);
    EXPECT_EQ(write_allowance.files, 2);
    EXPECT_EQ(write_allowance.bytes.load(), B - 40);

    write_allowance_reset();
    EXPECT_FALSE(write_allowance_take_bytes(asked, 1)) << "two programs back";
    write_allowance_give_back(asked, 1, 50);
    EXPECT_EQ(write_allowance.files, 0);
    EXPECT_EQ(write_allowance.bytes.load(), 0);
}

// A file rewritten often is never emptied first (some file systems flush a
// file emptied and written again to the disk as it is closed, and the cart
// would wait on it): it is untouched until its new text is whole.
TEST_F(WriteAllowance, ARewriteLeavesTheFileAsItWasUntilTheNewTextIsWhole) {
    std::string file = dir.file("log");
    for (const char *text : {"0123456789", "abc", "defgh"}) {
        int64_t seen = -2;
        int64_t was = size_of(file);
        EXPECT_EQ(write_allowance_write(file.c_str(), WRITE_OVERWRITE, (int64_t)std::strlen(text),
                                        [&](cfile *f) {
                                            seen = size_of(file);
                                            return put(text)(f);
                                        }),
                  WRITE_DONE);
        EXPECT_EQ(seen, was) << text;
        EXPECT_EQ(test_read_file(file), text);
    }
}

// A rewrite read in every state a kill could leave it, also in the midst
// of a write, holds the old text or the new one whole: with one link it is
// written beside and renamed, the file itself never written; with several
// it is written in place while a whole copy of the new text is kept.
TEST_F(WriteAllowance, AKillAtAnyMomentOfARewriteLeavesOldOrNew) {
    std::string old_log;
    for (int i = 1; i <= 200; i++) old_log += "old line " + std::to_string(i) + " of the log\n";
    struct {
        const char *name;
        std::string old_text, new_text;
        bool linked;
    } cases[] = {
        {"shorter", old_log, "new\n", false},
        {"longer", "old\n", old_log, false},
        {"shorter, linked", old_log, "new\n", true},
        {"longer, linked", "old\n", old_log, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir.file("log"), other = dir.file("other");
        unlink(other.c_str());
        test_write_file(file, c.old_text);
        if (c.linked) {
            ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        }
        int mixed = 0;
        int writes = test_each_state_of_write(
            [&] {
                EXPECT_EQ(
                    write_allowance_write(file.c_str(), WRITE_OVERWRITE, (int64_t)c.new_text.size(), put(c.new_text)),
                    WRITE_DONE);
            },
            [&](const std::string &text, const std::string *copy) {
                if (text != c.old_text && text != c.new_text && !test_copy_finishes_as(copy, c.new_text)) mixed++;
            });
        EXPECT_EQ(mixed, 0);
        EXPECT_EQ(writes > 0, c.linked) << "written in place";
        EXPECT_EQ(test_read_file(file), c.new_text);
        EXPECT_EQ(test_read_file(other), c.linked ? c.new_text : "");
    }
}
