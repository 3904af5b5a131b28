/*
 * Blends 32-bit sprites onto 32-bit bitmaps pixel by pixel, using the source pixel's top byte as
 * its alpha.
 */
#include "framework/sprite32.h"

uint32_t mebo_blend32(uint32_t dst, uint32_t src, int alpha) {
    if (alpha <= 0) return dst & 0xFFFFFF;
    if (alpha >= 255) return src & 0xFFFFFF;
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t a = (dst >> shift) & 255, b = (src >> shift) & 255;
        // Each channel is a weighted average rounded down; e.g. dst 200, src 100, alpha 128 gives
        // (200*127 + 100*128) / 255 = 149.
        result |= ((a * (255 - alpha) + b * alpha) / 255) << shift;
    }
    return result;
}

void mebo_draw_sprite32(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h) {
    for (int y = 0; y < h; y++) {
        const uint32_t *in = (const uint32_t *)s->rows[sy + y] + sx;
        uint32_t *out = (uint32_t *)d->rows[dy + y] + dx;
        for (int x = 0; x < w; x++) out[x] = (out[x] & 0xFF000000u) | mebo_blend32(out[x], in[x], in[x] >> 24);
    }
}
