#pragma once
// The console's drawing model: the pixel rules every draw shares (draw
// palette, fill pattern, plane masks, clip rectangle) and the basic shapes.
// Coordinates here are page coordinates (the camera already subtracted);
// colours are mapped colour bytes (gfx_mapped_colour). Every write stays
// inside the page's clip rectangle, whatever the coordinates.
#include <cstdint>

#include "console/draw_state.h"
#include "lua/luaconf.h"

struct cbitmap;

// A colour argument of a cart call (raw 16.16): the pen becomes its integer
// part's low byte; when memory byte 0x5F34 is 1 and bit 0x1000 of the
// integer part is set, the fraction becomes the fill pattern (bit 0x100:
// transparent set bits).
void gfx_colour_arg(lua_Number c);

// A clip-step quotient of the line and map walks: (num << 32) / den rounded
// toward zero, its low 32 bits shifted right by 16 (INT32_MAX for den 0).
int64_t vemox_clip_steps(int64_t num, int64_t den);
// A 16.16 walk of one step a pixel along the longer axis from (ax, ay) to
// (bx, by), cut to a page's clip rectangle: the step it starts drawing at and
// the steps drawn after that one (negative: none).
struct vemox_walk {
    int64_t stepx, stepy;
    int64_t skip, last;
};
// False when both ends lie beyond the same edge of the clip rectangle.
bool vemox_clip_walk(const cbitmap *page, int64_t ax, int64_t ay, int64_t bx, int64_t by, vemox_walk *walk);
// The pen through the draw palette: low nibble draw_pal[pen & 15],
// high nibble draw_pal[pen >> 4] (the transparency bit plays no part).
int gfx_mapped_colour();

// One page byte through the plane masks: bits outside the write mask keep
// their value, the colour's bits pass the read mask.
inline void gfx_write_masked(uint8_t *px, int colour, const vemox_draw_state &d) {
    *px = (uint8_t)(((*px & ~d.write_mask) | (colour & d.write_mask & d.read_mask)) & 15);
}
// One pixel by the plane masks, nothing outside the clip rectangle.
void gfx_write_pixel(cbitmap *page, int x, int y, int colour);
// One pixel through the fill pattern: bit 15 - (4 (y & 3) + (x & 3)) picks
// the high nibble (or no write with bit 16) instead of the low one.
void putpixel(cbitmap *page, int x, int y, int colour, int pattern);
// The span between xa and xb (either order, inclusive) on row y; returns
// the pixels covered inside the clip rectangle.
int draw_hline(cbitmap *page, int xa, int xb, int y, int colour, int pattern);
// A 16.16 DDA from (x0, y0) to (x1, y1) that skips the steps outside the
// clip rectangle before stepping; returns its step count (0 when rejected).
int draw_line(cbitmap *page, int x0, int y0, int x1, int y1, int colour);
// Outline and filled ellipses in the box of two corners (any order); boxes
// at most two pixels thin are filled. Return their counts.
int draw_oval(cbitmap *page, int x0, int y0, int x1, int y1, int colour);
int draw_filloval(cbitmap *page, int x0, int y0, int x1, int y1, int colour);
// Ellipse cores: centre, radii, and ex, ey widening the right and lower
// halves by a pixel for boxes of even size.
int draw_ellipse_1(cbitmap *page, int cx, int cy, int rx, int ry, int ex, int ey, int colour);
int fill_ellipse_1(cbitmap *page, int cx, int cy, int rx, int ry, int ex, int ey, int colour);

// Midpoint circles of radius r (nothing for r < 0); the even forms have a
// diameter of 2r + 2. Outlines return their steps, fills their span counts.
int draw_circle(cbitmap *page, int cx, int cy, int r, int colour);
int draw_circle_even(cbitmap *page, int cx, int cy, int r, int colour);
int draw_fillcircle(cbitmap *page, int cx, int cy, int r, int colour);
int draw_fillcircle_even(cbitmap *page, int cx, int cy, int r, int colour);

// The same shapes with plain writes: the colour as given, no fill pattern
// or plane masks, the bitmap's own clip rectangle.
int draw_line_editor(cbitmap *page, int x0, int y0, int x1, int y1, int colour);  // returns 0
int draw_circle_editor(cbitmap *page, int cx, int cy, int r, int colour);       // returns the final d
void draw_fillcircle_editor(cbitmap *page, int cx, int cy, int r, int colour);
int draw_ellipse_1_editor(cbitmap *page, int cx, int cy, int rx, int ry, int ex, int ey, int colour);
int fill_ellipse_1_editor(cbitmap *page, int cx, int cy, int rx, int ry, int ex, int ey, int colour);
int draw_oval_editor(cbitmap *page, int x0, int y0, int x1, int y1, int colour);
int draw_filloval_editor(cbitmap *page, int x0, int y0, int x1, int y1, int colour);

// Sets the clip fields and the draw page's clip rectangle (x1, y1 exclusive).
void gfx_set_clip(int x0, int y0, int x1, int y1);
// Cursor to (0, 0), clip to the whole page, every pixel to c's low byte.
void gfx_cls(int c);
// The area of the w x h rectangle at (x, y) inside the draw page's clip
// rectangle; 0 for a negative size.
int count_pixels(int x, int y, int w, int h);
// Every pixel p of an 8-bit bitmap becomes table[p & 15] & 15.
void remap_bmp_palette(cbitmap *b, const int *table);
