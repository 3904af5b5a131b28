// Notices told once: the first time, or when their text changes, until the
// record is reset.
#include "framework/once_notice.h"

#include <gtest/gtest.h>

#include "framework/log_capture.h"

TEST(once_notice, FirstIsToldOnceUntilReset) {
    once_notice n{};
    // once_notice_first is true only for the first call after creation or reset.
    EXPECT_TRUE(once_notice_first(&n));
    EXPECT_FALSE(once_notice_first(&n));
    EXPECT_FALSE(once_notice_first(&n));
    once_notice_reset(&n);
    EXPECT_TRUE(once_notice_first(&n));
}

TEST(once_notice, ChangedTellsEachNewText) {
    once_notice n{};
    struct step {
        const char *text;
        bool told;
    } steps[] = {
        {"a.png: disk full", true}, {"a.png: disk full", false}, {"b.gif: disk full", true},
        {"b.gif: disk full", false}, {"a.png: disk full", true}, {"", true}, {"", false},
    };
    // Each text is compared only with the last one told: a.png is told again after b.gif, and the
    // empty text counts as new.
    for (const step &s : steps) EXPECT_EQ(once_notice_changed(&n, s.text), s.told) << '"' << s.text << '"';
    once_notice_reset(&n);
    EXPECT_TRUE(once_notice_changed(&n, ""));
}

TEST(once_notice, LogWritesTheFirstLineOnly) {
    log_capture log;
    once_notice n{};
    // Only the first call's line is written; the calls for 1 and 2 write nothing.
    for (int i = 0; i < 3; i++) once_notice_log(&n, "dropped %d\n", i);
    EXPECT_EQ(log.text(), "dropped 0\n");
}
