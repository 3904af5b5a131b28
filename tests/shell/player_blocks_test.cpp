// The player's start (the window's, `vemox -x`'s and vxrun's alike) gives the
// cart's script state the arena's blocks: what a cart frees serves it again
// on pages already touched, so frames that make and drop large texts touch
// no new memory once warm; the player's end gives the system allocator back.
// The build with the address checker gives the checker's heap instead, which
// holds freed blocks back: a late read of one is caught.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>

#include "console/run.h"
#include "framework/mem.h"
#include "framework/sanitizers.h"
#include "shell/fixed_arena.h"
#include "shell/headless.h"
#include "shell/headless_fixture.h"
#include "support/test_support.h"

namespace {

long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct player_blocks : headless_test {
    test_temp_dir dir;
    // Starts the player on a cart of the code, for one cart only.
    void start(const std::string &code) {
        std::string cart = dir.file("cart.vx");
        test_write_file(cart, test_cart_text(code));
        headless_run_options options = {cart.c_str(), nullptr};
        options.restartable = false;
        ASSERT_EQ(headless_run_start(options), 0);
    }
};

}  // namespace

TEST_F(player_blocks, FramesOfLargeTextsTouchNoNewMemoryOnceWarm) {
#ifdef MEBO_ASAN
    GTEST_SKIP() << "the address checker's heap holds freed blocks back by design";
#endif
    // Six texts of 1 MiB made and dropped a frame, in the draw and in the
    // update.
    start("s='x' for i=1,20 do s=s..s end "
          "function _update() local t=sub(s,2) end "
          "function _draw() for i=1,5 do local t=sub(s,2) end end");
    EXPECT_EQ(vemox_blocks.resize, arena_resize);
    for (int f = 0; f < 20; f++) headless_run_frame(0);
    uint64_t warm = arena_touched();
    EXPECT_GT(warm, UINT64_C(2) << 20);  // the text and its copies are there
    constexpr int FRAMES = 60;
    long faults = page_faults();
    for (int f = 0; f < FRAMES; f++) headless_run_frame(0);
    faults = page_faults() - faults;
    EXPECT_FALSE(headless_run_ended());
    EXPECT_EQ(arena_touched(), warm);
    // Fresh pages for the texts would be some 1,500 faults a frame.
    EXPECT_LT(faults, 10 * FRAMES);
    headless_run_finish();
    EXPECT_EQ(vemox_blocks.resize, mebo_realloc);
}

// A block the cart's state gave back, read after the state asked for
// another of its size and ran frames that make and drop thousands of small
// blocks: the checker reports it, where a block served again at once would
// read as the cart's.
TEST_F(player_blocks, ALateReadOfAFreedCartBlockIsCaughtByTheCheckedBuild) {
#ifndef MEBO_ASAN
    GTEST_SKIP() << "built without the address checker";
#else
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    start("function _update() local t={} for i=1,2000 do t[i]={i,sub('abcdefghijklmnopqrstuvwxyz',i%26)} end end");
    EXPECT_EQ(vemox_blocks.resize, mebo_realloc);
    headless_run_frame(0);
    auto *freed = static_cast<unsigned char *>(vemox_blocks.resize(nullptr, 40));
    ASSERT_NE(freed, nullptr);
    vemox_blocks.release(freed);
    void *next = vemox_blocks.resize(nullptr, 40);
    for (int f = 0; f < 5; f++) headless_run_frame(0);
    EXPECT_FALSE(headless_run_ended());
    volatile unsigned char *late = freed;
    EXPECT_DEATH((void)*late, "heap-use-after-free");
    vemox_blocks.release(next);
    headless_run_finish();
#endif
}
