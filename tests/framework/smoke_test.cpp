/*
 * Only checks that mebo_main links into the test binary.
 */
#include <gtest/gtest.h>

#include "framework/mebo.h"

TEST(Smoke, MainLinks) {
    EXPECT_EQ(&mebo_main, &mebo_main);
}
