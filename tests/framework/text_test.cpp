#include <gtest/gtest.h>

#include <string>

#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/text.h"

namespace {

struct TextTest : ::testing::Test {
    cbitmap *page = nullptr;
    void SetUp() override {
        mebo_text_init();
        mebo_set_text_spacing(1);
        page = mebo_create_bitmap(128, 128, 8);
    }
    void TearDown() override {
        mebo_destroy_bitmap(page);
        mebo_text_exit();
    }
};

// Lowest and highest lit column of a bitmap's rows y0..y1, or -1.
void lit_columns(cbitmap *b, int y0, int y1, int *first, int *last) {
    *first = *last = -1;
    for (int x = 0; x < b->width; x++)
        for (int y = y0; y <= y1; y++)
            if (b->rows[y][x]) {
                if (*first < 0) *first = x;
                *last = x;
            }
}

bool same_region(cbitmap *a, cbitmap *b, int x0, int x1) {
    for (int y = 0; y < a->height; y++)
        for (int x = x0; x <= x1; x++)
            if (a->rows[y][x] != b->rows[y][x]) return false;
    return true;
}

// A 96-glyph font of 3x5 8-bit glyphs whose every pixel is lit.
cpod *make_96_glyph_font() {
    cpod *font = mebo_create_pod(0);
    for (int i = 0; i < 96; i++) {
        cbitmap *g = mebo_create_bitmap(3, 5, 8);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 3; x++) mebo_putpixel(g, x, y, 9);
        cpod_add_item(font, CPOD_BITMAP, g);
    }
    return font;
}

}  // namespace

TEST_F(TextTest, WidthCountsGlyphsInRangePlusSpacing) {
    EXPECT_EQ(mebo_get_text_width("", mebo_font1), -1);
    EXPECT_EQ(mebo_get_text_width("AB", mebo_font1), 11);
    EXPECT_EQ(mebo_get_text_width("\xC8", mebo_font1), 5);  // a blank glyph of full size
    EXPECT_EQ(mebo_get_text_width("A\nB", mebo_font1), 17);
    EXPECT_EQ(mebo_get_text_width("AB", mebo_font2), 13);
    cpod *small = make_96_glyph_font();
    EXPECT_EQ(mebo_get_text_width("\xC8", small), -1);  // outside 32-127: no room
    EXPECT_EQ(mebo_get_text_width("ab\x01", small), 7);
    mebo_destroy_pod(small);
    EXPECT_EQ(mebo_set_text_spacing(-3), 0);
    EXPECT_EQ(mebo_get_text_spacing(), 0);
    EXPECT_EQ(mebo_get_text_width("", mebo_font1), 0);
}

TEST_F(TextTest, NewlineReturnsToTheStartColumn) {
    int y = mebo_draw_text_ex(page, "AB\nD", mebo_font1, 10, 20, 0, 0);
    EXPECT_EQ(y, 26);
    int first, last;
    lit_columns(page, 20, 24, &first, &last);
    EXPECT_EQ(first, 10);  // A
    EXPECT_EQ(last, 20);   // B spans 16-20; the newline's glyph is blank
    EXPECT_EQ(page->rows[20][16], 255);
    lit_columns(page, 26, 30, &first, &last);
    EXPECT_EQ(first, 10);  // D on the next line
    EXPECT_EQ(last, 14);
    // Null text or font draws nothing and gives y back.
    EXPECT_EQ(mebo_draw_text_ex(page, nullptr, mebo_font1, 0, 7, 0, 0), 7);
    EXPECT_EQ(mebo_draw_text_ex(page, "A", nullptr, 0, 7, 0, 0), 7);
}

TEST_F(TextTest, AlignmentFlags) {
    struct Case {
        int flags;
        int x;
        int first, last;
    } cases[] = {
        {MEBO_TEXT_RIGHT, 100, 89, 99},
        {MEBO_TEXT_CENTRE, 64, 59, 69},
        {MEBO_TEXT_CENTRE | MEBO_TEXT_RIGHT, 64, 48, 58},  // both apply, centre first
    };
    for (const Case &c : cases) {
        mebo_clear_bitmap(page);
        mebo_draw_text_ex(page, "AB", mebo_font1, c.x, 0, c.flags, 0);
        int first, last;
        lit_columns(page, 0, 4, &first, &last);
        EXPECT_EQ(first, c.first) << c.flags;
        EXPECT_EQ(last, c.last) << c.flags;
    }
    // Later lines start at x itself, not at the aligned start.
    mebo_clear_bitmap(page);
    mebo_draw_text_c(page, "AB\nA", mebo_font1, 64, 0);
    int first, last;
    lit_columns(page, 6, 10, &first, &last);
    EXPECT_EQ(first, 64);
}

TEST_F(TextTest, LeadingEllipsisCutsTheStartAway) {
    const char *text = "ABCDEFGHIJK";
    ASSERT_EQ(mebo_get_text_width(text, mebo_font1), 65);
    mebo_set_clip(page, 0, 0, 40, 128);
    mebo_draw_text_ex(page, text, mebo_font1, 0, 0, MEBO_TEXT_ELLIPSIS, 0);
    EXPECT_EQ(page->clip_x0, 0);
    EXPECT_EQ(page->clip_x1, 40);

    // Columns 15-39 hold the text drawn from x = -25, columns 0-14 only "..".
    cbitmap *text_only = mebo_create_bitmap(128, 128, 8);
    mebo_set_clip(text_only, 0, 0, 40, 128);
    mebo_draw_text(text_only, text, mebo_font1, -25, 0);
    EXPECT_TRUE(same_region(page, text_only, 15, 39));
    cbitmap *dots = mebo_create_bitmap(128, 128, 8);
    mebo_draw_text(dots, "..", mebo_font1, 0, 0);
    EXPECT_TRUE(same_region(page, dots, 0, 14));
    for (int y = 0; y < 128; y++)
        for (int x = 40; x < 128; x++) ASSERT_EQ(page->rows[y][x], 0);

    // A text that fits is drawn where it is, without dots.
    mebo_clear_bitmap(page);
    mebo_draw_text_ex(page, "AB", mebo_font1, 3, 0, MEBO_TEXT_ELLIPSIS, 0);
    int first, last;
    lit_columns(page, 0, 4, &first, &last);
    EXPECT_EQ(first, 3);
    mebo_destroy_bitmap(text_only);
    mebo_destroy_bitmap(dots);
}

TEST_F(TextTest, WrapAtTheClipRectanglesRightEdge) {
    mebo_set_clip(page, 0, 0, 20, 128);
    int y = mebo_draw_text_ex(page, "ABCDEF", mebo_font1, 0, 0, MEBO_TEXT_WRAP, 0);
    int first, last;
    lit_columns(page, 0, 4, &first, &last);
    EXPECT_EQ(last, 16);  // A, B, C
    lit_columns(page, 6, 10, &first, &last);
    EXPECT_EQ(first, 0);  // D, E, F
    EXPECT_EQ(last, 16);
    EXPECT_EQ(y, 12);  // the wrap after F starts one more line
    // The console's own font wraps the same way: 32 characters on a line.
    mebo_reset_clip(page);
}

TEST_F(TextTest, GlyphSetFollowsTheDestinationDepth) {
    cbitmap *deep = mebo_create_bitmap(16, 8, 32);
    mebo_draw_text(deep, "A", mebo_font1, 0, 0);
    EXPECT_EQ(mebo_getpixel(deep, 0, 0), 0xC0C0C0u);  // own colour; the destination keeps its alpha
    mebo_clear_bitmap(deep);
    mebo_draw_text(deep, "A", mebo_font2, 0, 0);
    EXPECT_EQ(mebo_getpixel(deep, 5, 0), 0xFFFFFFu);  // bold: column 4 spills into 5
    // One colour from set 0.
    mebo_draw_text_ex(page, "A", mebo_font1, 0, 0, MEBO_TEXT_ONE_COLOUR, 12);
    EXPECT_EQ(page->rows[0][0], 12);

    // A font with only an 8-bit set draws onto a 32-bit bitmap in colour 0.
    cpod *small = make_96_glyph_font();
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) mebo_putpixel(deep, x, y, 0xFFFFFFFFu);
    mebo_draw_text(deep, "!", small, 1, 1);
    EXPECT_EQ(mebo_getpixel(deep, 1, 1), 0u);
    EXPECT_EQ(mebo_getpixel(deep, 3, 5), 0u);
    EXPECT_EQ(mebo_getpixel(deep, 4, 1), 0xFFFFFFFFu);
    // Characters outside 32-127 take no room in a 96-glyph font.
    mebo_clear_bitmap(page);
    mebo_draw_text(page, "\x01!", small, 0, 0);
    EXPECT_EQ(page->rows[0][0], 9);
    mebo_destroy_pod(small);
    mebo_destroy_bitmap(deep);
}

TEST_F(TextTest, OutlinedTextDrawsTheOutlineAroundTheColour) {
    mebo_draw_text_phat(page, "I", mebo_font1, 10, 10, 0, 1, 7);
    // Built-in I: row 0 is 0E (columns 1-3).
    EXPECT_EQ(page->rows[10][11], 7);
    EXPECT_EQ(page->rows[9][11], 1);   // above: outline
    EXPECT_EQ(page->rows[10][10], 1);  // left: outline
    EXPECT_EQ(page->rows[8][11], 0);   // two rows above: untouched
}

TEST_F(TextTest, KeyboardEntryRefusesBadArguments) {
    char buffer[8];
    EXPECT_EQ(mebo_get_keyboard_string_ex(nullptr, 0, 0, mebo_font1, 8, 100), 0);
    EXPECT_EQ(mebo_get_keyboard_string_ex(buffer, 0, 0, mebo_font1, 0, 100), 0);
}
