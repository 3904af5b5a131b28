#pragma once
// Fonts and text drawing. A font is a pod of glyph bitmaps, one per
// character code: sets of 256 glyphs (codes 0-255) when the pod's item count
// is a multiple of 256, else sets of 96 (codes 32-127). Each set holds its
// glyphs at one depth.
#include "framework/gfx.h"
#include "framework/pod.h"

// Flags of mebo_draw_text_ex.
enum {
    MEBO_TEXT_ONE_COLOUR = 1,  // every glyph drawn in the colour argument
    MEBO_TEXT_CENTRE = 2,      // starts at x - width / 2
    MEBO_TEXT_RIGHT = 4,       // ends at x - 1
    MEBO_TEXT_ELLIPSIS = 8,    // cut the start away and show ".." when it does not fit
    MEBO_TEXT_WRAP = 16,       // new line at the clip rectangle's right edge
};

// The built-in fonts: 5x5 glyphs (mebo_font1) and a bold 6x5 face
// (mebo_font2), codes 0-255 at depth 8 then at depth 32. Made by
// mebo_text_init, which a start without a window skips: what draws with
// them asks mebo_builtin_font1/2, which make them when still missing.
extern cpod *mebo_font1;
extern cpod *mebo_font2;
cpod *mebo_builtin_font1();
cpod *mebo_builtin_font2();

void mebo_text_init();
void mebo_text_exit();
int mebo_set_text_spacing(int spacing);
int mebo_get_text_spacing();

// Sum of glyph width plus spacing over the characters in the font's range,
// minus one spacing; newlines count as characters.
int mebo_get_text_width(const char *text, cpod *font);
// How many bytes at the text's start fit in width pixels, measured as
// mebo_get_text_width measures: a text cut there draws no wider.
int mebo_text_fit(const char *text, cpod *font, int width);
// Draws the text and returns the y of its last line.
int mebo_draw_text_ex(cbitmap *b, const char *text, cpod *font, int x, int y, int flags, uint32_t col);
int mebo_draw_text(cbitmap *b, const char *text, cpod *font, int x, int y);
int mebo_draw_text_c(cbitmap *b, const char *text, cpod *font, int x, int y);
// Outlined text: the outline colour at the eight neighbouring offsets and
// (x, y), then the text itself in the colour.
void mebo_draw_text_phat(cbitmap *b, const char *text, cpod *font, int x, int y, int flags, uint32_t outline,
                         uint32_t col);

// Blocking one-line text entry on the window; returns 1 when Enter ends it,
// 0 at once for a null buffer or a max length of 0 or less, and 0 with an
// empty buffer once the program is quitting (the window was closed).
int mebo_get_keyboard_string_ex(char *buffer, int x, int y, cpod *font, int max_length, int width);
int mebo_get_keyboard_string(char *buffer, int x, int y, cpod *font, int max_length);
