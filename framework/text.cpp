/*
 * Builds two fonts from the 5x5 row table on first use, measures and draws byte strings with any
 * font pod, and runs a blocking one-line text entry. A font is read through layout_of, which
 * derives the set size from the pod's item count. choose_set then picks the set whose depth
 * matches the destination bitmap, and glyph_of maps each byte to a bitmap in that set. Measuring
 * and drawing both advance by glyph width plus the shared mebo_font_spacing, so a width from
 * mebo_get_text_width matches what mebo_draw_text_ex covers on one line. The built-in fonts are
 * global pods that mebo_text_exit frees and later calls rebuild.
 */
#include "framework/text.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "framework/blit.h"
#include "framework/mebo.h"
#include "framework/keys0.h"
#include "framework/video.h"

// Made on first request by mebo_builtin_font1 (5 wide, plain) and mebo_builtin_font2 (6 wide,
// bold); mebo_text_exit frees both and sets them back to null.
cpod *mebo_font1;
cpod *mebo_font2;
// Gap in pixels after every glyph and between lines.
static int mebo_font_spacing = 1;

namespace {

// Rows of the built-in glyphs for codes 32-127, top to bottom; bit 0x10 is
// the leftmost column. Lower-case letters share the capitals' rows.
const uint8_t builtin_glyphs[96][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x04, 0x04, 0x04, 0x00, 0x04}, {0x0A, 0x0A, 0x00, 0x00, 0x00},
    {0x0A, 0x1F, 0x0A, 0x1F, 0x0A}, {0x1F, 0x14, 0x1F, 0x05, 0x1F}, {0x11, 0x02, 0x04, 0x08, 0x11},
    {0x08, 0x14, 0x1D, 0x12, 0x0D}, {0x04, 0x04, 0x00, 0x00, 0x00}, {0x04, 0x08, 0x08, 0x08, 0x04},
    {0x04, 0x02, 0x02, 0x02, 0x04}, {0x15, 0x0E, 0x1F, 0x0E, 0x15}, {0x04, 0x04, 0x1F, 0x04, 0x04},
    {0x00, 0x00, 0x00, 0x08, 0x10}, {0x00, 0x00, 0x1F, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x04},
    {0x01, 0x02, 0x04, 0x08, 0x10}, {0x1F, 0x11, 0x11, 0x11, 0x1F}, {0x04, 0x0C, 0x04, 0x04, 0x1F},
    {0x1F, 0x01, 0x1F, 0x10, 0x1F}, {0x1F, 0x01, 0x07, 0x01, 0x1F}, {0x11, 0x11, 0x1F, 0x01, 0x01},
    {0x1F, 0x10, 0x1F, 0x01, 0x1F}, {0x10, 0x10, 0x1F, 0x11, 0x1F}, {0x1F, 0x01, 0x01, 0x01, 0x01},
    {0x1F, 0x11, 0x1F, 0x11, 0x1F}, {0x1F, 0x11, 0x1F, 0x01, 0x01}, {0x00, 0x04, 0x00, 0x04, 0x00},
    {0x00, 0x04, 0x00, 0x04, 0x08}, {0x03, 0x0C, 0x10, 0x0C, 0x03}, {0x00, 0x0E, 0x00, 0x0E, 0x00},
    {0x18, 0x06, 0x01, 0x06, 0x18}, {0x1F, 0x01, 0x07, 0x00, 0x04}, {0x1F, 0x11, 0x1D, 0x15, 0x1D},
    {0x1F, 0x11, 0x1F, 0x11, 0x11}, {0x1E, 0x11, 0x1E, 0x11, 0x1F}, {0x0F, 0x10, 0x10, 0x10, 0x0F},
    {0x1E, 0x11, 0x11, 0x11, 0x1F}, {0x1F, 0x10, 0x1C, 0x10, 0x1F}, {0x1F, 0x10, 0x1E, 0x10, 0x10},
    {0x0E, 0x10, 0x10, 0x11, 0x0F}, {0x11, 0x11, 0x1F, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x0E},
    {0x02, 0x02, 0x02, 0x12, 0x0C}, {0x12, 0x14, 0x18, 0x14, 0x12}, {0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x11, 0x11}, {0x11, 0x19, 0x15, 0x13, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x0E},
    {0x1E, 0x11, 0x1E, 0x10, 0x10}, {0x1F, 0x11, 0x11, 0x13, 0x1F}, {0x1E, 0x11, 0x1E, 0x11, 0x11},
    {0x0F, 0x10, 0x0E, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x15, 0x1B, 0x11}, {0x11, 0x0A, 0x04, 0x0A, 0x11},
    {0x11, 0x11, 0x0E, 0x04, 0x04}, {0x1F, 0x02, 0x04, 0x08, 0x1F}, {0x0C, 0x08, 0x08, 0x08, 0x0C},
    {0x10, 0x08, 0x04, 0x02, 0x01}, {0x06, 0x02, 0x02, 0x02, 0x06}, {0x04, 0x0A, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x1F}, {0x04, 0x02, 0x00, 0x00, 0x00},
    // 97-122 are filled from 65-90 below.
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {0x04, 0x04, 0x08, 0x04, 0x04}, {0x04, 0x04, 0x04, 0x04, 0x04}, {0x04, 0x04, 0x02, 0x04, 0x04},
    {0x05, 0x0A, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x1F},
};

// Precondition: code lies in 32-127, which make_builtin_font checks before calling. Codes 97-122
// are moved down by 32, so for example 97 reads row 65 - 32 = 33, the same row as 65.
const uint8_t *builtin_rows(int code) {
    if (code >= 97 && code <= 122) code -= 32;
    return builtin_glyphs[code - 32];
}

// One built-in font: 256 glyphs at depth 8, then 256 at depth 32. Bold
// glyphs light column c + 1 wherever column c is lit.
cpod *make_builtin_font(int width, bool bold, uint32_t ink32) {
    // Room for two sets of 256 glyphs.
    cpod *font = mebo_create_pod(512);
    // The depth-8 set comes first, so choose_set picks set 0 for an 8-bit destination and set 1
    // for a 32-bit one.
    for (int depth : {8, 32}) {
        for (int code = 0; code < 256; code++) {
            // Every code gets a bitmap, blank outside 32-127, so a glyph's index in a set equals
            // its code.
            cbitmap *g = mebo_create_bitmap(width, 5, depth);
            if (!g) continue;
            if (code >= 32 && code <= 127) {
                const uint8_t *rows = builtin_rows(code);
                for (int r = 0; r < 5; r++)
                    for (int c = 0; c < 5; c++) {
                        // 0x10 >> c selects column c from the left: c = 0 tests 0x10 and c = 4
                        // tests 0x01.
                        if (!(rows[r] & (0x10 >> c))) continue;
                        // The plain face lights column c only; the bold face also lights c + 1,
                        // which is why its glyphs are 6 wide.
                        for (int k = 0; k <= (bold ? 1 : 0); k++)
                            mebo_putpixel(g, c + k, r, depth == 8 ? 255u : ink32);
                    }
            }
            // Depth-8 glyphs are lit with index 255 and 32-bit glyphs with ink32; unlit pixels
            // keep whatever the new bitmap holds.
            cpod_add_item(font, CPOD_BITMAP, g);
        }
    }
    return font;
}

// The font's layout: glyphs per set and the first code of a set.
struct font_layout {
    int per_set;
    int first_code;
    int sets;
};

font_layout layout_of(cpod *font) {
    font_layout l;
    // 512 items gives two sets of 256 from code 0; 192 items gives two sets of 96 from code 32.
    l.per_set = font->count % 256 == 0 ? 256 : 96;
    l.first_code = l.per_set == 256 ? 0 : 32;
    // Integer division, so any trailing partial set is not counted.
    l.sets = font->count / l.per_set;
    return l;
}

// The glyph of a code in a set, or null when the code is outside the font's
// range or the set has no bitmap for it.
cbitmap *glyph_of(cpod *font, const font_layout &l, int set, unsigned char code) {
    // In a 96-glyph set, code 31 gives -1 and code 128 gives 96, and both return null.
    int index = code - l.first_code;
    if (index < 0 || index >= l.per_set) return nullptr;
    // The glyphs of set k sit one after another from item k * per_set.
    return (cbitmap *)cpod_get_item(font, set * l.per_set + index, CPOD_BITMAP);
}

// The set to draw from: the first whose first glyph has the destination's
// depth; else the last one examined, drawn in one colour.
int choose_set(cpod *font, const font_layout &l, cbitmap *b, int *flags) {
    // With one colour already asked for, set 0 is used and every glyph is tinted.
    if (*flags & MEBO_TEXT_ONE_COLOUR) return 0;
    int set = 0;
    for (int k = 0; k < l.sets; k++) {
        set = k;
        // Only the first glyph of each set is tested for depth.
        cbitmap *first = (cbitmap *)cpod_get_item(font, k * l.per_set, CPOD_BITMAP);
        if (first && first->depth == b->depth) return k;
    }
    *flags |= MEBO_TEXT_ONE_COLOUR;
    return set;
}

// The width of the text's first bytes in a set, up to the end or to the
// first byte that would take it past most pixels; *fit gets their count.
int text_width_in_set(const char *text, cpod *font, int set, int most, int *fit) {
    font_layout l = layout_of(font);
    // Starting at minus one spacing gives n glyph widths plus n - 1 gaps. With spacing 1 and
    // 5-wide glyphs, "ab" measures -1 + 6 + 6 = 11. An empty text measures -spacing.
    int width = -mebo_font_spacing;
    const unsigned char *p = (const unsigned char *)text;
    for (; *p; p++) {
        cbitmap *g = glyph_of(font, l, set, *p);
        // A byte with no glyph adds no width but still counts toward *fit.
        int wider = g ? width + g->width + mebo_font_spacing : width;
        // Stops at the first byte that overshoots, even if a narrower glyph later would still fit.
        if (wider > most) break;
        width = wider;
    }
    // The bytes taken before the stop, so it is never more than the text's length.
    if (fit) *fit = static_cast<int>(p - (const unsigned char *)text);
    return width;
}

}  // namespace

cpod *mebo_builtin_font1() {
    // The plain face is 5 wide, with 32-bit ink 0xFFC0C0C0.
    if (!mebo_font1) mebo_font1 = make_builtin_font(5, false, 0xFFC0C0C0u);
    return mebo_font1;
}

cpod *mebo_builtin_font2() {
    // The bold face is 6 wide, with 32-bit ink 0xFFFFFFFF.
    if (!mebo_font2) mebo_font2 = make_builtin_font(6, true, 0xFFFFFFFFu);
    return mebo_font2;
}

void mebo_text_init() {
    // Builds both fonts now, and later requests return the same pods.
    mebo_builtin_font1();
    mebo_builtin_font2();
}

void mebo_text_exit() {
    mebo_destroy_pod(mebo_font1);
    mebo_destroy_pod(mebo_font2);
    // Reset after freeing so the next request builds the fonts again.
    mebo_font1 = mebo_font2 = nullptr;
}

int mebo_set_text_spacing(int spacing) {
    // Negative values are stored as 0; the return value is always 0.
    mebo_font_spacing = spacing < 0 ? 0 : spacing;
    return 0;
}

int mebo_get_text_spacing() { return mebo_font_spacing; }

int mebo_get_text_width(const char *text, cpod *font) {
    // A null text or font measures like an empty text.
    if (!text || !font) return -mebo_font_spacing;
    return text_width_in_set(text, font, 0, INT_MAX, nullptr);
}

int mebo_text_fit(const char *text, cpod *font, int width) {
    if (!text) return 0;
    // Without a font, every byte counts as fitting.
    if (!font) return static_cast<int>(std::strlen(text));
    int fit = 0;
    text_width_in_set(text, font, 0, width, &fit);
    return fit;
}

int mebo_draw_text_ex(cbitmap *b, const char *text, cpod *font, int x, int y, int flags, uint32_t col) {
    if (!b || !text || !font) return y;
    // Line breaks, both newline and wrap, return x to this value, not to the shifted start.
    const int x_arg = x;
    bool ellipsis = false;
    if (flags & MEBO_TEXT_ELLIPSIS) {
        int w = mebo_get_text_width(text, font);
        // When the text is wider than the room left to clip_x1, it is aligned so that it ends at
        // clip_x1 and starts further left, and clip_x0 is raised by 15 to hide the cut start and
        // leave room for "..". Example: clip_x1 100, x 60, width 80; 40 < 80, so x becomes 20.
        if (b->clip_x1 - x < w) {
            ellipsis = true;
            b->clip_x0 += 15;  // room for the ".." drawn afterwards
            x = b->clip_x1 - w;
        }
    }
    // Centring and right alignment apply after the ellipsis shift and can add up if both flags are
    // set.
    if (flags & MEBO_TEXT_CENTRE) x -= mebo_get_text_width(text, font) / 2;
    if (flags & MEBO_TEXT_RIGHT) x -= mebo_get_text_width(text, font);

    font_layout l = layout_of(font);
    // choose_set may add one colour to the local flags, so one_colour is read afterwards.
    int set = choose_set(font, l, b, &flags);
    bool one_colour = flags & MEBO_TEXT_ONE_COLOUR;
    // The tallest glyph drawn on the current line, which sets the step down to the next line.
    int line_height = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        int advance = 0;
        cbitmap *g = glyph_of(font, l, set, *p);
        if (g) {
            if (one_colour)
                mebo_draw_sprite_col(g, b, 0, 0, x, y, g->width, g->height, col, 0);
            else
                mebo_draw_sprite(g, b, 0, 0, x, y, g->width, g->height);
            if (g->height > line_height) line_height = g->height;
            advance = g->width + mebo_font_spacing;
            x += advance;
        }
        // A newline breaks the line after its own glyph, if any, is drawn. Wrap breaks when
        // another glyph of the same advance would pass clip_x1. Example: clip_x1 100, advance 6, x
        // now 96; 94 < 96, so the line wraps. A byte with no glyph has advance 0 and wraps only
        // once x is past clip_x1.
        if (*p == '\n' || ((flags & MEBO_TEXT_WRAP) && b->clip_x1 - advance < x)) {
            // A line with no glyphs has line_height 0 and moves down by the spacing only.
            y += line_height + mebo_font_spacing;
            line_height = 0;
            x = x_arg;
        }
    }
    // Puts clip_x0 back and draws ".." at it on the last line's y with flags 0, so the built-in
    // font shows in its own colours.
    if (ellipsis) {
        b->clip_x0 -= 15;
        mebo_draw_text_ex(b, "..", mebo_builtin_font1(), b->clip_x0, y, 0, 0);
    }
    // Equals the y passed in when the text never breaks a line.
    return y;
}

int mebo_draw_text(cbitmap *b, const char *text, cpod *font, int x, int y) {
    return mebo_draw_text_ex(b, text, font, x, y, 0, 0);
}

int mebo_draw_text_c(cbitmap *b, const char *text, cpod *font, int x, int y) {
    return mebo_draw_text_ex(b, text, font, x, y, MEBO_TEXT_CENTRE, 0);
}

void mebo_draw_text_phat(cbitmap *b, const char *text, cpod *font, int x, int y, int flags, uint32_t outline,
                         uint32_t col) {
    // All nine passes, outline and centre, are tinted.
    flags |= MEBO_TEXT_ONE_COLOUR;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++) mebo_draw_text_ex(b, text, font, x + i, y + j, flags, outline);
    mebo_draw_text_ex(b, text, font, x, y, flags, col);
}

int mebo_get_keyboard_string_ex(char *buffer, int x, int y, cpod *font, int max_length, int width) {
    // Returns 0 before writing to the buffer.
    if (!buffer || max_length <= 0 || !font || !mebo_screen) return 0;
    buffer[0] = 0;
    cbitmap *box_height_glyph = (cbitmap *)cpod_get_item(font, 45, CPOD_BITMAP);
    cbitmap *margin_glyph = (cbitmap *)cpod_get_item(font, 95, CPOD_BITMAP);
    // The box is item 45's height plus 2, and item 95's width is kept free at the right end; a
    // missing item counts as 0.
    int box_h = (box_height_glyph ? box_height_glyph->height : 0) + 2;
    int margin = margin_glyph ? margin_glyph->width : 0;
    // A strip at the screen's depth, width pixels wide, redrawn after every key.
    cbitmap *work = mebo_create_bitmap(width, box_h, mebo_screen->depth);
    if (!work) return 0;
    // The text plus the cursor code and its terminator.
    char *shown = new char[(size_t)max_length + 2];
    int length = 0;
    int entered = 0;
    // A closed window ends the entry with nothing entered: mebo_readkey no
    // longer waits once the program is quitting.
    while (!mebo_quit) {
        // Copying the back page at the same spot erases the previous text; with no back page the
        // strip is cleared instead.
        if (mebo_back_page)
            mebo_blit(mebo_back_page, work, x, y, 0, 0, work->width, work->height);
        else
            mebo_clear_bitmap(work);
        memcpy(shown, buffer, (size_t)length);
        // Code 127 is drawn after the text as the cursor.
        shown[length] = 127;
        shown[length + 1] = 0;
        mebo_draw_text(work, shown, font, 0, 0);
        mebo_blit(work, mebo_screen, 0, 0, x, y, work->width, work->height);
        mebo_blit_back_page();
        mebo_handle_messages();
        // 13 ends the entry with 1, 8 removes the last byte, 0 is ignored, and any other code is
        // taken as a byte.
        int key = mebo_readkey();
        if (key == 13) {
            entered = 1;
            break;
        }
        if (key == 8) {
            if (length > 0) buffer[--length] = 0;
        } else if (key != 0) {
            // Keeps length at max_length - 1 or less, so the text and its terminator fit in
            // max_length bytes.
            if (length < max_length - 1) {
                buffer[length++] = (char)key;
            } else if (length > 0) {
                buffer[length - 1] = (char)key;  // full: the new key replaces the last one
            }
            buffer[length] = 0;
            // The key just added is dropped again once the text reaches width - margin. Example:
            // with width 100 and margin 5, a text measuring 95 loses its last byte.
            if (mebo_get_text_width(buffer, font) >= width - margin && length > 0) buffer[--length] = 0;
        }
    }
    // The loop also ends when the program quits, and then the caller gets an empty buffer.
    if (!entered) buffer[0] = 0;
    delete[] shown;
    mebo_destroy_bitmap(work);
    return entered;
}

int mebo_get_keyboard_string(char *buffer, int x, int y, cpod *font, int max_length) {
    if (!mebo_screen) return 0;
    // The entry box spans the whole screen width.
    return mebo_get_keyboard_string_ex(buffer, x, y, font, max_length, mebo_screen->width);
}
