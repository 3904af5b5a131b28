// The message bar: its timing, slide, replacement, length and special texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cart/working_state.h"
#include "console/draw_fixture.h"
#include "framework/gfx.h"
#include "framework/sdl2.h"
#include "framework/text.h"
#include "shell/app_state.h"
#include "shell/message_bar.h"

namespace {

int fake_now;
int fake_time() { return fake_now; }

class message_bar_test : public ::testing::Test {
protected:
    mebo_clock_funcs saved_clock = mebo_clock;
    cbitmap *back = mebo_create_bitmap(128, 128, 8);
    void SetUp() override {
        mebo_clock.get_time = fake_time;
        fake_now = 5000;
        wcart.font_pod = make_test_font();
        app.message_bar = message_bar_state{};
    }
    void TearDown() override {
        mebo_clock = saved_clock;
        mebo_destroy_pod(wcart.font_pod);
        wcart.font_pod = nullptr;
        mebo_destroy_bitmap(back);
        app.message_bar = message_bar_state{};
    }
    // The top row of the bar's fill in the right-most column, or -1.
    int bar_top_at(int now) {
        fake_now = now;
        mebo_clear_bitmap(back);
        draw_message_bar(back);
        for (int y = 0; y < 128; y++)
            if (back->rows[y][127] == 8) return y;
        return -1;
    }
};

}  // namespace

TEST_F(message_bar_test, RisesStaysAndSinksOverItsTime) {
    EXPECT_EQ(show_message("hello", 1000), 5000 + 1400);
    const int cases[][2] = {{0, -1},    {20, -1},   {100, 126}, {180, 122}, {199, 121}, {200, 121},
                            {1200, 121}, {1201, 121}, {1300, 126}, {1320, 127}, {1339, 127}, {1340, -1}, {1399, -1}, {1400, -1}};
    for (const auto &c : cases) EXPECT_EQ(bar_top_at(5000 + c[0]), c[1]) << "at " << c[0] << " ms";
    // Text in colour 15 at (1, 122) once in place.
    bar_top_at(5500);
    EXPECT_EQ(back->rows[122][1], 15);
}

TEST_F(message_bar_test, ANewMessageReplacesTheOldAtOnce) {
    show_message("first", 1000);
    fake_now = 5600;
    show_message("second", 1000);
    EXPECT_STREQ(app.message_bar.text, "second");
    EXPECT_EQ(bar_top_at(5600 + 100), 126) << "the slide starts again";
    EXPECT_EQ(bar_top_at(5600 + 1400), -1);
    std::string long_text(300, 'x');
    show_message(long_text.c_str(), 10);
    EXPECT_EQ(std::strlen(app.message_bar.text), 255u);
    show_message_2("saved %d second gif to %d", 100, 8, 2);
    EXPECT_STREQ(app.message_bar.text, "saved 8 second gif to 2");
}

TEST_F(message_bar_test, HoverLineAndDevkitNotices) {
    show_message_hover("hover %d", 7, 0);
    EXPECT_STREQ(app.message_bar.hover, "hover 7");
    EXPECT_EQ(bar_top_at(5000), 121);
    EXPECT_EQ(back->rows[122][1], 2);
    show_message("busy", 1000);
    app.message_bar.hover[0] = 0;
    show_message_hover("ignored", 0, 0);
    EXPECT_STREQ(app.message_bar.hover, "") << "a current message keeps the hover line out";

    fake_now = 9000;
    show_message("devkit mouse enabled", 1000);
    fake_now = 9500;
    for (int y = 0; y < 128; y++) std::memset(back->rows[y], 5, 128);
    draw_message_bar(back);
    EXPECT_EQ(back->rows[119][0], 0) << "outlined";
    EXPECT_EQ(back->rows[120][50], 6);
    EXPECT_EQ(back->rows[120][110], 5) << "the mouse notice is 102 wide";
}

// A text wider than the bar wraps after its last word that fits, onto a
// second line the bar grows to hold; a word wider than the bar is broken,
// and what two lines cannot hold is left out.
TEST_F(message_bar_test, ATextWiderThanTheBarWrapsToASecondLine) {
    const std::string wide(40, 'w');
    struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"saved 8 second gif to desktop", {"saved 8 second gif to desktop"}},
        {std::string(32, 'x'), {std::string(32, 'x')}},  // 32 characters of 4 pixels: the bar's width
        {"could not load kept.vx: could not open file", {"could not load kept.vx: could", "not open file"}},
        {"could not load: could not open file", {"could not load: could not open", "file"}},
        {wide + " end", {wide.substr(0, 32), wide.substr(32) + " end"}},
        {std::string(31, 'x') + "   next", {std::string(31, 'x'), "next"}},
        {std::string(100, 'z'), {std::string(32, 'z'), std::string(32, 'z')}},
        {"\x80\x81 glyphs", {"\x80\x81 glyphs"}},  // wide glyphs count as wide
        {std::string(17, '\x80'), {std::string(16, '\x80'), "\x80"}},
        {"", {}},
    };
    for (const auto &c : cases) {
        message_bar_lines laid = lay_out_message(c.text.c_str());
        std::vector<std::string> lines(laid.line, laid.line + laid.count);
        EXPECT_EQ(lines, c.lines) << c.text;
        for (const std::string &line : lines)
            EXPECT_LE(mebo_get_text_width(line.c_str(), font_pod()), 127) << line;
    }
    // Drawn: the bar rises to hold both lines, and the second line is drawn
    // under the first.
    show_message("could not load kept.vx: could not open file", 1500);
    EXPECT_EQ(bar_top_at(5500), 115);
    auto lit = [&](int y) {
        int n = 0;
        for (int x = 0; x < 128; x++) n += back->rows[y][x] == 15;
        return n;
    };
    EXPECT_GT(lit(116), 0);
    EXPECT_GT(lit(122), 0);
    EXPECT_EQ(lit(121), 0) << "a row between the lines";
    show_message("short", 1500);
    EXPECT_EQ(bar_top_at(6000), 121);
}

// A name in a message is cut from its end as far as the bar needs to show
// the rest, and the cut is marked with the font's ellipsis glyph (".." in a
// font without one), so that what is left does not read as the whole name:
// a failed load's reason stays in view, however long the cart's name; a
// name that fits is left whole, and wide glyphs count as wide.
TEST_F(message_bar_test, ANameIsCutToKeepTheRestInViewAndMarked) {
    const std::string wide(20, '\x80');
    const std::string reason(70, 'r');
    const std::string ellipsis = "\x90";
    struct {
        std::string name, after, text;
        bool reason_shown;
        bool without_ellipsis = false;  // in a font that lacks the glyph
    } cases[] = {
        {"a_rather_long_cart_file_name_for_a_game.vx", ": not a cart file",
         "could not load a_rather_long_" + ellipsis + ": not a cart file", true},
        {"a_rather_long_cart_file_name_for_a_game.vx", ": not a cart file",
         "could not load a_rather_long_..: not a cart file", true, true},
        {"kept.vx", ": could not open file", "could not load kept.vx: could not open file", true},
        {wide + ".vx", ": empty file", "could not load " + wide.substr(0, 9) + ellipsis + ": empty file", true},
        {"game.vx", ": " + reason, "could not load : " + reason, false},  // the rest alone is too long
    };
    for (const auto &c : cases) {
        if (c.without_ellipsis) cpod_delete_item(wcart.font_pod, 144);
        show_message_naming("could not load ", c.name.c_str(), c.after.c_str(), 1000);
        EXPECT_EQ(std::string(app.message_bar.text), c.text) << c.name;
        message_bar_lines laid = lay_out_message(app.message_bar.text);
        std::string shown;
        for (int i = 0; i < laid.count; i++) shown += std::string(i ? " " : "") + laid.line[i];
        EXPECT_NE(shown.find(c.text.substr(0, c.text.find(':') + 1)), std::string::npos) << "the name as cut, in view";
        EXPECT_EQ(shown.find(c.after.substr(2)) != std::string::npos, c.reason_shown) << c.name;
        if (c.without_ellipsis) {
            mebo_destroy_pod(wcart.font_pod);
            wcart.font_pod = make_test_font();
        }
    }
}
