/*
 * Inner loops that copy 8-bit sprites, paint their shape in one colour, remap them through a
 * table, or remap what lies under them; each skips source index 0.
 */
#include "framework/sprite8.h"

void mebo_draw_sprite8(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h) {
    for (int y = 0; y < h; y++) {
        const uint8_t *in = s->rows[sy + y] + sx;
        uint8_t *out = d->rows[dy + y] + dx;
        for (int x = 0; x < w; x++)
            if (in[x]) out[x] = in[x];
    }
}

void sprite8_draw_col(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h, uint32_t col,
                      bool mirrored) {
    for (int y = 0; y < h; y++) {
        const uint8_t *in = s->rows[sy + y] + sx;
        for (int x = 0; x < w; x++) {
            if (!in[x]) continue;
            int to = dx + (mirrored ? w - 1 - x : x);
            // The depth is tested for each pixel; an 8-bit destination keeps only the low byte of
            // col.
            if (d->depth == 8)
                d->rows[dy + y][to] = (uint8_t)col;
            else
                ((uint32_t *)d->rows[dy + y])[to] = col;
        }
    }
}

void sprite8_draw_pal(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h, const uint8_t *table) {
    for (int y = 0; y < h; y++) {
        const uint8_t *in = s->rows[sy + y] + sx;
        uint8_t *out = d->rows[dy + y] + dx;
        // The table needs an entry for every non-zero index the sprite uses, up to 255.
        for (int x = 0; x < w; x++)
            if (in[x]) out[x] = table[in[x]];
    }
}

void sprite8_draw_shadow(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h,
                         const uint8_t *table) {
    for (int y = 0; y < h; y++) {
        const uint8_t *in = s->rows[sy + y] + sx;
        uint8_t *out = d->rows[dy + y] + dx;
        for (int x = 0; x < w; x++)
            if (in[x]) out[x] = table[out[x]];
    }
}
