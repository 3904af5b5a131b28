#pragma once
// Text in the console font on the draw page, the print cursor and its line
// feed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct cbitmap;
struct cpod;

// Flags of vemox_draw_text_ex.
enum { VEMOX_TEXT_CENTRE = 2, VEMOX_TEXT_RIGHT = 4, VEMOX_TEXT_WRAP = 16 };

// Draws len bytes of text (glyph c is item c of the font pod, any non-zero
// pixel ink) in one colour by the plane masks inside the clip rectangle.
// Byte 10 starts a new line; with VEMOX_TEXT_WRAP so does a glyph that would
// pass the clip rectangle's right edge. Returns the y of the last line.
int vemox_draw_text_ex(cbitmap *page, const char *text, size_t len, cpod *font, int x, int y, int flags, int colour);

// A line of a wrapped text: len bytes from start.
struct vemox_text_line {
    size_t start, len;
};
// Where a line too wide breaks: before the first glyph that does not fit,
// or after the last space that fits.
enum vemox_wrap_mode { VEMOX_WRAP_AT_EDGE, VEMOX_WRAP_AT_SPACES };
// The lines of len bytes of text drawn in the font within width pixels:
// each breaks at a line feed, or where the width ends. At the edge that is
// before the first glyph that does not fit; at spaces after the last space
// that fits (inside a word only where the word alone is wider), and the
// spaces at such a break belong to no line. A glyph wider than the width
// makes a line of its own. The line feed belongs to no line; a last line
// feed starts no line, nor does an empty text.
std::vector<vemox_text_line> vemox_wrap_text(const char *text, size_t len, cpod *font, int width,
                                             vemox_wrap_mode mode);

// The cursor's line feed: down 6 rows, or, past row 122, the draw page
// scrolls up 6 rows instead (charging 0x10000 units).
void cursor_cr();
// n line feeds, with the page work of one page's height at most.
void cursor_crs(int64_t n);

// Prints a text of that many lines at the cursor: the page scrolls first
// as far as the text needs and draw() draws it from the cursor, so no line
// is drawn past the page's end; then the cursor moves below the text. The
// page and the cursor end as after drawing and then that many line feeds,
// but for the lines that would have fallen past the end.
void cursor_print_lines(int64_t lines, const std::function<void()> &draw);

// print's drawing: the text at the print cursor (camera applied) in the
// colour's low nibble, wrapped while a stop request is pending. With
// advance_cursor the cursor moves down a line for every line drawn.
// Charges 8 per byte + 2.
void vemox_print_text(const char *text, size_t len, int colour, bool advance_cursor);
