#pragma once
// Rectangle copies, scaled draws, the presentation scale and the sprite draws
// with transparency, one-colour drawing, palette remapping and mirroring.
#include <cstdint>

#include "framework/gfx.h"

// The back page scaled up by the pre-blit scale, kept between frames.
extern cbitmap *fattened_back_page;

// Opaque copy of the rectangle (sx, sy, w, h) of s to (dx, dy) in d. Source
// and destination may be the same bitmap, overlapping or not.
void mebo_blit(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h);
// The whole of s into the rectangle (dx, dy, dw, dh) of d; flag bit 0 skips
// transparent pixels.
void mebo_stretch_blit(cbitmap *s, cbitmap *d, int dx, int dy, int dw, int dh, int flags);
int mebo_get_preblit_scale();
int mebo_get_pixel_perfect();

void mebo_draw_sprite(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h);
void mebo_draw_sprite_col(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h, uint32_t col,
                          int flags);
void mebo_draw_sprite_pal(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h,
                          const uint8_t *table);
void mebo_draw_sprite_shadow(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h,
                             const uint8_t *table);
void mebo_draw_sprite_h(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h);
void mebo_draw_texture();
