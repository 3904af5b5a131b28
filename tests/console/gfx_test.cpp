// The draw state and the basic shapes, pixel for pixel.
#include <set>
#include <utility>

#include "console/draw_fixture.h"
#include "console/draw_text.h"
#include "console/gfx.h"
#include "console/print.h"

using gfx_test = draw_test;

// fillp(0x5a5a) with colour 0x87 draws the low nibble (7) where a pattern bit is clear and the
// high nibble (8) where it is set. Row 0 takes the top nibble 0x5 = 0101, so it reads 7878.
TEST_F(gfx_test, FillPatternsAndColourBytes) {
    run("fillp(0x5a5a) rectfill(0, 0, 3, 3, 0x87)");
    EXPECT_EQ(page_picture(0, 0, 3, 3), "7878|8787|7878|8787");
    run("cls() fillp(0x5a5a.8) rectfill(0, 0, 3, 3, 0x87)");
    EXPECT_EQ(page_picture(0, 0, 3, 3), "7070|0707|7070|0707") << "set bits leave the page alone";
    // fillp returns the pattern it replaces: 0x5a5a.8 is 23130 plus the half that marks
    // transparency.
    EXPECT_EQ(run("return fillp(0)"), "23130.5");

    // The colour argument carries a pattern only after poke(0x5f34, 1).
    run("fillp() cls() circfill(64, 64, 10, 0x1108.f0f0)");
    // Without the 0x5f34 flag, only the colour's low byte counts as the pen, and the fraction is
    // dropped.
    EXPECT_EQ(pstate.draw_state.pen, 0x08);
    EXPECT_EQ(pstate.draw_state.fill_pattern, 0);
    run("cls() poke(0x5f34, 1) circfill(64, 64, 10, 0x1108.f0f0)");
    // The fraction's pattern 0xf0f0 sits in the low 16 bits, with the transparency bit above it at
    // 0x10000.
    EXPECT_EQ(pstate.draw_state.fill_pattern, 0x1F0F0);
    // Rows take pattern nibbles in turn (f, 0, f, 0), so rows 64 and 66 are skipped and rows 65
    // and 67 get the pen.
    EXPECT_EQ(px(64, 64), 0) << "row 64 is all set bits, transparent";
    EXPECT_EQ(px(64, 65), 8);
    run("pset(64, 66)");  // both settings stay
    EXPECT_EQ(px(64, 66), 0);
    EXPECT_EQ(px(64, 67), 8);

    // The write mask's low nibble is 1, so only bit 0 of the pen is written: page 6 (0110) with
    // pen 15 becomes 7 (0111).
    run("fillp() cls(6) poke(0x5f5e, 0xf1) pset(1, 1, 15)");
    EXPECT_EQ(px(1, 1), 7) << "only the write mask's bit changes";
    run("poke(0x5f5e, 0xff) pal(3, 9) pset(2, 2, 3)");
    EXPECT_EQ(px(2, 2), 9) << "the draw palette maps the pen";
}

// line() with no arguments forgets the end, so line(10, 10, 7) only sets a start and draws
// nothing.
TEST_F(gfx_test, LineRemembersItsEnd) {
    run("line() line(10, 10, 7)");
    EXPECT_EQ(page_picture(0, 10, 127, 10), std::string(128, '0'));
    run("line(20, 10)");
    // The line runs from the remembered (10, 10) to (20, 10): eleven pixels of colour 7 between
    // two untouched ones.
    EXPECT_EQ(page_picture(9, 10, 21, 10), "0777777777770");
    run("line(0, 20, 5, 20) line(5, 25)");
    EXPECT_EQ(page_picture(5, 20, 5, 25), "7|7|7|7|7|7");
    // 0x5f3c and 0x5f3e hold the remembered end, and 0x5f35 reads 0 after a line that left one.
    EXPECT_EQ(run("return peek2(0x5f3c), peek2(0x5f3e), peek(0x5f35)"), "5\t25\t0");
}

// Every pixel a line from (x0, y0) to (x1, y1) passes, stepped over its whole
// length, kept where it lands on the page.
static std::set<std::pair<int, int>> stepped_line(int x0, int y0, int x1, int y1) {
    // Stepping always downward makes the pixel set the same whichever end comes first.
    if (y1 < y0) std::swap(x0, x1), std::swap(y0, y1);
    int64_t steps = std::max<int64_t>(std::llabs((int64_t)x1 - x0), y1 - y0);
    // The per-step moves are in 16.16 fixed point. For (0, 0) to (20, 10) there are 20 steps, sx =
    // 0x10000 and sy = 0x8000.
    int64_t sx = steps ? (((int64_t)x1 - x0) << 16) / steps : 0, sy = steps ? (((int64_t)y1 - y0) << 16) / steps : 0;
    std::set<std::pair<int, int>> out;
    // Starting at the pixel centre (+0x8000) makes truncation round. In the example above, y runs
    // 0, 1, 1, 2, 2 and so on.
    int64_t X = ((int64_t)x0 << 16) + 0x8000, Y = ((int64_t)y0 << 16) + 0x8000;
    for (int64_t i = 0; i <= steps; i++, X += sx, Y += sy) {
        int x = (int)(X >> 16), y = (int)(Y >> 16);
        // Points off the page are still stepped, so the visible ones land exactly where the whole
        // line puts them.
        if (x >= 0 && x < 128 && y >= 0 && y < 128) out.insert({x, y});
    }
    return out;
}

TEST_F(gfx_test, LinesWithFarEndsDrawOnlyWhatIsVisible) {
    const int lines[][4] = {{-1000, 64, 2000, 64}, {-100, -100, 300, 300}, {300, -50, -200, 200},
                            {64, -5000, 70, 9000}, {127, 0, 0, 127},       {-30000, 120, 30000, 5},
                            {10, 500, 12, -300},   {200, 10, 300, 20}};
    for (const auto &l : lines) {
        for (cbitmap *p : pstate.display_pages) mebo_clear_bitmap(p);
        // draw_line is called directly, with no clip or camera, and must match the reference even
        // when its ends lie tens of thousands of pixels away.
        draw_line(pstate.draw_page, l[0], l[1], l[2], l[3], 7);
        std::set<std::pair<int, int>> drawn;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                if (px(x, y)) drawn.insert({x, y});
        EXPECT_EQ(drawn, stepped_line(l[0], l[1], l[2], l[3])) << l[0] << "," << l[1] << " " << l[2] << "," << l[3];
    }
    // clip(20, 20, 10, 10) covers columns and rows 20 to 29, so the long diagonal must stop inside
    // that square.
    run("cls() clip(20, 20, 10, 10) line(-500, -500, 500, 500, 9)");
    EXPECT_EQ(page_picture(19, 19, 30, 19), "000000000000");
    EXPECT_EQ(px(20, 20), 9);
    EXPECT_EQ(px(29, 29), 9);
    EXPECT_EQ(px(30, 30), 0);
}

TEST_F(gfx_test, RectanglesCirclesAndOvals) {
    struct shape_case {
        const char *code;
        int x0, y0, x1, y1;
        const char *picture;
    } cases[] = {
        {"rect(5, 5, 5, 5, 7)", 4, 4, 6, 6, "000|070|000"},
        {"rect(0, 0, 4, 1, 7)", 0, 0, 5, 2, "777770|777770|000000"},
        {"rect(0, 0, 3, 3, 7)", 0, 0, 3, 3, "7777|7007|7007|7777"},
        {"rectfill(3, 2, 1, 0, 7)", 0, 0, 4, 3, "07770|07770|07770|00000"},
        {"circ(2, 2, 0, 7)", 1, 1, 3, 3, "000|070|000"},
        {"circ(2, 2, -0.5, 7)", 0, 0, 4, 4, "00000|00000|00000|00000|00000"},
        {"poke(0x5f36, 2) circ(2, 2, 0.5, 7)", 1, 1, 4, 4, "0000|0770|0770|0000"},
        {"circ(3, 3, 2, 7)", 0, 0, 6, 6, "0000000|0077700|0700070|0700070|0700070|0077700|0000000"},
        {"circfill(3, 3, 2, 7)", 0, 0, 6, 6, "0000000|0077700|0777770|0777770|0777770|0077700|0000000"},
        {"oval(0, 0, 1, 9, 7)", 0, 0, 2, 9, "770|770|770|770|770|770|770|770|770|770"},
        {"ovalfill(-3, 0, 0, 5, 7)", 0, 0, 1, 5, "00|70|70|70|70|00"},
    };
    for (const shape_case &c : cases) {
        // State is reset before each case, so a fill pattern or the 0x5f36 flag from one case
        // cannot leak into the next.
        run("cls() poke(0x5f36, 0) fillp()");
        run(c.code);
        // rectfill swaps reversed corners. A radius of 0 is a single pixel and a negative radius
        // draws nothing. An oval's box is filled up to its edges, even when part of it is off the
        // page.
        EXPECT_EQ(page_picture(c.x0, c.y0, c.x1, c.y1), c.picture) << c.code;
    }
    // An even box is covered exactly, symmetric about its centre.
    run("cls() oval(0, 0, 9, 9, 7)");
    std::string box = page_picture(0, 0, 9, 9);
    EXPECT_EQ(page_picture(0, 0, 10, 10).substr(0, 10), box.substr(0, 10));
    // Mirror checks on both axes, plus the edge midpoints being ink and the centre empty, pin the
    // outline to the 10 by 10 box.
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            EXPECT_EQ(px(x, y), px(9 - x, y)) << x << "," << y;
            EXPECT_EQ(px(x, y), px(x, 9 - y)) << x << "," << y;
        }
    EXPECT_EQ(px(4, 0), 7);
    EXPECT_EQ(px(0, 4), 7);
    EXPECT_EQ(px(4, 4), 0);
}

TEST_F(gfx_test, ClipCameraCursorAndCls) {
    // With true, the new clip is intersected with the old one (10..30 gives 20 by 20). clip()
    // returns that previous rectangle.
    EXPECT_EQ(run("clip(10, 10, 50, 50) clip(0, 0, 30, 30, true) return clip()"), "10\t10\t20\t20");
    // The returned values are the old full clip. The new one is clamped to the page, keeping y0 at
    // 100.
    EXPECT_EQ(run("return clip(-5, 100, 300, 300)"), "0\t0\t128\t128");
    EXPECT_EQ(pstate.draw_page->clip_x0, 0);
    EXPECT_EQ(pstate.draw_page->clip_y0, 100);
    EXPECT_EQ(pstate.draw_page->clip_x1, 128);
    run("clip(0, 0, 10, 10)");
    pstate.draw_page->rows[20][20] = 5;
    // Reads outside the clip give 0 even where the page holds ink, and a missing y also gives 0.
    EXPECT_EQ(run("return pget(20, 20), pget(5)"), "0\t0");

    // camera() with no arguments returns the offsets it replaces.
    EXPECT_EQ(run("camera(-10, 300) return camera()"), "-10\t300");
    EXPECT_EQ(run("camera(4, 2) pset(5, 3, 9) return pget(5, 3), camera(70000.5, -1)"), "9\t4\t2");
    EXPECT_EQ(px(1, 1), 9);
    // The camera offset wraps to 16 bits: 70000 becomes 70000 - 65536 = 4464.
    EXPECT_EQ(pstate.draw_state.camera_x, 70000 - 65536);
    EXPECT_EQ(run("return color(3), color()"), "9\t3");
    // cursor returns the position and colour it replaces.
    EXPECT_EQ(run("return cursor(4, 5, 12)"), "0\t0\t6");
    EXPECT_EQ(run("return cursor()"), "4\t5\t12");

    run("camera() cursor(9, 9) cls(17)");
    EXPECT_EQ(px(127, 127), 17);
    // cls resets the clip and the cursor, and pget sees only the low nibble of 17, which is 1.
    EXPECT_EQ(run("return pget(0, 0), peek(0x6000), clip()"), "1\t17\t0\t0\t128\t128");
    EXPECT_EQ(pstate.draw_state.cursor_x, 0);
    EXPECT_EQ(pstate.draw_state.cursor_y, 0);
}

// Console lines break where the line ends, after its last glyph that fits;
// error reports and the message bar break after the last space that fits,
// so that no word is read in two pieces, and only a word wider than the
// line is broken. Glyphs of the test font take 4 pixels (8 from code 128),
// as the console font's do.
TEST_F(gfx_test, ConsoleLinesWrapAtTheEdgeOrAtSpaces) {
    // The test font's glyphs advance 4 pixels (8 from code 128), so a 128-pixel line holds 32
    // narrow glyphs or 16 wide ones.
    const std::string error = "attempt to index local 't' (a nil value)";
    using lines = std::vector<std::string>;
    struct {
        std::string text;
        int width;
        lines at_edge, at_spaces;
    } cases[] = {
        {error, 128, {"attempt to index local 't' (a ni", "l value)"}, {"attempt to index local 't' (a", "nil value)"}},
        {std::string(32, 'x'), 128, {std::string(32, 'x')}, {std::string(32, 'x')}},
        {std::string(40, 'x') + " end", 128, {std::string(32, 'x'), "xxxxxxxx end"},
         {std::string(32, 'x'), "xxxxxxxx end"}},
        {std::string(31, 'x') + "  yz", 128, {std::string(31, 'x') + " ", " yz"}, {std::string(31, 'x'), "yz"}},
        {"ab cd ef", 20, {"ab cd", " ef"}, {"ab cd", "ef"}},  // from a cursor at x 108
        {"a  \nb\n\nc\n", 128, {"a  ", "b", "", "c"}, {"a  ", "b", "", "c"}},
        {std::string(17, '\x80'), 128, {std::string(16, '\x80'), "\x80"}, {std::string(16, '\x80'), "\x80"}},
        {std::string(31, 'x') + "\x80", 128, {std::string(31, 'x'), "\x80"}, {std::string(31, 'x'), "\x80"}},
        {"\x80", 4, {"\x80"}, {"\x80"}},  // wider than the line: a line of its own
        {"", 128, {}, {}},
    };
    // At the edge the first line is the error's first 32 characters, ending in "ni". At spaces it
    // ends after "(a" (29 characters) and drops the space that broke it.
    for (const auto &c : cases)
        for (vemox_wrap_mode mode : {VEMOX_WRAP_AT_EDGE, VEMOX_WRAP_AT_SPACES}) {
            lines got;
            for (const vemox_text_line &line :
                 vemox_wrap_text(c.text.data(), c.text.size(), pstate.work->font_pod, c.width, mode))
                got.push_back(c.text.substr(line.start, line.len));
            EXPECT_EQ(got, mode == VEMOX_WRAP_AT_EDGE ? c.at_edge : c.at_spaces) << c.text << " in " << c.width;
        }
    // Drawn: a console line is cut inside "nil"; an error report's line
    // before it, whole on the second line.
    pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = 0;
    // Two lines, 6 pixels each, move the cursor down to y 12.
    vemo_print_col(error.c_str(), 6);
    EXPECT_EQ(pstate.draw_state.cursor_y, 12);
    // "i" is the 32nd glyph, so it covers x 124 to 126. On the second line, ")" is glyph 8 at x 28
    // to 30.
    EXPECT_EQ(px(126, 0), 6) << "the first line ends with \"ni\"";
    EXPECT_EQ(px(30, 6), 6) << "the second line is \"l value)\"";
    EXPECT_EQ(px(34, 6), 0);
    mebo_clear_bitmap(pstate.draw_page);
    pstate.draw_state.cursor_y = 0;
    vemo_print_col_at_spaces(error.c_str(), 6);
    EXPECT_EQ(pstate.draw_state.cursor_y, 12);
    // "a" is the 29th glyph, at x 112 to 114. The unbroken "n" of "nil" would have reached x 122.
    EXPECT_EQ(px(114, 0), 6) << "the first line ends with \"(a\"";
    EXPECT_EQ(px(122, 0), 0);
    // "nil value)" is 10 glyphs, so its ")" covers x 36 to 38.
    EXPECT_EQ(px(38, 6), 6) << "the second line is \"nil value)\"";
    EXPECT_EQ(px(42, 6), 0);
}

TEST_F(gfx_test, Charges) {
    // Charges are measured beyond a call of sget. A line along a row costs 2 per 16 pixels (128
    // pixels cost 16). A slanted line costs 2 per 2 of its 21 steps. A 32 by 32 fill costs 2 per
    // 16 of its 1024 pixels.
    EXPECT_EQ(charge_of("cls", ""), 2048);
    EXPECT_EQ(charge_of("line", "0, 0, 127, 0"), 2 * (128 / 16));
    EXPECT_EQ(charge_of("line", "0, 0, 20, 10"), 2 * (21 / 2));
    EXPECT_EQ(charge_of("rectfill", "0, 0, 31, 31"), 2 * (1024 / 16));
    EXPECT_EQ(charge_of("rectfill", "200, 0, 300, 31"), 2) << "nothing drawn costs one unit";
    EXPECT_EQ(charge_of("circ", "64, 64, -1"), 0);
    EXPECT_EQ(charge_of("pset", "1, 1"), 0);
}

TEST_F(gfx_test, MidpointCirclesAndPlainWrites) {
    struct circle_case {
        int (*draw)(cbitmap *, int, int, int, int);
        int x1, y1;
        const char *picture;
    } cases[] = {
        {draw_circle, 6, 6, "0000000|0077700|0700070|0700070|0700070|0077700|0000000"},
        {draw_fillcircle, 6, 6, "0000000|0077700|0777770|0777770|0777770|0077700|0000000"},
        {draw_circle_even, 7, 7, "00000000|00777700|07000070|07000070|07000070|07000070|00777700|00000000"},
        {draw_fillcircle_even, 7, 7, "00000000|00777700|07777770|07777770|07777770|07777770|00777700|00000000"},
    };
    for (const circle_case &c : cases) {
        run("cls()");
        // A radius of 2 about (3, 3) fills a 5-pixel box. The even variants cover one pixel more
        // to the right and below.
        c.draw(pstate.draw_page, 3, 3, 2, 7);
        EXPECT_EQ(page_picture(0, 0, c.x1, c.y1), c.picture);
    }
    // The fill pattern and write mask set here must not affect the editor's draw functions.
    run("cls() fillp(0xffff.8) poke(0x5f5e, 0xf1)");
    EXPECT_EQ(draw_circle(pstate.draw_page, 3, 3, -1, 7), 0);
    draw_line_editor(pstate.draw_page, 0, 0, 3, 0, 0x27);
    draw_filloval_editor(pstate.draw_page, 0, 2, 3, 3, 9);
    EXPECT_EQ(page_picture(0, 0, 3, 3), "7777|0000|9999|9999") << "the colour as given, no pattern or masks";
    // The editor's line keeps the whole byte 0x27, not its low nibble alone.
    EXPECT_EQ(pstate.draw_page->rows[0][0], 0x27);
}

// Every drawing call, with coordinates and cameras anywhere in the number
// range, writes only inside the clip rectangle (and the sanitizer sees no
// access outside the page).
TEST_F(gfx_test, WritesStayInsideTheClipWhateverTheCoordinates) {
    fill_sprite(1, 7);
    // The sprite and map cells give spr, sspr, map and tline something to draw.
    for (int i = 0; i < 128; i++) cart->map->rows[i & 63][(i * 5) & 127] = 1;
    run("cls(9) clip(10, 20, 30, 40)");
    const char *calls[] = {"pset(%s, %s, 7)",
                           "line(%s, %s, %s, %s, 7)",
                           "rect(%s, %s, %s, %s, 7)",
                           "rectfill(%s, %s, %s, %s, 7)",
                           "circ(%s, %s, %s, 7)",
                           "circfill(%s, %s, %s, 7)",
                           "oval(%s, %s, %s, %s, 7)",
                           "ovalfill(%s, %s, %s, %s, 7)",
                           "spr(1, %s, %s, %s, %s)",
                           "sspr(%s, %s, 16, 16, %s, %s, %s, %s)",
                           "map(%s, %s, %s, %s)",
                           "tline(%s, %s, %s, %s, %s, %s)",
                           "print('aaaa\\naa', %s, %s, 7)"};
    // The values span the ends of the number range, the page's edges, and fractions.
    const char *values[] = {"-32768", "-1000", "-9", "-0.5", "0", "3.75", "64", "127", "128", "5000", "32767"};
    const int nvalues = sizeof values / sizeof values[0];
    unsigned seed = 12345;
    // A fixed-seed linear congruential generator makes every run draw the same 400 calls.
    auto pick = [&] {
        seed = seed * 1103515245u + 12345u;
        return values[(seed >> 16) % nvalues];
    };
    for (int round = 0; round < 400; round++) {
        char camera[96], call[256];
        std::snprintf(camera, sizeof camera, "camera(%s, %s) ", pick(), pick());
        const char *format = calls[round % (sizeof calls / sizeof calls[0])];
        const char *a = pick(), *b = pick(), *c = pick(), *d = pick(), *e = pick(), *f = pick();
        std::snprintf(call, sizeof call, format, a, b, c, d, e, f);
        // An empty result means the call raised no error.
        ASSERT_EQ(run(std::string(camera) + call), "") << camera << call;
    }
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            if (x < 10 || x >= 40 || y < 20 || y >= 60) {
                ASSERT_EQ(px(x, y), 9) << x << "," << y;
            }
}
