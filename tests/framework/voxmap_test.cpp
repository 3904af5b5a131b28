/*
 * Tests the voxel map: creation and size limits, clip boxes, lines, wire and filled boxes, and
 * copying one map into another. A map keeps its voxels in one block indexed z × width × height + y
 * × width + x, and has an 8-bit bitmap per z slice whose rows reach the same bytes. Bitmap
 * routines drawing into a slice therefore write voxels, and the map's clip box is carried into
 * each slice's clip. Results are compared as the set of non-zero voxel coordinates that written
 * collects. Every map made is destroyed, so the created-item count returns to where it began.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "framework/blit.h"
#include "framework/mem.h"
#include "framework/voxmap.h"

namespace {

// Ordered as (x, y, z), so sets of points compare directly with EXPECT_EQ.
typedef std::tuple<int, int, int> point;

// Every voxel holding a non-zero value.
std::set<point> written(const cvoxmap *v) {
    // Visits every voxel, z outermost, and keeps those reading non-zero, so a write of 0 leaves no
    // trace in the result.
    std::set<point> out;
    for (int z = 0; z < v->depth; z++)
        for (int y = 0; y < v->height; y++)
            for (int x = 0; x < v->width; x++)
                if (mebo_getvoxel(v, x, y, z)) out.insert({x, y, z});
    return out;
}

}  // namespace

TEST(Voxmap, CreatedZeroedWithSlicesOverOneBlock) {
    // mebo_items_created counts live objects, so creating a map must add exactly one and
    // destroying it must remove that one.
    int before = mebo_items_created;
    cvoxmap *v = mebo_create_voxmap(4, 3, 2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(mebo_items_created, before + 1);
    EXPECT_TRUE(written(v).empty());
    mebo_putvoxel(v, 1, 2, 1, 9);
    // (1, 2, 1) in a 4 × 3 map sits at 1 × 12 + 2 × 4 + 1 = 21, and the same byte is seen through
    // row 2 of slice 1. The slices are 8-bit, with a clip reaching the map width.
    EXPECT_EQ(v->voxels[1 * 12 + 2 * 4 + 1], 9);
    EXPECT_EQ(v->slices[1]->rows[2][1], 9);
    EXPECT_EQ(v->slices[1]->depth, 8);
    EXPECT_EQ(v->slices[1]->clip_x1, 4);
    mebo_clear_voxmap(v);
    EXPECT_TRUE(written(v).empty());
    // Points one past each side, or negative, are dropped on write and read back as 0.
    for (point p : {point{-1, 0, 0}, {4, 0, 0}, {0, 3, 0}, {0, 0, 2}, {0, 0, -1}}) {
        mebo_putvoxel(v, std::get<0>(p), std::get<1>(p), std::get<2>(p), 5);
        EXPECT_EQ(mebo_getvoxel(v, std::get<0>(p), std::get<1>(p), std::get<2>(p)), 0);
    }
    EXPECT_EQ(mebo_getvoxel(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(mebo_destroy_voxmap(v), 0);
    EXPECT_EQ(mebo_items_created, before);

    // Sides that make no map, or whose voxels or slices pass the largest block.
    struct size_case {
        int w, h, d;
    };
    // Zero or negative sides are refused, and so are sizes whose voxel or slice count is too
    // large. 40000 × 40000 is 1.6 billion voxels, 1 × 1 × 50000000 needs fifty million slices, and
    // the product of the 0x7FFFFFFF cube overflows int.
    for (const size_case &c : {size_case{0, 1, 1}, {1, -1, 1}, {1, 1, 0}, {1, 1, 50000000}, {40000, 40000, 1},
                               {1024, 1024, 1025}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}}) {
        EXPECT_FALSE(mebo_voxmap_fits(c.w, c.h, c.d)) << c.w << " " << c.h << " " << c.d;
        EXPECT_EQ(mebo_create_voxmap(c.w, c.h, c.d), nullptr);
    }
    // Failed creations leave the item count unchanged.
    EXPECT_EQ(mebo_items_created, before);
}

TEST(Voxmap, ClipBoxLimitsWritesButNotReads) {
    cvoxmap *v = mebo_create_voxmap(8, 8, 6);
    mebo_putvoxel(v, 3, 3, 1, 7);
    // The box's far corner is exclusive: z from 2 up to 4 admits only slices 2 and 3.
    mebo_set_voxmap_clip(v, 0, 0, 2, 8, 8, 4);
    for (int z = 0; z < 6; z++) mebo_putvoxel(v, 5, 5, z, 4);
    for (int z = 0; z < 6; z++) EXPECT_EQ(mebo_getvoxel(v, 5, 5, z), z == 2 || z == 3 ? 4 : 0) << z;
    EXPECT_EQ(mebo_getvoxel(v, 3, 3, 1), 7);  // outside the clip box, still read

    cbitmap *sprite = mebo_create_bitmap(2, 2, 8);
    mebo_clear_bitmap(sprite);
    for (int i = 0; i < 4; i++) sprite->pixels[i] = 6;
    // Drawing straight into slices obeys the box too: slice 1 lies outside it and keeps 0, while
    // slice 2 takes the sprite.
    mebo_draw_sprite(sprite, v->slices[1], 0, 0, 0, 0, 2, 2);
    mebo_draw_sprite(sprite, v->slices[2], 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(mebo_getvoxel(v, 0, 0, 1), 0);
    EXPECT_EQ(mebo_getvoxel(v, 1, 1, 2), 6);

    // A narrower box reaches the slices inside it; fills stay inside it too.
    mebo_set_voxmap_clip(v, 2, 2, 2, 4, 20, 3);
    // The far y of 20 is cut to the map's 8. The whole-map fill below is held to x 2 to 3, y 2 to
    // 7 on slice 2, which is twelve voxels.
    EXPECT_EQ(v->slices[2]->clip_x0, 2);
    EXPECT_EQ(v->slices[2]->clip_y1, 8);
    mebo_clear_voxmap(v);
    mebo_boxfill(v, 0, 0, 0, 7, 7, 5, 1);
    std::set<point> want;
    for (int y = 2; y < 8; y++)
        for (int x = 2; x < 4; x++) want.insert({x, y, 2});
    EXPECT_EQ(written(v), want);
    // Reset widens every slice's clip back to the whole map.
    mebo_reset_voxmap_clip(v);
    mebo_putvoxel(v, 0, 0, 0, 3);
    EXPECT_EQ(mebo_getvoxel(v, 0, 0, 0), 3);
    EXPECT_EQ(v->slices[5]->clip_x1, 8);
    mebo_destroy_bitmap(sprite);
    mebo_destroy_voxmap(v);
}

TEST(Voxmap, LinesLeaveOutTheirEnd) {
    struct line_case {
        point from, to;
        std::set<point> want;
    };
    // Lines stop one step short of their end point, but a line from a point to itself still writes
    // that point. Ends millions out, even ±2e9 whose span passes int range, must still give
    // exactly the voxels inside the 4 × 4 × 4 map.
    const line_case cases[] = {
        {{0, 0, 0}, {3, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {{3, 1, 0}, {0, 1, 0}, {{3, 1, 0}, {2, 1, 0}, {1, 1, 0}}},
        {{0, 0, 0}, {2, 2, 2}, {{0, 0, 0}, {1, 1, 1}}},
        {{1, 1, 1}, {1, 1, 1}, {{1, 1, 1}}},  // a point: at least one step
        {{2, 0, 0}, {2, 0, 3}, {{2, 0, 0}, {2, 0, 1}, {2, 0, 2}}},
        // Mostly outside the map: only the part inside is written.
        {{-1000000, 2, 2}, {1000000, 2, 2}, {{0, 2, 2}, {1, 2, 2}, {2, 2, 2}, {3, 2, 2}}},
        {{-2000000000, -2000000000, 0}, {2000000000, 2000000000, 0}, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}}},
    };
    for (const line_case &c : cases) {
        cvoxmap *v = mebo_create_voxmap(4, 4, 4);
        auto [x0, y0, z0] = c.from;
        auto [x1, y1, z1] = c.to;
        mebo_line3d(v, x0, y0, z0, x1, y1, z1, 1);
        EXPECT_EQ(written(v), c.want) << x0 << "," << y0 << "," << z0 << " to " << x1 << "," << y1 << "," << z1;
        mebo_destroy_voxmap(v);
    }
    // A null map is expected to be ignored.
    mebo_line3d(nullptr, 0, 0, 0, 3, 3, 3, 1);
}

TEST(Voxmap, WireBoxDrawsTheTwelveEdges) {
    cvoxmap *v = mebo_create_voxmap(4, 4, 4);
    // Here both corners are inclusive. A voxel of the 3 × 3 × 3 cube is on an edge when at least
    // two of its coordinates are 0 or 2: 27 less the 6 face centres and the middle leaves 20.
    mebo_box(v, 0, 0, 0, 2, 2, 2, 5);
    std::set<point> want;
    for (int z = 0; z <= 2; z++)
        for (int y = 0; y <= 2; y++)
            for (int x = 0; x <= 2; x++)
                if ((x != 1) + (y != 1) + (z != 1) >= 2) want.insert({x, y, z});  // on an edge
    EXPECT_EQ(want.size(), 20u);
    EXPECT_EQ(written(v), want);
    // Corners in the other order give the same box.
    mebo_clear_voxmap(v);
    mebo_box(v, 2, 2, 2, 0, 0, 0, 5);
    EXPECT_EQ(written(v), want);
    mebo_box(nullptr, 0, 0, 0, 2, 2, 2, 5);
    mebo_destroy_voxmap(v);
}

TEST(Voxmap, BoxFillTakesCornersInAnyOrder) {
    cvoxmap *forward = mebo_create_voxmap(6, 5, 4);
    // With inclusive corners, x 1 to 3, y 1 to 2 and z 1 to 2 give 3 × 2 × 2 = 12 voxels, the
    // reference for the swapped corner orders below.
    mebo_boxfill(forward, 1, 1, 1, 3, 2, 2, 8);
    std::set<point> want = written(forward);
    EXPECT_EQ(want.size(), 3u * 2 * 2);
    const int corners[][6] = {{3, 2, 2, 1, 1, 1}, {3, 1, 2, 1, 2, 1}, {1, 2, 1, 3, 1, 2}};
    for (const auto &c : corners) {
        cvoxmap *v = mebo_create_voxmap(6, 5, 4);
        mebo_boxfill(v, c[0], c[1], c[2], c[3], c[4], c[5], 8);
        EXPECT_EQ(written(v), want);
        mebo_destroy_voxmap(v);
    }
    // A box larger than the map fills the map, rows whole.
    mebo_boxfill(forward, -5, -5, -5, 50, 50, 50, 2);
    // Clipped to the map, the fill covers all 6 × 5 × 4 = 120 voxels, including the far corner (5,
    // 4, 3).
    EXPECT_EQ(written(forward).size(), 6u * 5 * 4);
    EXPECT_EQ(mebo_getvoxel(forward, 5, 4, 3), 2);
    mebo_destroy_voxmap(forward);
}

TEST(Voxmap, DrawSkipsZeroWhileBlitCopiesEverything) {
    cvoxmap *src = mebo_create_voxmap(2, 2, 2);
    mebo_putvoxel(src, 0, 0, 0, 3);
    mebo_putvoxel(src, 1, 1, 1, 4);
    // Pass 0 draws and pass 1 blits, each into a map full of 9, so any skipped zeros show.
    for (int blit = 0; blit < 2; blit++) {
        cvoxmap *dst = mebo_create_voxmap(4, 4, 4);
        mebo_boxfill(dst, 0, 0, 0, 3, 3, 3, 9);
        if (blit)
            mebo_blit_voxmap(src, dst, 1, 2, 2);
        else
            mebo_draw_voxmap(src, dst, 1, 2, 2);
        // Offset (1, 2, 2) moves source (0, 0, 0) to (1, 2, 2) and (1, 1, 1) to (2, 3, 3).
        // Positions (2, 2, 2) and (1, 2, 3) come from zero source voxels, and (0, 2, 2) lies
        // outside the copy.
        EXPECT_EQ(mebo_getvoxel(dst, 1, 2, 2), 3);
        EXPECT_EQ(mebo_getvoxel(dst, 2, 3, 3), 4);
        EXPECT_EQ(mebo_getvoxel(dst, 2, 2, 2), blit ? 0 : 9);
        EXPECT_EQ(mebo_getvoxel(dst, 1, 2, 3), blit ? 0 : 9);
        EXPECT_EQ(mebo_getvoxel(dst, 0, 2, 2), 9);
        // Slices below the map, past it, or outside its clip box take nothing.
        mebo_clear_voxmap(dst);
        // Clip z from 1 up to 3 leaves only slices 1 and 2 writable. Placements at -10, -1, 3 and
        // 10 land both source slices outside it.
        mebo_set_voxmap_clip(dst, 0, 0, 1, 4, 4, 3);
        for (int z : {-10, -1, 0, 2, 3, 10}) {
            if (blit)
                mebo_blit_voxmap(src, dst, 0, 0, z);
            else
                mebo_draw_voxmap(src, dst, 0, 0, z);
        }
        // z 0 puts source slice 1 at 1; z 2 puts slice 0 at 2.
        EXPECT_EQ(written(dst), (std::set<point>{{0, 0, 2}, {1, 1, 1}}));
        mebo_destroy_voxmap(dst);
    }
    mebo_destroy_voxmap(src);
}
