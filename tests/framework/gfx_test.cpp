/*
 * Checks the bitmap graphics layer at 8 and 32 bits: creating bitmaps, clipping, line and
 * rectangle drawing, blits with depth conversion and stretching, sprites, alpha blending and
 * palettes. Expectations for 8-bit bitmaps are written as text pictures. `picture` renders a
 * bitmap to that text, and `from_picture` builds a bitmap from it, so results compare as whole
 * images. Some tests replace shared globals (`mebo_palette`, `mebo_screen`, `cconfig`,
 * `mebo_back_page`, `fattened_back_page`) and put them back before returning, so later tests see
 * the earlier state.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "framework/blit.h"
#include "framework/config.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/sprite32.h"

namespace {

// An 8-bit picture as text: '.' for index 0, else the index in hex.
std::string picture(cbitmap *b) {
    // Every row, the last included, ends in '\n', which is the format `lines` produces for
    // expectations.
    std::string out;
    for (int y = 0; y < b->height; y++) {
        for (int x = 0; x < b->width; x++) {
            uint8_t p = b->rows[y][x];
            // Only the low four bits are shown, so index 0x12 prints as '2' and index 16 prints as
            // '0', not '.'.
            out += p ? "0123456789abcdef"[p & 15] : '.';
        }
        out += '\n';
    }
    return out;
}

// Fills an 8-bit bitmap from the same kind of text.
cbitmap *from_picture(const std::vector<std::string> &rows) {
    // The width comes from the first row, and pixels no row sets stay 0, as a new bitmap is
    // zeroed.
    cbitmap *b = mebo_create_bitmap((int)rows[0].size(), (int)rows.size(), 8);
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; x < rows[y].size(); x++) {
            char c = rows[y][x];
            // Reads one hex digit with base 16; a character that is neither '.' nor a hex digit
            // makes std::stoi throw std::invalid_argument.
            b->rows[y][x] = c == '.' ? 0 : (uint8_t)std::stoi(std::string(1, c), nullptr, 16);
        }
    return b;
}

// Builds an expected picture with a trailing newline on each row, matching what `picture` returns.
std::string lines(const std::vector<std::string> &rows) {
    std::string out;
    for (auto &r : rows) out += r + "\n";
    return out;
}

// Reads row y as 32-bit words, so it is meaningful only for depth-32 bitmaps.
uint32_t pixel32(cbitmap *b, int x, int y) { return ((uint32_t *)b->rows[y])[x]; }

// A palette whose entry i is (i, 2i, 3i) modulo 256, installed as mebo_palette.
struct test_palette {
    // Three bytes per entry; the constructor fills entries 0 to 255 at offsets i*3 to i*3+2.
    uint8_t colours[MEBO_PALETTE_BYTES];
    cpalette *saved;
    // `saved` is taken before `mebo_palette` is repointed, so the destructor restores the palette
    // that was current. The uint8_t casts wrap: for example, entry 200 is (200, 144, 88).
    test_palette() : saved(mebo_palette) {
        for (int i = 0; i < 256; i++) {
            colours[i * 3] = (uint8_t)i;
            colours[i * 3 + 1] = (uint8_t)(2 * i);
            colours[i * 3 + 2] = (uint8_t)(3 * i);
        }
        // The global points into this object, so it must stay alive while drawing reads the
        // palette.
        mebo_palette = colours;
    }
    ~test_palette() { mebo_palette = saved; }
};

}  // namespace

TEST(Bitmap, CreateRefusesEmptySizesAndCountsObjects) {
    EXPECT_EQ(mebo_create_bitmap(0, 10, 8), nullptr);
    EXPECT_EQ(mebo_create_bitmap(10, -1, 32), nullptr);
    // 2^20 by 2^20 pixels at 4 bytes each is 2^42 bytes.
    EXPECT_EQ(mebo_create_bitmap(1 << 20, 1 << 20, 32), nullptr);  // beyond what may be allocated
    // Byte counts beyond 64 bits are refused, not wrapped round.
    EXPECT_EQ(mebo_create_bitmap(0x7FFFFFFF, 0x7FFFFFFF, 32), nullptr);
    // An absurd depth is refused as well as absurd sizes.
    EXPECT_EQ(mebo_create_bitmap(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), nullptr);
    // Destroy returns nullptr, which allows `p = mebo_destroy_bitmap(p)` as used further down.
    EXPECT_EQ(mebo_destroy_bitmap(nullptr), nullptr);

    // `mebo_items_created` rises by one on create and falls back on destroy.
    int before = mebo_items_created;
    cbitmap *b = mebo_create_bitmap(3, 2, 32);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mebo_items_created, before + 1);
    EXPECT_EQ(b->user, 0);
    EXPECT_EQ(b->clip_x0, 0);
    EXPECT_EQ(b->clip_x1, 3);
    EXPECT_EQ(b->clip_y0, 0);
    EXPECT_EQ(b->clip_y1, 2);
    // Three pixels of 4 bytes make 12 bytes per row, so row 1 starts 12 bytes into `pixels`, and
    // the 3x2 bitmap holds 24 bytes.
    EXPECT_EQ(b->rows[1], b->pixels + 12);
    for (int i = 0; i < 24; i++) EXPECT_EQ(b->pixels[i], 0);
    EXPECT_EQ(mebo_destroy_bitmap(b), nullptr);
    EXPECT_EQ(mebo_items_created, before);
}

TEST(Bitmap, ClipRectangleGovernsPixelAccess) {
    cbitmap *b = mebo_create_bitmap(128, 128, 8);
    // `mebo_set_clip` clamps the rectangle to the bitmap, giving (0,0)-(128,128).
    mebo_set_clip(b, -5, -5, 1000, 1000);
    EXPECT_EQ(b->clip_x0, 0);
    EXPECT_EQ(b->clip_y0, 0);
    EXPECT_EQ(b->clip_x1, 128);
    EXPECT_EQ(b->clip_y1, 128);

    b->rows[100][100] = 7;
    mebo_set_clip(b, 0, 0, 64, 64);
    // Reads outside the clip return 0 even though the pixel holds 7; resetting the clip makes it
    // readable again.
    EXPECT_EQ(mebo_getpixel(b, 100, 100), 0u);
    mebo_reset_clip(b);
    EXPECT_EQ(mebo_getpixel(b, 100, 100), 7u);

    // x0 equals x1, so no column is inside: writes are dropped and reads give 0.
    mebo_set_clip(b, 10, 10, 10, 20);  // empty
    mebo_putpixel(b, 10, 15, 9);
    EXPECT_EQ(b->rows[15][10], 0);
    b->rows[15][10] = 3;
    EXPECT_EQ(mebo_getpixel(b, 10, 15), 0u);
    // The outcodes show 1 for x < x0, 2 for x >= x1, 4 for y < y0 and 8 for y >= y1, the far edges
    // being exclusive. For (9,21): 9 < 10 and 21 >= 20 give 1|8. For (10,9): 10 >= 10 and 9 < 10
    // give 2|4.
    EXPECT_EQ(code_point(b, 9, 21), 1 | 8);
    EXPECT_EQ(code_point(b, 10, 9), 2 | 4);

    mebo_reset_clip(b);
    // At 8 bits only the low byte is stored: 0x1234 becomes 0x34.
    mebo_putpixel(b, 5, 6, 0x1234);
    EXPECT_EQ(mebo_getpixel(b, 5, 6), 0x34u);
    // A null bitmap is accepted by both the write and the read, and the read gives 0.
    mebo_put_pixel(nullptr, 0, 0, 1);
    EXPECT_EQ(mebo_getpixel(nullptr, 0, 0), 0u);

    // One saved slot; restoring copies the numbers as they are.
    mebo_set_clip(b, 1, 2, 3, 4);
    // There is one saved slot, and restoring copies the saved numbers back unchanged.
    mebo_save_clip(b);
    mebo_reset_clip(b);
    mebo_restore_clip(b);
    EXPECT_EQ(b->clip_x0, 1);
    EXPECT_EQ(b->clip_y1, 4);

    cbitmap *c = mebo_create_bitmap(2, 2, 32);
    // At 32 bits the whole word, alpha byte included, is stored and read back.
    mebo_putpixel(c, 1, 1, 0xFF123456);
    EXPECT_EQ(mebo_getpixel(c, 1, 1), 0xFF123456u);
    mebo_clear_bitmap(c);
    EXPECT_EQ(mebo_getpixel(c, 1, 1), 0u);
    mebo_destroy_bitmap(c);
    mebo_destroy_bitmap(b);
}

TEST(Bitmap, ClipOfRectangleCopies) {
    cbitmap *src = mebo_create_bitmap(16, 16, 8);
    cbitmap *dst = mebo_create_bitmap(32, 32, 8);
    struct clip_case {
        int sx, sy, dx, dy, w, h;
        int esx, esy, edx, edy, ew, eh;
    };
    // Each case lists the inputs and then the expected results. Third case: sx=-2 moves sx, dx and
    // w by 2, giving 0, 7 and 4; sy=-1 moves sy, dy and h by 1, giving 0, 6 and 5. Fifth case:
    // dx=28 in a 32-wide clip leaves w=4, and dy=30 leaves h=2.
    const clip_case cases[] = {
        {16, 0, 0, 0, 4, 4, 16, 0, 0, 0, 4, 0},    // sx at the source width: nothing
        {0, 0, -3, 0, 10, 4, 3, 0, 0, 0, 7, 4},    // left of the clip
        {-2, -1, 5, 5, 6, 6, 0, 0, 7, 6, 4, 5},    // negative source start
        {10, 12, 0, 0, 10, 10, 10, 12, 0, 0, 6, 4}, // cut to the source's extent
        {0, 0, 28, 30, 8, 8, 0, 0, 28, 30, 4, 2},  // cut to the destination clip
    };
    for (const clip_case &c : cases) {
        int sx = c.sx, sy = c.sy, dx = c.dx, dy = c.dy, w = c.w, h = c.h;
        mebo_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
        EXPECT_EQ(h, c.eh) << c.sx << "," << c.dx;
        // When nothing is left to copy, only h=0 is required; the other outputs are unchecked.
        if (c.eh == 0) continue;
        EXPECT_EQ(sx, c.esx);
        EXPECT_EQ(sy, c.esy);
        EXPECT_EQ(dx, c.edx);
        EXPECT_EQ(dy, c.edy);
        EXPECT_EQ(w, c.ew);
    }
    // The destination's clip rectangle, not its extent, bounds the copy.
    mebo_set_clip(dst, 4, 4, 8, 8);
    // With the clip at (4,4)-(8,8), dx moves from 0 to 4 and sx moves with it, and w and h shrink
    // to 4.
    int sx = 0, sy = 0, dx = 0, dy = 0, w = 16, h = 16;
    mebo_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    EXPECT_EQ(sx, 4);
    EXPECT_EQ(dx, 4);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    mebo_destroy_bitmap(src);
    mebo_destroy_bitmap(dst);
}

TEST(Draw, LinesArePixelExact) {
    cbitmap *b = mebo_create_bitmap(6, 4, 8);
    // A line whose two ends coincide draws a single pixel.
    mebo_line(b, 5, 3, 5, 3, 1);
    // From (0,0) to (3,1), x steps four times and y once, giving two pixels on each row.
    mebo_line(b, 0, 0, 3, 1, 2);
    EXPECT_EQ(picture(b), lines({"22....",
                                 "..22..",
                                 "......",
                                 ".....1"}));
    mebo_clear_bitmap(b);
    // `mebo_hline` runs from x=9 to x=-4 and is cut to columns 0 to 5 of row 1. `mebo_vline` fills
    // column 2. Later draws overwrite both where they cross.
    mebo_hline(b, 9, -4, 1, 3);   // reversed and clipped both sides
    mebo_vline(b, 2, 10, -10, 4);
    mebo_line(b, 0, 3, 5, 0, 5);  // steep diagonal the other way
    EXPECT_EQ(picture(b), lines({"..4..5",
                                 "334553",
                                 ".55...",
                                 "5.4..."}));
    mebo_destroy_bitmap(b);

    cbitmap *big = mebo_create_bitmap(128, 128, 8);
    // Of the line from (-10,-10) to (200,200), only the 128 pixels with x == y fall inside the
    // bitmap.
    mebo_line(big, -10, -10, 200, 200, 1);
    int lit = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            if (big->rows[y][x]) {
                lit++;
                EXPECT_EQ(x, y);
            }
    EXPECT_EQ(lit, 128);

    mebo_clear_bitmap(big);
    mebo_line(big, -50, 3, -1, 90, 1);  // wholly left of the clip
    mebo_line(big, 20, -5, 60, -40, 1); // wholly above
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) ASSERT_EQ(big->rows[y][x], 0);
    // The ends differ by more than an int can hold (INT32_MAX - INT32_MIN); these calls are only
    // required to finish.
    mebo_line(big, -1000000, 5, 1000000, 7, 1);  // far-off ends stay well defined
    mebo_line(big, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 1, 1);
    mebo_destroy_bitmap(big);

    // The same stepping at 32 bits writes whole words.
    cbitmap *wide = mebo_create_bitmap(4, 2, 32);
    // Row 0 is words 0 to 3 and row 1 is words 4 to 7, so the pixels (0,0), (1,0), (2,1) and (3,1)
    // are words 0, 1, 6 and 7.
    mebo_line(wide, 0, 0, 3, 1, 0x80112233);
    const uint32_t want[8] = {0x80112233, 0x80112233, 0, 0, 0, 0, 0x80112233, 0x80112233};
    EXPECT_EQ(memcmp(wide->pixels, want, sizeof want), 0);
    mebo_destroy_bitmap(wide);
}

TEST(Draw, LinesClipToTheClipRectangle) {
    cbitmap *b = mebo_create_bitmap(8, 8, 8);
    // The clip's far edges are exclusive, so only columns and rows 2 to 5 can change. Where lines
    // cross, the later one wins: (4,4) holds 2, not 1.
    mebo_set_clip(b, 2, 2, 6, 6);
    mebo_line(b, 0, 0, 7, 7, 1);
    mebo_line(b, 0, 7, 7, 3, 2);  // crosses the left edge, leaves through the right
    mebo_line(b, 3, -5, 3, 20, 3);
    EXPECT_EQ(picture(b), lines({"........",
                                 "........",
                                 "..13....",
                                 "...3.2..",
                                 "...32...",
                                 "..23.1..",
                                 "........",
                                 "........"}));
    mebo_destroy_bitmap(b);
}

TEST(Draw, RectanglesAndLitRectangles) {
    cbitmap *a = mebo_create_bitmap(12, 12, 8);
    cbitmap *b = mebo_create_bitmap(12, 12, 8);
    // Corners given in reverse order draw the same rectangle.
    mebo_rect(a, 10, 10, 5, 5, 1);
    mebo_rect(b, 5, 5, 10, 10, 1);
    EXPECT_EQ(picture(a), picture(b));
    mebo_destroy_bitmap(a);
    mebo_destroy_bitmap(b);

    cbitmap *c = mebo_create_bitmap(6, 5, 8);
    // Corners are inclusive, so (0,0)-(3,3) covers 4x4 pixels. Colour 0xa takes the left column
    // and bottom row, 0xb the top row and right column, and 0xf the interior and the top-left and
    // bottom-right corners.
    mebo_rect_lit(c, 0, 0, 3, 3, 0xa, 0xf, 0xb);
    mebo_set_clip(c, 1, 1, 6, 5);
    // Reversed corners (6,4)-(4,-2) cover columns 4 to 6 and rows -2 to 4. The bitmap and the clip
    // leave columns 4 and 5 of rows 1 to 4.
    mebo_rectfill(c, 6, 4, 4, -2, 2);
    EXPECT_EQ(picture(c), lines({"fbbb..",
                                 "affb22",
                                 "affb22",
                                 "aaaf22",
                                 "....22"}));
    mebo_destroy_bitmap(c);

    cbitmap *d = mebo_create_bitmap(3, 2, 32);
    // Inclusive corners: (1,1) is filled and (2,1) is not.
    mebo_rectfill(d, 0, 0, 1, 1, 0x80FF0000);
    EXPECT_EQ(pixel32(d, 1, 1), 0x80FF0000u);
    EXPECT_EQ(pixel32(d, 2, 1), 0u);
    mebo_destroy_bitmap(d);
}

TEST(Blit, CopiesRectanglesBetweenBitmapsOfOneDepth) {
    cbitmap *s = from_picture({"1234",
                               "5678",
                               "9abc"});
    cbitmap *d = mebo_create_bitmap(5, 4, 8);
    // dy=-1 skips source row 1, so the copy starts at source row 2, the last one, leaving one row.
    // dx=3 leaves two columns, so 'a' and 'b' land at (3,0) and (4,0).
    mebo_blit(s, d, 1, 1, 3, -1, 3, 3);
    // sx=-1 shifts the copy to start at source column 0 and destination column 1, with w=2. dy=2
    // leaves two destination rows of the nine asked for.
    mebo_blit(s, d, -1, 0, 0, 2, 3, 9);
    EXPECT_EQ(picture(d), lines({"...ab",
                                 ".....",
                                 ".12..",
                                 ".56.."}));
    mebo_blit(nullptr, d, 0, 0, 0, 0, 4, 4);
    mebo_blit(s, nullptr, 0, 0, 0, 0, 4, 4);
    mebo_destroy_bitmap(s);
    mebo_destroy_bitmap(d);
}

TEST(Blit, WithinOneBitmapActsAsThoughThroughACopy) {
    const std::vector<std::string> start = {"12345",
                                            "6789a",
                                            "bcdef",
                                            "12345",
                                            "6789a"};
    struct move {
        int sx, sy, dx, dy;
    };
    // The moves cover overlap in every direction, down-right, up-left, right, left, up and down,
    // each compared with a blit from a separate copy.
    const move moves[] = {{0, 0, 1, 1}, {1, 1, 0, 0}, {0, 0, 2, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 0, 2}};
    for (const move &m : moves) {
        cbitmap *b = from_picture(start);
        cbitmap *expected = from_picture(start);
        cbitmap *copy = from_picture(start);
        mebo_blit(copy, expected, m.sx, m.sy, m.dx, m.dy, 3, 3);
        mebo_blit(b, b, m.sx, m.sy, m.dx, m.dy, 3, 3);
        EXPECT_EQ(picture(b), picture(expected)) << m.sx << m.sy << m.dx << m.dy;
        mebo_destroy_bitmap(b);
        mebo_destroy_bitmap(expected);
        mebo_destroy_bitmap(copy);
    }
}

TEST(Blit, DepthConversionOnCopy) {
    // With this palette, index 1 is (1,2,3) and index 3 is (3,6,9), placed under an alpha byte of
    // 0xFF.
    test_palette pal;
    cbitmap *s8 = from_picture({"01",
                                "23"});
    cbitmap *d32 = mebo_create_bitmap(2, 2, 32);
    mebo_blit(s8, d32, 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(pixel32(d32, 0, 0), 0xFF000000u);  // index 0 is opaque here
    EXPECT_EQ(pixel32(d32, 1, 0), 0xFF010203u);
    EXPECT_EQ(pixel32(d32, 1, 1), 0xFF030609u);

    // 32-bit pixels never go into an 8-bit bitmap.
    cbitmap *d8 = mebo_create_bitmap(2, 2, 8);
    // A 32-bit source into an 8-bit destination leaves the destination as it was.
    mebo_blit(d32, d8, 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(picture(d8), "..\n..\n");
    mebo_destroy_bitmap(s8);
    mebo_destroy_bitmap(d32);
    mebo_destroy_bitmap(d8);
}

TEST(Blit, StretchScalesByNearestPixel) {
    cbitmap *s = from_picture({"10",
                               "23"});
    cbitmap *d = from_picture({"5555",
                               "5555",
                               "5555",
                               "5555"});
    // Each source pixel becomes a 2x2 block. With the last argument 0, index 0 is written too,
    // replacing the 5s with '.'.
    mebo_stretch_blit(s, d, 0, 0, 4, 4, 0);
    EXPECT_EQ(picture(d), lines({"11..",
                                 "11..",
                                 "2233",
                                 "2233"}));
    cbitmap *t = from_picture({"5555",
                               "5555",
                               "5555"});
    // With the last argument 1, index 0 is skipped. Source column 0 covers x -1 and 0, and column
    // 1 covers x 1 and 2. Source row 0 covers rows 0 and 1, and source row 1 covers row 2.
    mebo_stretch_blit(s, t, -1, 0, 4, 3, 1);  // transparent, cut at the left
    mebo_stretch_blit(s, t, 0, 0, -4, 4, 0);  // negative width: nothing
    EXPECT_EQ(picture(t), lines({"1555",
                                 "1555",
                                 "2335"}));
    // Same size with the transparent flag draws like a sprite.
    cbitmap *u = from_picture({"555",
                               "555"});
    // Same size with transparency: (2,0) keeps its 5 because the source pixel there is index 0.
    mebo_stretch_blit(s, u, 1, 0, 2, 2, 1);
    EXPECT_EQ(picture(u), lines({"515",
                                 "523"}));
    // A wide source shrunk into a rectangle far off to the left: the skipped
    // part is never scaled (its source offset would pass 64 bits).
    cbitmap *wide = mebo_create_bitmap(65536, 65536 / 64, 8);
    ASSERT_NE(wide, nullptr);
    mebo_stretch_blit(wide, u, INT_MIN, INT_MIN, 1, 1, 0);
    mebo_stretch_blit(wide, u, INT_MIN, INT_MIN, 2, 2, 1);
    EXPECT_EQ(picture(u), lines({"515",
                                 "523"}));
    mebo_destroy_bitmap(wide);
    mebo_destroy_bitmap(s);
    mebo_destroy_bitmap(d);
    mebo_destroy_bitmap(t);
    mebo_destroy_bitmap(u);
}

TEST(Blit, PresentationEnlargesTheBackPageByThePreblitScale) {
    // A window record with sizes but no pixel storage; `mebo_reset_clip` sets its clip to
    // (0,0)-(640,480).
    cbitmap screen = {};
    screen.width = 640;
    screen.height = 480;
    screen.depth = 8;
    mebo_reset_clip(&screen);
    cbitmap *saved_screen = mebo_screen;
    mebo_screen = &screen;
    // A window's presentation, whatever settings an earlier test left.
    mebo_config saved_config = cconfig;
    // Clearing these flags and fixing the scale at 3 selects the presentation path this test
    // checks.
    cconfig.headless = cconfig.software_blit = cconfig.framebuffer = cconfig.pixel_perfect = 0;
    cconfig.preblit_scale = 3;

    cbitmap *page = mebo_create_bitmap(128, 128, 8);
    page->rows[127][127] = 9;
    // Blitting onto `mebo_screen` enlarges the page into `fattened_back_page`: 128 times 3 is 384.
    // Pixel (127,127) becomes the block 381 to 383 in both axes. Row 380 comes from source row 126
    // and stays 0.
    mebo_blit(page, mebo_screen, 0, 0, 0, 0, 640, 480);
    ASSERT_NE(fattened_back_page, nullptr);
    EXPECT_EQ(fattened_back_page->width, 384);
    EXPECT_EQ(fattened_back_page->height, 384);
    EXPECT_EQ(fattened_back_page->rows[383][381], 9);
    EXPECT_EQ(fattened_back_page->rows[380][383], 0);

    // Drawing onto the window record itself changes nothing and never
    // reaches pixels it does not have.
    mebo_rectfill(mebo_screen, 0, 0, 10, 10, 1);
    mebo_clear_bitmap(mebo_screen);
    mebo_line(mebo_screen, 0, 0, 10, 3, 1);
    mebo_blit(mebo_screen, page, 0, 0, 0, 0, 10, 10);

    // Automatic scale from the window and back page sizes.
    cconfig.preblit_scale = 0;
    cbitmap *saved_page = mebo_back_page;
    mebo_back_page = page;
    screen.width = 400;
    screen.height = 400;
    EXPECT_EQ(mebo_get_preblit_scale(), 3);  // 128 < 400 / 3
    screen.width = 1024;
    screen.height = 1024;
    EXPECT_EQ(mebo_get_preblit_scale(), 4);
    cconfig.software_blit = 1;
    EXPECT_EQ(mebo_get_preblit_scale(), 1);
    cconfig.software_blit = 0;

    // The globals are put back before the page is destroyed, so `mebo_back_page` never stays
    // pointing at freed memory.
    mebo_back_page = saved_page;
    mebo_destroy_bitmap(page);
    // Assigning destroy's nullptr result clears the global for later tests.
    fattened_back_page = mebo_destroy_bitmap(fattened_back_page);
    cconfig = saved_config;
    mebo_screen = saved_screen;
}

TEST(Sprite, EightBitDrawsSkipColourZero) {
    cbitmap *s = from_picture({".1.",
                               "2.3"});
    cbitmap *d = from_picture({"5555",
                               "5555",
                               "5555"});
    // Drawn at (2,1), source column 2 would land at x=4, outside the bitmap. Index-0 pixels leave
    // the 5s beneath them.
    mebo_draw_sprite(s, d, 0, 0, 2, 1, 3, 2);
    EXPECT_EQ(picture(d), lines({"5555",
                                 "5551",
                                 "5525"}));
    // dx=-1 drops source column 0, so only the 1 and the 3 land, at (0,0) and (1,1).
    mebo_draw_sprite(s, d, 0, 0, -1, 0, 3, 2);
    EXPECT_EQ(picture(d), lines({"1555",
                                 "5351",
                                 "5525"}));

    uint8_t table[256];
    for (int i = 0; i < 256; i++) table[i] = (uint8_t)(i + 1);
    cbitmap *e = from_picture({"5555",
                               "5555"});
    // `_pal` maps each nonzero source index through the table, so 1, 2 and 3 are drawn as 2, 3 and
    // 4. `_shadow` instead replaces the destination index under each nonzero source pixel with
    // table[destination]: the 5s at (2,0), (1,1) and (3,1) become 6.
    mebo_draw_sprite_pal(s, e, 0, 0, 0, 0, 3, 2, table);
    mebo_draw_sprite_shadow(s, e, 0, 0, 1, 0, 3, 2, table);
    EXPECT_EQ(picture(e), lines({"5265",
                                 "3646"}));
    mebo_destroy_bitmap(s);
    mebo_destroy_bitmap(d);
    mebo_destroy_bitmap(e);
}

TEST(Sprite, MirroredDrawsMatchADrawOfAMirroredCopy) {
    const std::vector<std::string> art = {"12.4.",
                                          ".6789",
                                          "a.c.e"};
    std::vector<std::string> mirrored_art;
    // Each row reversed, so a plain draw of `m` serves as the expected result of a mirrored draw
    // of `s`.
    for (auto row : art) mirrored_art.emplace_back(row.rbegin(), row.rend());
    cbitmap *s = from_picture(art);
    cbitmap *m = from_picture(mirrored_art);
    struct window {
        int sx, sy, dx, dy, w, h;
    };
    // The windows include a negative dx, a dx at the right edge, a negative sx and heights past
    // the source.
    const window windows[] = {{0, 0, 0, 0, 5, 3}, {1, 0, 2, 1, 3, 2}, {0, 1, -2, 0, 4, 2},
                              {2, 0, 5, 2, 3, 3}, {-1, 0, 1, 0, 4, 3}};
    for (const window &w : windows) {
        cbitmap *got = mebo_create_bitmap(7, 4, 8);
        cbitmap *want = mebo_create_bitmap(7, 4, 8);
        mebo_draw_sprite_h(s, got, w.sx, w.sy, w.dx, w.dy, w.w, w.h);
        mebo_draw_sprite(m, want, w.sx, w.sy, w.dx, w.dy, w.w, w.h);
        EXPECT_EQ(picture(got), picture(want)) << w.sx << "," << w.dx;

        cbitmap *col_got = mebo_create_bitmap(7, 4, 8);
        cbitmap *col_want = mebo_create_bitmap(7, 4, 8);
        // A draw of `s` with a last argument of 1 must match a draw of the mirrored copy with 0.
        mebo_draw_sprite_col(s, col_got, w.sx, w.sy, w.dx, w.dy, w.w, w.h, 0xd, 1);
        mebo_draw_sprite_col(m, col_want, w.sx, w.sy, w.dx, w.dy, w.w, w.h, 0xd, 0);
        EXPECT_EQ(picture(col_got), picture(col_want));
        for (cbitmap *b : {got, want, col_got, col_want}) mebo_destroy_bitmap(b);
    }

    // A glyph lit only in column 0, drawn mirrored, lands at dx + 4.
    cbitmap *glyph = from_picture({"1....",
                                   "1...."});
    cbitmap *d32 = mebo_create_bitmap(8, 2, 32);
    // The glyph is 5 wide, so mirrored at dx=1 its column 0 lands at 1 + 4 = 5, and the 32-bit
    // destination takes the whole colour word.
    mebo_draw_sprite_col(glyph, d32, 0, 0, 1, 0, 5, 2, 0xFF00FF00, 1);
    EXPECT_EQ(pixel32(d32, 5, 0), 0xFF00FF00u);
    EXPECT_EQ(pixel32(d32, 5, 1), 0xFF00FF00u);
    EXPECT_EQ(pixel32(d32, 1, 0), 0u);
    mebo_destroy_bitmap(glyph);
    mebo_destroy_bitmap(d32);
    mebo_destroy_bitmap(s);
    mebo_destroy_bitmap(m);
}

TEST(Sprite, ThirtyTwoBitDrawsBlendByAlpha) {
    cbitmap *s = mebo_create_bitmap(3, 1, 32);
    cbitmap *d = mebo_create_bitmap(3, 1, 32);
    uint32_t *sp = (uint32_t *)s->rows[0], *dp = (uint32_t *)d->rows[0];
    sp[0] = 0x80FFC040;  // half
    sp[1] = 0x00FFFFFF;  // transparent
    sp[2] = 0xFF102030;  // opaque
    dp[0] = 0xFF000000;
    dp[1] = 0x12345678;
    dp[2] = 0x7F000000;
    mebo_draw_sprite(s, d, 0, 0, 0, 0, 3, 1);
    // Alpha 0x80 = 128 scales each channel by 128/255: 255 gives 128, 0xC0 gives 96 and 0x40 gives
    // 32, and the destination's alpha 0xFF stays.
    EXPECT_EQ(dp[0], 0xFF000000u | (255 * 128 / 255) << 16 | (0xC0 * 128 / 255) << 8 | (0x40 * 128 / 255));
    EXPECT_EQ(dp[1], 0x12345678u);
    // An opaque source takes the colour bytes but keeps the destination's alpha 0x7F; an alpha of
    // 0 leaves the destination alone.
    EXPECT_EQ(dp[2], 0x7F102030u);
    // A weight of 0 gives the first colour and 255 gives the second, and the result holds only the
    // colour bytes, not alpha.
    EXPECT_EQ(mebo_blend32(0x000000, 0xFFFFFF, 0), 0u);
    EXPECT_EQ(mebo_blend32(0xFF000000, 0xFFFFFFFF, 255), 0xFFFFFFu);
    mebo_destroy_bitmap(s);
    mebo_destroy_bitmap(d);
}

TEST(Palette, ConversionAndNearestColour) {
    test_palette pal;
    cbitmap *s8 = from_picture({"02"});
    cbitmap *d32 = mebo_create_bitmap(2, 1, 32);
    // Converting with a palette makes index 0 fully transparent (0) and other indices opaque:
    // index 2 is (2,4,6).
    mebo_convert_bitmap(s8, d32, pal.colours);
    EXPECT_EQ(pixel32(d32, 0, 0), 0x00000000u);  // colour 0 becomes transparent
    EXPECT_EQ(pixel32(d32, 1, 0), 0xFF020406u);

    uint8_t p[MEBO_PALETTE_BYTES] = {};
    for (int i = 0; i < 256; i++) p[i * 3] = 200;  // far from everything below
    // Distances are squared: (11,10,10) against (10,10,12) is 1 + 0 + 4 = 5. Black is 121 + 100 +
    // 100 = 321 from entry 7 and 100 + 100 + 144 = 344 from entry 3, while every other entry is at
    // least 200^2 away.
    p[3 * 3] = 10; p[3 * 3 + 1] = 10; p[3 * 3 + 2] = 12;  // distance 5 from (11, 10, 10)
    p[7 * 3] = 11; p[7 * 3 + 1] = 10; p[7 * 3 + 2] = 10;  // distance 0
    EXPECT_EQ(mebo_find_colour(11, 10, 10, p), 7);
    EXPECT_EQ(mebo_find_colour(0, 0, 0, p), 7);  // distance 321 beats 344

    cbitmap *c32 = mebo_create_bitmap(3, 1, 32);
    uint32_t *cp = (uint32_t *)c32->rows[0];
    // (11,10,10) is 0 from entry 7 but converts to 3: entry 3 is only 5 away and comes first.
    // Unlike `mebo_find_colour`, conversion does not always return the nearest entry. (200,0,0) is
    // entry 0 exactly, shown as '.'.
    cp[0] = 0xFF0B0A0A;  // first entry within 26 wins
    cp[1] = 0xFFC80000;
    cp[2] = 0xFFC80000;  // outside the source clip: read as black
    mebo_set_clip(c32, 0, 0, 2, 1);
    cbitmap *c8 = from_picture({"eee"});
    mebo_convert_bitmap(c32, c8, p);
    EXPECT_EQ(picture(c8), "3.7\n");  // black is nearest to entry 7
    // The destination clip starts at x=1, so (0,0) keeps the 0xe written just before.
    mebo_set_clip(c8, 1, 0, 3, 1);  // the destination clip limits the writes
    c8->rows[0][0] = 0xe;
    mebo_convert_bitmap(c32, c8, p);
    EXPECT_EQ(picture(c8), "e.7\n");

    cbitmap *other = mebo_create_bitmap(2, 2, 32);
    // The 1x2 source and 2x2 destination differ in size, so nothing is converted.
    mebo_convert_bitmap(s8, other, p);  // sizes differ: nothing
    EXPECT_EQ(pixel32(other, 0, 0), 0u);
    for (cbitmap *b : {s8, d32, c32, c8, other}) mebo_destroy_bitmap(b);
}

TEST(Palette, FadeBlendsIntoTheCurrentPalette) {
    test_palette current;
    cpalette *a = mebo_create_palette();
    cpalette *b = mebo_create_palette();
    for (int i = 0; i < MEBO_PALETTE_BYTES; i++) {
        a[i] = 200;
        b[i] = 100;
    }
    // The amount is clamped: -5 gives all of `a` and 300 gives all of `b`. At 64 each byte is
    // (200*192 >> 8) + (100*64 >> 8) = 150 + 25 = 175, written into the current palette.
    mebo_fade_palette_moment(a, b, -5);
    EXPECT_EQ(current.colours[10], 200);
    mebo_fade_palette_moment(a, b, 300);
    EXPECT_EQ(current.colours[10], 100);
    mebo_fade_palette_moment(a, b, 64);
    EXPECT_EQ(current.colours[767], (200 * 192 >> 8) + (100 * 64 >> 8));
    mebo_destroy_palette(a);
    mebo_destroy_palette(b);
    // A null palette is accepted by destroy.
    mebo_destroy_palette(nullptr);
}

// The mirror of a coordinate, held inside the int range.
static int opposite(int v) { return v == INT32_MIN ? INT32_MAX : -v; }

TEST(Draw, ExtremeCoordinatesAndClipRectanglesDrawSafely) {
    const int far[] = {INT32_MIN, INT32_MIN + 1, -70000, -1, 0, 5, 70000, INT32_MAX - 1, INT32_MAX};
    cbitmap *s = from_picture({"12",
                               "34"});
    cbitmap *b = mebo_create_bitmap(8, 8, 8);
    uint8_t table[256] = {};
    // An inverted clip rectangle with far-off edges draws nothing at all.
    mebo_set_clip(b, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int v : far) {
        // `opposite` pairs each far value with one at the other extreme, so shapes span the whole
        // int range.
        mebo_rectfill(b, v, opposite(v), 3, 3, 1);
        mebo_rect_lit(b, v, v, opposite(v), 2, 1, 2, 3);
        mebo_line(b, v, 0, 4, v, 1);
        mebo_stretch_blit(s, b, v, v, 5, 3, 0);
        mebo_stretch_blit(s, b, v, 0, 2, 2, 1);
        mebo_blit(s, b, 0, 0, v, v, 2, 2);
        mebo_draw_sprite_col(s, b, 0, 0, v, 1, 2, 2, 1, 1);
        mebo_draw_sprite_shadow(s, b, v, 0, 1, 1, 2, 2, table);
    }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) ASSERT_EQ(b->rows[y][x], 0) << x << "," << y;

    // With the whole bitmap open, far-off shapes are cut to it.
    mebo_reset_clip(b);
    // With the clip open, these calls are only required to finish; the bitmap's contents are not
    // checked here.
    for (int v : far) {
        mebo_rect_lit(b, v, v, opposite(v), opposite(v), 1, 2, 3);
        mebo_stretch_blit(s, b, v, v, 70000, 70000, 1);
        mebo_line(b, v, v, opposite(v), 3, 4);
    }
    // Only the last destination pixel in each axis, (0,0), lies inside the bitmap, and it maps to
    // the last source pixel, (1,1), which holds 4.
    mebo_stretch_blit(s, b, -69999, -69999, 70000, 70000, 0);  // only the last source pixel shows
    EXPECT_EQ(b->rows[0][0], 4);
    mebo_destroy_bitmap(s);
    mebo_destroy_bitmap(b);
}
