// Sprites, stretched blits, the map, textured lines, text and palettes.
#include <random>
#include <vector>

#include "console/draw_fixture.h"
#include "console/draw_text.h"
#include "framework/mem.h"

using sprite_test = draw_test;

// Sprite 1: columns 0-3 colour 7, columns 4-7 colour 0 except a colour-3 top
// row, so halves, flips and transparency show.
static void draw_test_sprite(vemox_cart *cart) {
    // Checks the drawing API by running script snippets on the draw fixture and comparing page
    // pixels, read as page_picture strings of one hex digit per pixel with rows joined by '|',
    // against expected rows. Most tests draw the sprite built here, sprite 1 at sheet x 8-15,
    // whose halves and coloured corner make flips, clipping and transparency visible, alongside
    // solid sprites from fill_sprite. Each case resets the page, and usually the camera and
    // palettes, before its snippet, and costs are read with charge_of. Later tests cover the map
    // and its shared half of the sheet, textured lines, text layout with an uneven font built
    // here, and the palette registers.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) cart->gfx->rows[y][8 + x] = x < 4 ? 7 : (y == 0 ? 3 : 0);
}

TEST_F(sprite_test, SpritesSizesFlipsAndTransparency) {
    draw_test_sprite(cart);
    // Sprite 0 is solid colour 2 for the spr(0, ...) case.
    fill_sprite(0, 2);
    struct sprite_case {
        const char *code;
        const char *row0_16px;  // page row 0, x 0-15
        const char *row1_16px;
    } cases[] = {
        {"spr(1, 0, 0)", "7777333300000000", "7777000000000000"},
        {"spr(1, 0, 0, 1, 1, true)", "3333777700000000", "0000777700000000"},
        {"spr(1, 0, 0, 0.5, 1)", "7777000000000000", "7777000000000000"},
        {"spr(1, 0, 0, 0.1, 1)", "0000000000000000", "0000000000000000"},
        {"spr(1, 2, 0, 1, 1, false, true)", "0077770000000000", "0077770000000000"},
        {"spr(0, 0, 0)", "2222222200000000", "2222222200000000"},
        {"spr(256, 0, 0) spr(-1, 0, 0)", "0000000000000000", "0000000000000000"},
        {"palt(0, false) spr(1, 0, 0)", "7777333300000000", "7777000000000000"},
        {"pal(0, 9) palt(0, false) spr(1, 0, 0)", "7777333300000000", "7777999900000000"},
        {"pal(7, 8) spr(1, 0, 0) sspr(8, 0, 8, 8, 8, 0)", "8888333388883333", "8888000088880000"},
        {"camera(-3, 0) spr(1, 0, 0)", "0007777333300000", "0007777000000000"},
    };
    // Every case starts from a cleared page with camera and palettes reset, so a pal() or camera()
    // in one case cannot leak into the next.
    for (const sprite_case &c : cases) {
        run("cls() camera() pal() palt()");
        run(c.code);
        EXPECT_EQ(page_picture(0, 0, 15, 1), std::string(c.row0_16px) + "|" + c.row1_16px) << c.code;
    }
    run("camera()");
    // The charge is 2 per pixel drawn: all 64 pixels at x 120, but only 32 at x 124, where half
    // the sprite lies past the right edge.
    EXPECT_EQ(charge_of("spr", "1, 120, 0"), 2 * 64);
    EXPECT_EQ(charge_of("spr", "1, 124, 0"), 2 * 32) << "the area inside the clip";
    EXPECT_EQ(charge_of("spr", "1, 200, 0"), 2) << "a miss costs one unit";
    // Sprite 256 is out of range and draws nothing, so it also costs nothing.
    EXPECT_EQ(charge_of("spr", "256, 0, 0"), 0);
}

TEST_F(sprite_test, PastTheSheetReadsColourZero) {
    // Sprite 15 two wide: its right half lies past the sheet. A wider draw
    // before it leaves other pixels in the scratch bitmap.
    draw_test_sprite(cart);
    fill_sprite(2, 5);
    fill_sprite(15, 4);
    run("spr(1, 0, 0, 2, 1) cls() spr(15, 0, 0, 2, 1)");
    // The right half reads colour 0, transparent by default, so only the left half's 4s appear.
    EXPECT_EQ(page_picture(0, 0, 15, 0), "4444444400000000");
    run("cls() pal(0, 9) palt(0, false) spr(15, 0, 0, 2, 1)");
    // With colour 0 opaque and mapped to 9, the off-sheet half shows as 9s, which proves it read
    // colour 0.
    EXPECT_EQ(page_picture(0, 0, 15, 0), "4444444499999999");
    run("cls() pal() palt() sspr(120, 0, 16, 8, 0, 0)");
    EXPECT_EQ(page_picture(0, 0, 15, 0), "4444444400000000");
    fill_sprite(0, 6);
    // The left 8 columns of this blit lie left of the sheet and read colour 0, opaque here, while
    // sheet columns 0-7 give sprite 0's 6s.
    run("cls() palt(0, false) sspr(-8, 0, 16, 8, 0, 0)");
    EXPECT_EQ(page_picture(0, 0, 15, 0), "0000000066666666") << "left of the sheet too";
}

TEST_F(sprite_test, NilOptionalArgumentsTakeTheirDefaults) {
    // Map cells 1 and 2 side by side for the textured lines.
    draw_test_sprite(cart);
    fill_sprite(2, 5);
    cart->map->rows[0][0] = 1;
    cart->map->rows[0][1] = 2;
    struct default_case {
        const char *code;
        const char *row0_16px;
        const char *row7_16px;
    } cases[] = {
        {"spr(1, 0, 0, 2)", "7777333355555555", "7777000055555555"},
        {"spr(1, 0, 0, 1, nil)", "7777333300000000", "7777000000000000"},
        {"spr(1, 0, 0, nil, nil, true)", "3333777700000000", "0000777700000000"},
        {"spr(1, 0, 0, nil, nil, nil, true)", "7777000000000000", "7777333300000000"},
        {"sspr(8, 0, 8, 8, 0, 0, nil, nil, true)", "3333777700000000", "0000777700000000"},
        {"sspr(8, 0, 8, 8, 0, 0, 16)", "7777777733333333", "7777777700000000"},
        {"sspr(8, 0, 8, 8, 0, 0, nil, 16)", "7777333300000000", "7777000000000000"},
        {"tline(0, 0, 15, 0, 0, 0)", "7777333355555555", "0000000000000000"},
        {"tline(0, 0, 15, 0, 0, 0, nil, nil)", "7777333355555555", "0000000000000000"},
        {"tline(0, 0, 15, 0, nil, nil, nil, nil, nil)", "7777333355555555", "0000000000000000"},
    };
    // Page rows 0 and 7 show both flips: a vertical flip moves sprite 1's colour-3 top row from
    // page row 0 to row 7.
    for (const default_case &c : cases) {
        run("cls()");
        run(c.code);
        EXPECT_EQ(page_picture(0, 0, 15, 0) + "|" + page_picture(0, 7, 15, 7),
                  std::string(c.row0_16px) + "|" + c.row7_16px)
            << c.code;
    }
}

TEST_F(sprite_test, FlipsMirrorOnlyThePartOnTheSheet) {
    // One colour-9 pixel at a sheet corner; the rest of the rectangle lies
    // past the sheet's edge and reads colour 0.
    struct flip_case {
        int sheet_x, sheet_y;
        const char *code;
        int page_x, page_y;
    } cases[] = {
        {120, 0, "spr(15, 0, 0, 2, 1)", 0, 0},
        {120, 0, "spr(15, 0, 0, 2, 1, true)", 7, 0},
        {0, 120, "spr(240, 0, 0, 1, 2)", 0, 0},
        {0, 120, "spr(240, 0, 0, 1, 2, false, true)", 0, 7},
        {120, 120, "spr(255, 0, 0, 2, 2, true, true)", 7, 7},
        {0, 0, "sspr(-4, 0, 8, 8, 0, 0)", 4, 0},
        {0, 0, "sspr(-4, 0, 8, 8, 0, 0, 8, 8, true)", 7, 0},
        {0, 0, "sspr(0, -4, 8, 8, 0, 0, 8, 8, false, true)", 0, 7},
        {0, 0, "sspr(-4, 0, 8, 8, 8, 0, -8, 8)", 7, 0},
        {127, 0, "sspr(124, 0, 8, 8, 0, 0, 8, 8, true)", 0, 0},
    };
    // The flip mirrors only the columns on the sheet: spr(15, 0, 0, 2, 1, true) spans 16 pixels,
    // yet sheet x 120 lands at page x 7 rather than 15.
    for (const flip_case &c : cases) {
        // The single pixel is set per case and cleared again at the end, so each case sees only
        // its own.
        cart->gfx->rows[c.sheet_y][c.sheet_x] = 9;
        run("cls()");
        run(c.code);
        // Exactly one coloured pixel must appear in the 16 by 16 corner, at the expected page
        // position.
        int found = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                if (px(x, y)) {
                    EXPECT_TRUE(x == c.page_x && y == c.page_y) << c.code << ": colour at " << x << "," << y;
                    found++;
                }
        EXPECT_EQ(found, 1) << c.code;
        cart->gfx->rows[c.sheet_y][c.sheet_x] = 0;
    }
}

TEST_F(sprite_test, StretchedBlits) {
    draw_test_sprite(cart);
    // Width -16 mirrors the 8-pixel source and doubles it; height 16 doubles it down, so page rows
    // 20-35 are covered.
    run("sspr(8, 0, 8, 8, 20, 20, -16, 16)");
    // Doubled and mirrored: x 4-19, the colour-3 corner now on the left.
    EXPECT_EQ(page_picture(3, 20, 20, 20), "033333333777777770");
    EXPECT_EQ(page_picture(3, 22, 20, 22), "000000000777777770");
    // On the last row, 35, column 4 comes from the source's transparent right half and column 19
    // from its colour-7 left half; row 36 is past the draw.
    EXPECT_EQ(px(4, 35), 0);
    EXPECT_EQ(px(19, 35), 7);
    EXPECT_EQ(px(19, 36), 0);
    run("cls() sspr(8, 0, 8, 8, -4, 0, 4, 2)");  // halved, half off the left edge
    // Drawn 4 wide at x -4, no pixel reaches the page.
    EXPECT_EQ(page_picture(0, 0, 3, 1), "0000|0000");
    run("cls() sspr(8, 0, 8, 8, 0, 0, 4, 2)");
    EXPECT_EQ(page_picture(0, 0, 4, 1), "77000|77000") << "samples at pixel centres: columns 1, 3, 5, 7";
    run("cls() sspr(8, 0, 8, 8, 0, 0, 4, 8)");
    // At full height row 0 is kept, so sampling source columns 1, 3, 5, 7 gives 7, 7, 3, 3.
    EXPECT_EQ(page_picture(0, 0, 4, 0), "77330");
    EXPECT_EQ(charge_of("sspr", "8, 0, 8, 8, 0, 0, 0, 8"), 0) << "a zero size draws and costs nothing";
    // At x 120 only 8 of the 16 columns are on the page: 2 × 8 × 16.
    EXPECT_EQ(charge_of("sspr", "8, 0, 8, 8, 120, 0, 16, 16"), 2 * 8 * 16);
}

TEST_F(sprite_test, MapCellsLayersAndSharedHalf) {
    fill_sprite(1, 7);
    fill_sprite(2, 9);
    // Only sprite 2 carries flag value 1, so the second map call, with layer 1, draws only its
    // cell.
    cart->gff[2] = 1;
    run("mset(0, 0, 1) mset(1, 0, 2) mset(2, 0, 0) mset(3, 0, 1)");
    run("map(0, 0, 0, 0)");
    // The cell holding 0 leaves its 8 pixels at 0.
    EXPECT_EQ(page_picture(0, 0, 31, 0), "77777777999999990000000077777777");
    run("cls() map(0, 0, 0, 0, 4, 1, 1)");
    EXPECT_EQ(page_picture(0, 0, 31, 0), "00000000999999990000000000000000");
    run("cls() pal(7, 8) camera(4, 0) map(0, 0, 0, 0, 2, 1)");
    // With the camera at x 4 the first cell shows only its last 4 pixels, mapped from 7 to 8, then
    // sprite 2's full 8, and the 4 columns past the 2-cell width stay clear.
    EXPECT_EQ(page_picture(0, 0, 15, 0), "8888999999990000");
    EXPECT_EQ(charge_of("map", "0, 0, 0, 0, 0, 1"), 0);

    // Cell (5, 40) and sheet pixels (10, 80) and (11, 80) share a byte: 0x9a reads back as 10 at x
    // 10 and 9 at x 11, one per nibble.
    run("mset(5, 40, 0x9a)");
    EXPECT_EQ(run("return sget(10, 80), sget(11, 80), mget(5, 40), mget(5, 64), sget(-1, 0)"), "10\t9\t154\t0\t0");
    // Writing 4 to pixel (12, 80) sets the low nibble of cell (6, 40), which the peek also reads.
    run("sset(12, 80, 4)");
    EXPECT_EQ(run("return mget(6, 40), peek(0x1000 + 8 * 128 + 6)"), "4\t4");

    // Flag 8 is out of range: fset ignores it and fget answers false; fget(300) and a negative
    // sprite read 0 or false.
    EXPECT_EQ(run("fset(3, 8, true) return fget(3, 8), fget(3), fget(300), fget(-1, 0)"), "false\t0\t0\tfalse");
    // Flags 0 and 2 set give the byte 5, stored where peek(0x3003) reads it.
    EXPECT_EQ(run("fset(3, 2, true) fset(3, 0, 1) return fget(3), fget(3, 2), peek(0x3003)"), "5\ttrue\t5");
    // Only the low 8 bits are kept: 0x1ff gives 255.
    EXPECT_EQ(run("fset(3, 0x1ff) return fget(3)"), "255");
}

TEST_F(sprite_test, TexturedLines) {
    // Cells 1-16 across map row 0, each sprite a solid colour (its number
    // masked to a colour).
    for (int c = 1; c <= 16; c++) {
        // Cell c's sprite is solid colour c & 15, so cell 16 draws colour 0.
        fill_sprite(c, c & 15);
        cart->map->rows[0][c - 1] = (uint8_t)c;
    }
    run("tline(0, 0, 127, 0, 0, 0)");
    std::string want;
    for (int c = 1; c <= 16; c++) want += std::string(8, "0123456789abcdef"[c & 15]);
    EXPECT_EQ(page_picture(0, 0, 127, 0), want) << "16 cells at 1/8 cell a pixel";
    // With 2 poked at 0x5f38 the cells repeat after two: 1, 2, 1, 2.
    run("poke(0x5f38, 2) tline(0, 1, 31, 1, 0, 0)");
    EXPECT_EQ(page_picture(0, 1, 31, 1), "11111111222222221111111122222222");
    run("poke(0x5f38, 0) poke(0x5f3a, 200) tline(0, 2, 31, 2, 0, 0)");
    EXPECT_EQ(page_picture(0, 2, 31, 2), std::string(32, '0')) << "past the map reads cell 0";
    // The line runs upward from y 100 to -20 and is clipped at the top, yet every pixel from 0 to
    // 100 in column 10 is drawn and none below.
    run("poke(0x5f3a, 0) cls() tline(10, 100, 10, -20, 0, 0, 0, 0)");
    for (int y = 0; y <= 100; y++) ASSERT_NE(px(10, y), 0) << y;
    EXPECT_EQ(px(10, 101), 0);
    // Ten pixels at 2 × 2 each.
    EXPECT_EQ(charge_of("tline", "0, 0, 9, 0, 0, 0"), 2 * 2 * 10);
}

TEST_F(sprite_test, PrintPlacesTextAndMovesTheCursor) {
    run("color(7) print('a')");
    // Glyph 'a' is 3 wide and 5 tall, and a printed line moves the cursor down 6 rows.
    EXPECT_EQ(page_picture(0, 0, 3, 4), "7770|0070|7770|7070|7770");
    EXPECT_EQ(pstate.draw_state.cursor_y, 6);
    run("cls() pal(7, 8) print('a', 0, 0, 7) print('a', 8, 0)");
    EXPECT_EQ(px(0, 0), 8) << "a colour argument is mapped";
    EXPECT_EQ(px(8, 0), 7) << "the stored pen is not";
    EXPECT_EQ(run("return cursor()"), "8\t0\t7") << "a position leaves the cursor there";
    run("pal() cls() print('a\\na')");
    EXPECT_EQ(pstate.draw_state.cursor_y, 12);
    // Three more lines of 6 rows each: 12 + 18 = 30, whatever the value type printed.
    run("print(12, 7) print(true) print({})");
    EXPECT_EQ(pstate.draw_state.cursor_y, 30);

    // Printing on the bottom row scrolls the page up 6 rows and keeps the cursor at 120: the
    // colour-3 band in rows 0-5 scrolls off, and the glyph drawn at 120 ends up at 114.
    run("cls() rectfill(0, 0, 127, 5, 3) cursor(0, 120) print('a', 9)");
    EXPECT_EQ(pstate.draw_state.cursor_y, 120);
    EXPECT_EQ(page_picture(0, 0, 0, 0), "0") << "the page scrolled up 6 rows";
    EXPECT_EQ(page_picture(0, 114, 3, 114), "9990");
    EXPECT_EQ(page_picture(0, 122, 3, 122), "0000");
    // One pixel lies inside the 64-wide clip, at x 10, and one outside it, at x 100.
    run("cls() pset(10, 125, 9) pset(100, 125, 9) clip(0, 0, 64, 128) cursor(0, 120) print('a')");
    EXPECT_EQ(px(10, 125), 0) << "the rows uncovered are cleared inside the clip";
    EXPECT_EQ(px(10, 119), 9);
    EXPECT_EQ(px(100, 125), 9) << "and only there, as the rows are copied";
    EXPECT_EQ(px(100, 119), 0);
    run("clip()");

    EXPECT_EQ(charge_of("print", "'ab', 0, 0"), 2 * 18);
    EXPECT_EQ(charge_of("print", ""), 0);
}

TEST_F(sprite_test, TextWrapsAtTheClipEdge) {
    pstate.draw_state.cursor_x = 0;
    // Glyphs advance 4 pixels, so from x 118 two fit before the clip edge, the third wraps to x
    // 118 on the next line, and the returned y is the line after that, 12.
    int y = vemox_draw_text_ex(pstate.draw_page, "aaaa", 4, pstate.work->font_pod, 118, 0, VEMOX_TEXT_WRAP, 7);
    EXPECT_EQ(y, 12);
    EXPECT_EQ(px(122, 0), 7);
    EXPECT_EQ(px(118, 6), 7) << "the third glyph starts a new line at the given x";
    // The centred text's leftmost lit pixel is at x 17; with no line feed the returned y stays 20.
    y = vemox_draw_text_ex(pstate.draw_page, "ab", 2, pstate.work->font_pod, 20, 20, VEMOX_TEXT_CENTRE, 7);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(px(17, 20), 7);
    EXPECT_EQ(px(16, 20), 0);
}

// Glyphs 1 to 4 wide and 2 to 7 tall (the line feed's 6), every seventh
// missing, so that a line's height is its tallest glyph's.
static cpod *make_uneven_font() {
    // One pod item per byte value; bytes with c % 7 == 5 get a plain memory item instead of a
    // bitmap, which the drawer meets as a missing glyph.
    cpod *font = mebo_create_pod(256);
    for (int c = 0; c < 256; c++) {
        if (c % 7 == 5) {
            cpod_add_item(font, CPOD_MEMORY, mebo_malloc(1));
            continue;
        }
        // Width 1 + c % 4 and height 2 + c % 6: for the line feed, 10, that is 3 by 6.
        cbitmap *g = mebo_create_bitmap(1 + c % 4, 2 + c % 6, 8);
        for (int y = 0; y < g->height; y++)
            for (int x = 0; x < g->width; x++) g->rows[y][x] = (x + y + c) % 2;
        cpod_add_item(font, CPOD_BITMAP, g);
    }
    return font;
}

TEST_F(sprite_test, LongTextsPastTheClipDrawAndMoveAsTheirLinesDoOneByOne) {
    // A long text reads on past what shows nothing by lines; drawn a short
    // line at a time, every glyph is visited. Page and last line agree.
    cpod *font = make_uneven_font();
    // A fixed seed makes the random texts the same on every run.
    std::mt19937 random(7);
    auto bytes_of = [&](const std::string &alphabet, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += alphabet[random() % alphabet.size()];
        return s;
    };
    std::string any_byte, some_bytes;
    // Every byte but the line feed, so random lines include the missing glyphs too.
    for (int c = 0; c < 256; c++)
        if (c != 10) any_byte += (char)c;
    // The 40 bytes 32-71, from which the 3000-byte line is drawn.
    for (int c = 32; c < 72; c++) some_bytes += (char)c;
    // Three texts: one long line followed by short and empty lines, 60 random lines of up to 199
    // bytes, and 2000 line feeds before a two-glyph line.
    std::string many_lines, one_long_line = bytes_of(some_bytes, 3000) + "\nab\n\nxyz", feeds(2000, '\n');
    for (int i = 0; i < 60; i++) many_lines += bytes_of(any_byte, (int)(random() % 200)) + "\n";
    feeds += "ab";
    // Each line alone: a line over 200 bytes keeps its first 200, which
    // reach past the right edge, and one of each byte after them.
    auto short_lines = [](const std::string &text) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            // end is just past the next line feed, or past the last byte when none is left:
            // std::min clamps npos to the text's end.
            size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
            std::string line = text.substr(at, end - at), kept = line.substr(0, std::min<size_t>(line.size(), 200));
            // Searching kept from index 200 sees only bytes added after the prefix, so a byte
            // already in the first 200 is still added once.
            for (size_t i = kept.size(); i < line.size(); i++)
                if (kept.find(line[i], 200) == std::string::npos) kept += line[i];
            lines.push_back(kept);
            at = end;
        }
        return lines;
    };
    struct clip_rect {
        int x0, y0, x1, y1;
    } clips[] = {{0, 0, 128, 128}, {8, 20, 50, 70}};
    // Starts left of, right of, above and below the page, one of them so far above that hundreds
    // of lines pass before any shows.
    int starts[][2] = {{0, 0}, {100, -40}, {-30, 60}, {0, 126}, {140, 10}, {0, -5000}};
    cbitmap *page = pstate.draw_page;
    auto clear = [&](const clip_rect &c) {
        for (int y = 0; y < 128; y++) std::memset(page->rows[y], 0, 128);
        // The clip is set directly on the page; the first rectangle covers all 128 by 128 pixels.
        page->clip_x0 = c.x0, page->clip_y0 = c.y0, page->clip_x1 = c.x1, page->clip_y1 = c.y1;
    };
    for (const std::string &text : {many_lines, one_long_line, feeds}) {
        ASSERT_GT(text.size(), 256u);
        for (const clip_rect &c : clips) {
            for (auto &start : starts) {
                clear(c);
                // Draw the whole text once and keep its picture and returned y, then redraw line
                // by line from the same start, each call starting at the y the previous one
                // returned.
                int whole = vemox_draw_text_ex(page, text.data(), text.size(), font, start[0], start[1], 0, 7);
                std::string whole_page = picture(page, 0, 0, 127, 127);
                clear(c);
                int y = start[1];
                for (const std::string &line : short_lines(text))
                    y = vemox_draw_text_ex(page, line.data(), line.size(), font, start[0], y, 0, 7);
                EXPECT_EQ(whole, y) << text.size() << " at " << start[0] << "," << start[1];
                EXPECT_EQ(whole_page, picture(page, 0, 0, 127, 127)) << text.size() << " at " << start[0] << ","
                                                                     << start[1];
            }
        }
    }
    // The full-page clip is restored before the font is freed.
    clear(clips[0]);
    mebo_destroy_pod(font);
}

TEST_F(sprite_test, Palettes) {
    EXPECT_EQ(run("return palt()"), "-32768");
    // Each palt(c, t) answers the colour's previous transparency.
    EXPECT_EQ(run("palt(0x0081) return palt(0, true), palt(8, false), palt()"), "false\ttrue\t-32767");
    EXPECT_EQ(run("palt(0x0081) return peek(0x5f00) & 16, peek(0x5f08) & 16, peek(0x5f0f) & 16"), "0\t16\t16");
    // pal(c, n) answers the previous mapping: 3 for colour 3, then 9 after the first call, then 0
    // for colour 0.
    EXPECT_EQ(run("palt() return pal(3, 9), pal(3, 4), pal(0, 5)"), "3\t9\t0");
    EXPECT_EQ(run("return peek(0x5f00)"), "21") << "pal keeps the transparency bit";
    EXPECT_EQ(pstate.extpal_glitch_time, 0);
    // Writing 0x8c to the screen palette sets extpal_glitch_time.
    EXPECT_EQ(run("return pal(1, 0x8c, 1), peek(0x5f11)"), "1\t140");
    EXPECT_NE(pstate.extpal_glitch_time, 0);
    EXPECT_EQ(run("return pal(2, 0x8b, 2), peek(0x5f62), pal(2, 1, 7)"), "0\t139\t0");
    // pal(5) resets the draw and screen palettes while keeping the transparency bit, and leaves
    // the byte at 0x5f62 alone.
    EXPECT_EQ(run("pal(5) return peek(0x5f03), peek(0x5f11), peek(0x5f00), peek(0x5f62)"), "3\t1\t16\t139");
    // Only the table's integer keys map colours; the key x is ignored.
    run("pal({[3] = 9, [4] = 0x87, x = 1}, 1)");
    EXPECT_EQ(run("return peek(0x5f13), peek(0x5f14)"), "9\t135");
    EXPECT_EQ(charge_of("pal", "{1, 2, 3}"), 2 * 6);
    EXPECT_EQ(run("pal() return pal()"), "0");
}
