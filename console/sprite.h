#pragma once
// Sprites and stretched sheet blits onto the draw page. Sheet pixels pass
// through the draw palette into a scratch bitmap once, so the page loop only
// tests transparency (any of bits 4-7 of the palette entry) and writes by the
// plane masks. Sheet pixels past the sheet's edge read as colour 0.
#include <cstdint>

struct cbitmap;

// Frees the scratch bitmaps of spr and sspr, made again when next needed:
// at shutdown, so that no bitmap outlives the program's objects.
void vemox_free_sprite_scratch();

// The w x h sheet rectangle at (sx, sy) into `dst` at (0, 0), each pixel
// replaced by pal[pixel & 15] (the whole entry). The rectangle is clipped to
// the sheet first and the part left is mirrored as asked in its own place;
// the rest reads colour 0. `dst` must be at least w x h.
void vemox_blit(cbitmap *src, cbitmap *dst, int sx, int sy, int w, int h, bool flip_x, bool flip_y, const int *pal);
// The w x h rectangle at (sx, sy) of a scratch bitmap onto the page at
// (dx, dy), clipped; values with any of bits 4-7 set are skipped.
void vemox_draw_sprite(cbitmap *src, cbitmap *dst, int sx, int sy, int dx, int dy, int w, int h);
// The whole scratch bitmap scaled to dw x dh at (x, y), sampling each
// destination pixel at its centre.
void vemox_stretch_blit(cbitmap *src, cbitmap *dst, int x, int y, int dw, int dh);
// Sheet pixels straight onto the page through the palette (map cells).
void vemox_draw_sprite_pal(cbitmap *src, cbitmap *dst, int sx, int sy, int dx, int dy, int w, int h, const int *pal);

// Sprite n (0-255), wpx x hpx pixels (1-128), at page position (x, y).
// Returns the drawn area after clipping (the charge); -1, charging nothing,
// when nothing is drawn.
int vemox_spr(int n, int x, int y, int wpx, int hpx, bool flip_x, bool flip_y);
// The sheet rectangle (sx, sy, sw, sh) scaled to dw x dh at (dx, dy) before
// the camera; a negative dw or dh extends left or up and mirrors. Returns
// the clipped destination area, or -1 (nothing drawn) for sw or sh outside
// 1-128 or a zero dw or dh.
int vemox_sspr(int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh, bool flip_x, bool flip_y);
