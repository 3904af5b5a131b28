// The player's start (the window's, `vemox -x`'s and vxrun's alike) gives the
// cart's script state the arena's blocks: what a cart frees serves it again
// on pages already touched, so frames that make and drop large texts touch
// no new memory once warm; the player's end gives the system allocator back.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>

#include "console/run.h"
#include "framework/mem.h"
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

struct player_blocks : headless_test {};

}  // namespace

TEST_F(player_blocks, FramesOfLargeTextsTouchNoNewMemoryOnceWarm) {
    test_temp_dir dir;
    std::string cart = dir.file("sub.vx");
    // Six texts of 1 MiB made and dropped a frame, in the draw and in the
    // update.
    test_write_file(cart, test_cart_text("s='x' for i=1,20 do s=s..s end "
                                         "function _update() local t=sub(s,2) end "
                                         "function _draw() for i=1,5 do local t=sub(s,2) end end"));
    headless_run_options options = {cart.c_str(), nullptr};
    options.restartable = false;
    ASSERT_EQ(headless_run_start(options), 0);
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
