// The video ring's frame pool: frames come zeroed and whole, stay apart
// across chunks, are reused when given back, and the pool starts over
// after a release.
#include "shell/frame_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "framework/gfx.h"
#include "shell/record.h"

namespace {

bool is_blank_frame(const cbitmap *b) {
    if (!b || b->width != VIDEO_FRAME_SIDE || b->height != VIDEO_FRAME_SIDE || b->depth != 8) return false;
    for (int r = 0; r < VIDEO_FRAME_SIDE; r++) {
        if (b->rows[r] != b->pixels + r * VIDEO_FRAME_SIDE) return false;
        for (int x = 0; x < VIDEO_FRAME_SIDE; x++)
            if (b->rows[r][x] != 0) return false;
    }
    return true;
}

TEST(FramePool, FramesAreBlankWholeAndApartAcrossChunks) {
    // More frames than one chunk holds, each filled with its own number: a
    // frame overlapping another would show the other's number.
    std::vector<cbitmap *> frames;
    for (int i = 0; i < 300; i++) {
        cbitmap *f = frame_pool_take();
        ASSERT_TRUE(is_blank_frame(f)) << "frame " << i;
        std::memset(f->pixels, i & 0xFF, VIDEO_FRAME_SIDE * VIDEO_FRAME_SIDE);
        frames.push_back(f);
    }
    for (int i = 0; i < 300; i++) {
        const cbitmap *f = frames[i];
        EXPECT_EQ(f->rows[0][0], i & 0xFF);
        EXPECT_EQ(f->rows[VIDEO_FRAME_SIDE - 1][VIDEO_FRAME_SIDE - 1], i & 0xFF);
    }
    // Given back, frames are handed out again, blank.
    std::set<cbitmap *> given(frames.begin() + 10, frames.begin() + 20);
    for (cbitmap *f : given) frame_pool_give(f);
    for (int i = 0; i < 10; i++) {
        cbitmap *f = frame_pool_take();
        EXPECT_TRUE(given.count(f)) << "a frame given back is reused first";
        EXPECT_TRUE(is_blank_frame(f));
    }
    frame_pool_release();
    cbitmap *f = frame_pool_take();
    EXPECT_TRUE(is_blank_frame(f));
    frame_pool_release();
}

}  // namespace
