// The text field: a gui element showing a text buffer, fed the gui's key
// and pointer messages and drawn clipped to its rectangle.
#include "framework/ctext_field.h"

#include <algorithm>

#include "framework/blit.h"
#include "framework/ctext.h"
#include "framework/gui.h"
#include "framework/keys0.h"
#include "framework/sdl2.h"
#include "framework/text.h"

// Scancodes of the keys a field reads from the key states.
enum {
    // These values match SDL's scancode numbering for the arrow, Home, End, Page and Delete keys.
    SC_RIGHT = 79, SC_LEFT = 80, SC_DOWN = 81, SC_UP = 82,
    SC_HOME = 74, SC_PAGE_UP = 75, SC_DELETE = 76, SC_END = 77, SC_PAGE_DOWN = 78,
};

// Links element and buffer both ways: the handler finds the buffer through e->user, and draw_ctext
// tests focus through ct->gui_element. When the slot gives no element, -1 is returned and nothing
// is linked.
int mebo_gui_add_ctext_field(cbitmap *bitmap, int x, int y, int width, int height, ctext *ct) {
    int slot = mebo_add_guie(bitmap, x, y, width, height, CTEXT_FIELD_TYPE, vhand_ctextfield);
    guie *e = mebo_get_gui_element(slot);
    if (!e)
        return -1;
    e->user = ct;
    ct->gui_element = e;
    mebo_gui_set_keyboard_focus(e);
    return slot;
}

// A key that acts while newly pressed or repeating.
static int key_due(int scancode) { return mebo_get_key_state(scancode) == MEBO_KEY_NEW; }

// Modifiers count as held in any state but up, while navigation keys count only in the
// MEBO_KEY_NEW state.
static ctext_keys read_keys(int code) {
    ctext_keys keys{};
    keys.code = code;
    keys.ctrl = mebo_get_key_state(MEBO_VKEY_CONTROL) != MEBO_KEY_UP;
    keys.shift = mebo_get_key_state(MEBO_VKEY_SHIFT) != MEBO_KEY_UP;
    keys.alt = mebo_get_key_state(MEBO_VKEY_ALT) != MEBO_KEY_UP;
    keys.home = key_due(SC_HOME);
    keys.end = key_due(SC_END);
    keys.left = key_due(SC_LEFT);
    keys.right = key_due(SC_RIGHT);
    keys.up = key_due(SC_UP);
    keys.down = key_due(SC_DOWN);
    keys.page_up = key_due(SC_PAGE_UP);
    keys.page_down = key_due(SC_PAGE_DOWN);
    keys.del = key_due(SC_DELETE);
    return keys;
}

void vhand_ctextfield(guie *e, int x, int y, int buttons, int message) {
    (void)buttons;
    // An element with no linked buffer ignores every message.
    ctext *ct = (ctext *)e->user;
    if (!ct)
        return;
    switch (message) {
    case GUI_KEY: {
        ctext_keys keys = read_keys(x);
        ctext_handle_key(ct, &keys, e->width, e->height);
        break;
    }
    case GUI_DRAW:
        if (!e->target)
            break;
        // The clip keeps scrolled glyphs and the cursor off the rest of the target. It is reset
        // afterwards so later elements draw unclipped.
        mebo_set_clip(e->target, e->x, e->y, e->x + e->width, e->y + e->height);
        (ct->draw_callback ? ct->draw_callback : draw_ctext)(e->target, e->x, e->y, e->width, e->height, ct);
        mebo_reset_clip(e->target);
        break;
    case GUI_PRESS:
        // A press takes keyboard focus, then falls through so that it also places the cursor.
        mebo_gui_set_keyboard_focus(e);
        [[fallthrough]];
    case GUI_DRAG:
    case GUI_RELEASE:
    case GUI_DOUBLE_PRESS:
    case GUI_CLICK: {
        int shift = mebo_get_key_state(MEBO_VKEY_SHIFT) != MEBO_KEY_UP;
        // Screen coordinates become buffer coordinates: relative to the field's corner, plus the
        // scroll. For a field at x 100 with scroll_x 16, a pointer at 130 gives 46.
        ctext_handle_pointer(ct, message, x - e->x + ct->scroll_x, y - e->y + ct->scroll_y, shift, e->width,
                             e->height);
        break;
    }
    case GUI_WHEEL:  // y is the wheel's vertical total
        // The wheel's x and y are totals, not a position, so they pass unshifted.
        ctext_handle_pointer(ct, message, x, y, 0, e->width, e->height);
        break;
    }
}

// The blinking cursor: a box one pixel below the pen.
static void draw_cursor_box(cbitmap *b, const ctext *ct, int pen_x, int pen_y) {
    // The box spans rows pen_y+1 to pen_y+line_height-1, so a line height of 1 would leave no
    // rows. With line_height 8 it covers seven rows, char_width pixels wide.
    if (ct->char_width <= 0 || ct->line_height <= 1)
        return;  // an empty box
    int top = pen_y + 1;
    mebo_rectfill(b, pen_x, top, pen_x + ct->char_width - 1, top + ct->line_height - 2, (uint32_t)ct->cursor_colour);
}

void draw_ctext(cbitmap *b, int x, int y, int width, int height, ctext *ct) {
    if (width > 0 && height > 0)
        mebo_rectfill(b, x, y, x + width - 1, y + height - 1, 0x404040);
    cpod *font = ct->font ? ct->font : mebo_builtin_font2();
    // The cursor shows while bit 0x100 of the time is set, giving alternate on and off spans of
    // 256 time units.
    bool blink_on = ct->gui_element && (ct->gui_element->flags & GUIE_FOCUS) && (mebo_get_time() & 0x100);
    // The pen starts shifted back by the scroll, so scrolled-out text falls outside the clip.
    int pen_x = x - ct->scroll_x, pen_y = y - ct->scroll_y;
    int i = 0;
    for (; ct->text[i]; i++) {
        // The cursor is drawn before the character at its index, so it sits under the character it
        // precedes.
        if (blink_on && i == ct->cursor)
            draw_cursor_box(b, ct, pen_x, pen_y);
        unsigned char ch = (unsigned char)ct->text[i];
        if (ch == '\n') {
            pen_x = x - ct->scroll_x;  // every line scrolls, as the cursor and the pointer do
            // Lines advance at least 4 pixels, so a zero or tiny line height still separates them.
            pen_y += std::max(ct->line_height, 4);
            continue;
        }
        cbitmap *glyph = (cbitmap *)cpod_get_item(font, ch, CPOD_BITMAP);
        // A character with no glyph draws nothing and does not advance the pen.
        if (!glyph)
            continue;
        mebo_draw_sprite_col(glyph, b, 0, 0, pen_x, pen_y, glyph->width, glyph->height, 0xFFFFFFFF, 0);
        pen_x += ct->char_width;
    }
    // A cursor at the text's end (index equal to its length) is drawn after the loop.
    if (blink_on && i == ct->cursor)
        draw_cursor_box(b, ct, pen_x, pen_y);
}
