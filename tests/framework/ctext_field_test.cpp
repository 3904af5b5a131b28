// Text fields: a buffer shown in a gui element, edited by key and pointer
// messages and drawn clipped to its rectangle.
#include <string>

#include "framework/blit.h"
#include "framework/ctext.h"
#include "framework/ctext_field.h"
#include "framework/pod.h"
#include "window_fixture.h"

enum { SC_HOME = 74, SC_DELETE = 76, SC_END = 77, SC_RIGHT = 79, SC_LEFT = 80, SC_DOWN = 81, SC_UP = 82,
       SC_LCTRL = 224, SC_LSHIFT = 225 };

struct CtextField : PlatformTest {
    cbitmap *target = nullptr;
    ctext *ct = nullptr;
    void SetUp() override {
        PlatformTest::SetUp();
        // A 640 x 540 window over a page of the same size maps the pointer one to one.
        cconfig.windowed = 1;
        mebo_set_window_size(640, 540);
        ASSERT_EQ(mebo_set_screen(640, 540, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
        target = mebo_create_bitmap(640, 64, 8);  // 640 wide: presses within 10 pixels pair up
        ct = mebo_create_ctext(nullptr, 100);
        ct->char_width = 4;
        ct->line_height = 6;
        ct->tab_width = 4;
    }
    void TearDown() override {
        mebo_destroy_ctext(ct);
        mebo_destroy_bitmap(target);
        PlatformTest::TearDown();
    }
    void set_text(const char *text) {
        ctext_insert_text_ex(ct, text, 0, 0);
        ct->cursor = ct->selection_start = ct->selection_end = 0;
    }
    // A key message with the code, the scancodes newly pressed in the input
    // step before it.
    static void key(int code, std::initializer_list<int> pressed = {}) {
        std::memset(fake::keys, 0, sizeof fake::keys);
        pass();
        for (int k : pressed) fake::keys[k] = 1;
        pass();
        mebo_gui_key_event(code);
    }
    static void pointer(int x, int y, uint32_t buttons, int ms = 50) {
        fake::mouse_x = x;
        fake::mouse_y = y;
        fake::mouse_buttons = buttons;
        fake::now += ms;
        mebo_process_gui();
    }
    std::string text() const { return ct->text; }
};

TEST_F(CtextField, AddingAFieldLinksItAndTakesTheKeyboardFocus) {
    int other = mebo_add_guie(target, 0, 0, 8, 8, 7, nullptr);
    mebo_gui_set_keyboard_focus(mebo_get_gui_element(other));
    int slot = mebo_gui_add_ctext_field(target, 10, 20, 40, 30, ct);
    ASSERT_GE(slot, 0);
    guie *e = mebo_get_gui_element(slot);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, 4);
    EXPECT_EQ(e->callback, vhand_ctextfield);
    EXPECT_EQ(e->target, target);
    EXPECT_EQ(e->x, 10);
    EXPECT_EQ(e->y, 20);
    EXPECT_EQ(e->width, 40);
    EXPECT_EQ(e->height, 30);
    EXPECT_EQ(e->user, ct);
    EXPECT_EQ(ct->gui_element, e);
    EXPECT_EQ(mebo_gui_get_keyboard_focus(), e);
    EXPECT_EQ(mebo_get_gui_element(other)->flags & GUIE_FOCUS, 0);
}

TEST_F(CtextField, AFullGuiGivesMinusOneAndLinksNothing) {
    for (int i = 0; i < MEBO_GUI_SLOTS; i++) ASSERT_GE(mebo_add_guie(target, 0, 0, 1, 1, 0, nullptr), 0);
    EXPECT_EQ(mebo_gui_add_ctext_field(target, 0, 0, 40, 30, ct), -1);
    EXPECT_EQ(ct->gui_element, nullptr);
    EXPECT_EQ(mebo_gui_get_keyboard_focus(), nullptr);
}

TEST_F(CtextField, KeyMessagesEditTheText) {
    mebo_gui_add_ctext_field(target, 0, 0, 16, 30, ct);  // four characters wide
    for (char c : std::string("hello")) key(c);
    EXPECT_EQ(text(), "hello");
    EXPECT_EQ(ct->scroll_x, 5 * 4 + 4 - 16);  // the view follows the cursor in the field's width
    key(0, {SC_LEFT});
    EXPECT_EQ(ct->cursor, 4);
    pass();  // held since the last step: neither new nor repeating
    mebo_gui_key_event(0);
    EXPECT_EQ(ct->cursor, 4);
    key(0, {SC_LEFT, SC_LSHIFT});  // pressed again, with Shift: selects
    EXPECT_EQ(ct->cursor, 3);
    EXPECT_EQ(ct->selection_end, 3);
    EXPECT_EQ(ct->selection_start, 4);
    key('X');  // replaces the selection
    EXPECT_EQ(text(), "helXo");
    key(0, {SC_DELETE});
    EXPECT_EQ(text(), "helX");
    key(8);
    EXPECT_EQ(text(), "hel");
    key(13);  // Enter makes a newline
    key('w');
    EXPECT_EQ(text(), "hel\nw");
    key(0, {SC_UP});
    EXPECT_EQ(ct->cursor, 1);  // to the preferred column on the line above
    key(0, {SC_END});
    EXPECT_EQ(ct->cursor, 3);
    key('a', {SC_LCTRL});  // Ctrl + A selects everything
    EXPECT_EQ(ct->selection_start, 0);
    EXPECT_EQ(ct->selection_end, 5);
    key('z', {SC_LCTRL});  // undo: back to before typing on the new line
    EXPECT_EQ(text(), "hel\n");
}

TEST_F(CtextField, PointerPressAndDragSelect) {
    set_text("hello world\nsecond line");
    int other = mebo_add_guie(target, 200, 0, 8, 8, 7, nullptr);
    int slot = mebo_gui_add_ctext_field(target, 10, 20, 60, 30, ct);
    mebo_gui_set_keyboard_focus(mebo_get_gui_element(other));

    pointer(10 + 2 * 4 + 1, 21, MEBO_MOUSE_LEFT);  // press on the third character
    EXPECT_EQ(mebo_gui_get_keyboard_focus(), mebo_get_gui_element(slot));
    EXPECT_EQ(ct->cursor, 2);
    EXPECT_EQ(ct->selection_start, 2);
    EXPECT_EQ(ct->selection_end, 2);
    pointer(10 + 5 * 4, 20 + 6 + 1, MEBO_MOUSE_LEFT);  // drag to the second line
    pointer(10 + 5 * 4, 20 + 6 + 1, 0);
    EXPECT_EQ(ct->cursor, 12 + 5);
    EXPECT_EQ(ct->selection_start, 2);
    EXPECT_EQ(ct->selection_end, 12 + 5);
    EXPECT_EQ(ct->preferred_column, 5);

    fake::keys[SC_LSHIFT] = 1;  // Shift + press extends the selection
    pass();
    pointer(10 + 9 * 4, 21, MEBO_MOUSE_LEFT, 500);
    pointer(10 + 9 * 4, 21, 0);
    fake::keys[SC_LSHIFT] = 0;
    pass();
    EXPECT_EQ(ct->selection_start, 2);
    EXPECT_EQ(ct->selection_end, 9);

    // A double press selects the word under the pointer; a drag after it leaves the word selected.
    pointer(10 + 7 * 4, 21, MEBO_MOUSE_LEFT, 500);
    pointer(10 + 7 * 4, 21, 0);
    pointer(10 + 7 * 4, 21, MEBO_MOUSE_LEFT);
    EXPECT_EQ(ct->selection_start, 6);
    EXPECT_EQ(ct->selection_end, 11);
    pointer(10 + 1 * 4, 21, MEBO_MOUSE_LEFT);
    EXPECT_EQ(ct->selection_start, 6);
    EXPECT_EQ(ct->selection_end, 11);
    pointer(10 + 1 * 4, 21, 0);

    // The pointer is read in the scrolled text: the top row shows the second line.
    ct->scroll_y = 6;
    pointer(10 + 3 * 4, 21, MEBO_MOUSE_LEFT, 500);
    pointer(10 + 3 * 4, 21, 0);
    EXPECT_EQ(ct->cursor, 12 + 3);

    mebo_state.wheel_total_y = -1;  // the wheel scrolls two lines per notch
    pointer(10 + 3 * 4, 21, 0);
    EXPECT_EQ(ct->scroll_y, 6 + 12);
}

namespace {
// A font of two 3 x 4 glyphs, 'a' and 'b'; the codes below them hold no
// bitmap and those above are missing.
cpod *two_glyph_font() {
    static const char *const glyphs[2][4] = {{"###", "#.#", "###", "#.#"}, {"#..", "##.", "#.#", "##."}};
    cpod *font = mebo_create_pod(256);
    for (int code = 0; code <= 'b'; code++) {
        if (code < 'a') {
            cpod_add_item(font, CPOD_MEMORY, mebo_malloc(1));
            continue;
        }
        cbitmap *g = mebo_create_bitmap(3, 4, 8);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 3; x++) mebo_putpixel(g, x, y, glyphs[code - 'a'][y][x] == '#' ? 1 : 0);
        cpod_add_item(font, CPOD_BITMAP, g);
    }
    return font;
}

// The bitmap as a picture: ' ' untouched, '.' background, '#' glyph, 'c' cursor.
std::string picture(cbitmap *b, uint32_t cursor_colour) {
    std::string out;
    for (int y = 0; y < b->height; y++) {
        for (int x = 0; x < b->width; x++) {
            uint32_t p = mebo_getpixel(b, x, y);
            out += p == 0 ? ' ' : p == 0x404040 ? '.' : p == 0xFFFFFFFF ? '#' : p == cursor_colour ? 'c' : '?';
        }
        out += '\n';
    }
    return out;
}

std::string lines(std::initializer_list<const char *> rows) {
    std::string out;
    for (const char *r : rows) out += std::string(r) + '\n';
    return out;
}
} // namespace

TEST_F(CtextField, DrawingIsClippedToTheFieldAndBlinksTheCursor) {
    const uint32_t cursor_colour = 0xFF0000;
    cbitmap *page = mebo_create_bitmap(13, 14, 32);
    cpod *font = two_glyph_font();
    // A line height below 4 still advances 4 at a newline; code 200 has no glyph and takes no room.
    set_text("aba\nb\xc8");
    ct->font = font;
    ct->char_width = 4;
    ct->line_height = 3;
    ct->cursor_colour = (int)cursor_colour;
    int slot = mebo_gui_add_ctext_field(page, 1, 1, 10, 12, ct);
    struct {
        int time, cursor, focus, scroll;
        std::string expected;
    } cases[] = {
        {0x100, 1, 1, 0,
         lines({"             ", " ###.#...##  ", " #.#.##cc#.  ", " ###.#c#c##  ", " #.#.##..#.  ", " #.........  ",
                " ##........  ", " #.#.......  ", " ##........  ", " ..........  ", " ..........  ", " ..........  ",
                " ..........  ", "             "})},
        {0x0FF, 1, 1, 0,  // the blink's off phase
         lines({"             ", " ###.#...##  ", " #.#.##..#.  ", " ###.#.#.##  ", " #.#.##..#.  ", " #.........  ",
                " ##........  ", " #.#.......  ", " ##........  ", " ..........  ", " ..........  ", " ..........  ",
                " ..........  ", "             "})},
        {0x300, 6, 1, 0,  // at the end, after the last character
         lines({"             ", " ###.#...##  ", " #.#.##..#.  ", " ###.#.#.##  ", " #.#.##..#.  ", " #.........  ",
                " ##..cccc..  ", " #.#.cccc..  ", " ##........  ", " ..........  ", " ..........  ", " ..........  ",
                " ..........  ", "             "})},
        {0x100, 1, 0, 0,  // no cursor without keyboard focus
         lines({"             ", " ###.#...##  ", " #.#.##..#.  ", " ###.#.#.##  ", " #.#.##..#.  ", " #.........  ",
                " ##........  ", " #.#.......  ", " ##........  ", " ..........  ", " ..........  ", " ..........  ",
                " ..........  ", "             "})},
        {0x100, 4, 1, 2,  // scrolled two pixels right and down: every line moves
         lines({"             ", " #.#.#.###.  ", " #.##..#.#.  ", " ..........  ", " cc........  ", " #c........  ",
                " ..........  ", " ..........  ", " ..........  ", " ..........  ", " ..........  ", " ..........  ",
                " ..........  ", "             "})},
    };
    for (const auto &c : cases) {
        mebo_clear_bitmap(page);
        fake::now = c.time;
        ct->cursor = c.cursor;
        ct->scroll_x = ct->scroll_y = c.scroll;
        mebo_gui_set_keyboard_focus(c.focus ? mebo_get_gui_element(slot) : nullptr);
        mebo_gui_message_ex(slot, GUI_DRAW, 0, 0, 0);
        EXPECT_EQ(picture(page, cursor_colour), c.expected) << "time " << c.time << ", cursor " << c.cursor;
        // The clip rectangle is the whole bitmap again.
        EXPECT_EQ(page->clip_x0, 0);
        EXPECT_EQ(page->clip_y0, 0);
        EXPECT_EQ(page->clip_x1, 13);
        EXPECT_EQ(page->clip_y1, 14);
    }
    mebo_destroy_pod(font);
    mebo_destroy_bitmap(page);
}

namespace {
struct drawn {
    int calls, x, y, width, height;
    int clip_x0, clip_y0, clip_x1, clip_y1;
    ctext *ct;
} drawn_by_callback;

void record_draw(cbitmap *b, int x, int y, int width, int height, ctext *ct) {
    drawn_by_callback = {drawn_by_callback.calls + 1, x, y, width, height,
                         b->clip_x0, b->clip_y0, b->clip_x1, b->clip_y1, ct};
}
} // namespace

TEST_F(CtextField, ADrawCallbackReplacesTheDrawingWithinTheFieldsClip) {
    drawn_by_callback = {};
    ct->draw_callback = record_draw;
    int slot = mebo_gui_add_ctext_field(target, 5, 6, 20, 10, ct);
    mebo_clear_bitmap(target);
    mebo_gui_message_ex(slot, GUI_DRAW, 0, 0, 0);
    EXPECT_EQ(drawn_by_callback.calls, 1);
    EXPECT_EQ(drawn_by_callback.ct, ct);
    EXPECT_EQ(drawn_by_callback.x, 5);
    EXPECT_EQ(drawn_by_callback.y, 6);
    EXPECT_EQ(drawn_by_callback.width, 20);
    EXPECT_EQ(drawn_by_callback.height, 10);
    EXPECT_EQ(drawn_by_callback.clip_x0, 5);
    EXPECT_EQ(drawn_by_callback.clip_y0, 6);
    EXPECT_EQ(drawn_by_callback.clip_x1, 25);
    EXPECT_EQ(drawn_by_callback.clip_y1, 16);
    EXPECT_EQ(mebo_getpixel(target, 5, 6), 0u);  // the buffer's own drawing did not run
    EXPECT_EQ(target->clip_x1, 640);
}
