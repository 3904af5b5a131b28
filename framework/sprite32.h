#pragma once
// Alpha-blended 32-bit sprite draw. The window is already clipped.
#include <cstdint>

#include "framework/gfx.h"

// Blends each pixel by its alpha and keeps the destination's alpha byte.
void mebo_draw_sprite32(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h);
// Red, green and blue of dst and src mixed by alpha 0..255; the result's
// alpha byte is 0.
uint32_t mebo_blend32(uint32_t dst, uint32_t src, int alpha);
