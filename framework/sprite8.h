#pragma once
// Inner loops of the sprite draws from 8-bit sources. The window is already
// clipped; colour index 0 is transparent.
#include <cstdint>

#include "framework/gfx.h"

void mebo_draw_sprite8(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h);
// Every non-zero source pixel becomes col; mirrored: source column sx+i goes
// to dx+w-1-i. The destination is 8 or 32 bits deep.
void sprite8_draw_col(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h, uint32_t col,
                      bool mirrored);
// Every non-zero source pixel p writes table[p].
void sprite8_draw_pal(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h, const uint8_t *table);
// Where the source pixel is non-zero, the destination pixel q becomes table[q].
void sprite8_draw_shadow(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h,
                         const uint8_t *table);
