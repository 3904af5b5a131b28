/*
 * Draws sheet sprites onto the draw page in two passes. vemox_blit copies the sheet rectangle
 * through the draw palette into a scratch bitmap, mirrored as asked. vemox_draw_sprite or
 * vemox_stretch_blit then copies that scratch bitmap onto the page, skipping transparent entries
 * and writing through the plane masks. spr and sspr each keep one scratch bitmap between calls and
 * remake it only when the size changes. Both return count_pixels' result as their charge.
 */
#include "console/sprite.h"

#include <algorithm>
#include <cstring>

#include "cart/cart.h"
#include "console/gfx.h"
#include "console/state.h"
#include "framework/gfx.h"

namespace {

// Scratch bitmaps of spr and sspr, remade when another size is needed.
cbitmap *tmp_spr_bmp;
cbitmap *tmp_sspr_bmp;

// A bitmap of the right size is reused, so a run of same-size sprites allocates once. On a size
// change the old one is destroyed before the new one is made. A failed creation leaves b null,
// which both callers check.
cbitmap *scratch(cbitmap *&b, int w, int h) {
    if (b && (b->width != w || b->height != h)) b = mebo_destroy_bitmap(b);
    if (!b) b = mebo_create_bitmap(w, h, 8);
    return b;
}

// Palette entries above 15 (any of bits 4-7 set) mark a pixel to skip.
inline bool transparent(int v) { return v & 0xF0; }

}  // namespace

void vemox_free_sprite_scratch() {
    tmp_spr_bmp = mebo_destroy_bitmap(tmp_spr_bmp);
    tmp_sspr_bmp = mebo_destroy_bitmap(tmp_sspr_bmp);
}

void vemox_blit(cbitmap *src, cbitmap *dst, int sx, int sy, int w, int h, bool flip_x, bool flip_y, const int *pal) {
    // Prefilling every row with pal[0] gives the parts outside the sheet colour 0's entry, because
    // clipping leaves them unwritten. dst must hold h rows of at least w bytes.
    for (int i = 0; i < h; i++) std::memset(dst->rows[i], (uint8_t)pal[0], (size_t)w);
    // The part on the sheet keeps its place and is mirrored within itself.
    int dx = 0, dy = 0;
    mebo_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    for (int i = 0; i < h; i++) {
        const uint8_t *in = src->rows[sy + (flip_y ? h - 1 - i : i)] + sx;
        uint8_t *out = dst->rows[dy + i] + dx;
        // Mirroring indexes within the clipped width: with w 8 and flip_x, out[0] takes in[7]. The
        // & 15 keeps the palette index in 0-15 whatever the sheet byte holds.
        for (int j = 0; j < w; j++) out[j] = (uint8_t)pal[in[flip_x ? w - 1 - j : j] & 15];
    }
}

void vemox_draw_sprite(cbitmap *src, cbitmap *dst, int sx, int sy, int dx, int dy, int w, int h) {
    mebo_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    const vemox_draw_state &d = pstate.draw_state;
    // With both masks at 15 the value is stored directly; otherwise gfx_write_masked combines it
    // with the page pixel.
    bool plain = d.write_mask == 15 && d.read_mask == 15;
    for (int i = 0; i < h; i++) {
        const uint8_t *in = src->rows[sy + i] + sx;
        uint8_t *out = dst->rows[dy + i] + dx;
        for (int j = 0; j < w; j++) {
            int v = in[j];
            if (transparent(v)) continue;
            if (plain)
                out[j] = (uint8_t)v;
            else
                gfx_write_masked(&out[j], v, d);
        }
    }
}

void vemox_stretch_blit(cbitmap *src, cbitmap *dst, int x, int y, int dw, int dh) {
    if (dw <= 0 || dh <= 0) return;
    if (dw == src->width && dh == src->height) {
        vemox_draw_sprite(src, dst, 0, 0, x, y, dw, dh);
        return;
    }
    // Steps are 16.16 source pixels per destination pixel. For a source 8 wide drawn 16 wide,
    // stepx is 0x8000 and u starts at 0x4000. Destination pixels 0 and 1 then read source 0, and
    // pixels 2 and 3 read source 1.
    int32_t stepx = (int32_t)(((int64_t)src->width << 16) / dw);
    int32_t stepy = (int32_t)(((int64_t)src->height << 16) / dh);
    int64_t u0 = stepx / 2, v = stepy / 2;
    int64_t x0 = x, y0 = y, w = dw, h = dh;
    // Clipping the top or left advances the source position by the skipped pixels, so the visible
    // part stays aligned. For example, skipping 3 rows at stepy 0x8000 moves 1.5 source rows.
    if (y0 < dst->clip_y0) {
        int64_t skip = dst->clip_y0 - y0;
        v += skip * stepy;
        h -= skip;
        y0 = dst->clip_y0;
    }
    if (x0 < dst->clip_x0) {
        int64_t skip = dst->clip_x0 - x0;
        u0 += skip * stepx;
        w -= skip;
        x0 = dst->clip_x0;
    }
    // The right and bottom clip edges are exclusive and only shorten the run.
    w = std::min<int64_t>(w, dst->clip_x1 - x0);
    h = std::min<int64_t>(h, dst->clip_y1 - y0);
    if (w <= 0 || h <= 0) return;
    for (int64_t i = 0; i < h; i++, v += stepy) {
        int sy = (int)(v >> 16);
        if (sy >= src->height) break;
        const uint8_t *in = src->rows[sy];
        uint8_t *out = dst->rows[y0 + i] + x0;
        int64_t u = u0;
        for (int64_t j = 0; j < w; j++, u += stepx) {
            int sx = (int)(u >> 16);
            if (sx >= src->width) break;
            int c = in[sx];
            if (!transparent(c)) gfx_write_masked(&out[j], c, pstate.draw_state);
        }
    }
}

// The palette is applied per pixel with no scratch copy, and every write goes through
// gfx_write_masked.
void vemox_draw_sprite_pal(cbitmap *src, cbitmap *dst, int sx, int sy, int dx, int dy, int w, int h, const int *pal) {
    mebo_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    for (int i = 0; i < h; i++) {
        const uint8_t *in = src->rows[sy + i] + sx;
        uint8_t *out = dst->rows[dy + i] + dx;
        for (int j = 0; j < w; j++) {
            int c = pal[in[j] & 15];
            if (!transparent(c)) gfx_write_masked(&out[j], c, pstate.draw_state);
        }
    }
}

int vemox_spr(int n, int x, int y, int wpx, int hpx, bool flip_x, bool flip_y) {
    cbitmap *page = pstate.draw_page;
    // Rejected calls return -1 before any drawing, so nothing is charged.
    if (n < 0 || n > 255 || wpx < 1 || hpx < 1 || !page || !pstate.work->cart) return -1;
    wpx = std::min(wpx, 128);
    hpx = std::min(hpx, 128);
    cbitmap *tmp = scratch(tmp_spr_bmp, wpx, hpx);
    if (!tmp) return -1;
    // Sprite n sits on a 16-wide grid of 8-pixel cells, so n 17 starts at sheet (8, 8). A size
    // over 8 also takes in the neighbouring sprites.
    vemox_blit(pstate.work->cart->gfx, tmp, (n & 15) * 8, (n >> 4) * 8, wpx, hpx, flip_x, flip_y,
               pstate.draw_state.draw_pal);
    vemox_draw_sprite(tmp, page, 0, 0, x, y, wpx, hpx);
    // x and y reach the page as given; sspr subtracts the camera itself.
    return count_pixels(x, y, wpx, hpx);
}

int vemox_sspr(int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh, bool flip_x, bool flip_y) {
    cbitmap *page = pstate.draw_page;
    if (sw < 1 || sw > 128 || sh < 1 || sh > 128 || dw == 0 || dh == 0 || !page || !pstate.work->cart) return -1;
    int64_t x = dx, y = dy;
    // A negative size extends back from the point and mirrors: dw -16 at dx 40 draws 16 wide from
    // x 24, flipped.
    if (dw < 0) {
        x += dw;
        dw = -dw;
        flip_x = !flip_x;
    }
    if (dh < 0) {
        y += dh;
        dh = -dh;
        flip_y = !flip_y;
    }
    x -= pstate.draw_state.camera_x;
    y -= pstate.draw_state.camera_y;
    cbitmap *tmp = scratch(tmp_sspr_bmp, sw, sh);
    if (!tmp) return -1;
    vemox_blit(pstate.work->cart->gfx, tmp, sx, sy, sw, sh, flip_x, flip_y, pstate.draw_state.draw_pal);
    vemox_stretch_blit(tmp, page, (int)x, (int)y, dw, dh);
    return count_pixels((int)x, (int)y, dw, dh);
}
