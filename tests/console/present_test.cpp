// Display selection and presentation: palettes, secondary-palette modes,
// screen modes, the glitch, the frame, the backdrop and the conversions.
#include "console/draw_fixture.h"
#include "framework/keys0.h"
#include "framework/sdl2.h"

namespace {

int fake_now;
// Installed as the clock's time source in SetUp, so glitch deadlines can be checked against fixed
// values.
int fake_time() { return fake_now; }

class present_test : public draw_test {
protected:
    // Copied when the fixture is built, before SetUp swaps get_time, and restored whole in
    // TearDown so later tests see the real clock.
    mebo_clock_funcs saved_clock = mebo_clock;
    void SetUp() override {
        draw_test::SetUp();
        fake_now = 10000;
        mebo_clock.get_time = fake_time;
    }
    void TearDown() override {
        mebo_clock = saved_clock;
        draw_test::TearDown();
    }
    static int shown(int x, int y) { return pstate.screen_page->rows[y][x]; }
    // Presents display 0 onto the screen page that shown reads.
    static void present() { blit_vemox_back_page_to_vemox_screen(0); }
};

}  // namespace

TEST_F(present_test, DisplaysNeedTheirSwitch) {
    // Extra displays are refused until bit 0 of 0x5F36 is set; after that pset draws on page 1 and
    // leaves page 0 untouched.
    EXPECT_EQ(run("return _map_display(1)"), "false");
    run("pset(1, 1, 7)");
    EXPECT_EQ(px(1, 1, 0), 7);
    EXPECT_EQ(run("poke(0x5f36, 1) return _map_display(1)"), "true");
    run("pset(2, 2, 8)");
    EXPECT_EQ(px(2, 2, 1), 8);
    EXPECT_EQ(px(2, 2, 0), 0);
    EXPECT_EQ(run("return _map_display(9)"), "true");
    EXPECT_EQ(pstate.draw_page, pstate.display_pages[3]);
    EXPECT_EQ(pstate.draw_display, 7);
    // Clearing the switch still allows display 0 but refuses a negative index.
    EXPECT_EQ(run("poke(0x5f36, 0) return _map_display(0), _map_display(-4)"), "true\tfalse");
    EXPECT_EQ(pstate.draw_page, pstate.display_pages[0]);

    // The screen shows display i only while a cart runs.
    pstate.display_pages[2]->rows[0][0] = 5;
    blit_vemox_back_page_to_vemox_screen(2);
    EXPECT_EQ(shown(0, 0), 5);
    // With no cart running, the blit ignores display 2, so its pixel stays hidden.
    pstate.running = 0;
    blit_vemox_back_page_to_vemox_screen(2);
    EXPECT_EQ(shown(0, 0), 0);
}

TEST_F(present_test, ScreenPaletteAndTheGlitchOncePerRun) {
    run("rectfill(0, 0, 3, 0, 5) pset(4, 0, 17)");
    // pal returns the colour it replaced, and the first extended entry arms the glitch 150 after
    // now (10000 to 10150).
    EXPECT_EQ(run("return pal(5, 0x85, 1)"), "5");
    EXPECT_EQ(pstate.extpal_glitch_time, 10150);
    present();
    EXPECT_EQ(shown(0, 0), 133);
    EXPECT_EQ(shown(4, 0), 1) << "page values above 15 show by their low nibble";
    run("poke(0x5f15, 0x7f)");
    present();
    // 0x7F keeps bits 0-3 (0x0F) and drops bits 4-6.
    EXPECT_EQ(shown(0, 0), 0x0F) << "only bits 0-3 and 7 of an entry count";
    fake_now = 20000;
    run("pal(5, 0x86, 1)");
    EXPECT_EQ(pstate.extpal_glitch_time, 10150) << "armed at most once a run";
}

TEST_F(present_test, SecondaryPaletteModes) {
    // Entry c of the secondary palette is 0x80 | c, so a shown value above 0x7F proves that
    // palette was used.
    for (int c = 0; c < 16; c++) vemox_poke(&pstate, cart, 0x5F60 + c, 0x80 | c);
    // Colour 12 everywhere, colour 3 in column 1.
    run("cls(12) line(1, 0, 1, 127, 3)");

    run("poke(0x5f5f, 0x10) poke(0x5f70, 1)");
    present();
    EXPECT_EQ(shown(0, 0), 0x8C) << "row 0's bit picks the secondary palette";
    EXPECT_EQ(shown(0, 1), 12);
    EXPECT_EQ(shown(0, 7), 12);

    // In this mode the secondary entry follows the row's 8-row band (y >> 3); row 9 is expected to
    // show entry 2 instead of its band's 1.
    run("poke(0x5f5f, 0x3c) poke(0x5f70, 0) poke(0x5f71, 2)");
    present();
    for (int y = 0; y < 128; y++) {
        int band = y == 9 ? 2 : y >> 3;
        ASSERT_EQ(shown(0, y), 0x80 | band) << "row " << y;
        ASSERT_EQ(shown(1, y), 3) << "other colours use the screen palette";
    }

    // Mode 0x20 with screen mode 1: the pixel at (64, 5) on the right half makes (0, 5) use the
    // secondary palette, and the stretch repeats it into column 1.
    run("poke(0x5f5f, 0x20) poke(0x5f2c, 1) cls() pset(64, 5, 1) pset(0, 5, 4) pset(1, 5, 4) pset(0, 6, 4)");
    present();
    EXPECT_EQ(shown(0, 5), 0x84) << "right-half pixel set: secondary palette";
    EXPECT_EQ(shown(1, 5), 0x84) << "stretched over by screen mode 1";
    EXPECT_EQ(shown(2, 5), 4);
    EXPECT_EQ(shown(0, 6), 4);
    run("poke(0x5f2c, 0)");
    present();
    EXPECT_EQ(shown(0, 5), 4) << "0x20 without screen mode 1 is the plain palette";
}

TEST_F(present_test, ScreenModes) {
    // The pixel at (10, 20) marked; where each mode shows it.
    struct mode_case {
        int mode;
        int x, y;
    } cases[] = {
        {1, 20, 20},     {0x41, 20, 20},   {2, 10, 40},     {3, 20, 40},     {0x43, 20, 40},   {5, 117, 20},
        {6, 10, 107},    {7, 117, 107},    {0x81, 117, 20}, {0x82, 10, 107}, {0x83, 117, 107}, {0x84, 10, 20},
        {0x85, 107, 10}, {0x86, 117, 107}, {0x87, 20, 117}, {0, 10, 20},     {4, 10, 20},
    };
    for (const mode_case &c : cases) {
        run("cls() pset(10, 20, 9)");
        vemox_poke(&pstate, cart, 0x5F2C, c.mode);
        present();
        EXPECT_EQ(shown(c.x, c.y), 9) << "mode 0x" << std::hex << c.mode;
        // Modes 1 and 3 stretch horizontally, so the pixel's right-hand neighbour shows it too.
        if (c.mode == 1 || c.mode == 3) {
            EXPECT_EQ(shown(c.x + 1, c.y), 9) << "doubled";
        }
    }
    run("cls() pset(0, 0, 9)");
    vemox_poke(&pstate, cart, 0x5F2C, 0x87);
    present();
    EXPECT_EQ(shown(0, 127), 9) << "the top-left pixel ends bottom-left";
    // At the prompt the screen mode is skipped, so the pixel stays at (0, 0) despite 0x87.
    pstate.mode = 0;  // at the prompt the mode is not applied
    present();
    EXPECT_EQ(shown(0, 0), 9);
}

TEST_F(present_test, GlitchMovesEvenRowsOnly) {
    cbitmap *b = mebo_create_bitmap(130, 128, 8);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 130; x++) b->rows[y][x] = (uint8_t)((x * 3 + y) & 15);
    cbitmap *before = mebo_create_bitmap(130, 128, 8);
    for (int y = 0; y < 128; y++) std::memcpy(before->rows[y], b->rows[y], 130);
    draw_extpal_glitch(b);
    int recoloured = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            // Even rows shift left by one with wrap within 128 columns, so the expected value is
            // the old pixel at x + 1.
            int moved = before->rows[y][(x + 1) & 127];
            if (y & 1)
                ASSERT_EQ(b->rows[y][x], before->rows[y][x]) << x << "," << y;
            else if ((y & 3) == 2 || (x & 6) || x == 127)
                ASSERT_EQ(b->rows[y][x], moved) << x << "," << y;
            else if (b->rows[y][x] != moved) {
                recoloured++;
                // Only rows with y & 3 == 0 and columns with x & 6 == 0 (never 127) may be
                // recoloured: 0 becomes 1, and any other value flips bit 7.
                ASSERT_EQ(b->rows[y][x], (moved & 15) == 0 ? 1 : moved ^ 0x80) << x << "," << y;
            }
        }
    EXPECT_GT(recoloured, 0);
    EXPECT_EQ(b->rows[0][128], before->rows[0][128]) << "only the top-left 128 columns";
    mebo_destroy_bitmap(b);
    mebo_destroy_bitmap(before);
}

TEST_F(present_test, FrameBackdropAndConversions) {
    cbitmap *back = mebo_create_bitmap(144, 136, 8);
    back->rows[0][0] = 7;
    back->rows[127][127] = 9;
    draw_tv_frame(back);
    // On the 144x136 back page the 128x128 screen sits at offset (8, 4), so (0, 0) moves to (8,
    // 4).
    EXPECT_EQ(back->rows[4][8], 7) << "the screen is centred";
    EXPECT_EQ(back->rows[4 + 127][8 + 127], 9);
    EXPECT_EQ(back->rows[0][0], 255);
    EXPECT_EQ(back->rows[135][143], 255);
    EXPECT_EQ(back->rows[68][1], 16 + 32);
    EXPECT_EQ(back->rows[68][142], 144 + 32);
    mebo_destroy_bitmap(back);

    cbitmap *page = pstate.display_pages[1];
    mebo_clear_bitmap(page);
    for (int y = 10; y <= 20; y++) std::memset(page->rows[y] + 10, 7, 11);
    draw_tinted_rect_adaptive(page, 10, 10, 20, 20, 1);
    // Pixels inside the rectangle change to the tint while column 9, outside it, stays 0.
    EXPECT_EQ(picture(page, 9, 10, 11, 10), "011");
    draw_tinted_rect_adaptive(page, 120, 120, 300, 300, 0);  // clipped to the page
    EXPECT_EQ(page->rows[127][127], 0);

    unsigned char rgb[768] = {0};
    // Entry i is (i, 7i, 40), so each index has its own colour and conversion can recover it by
    // matching.
    for (int i = 0; i < 256; i++)
        rgb[i * 3] = (unsigned char)i, rgb[i * 3 + 1] = (unsigned char)(i * 7), rgb[i * 3 + 2] = 40;
    cbitmap *wide = mebo_create_bitmap(2, 1, 32), *narrow = mebo_create_bitmap(2, 1, 8);
    ((uint32_t *)wide->rows[0])[0] = 0x00000000u | 3u << 16 | 21u << 8 | 40u;  // colour 3, alpha 0
    ((uint32_t *)wide->rows[0])[1] = 0xFF000000u | 131u << 16 | (131u * 7 & 255) << 8 | 40u;
    // Conversion matches colour only: the alpha-0 pixel still becomes index 3.
    vemox_convert_bitmap(wide, narrow, rgb);
    EXPECT_EQ(narrow->rows[0][0], 3);
    EXPECT_EQ(narrow->rows[0][1], 131);
    narrow->rows[0][1] = 0;
    vemox_convert_bitmap(narrow, wide, rgb);
    // Going back sets full alpha for index 3, but index 0 gets alpha 0.
    EXPECT_EQ(((uint32_t *)wide->rows[0])[0], 0xFF000000u | 3u << 16 | 21u << 8 | 40u);
    EXPECT_EQ(((uint32_t *)wide->rows[0])[1] >> 24, 0u);
    run("pal(2, 3, 1)");
    ((uint32_t *)wide->rows[0])[0] = 3u << 16 | 21u << 8 | 40u;
    // After pal(2, 3, 1) screen colour 2 shows colour 3, so converting through the screen palette
    // maps colour 3 back to page colour 2.
    vemox_convert_bitmap_to_screen_pal(wide, narrow, rgb);
    EXPECT_EQ(narrow->rows[0][0], 2) << "the first page colour that shows colour 3";
    mebo_destroy_bitmap(wide);
    mebo_destroy_bitmap(narrow);
}
