/*
 * Copies an 8-bit sprite mirrored, skipping index 0.
 */
#include "framework/sprite8h.h"

void mebo_draw_sprite8_h(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h) {
    for (int y = 0; y < h; y++) {
        const uint8_t *in = s->rows[sy + y] + sx;
        // out[-x] walks left from the last column: with w = 4, source column 0 lands at dx + 3.
        uint8_t *out = d->rows[dy + y] + dx + w - 1;
        for (int x = 0; x < w; x++)
            if (in[x]) out[-x] = in[x];
    }
}
