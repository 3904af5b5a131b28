/*
 * Copies, scales and draws rectangles between bitmaps. mebo_blit makes opaque same-depth copies
 * and turns 8-bit pixels into 32-bit ones through the palette. mebo_stretch_blit scales with 16.16
 * fixed-point steps, and the sprite draws clip first, then hand off to the depth-specific sprite8
 * and sprite32 routines. Anything drawn to mebo_screen goes to the platform's video blit instead.
 * On that path present first enlarges the page into fattened_back_page, which is kept between
 * frames and remade only when its size or depth must change.
 */
#include "framework/blit.h"

#include <cstring>

#include "framework/config.h"
#include "framework/sprite32.h"
#include "framework/sprite8.h"
#include "framework/sprite8h.h"

cbitmap *fattened_back_page;

// The software blitter always counts as pixel-perfect, whatever the platform says.
int mebo_get_pixel_perfect() { return cconfig.software_blit ? 1 : mebo_get_pixel_perfect_plat(); }

int mebo_get_preblit_scale() {
    // Pixel-perfect output, the software blitter and the framebuffer all present at 1. A
    // configured scale is taken as given, capped at 8.
    if (mebo_get_pixel_perfect() || cconfig.software_blit || cconfig.framebuffer) return 1;
    if (cconfig.preblit_scale > 0) return cconfig.preblit_scale < 8 ? cconfig.preblit_scale : 8;
    if (!mebo_back_page || !mebo_screen) return 1;
    int pw = mebo_back_page->width, ph = mebo_back_page->height;
    int ww = mebo_screen->width, wh = mebo_screen->height;
    // Otherwise the scale comes from how much smaller the back page is than the window. For
    // example, a 320x200 page in a 1920x1080 window gives 320 < 480, so the scale is 4.
    if (pw < ww / 4 || ph < wh / 4) return 4;
    if (pw < ww / 3 || ph < wh / 3) return 3;
    if (pw < ww / 2 || ph < wh / 2) return 2;
    return 1;
}

// Presents s on the window, enlarged first by the pre-blit scale.
static void present(cbitmap *s, cbitmap *screen, int sx, int sy, int dx, int dy, int w, int h) {
    int k = mebo_get_preblit_scale();
    // A run without a window shows nothing: the enlarged page (a quarter of
    // a MiB at four times) is not made.
    if (k <= 1 || cconfig.headless) {
        mebo_blit_to_video_plat(s, screen, sx, sy, dx, dy, w, h, 0);
        return;
    }
    int fw = s->width * k, fh = s->height * k;
    // An enlarged page of another size or depth, left from an earlier frame, is released and made
    // again.
    if (fattened_back_page &&
        (fattened_back_page->width != fw || fattened_back_page->height != fh || fattened_back_page->depth != s->depth))
        fattened_back_page = mebo_destroy_bitmap(fattened_back_page);
    if (!fattened_back_page) fattened_back_page = mebo_create_bitmap(fw, fh, s->depth);
    // If the enlarged page cannot be made, the frame is not presented.
    if (!fattened_back_page) return;
    // The whole page is enlarged and shown from the origin, so the rectangle passed in is not used
    // on this path.
    mebo_stretch_blit(s, fattened_back_page, 0, 0, fw, fh, 0);
    mebo_blit_to_video_plat(fattened_back_page, screen, 0, 0, 0, 0, fw, fh, 0);
}

void mebo_blit(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h) {
    // Nothing is read from the window, and a destination with fewer bits per pixel than the source
    // is refused.
    if (!s || !d || d->depth < s->depth || s == mebo_screen) return;
    mebo_clip(s, d, &sx, &sy, &dx, &dy, &w, &h);
    if (w <= 0 || h <= 0) return;
    if (d == mebo_screen) {
        present(s, d, sx, sy, dx, dy, w, h);
        return;
    }
    if (s->depth == d->depth) {
        if (s->depth != 8 && s->depth != 32) return;
        // These are byte counts and offsets for one row. For example, w = 10 at depth 32 gives 40
        // bytes.
        size_t bytes = (size_t)w * (s->depth / 8);
        size_t sxo = (size_t)sx * (s->depth / 8), dxo = (size_t)dx * (d->depth / 8);
        // Within one bitmap a copy downward walks the rows bottom-up, so that
        // no row is overwritten before it is read.
        bool upward = s == d && dy > sy;
        for (int i = 0; i < h; i++) {
            int r = upward ? h - 1 - i : i;
            memmove(d->rows[dy + r] + dxo, s->rows[sy + r] + sxo, bytes);
        }
        return;
    }
    // Each palette entry is three bytes, red, green and blue, packed into an opaque pixel. For
    // example, (255, 128, 0) becomes 0xFF FF 80 00. Depth pairs other than these are left undrawn.
    if (s->depth == 8 && d->depth == 32 && mebo_palette) {
        for (int r = 0; r < h; r++) {
            const uint8_t *in = s->rows[sy + r] + sx;
            uint32_t *out = (uint32_t *)d->rows[dy + r] + dx;
            for (int x = 0; x < w; x++) {
                const uint8_t *c = mebo_palette + in[x] * 3;
                out[x] = 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
            }
        }
    }
}

// One pixel of a transparent scaled draw.
static void put_transparent(cbitmap *d, int x, int y, const cbitmap *s, int srcx, int srcy) {
    // In 8-bit bitmaps index 0 is transparent. In 32-bit bitmaps the source's top byte is the
    // blend weight, and the destination keeps its own top byte.
    if (d->depth == 8) {
        uint8_t p = s->rows[srcy][srcx];
        if (p) d->rows[y][x] = p;
    } else {
        uint32_t p = ((const uint32_t *)s->rows[srcy])[srcx];
        uint32_t *out = (uint32_t *)d->rows[y] + x;
        *out = (*out & 0xFF000000u) | mebo_blend32(*out, p, p >> 24);
    }
}

// The whole of s drawn transparently at its own size: clipped to d's clip
// rectangle only.
static void draw_whole_transparent(cbitmap *s, cbitmap *d, int dx_, int dy_) {
    if (s->depth != d->depth || s->width <= 0 || s->height <= 0) return;
    if (dx_ >= d->clip_x1 || dy_ >= d->clip_y1) return;
    int64_t dx = dx_, dy = dy_, w = s->width, h = s->height, sx = 0, sy = 0;
    // For example, dx = -5 with clip_x0 = 0 and a width of 20 gives sx = 5, w = 15 and dx = 0.
    if (dx < d->clip_x0) { sx = d->clip_x0 - dx; w -= sx; dx = d->clip_x0; }
    if (dy < d->clip_y0) { sy = d->clip_y0 - dy; h -= sy; dy = d->clip_y0; }
    if (w > d->clip_x1 - dx) w = d->clip_x1 - dx;
    if (h > d->clip_y1 - dy) h = d->clip_y1 - dy;
    if (w <= 0 || h <= 0) return;
    if (d == mebo_screen)
        mebo_blit_to_video_plat(s, d, (int)sx, (int)sy, (int)dx, (int)dy, (int)w, (int)h, 1);
    else if (!d->rows)
        return;
    else if (s->depth == 8)
        mebo_draw_sprite8(s, d, (int)sx, (int)sy, (int)dx, (int)dy, (int)w, (int)h);
    else if (s->depth == 32)
        mebo_draw_sprite32(s, d, (int)sx, (int)sy, (int)dx, (int)dy, (int)w, (int)h);
}

void mebo_stretch_blit(cbitmap *s, cbitmap *d, int dx_, int dy_, int dw_, int dh_, int flags) {
    // A zero size draws nothing. A negative size is only accepted when it matches the source
    // exactly, which cannot happen.
    if (!s || !d || dw_ == 0 || dh_ == 0 || s == mebo_screen) return;
    bool transparent = flags & 1;
    // An unscaled draw goes to paths that also handle the window and the 8-to-32-bit conversion.
    // The scaled path below does neither.
    if (dw_ == s->width && dh_ == s->height) {
        if (transparent)
            draw_whole_transparent(s, d, dx_, dy_);
        else
            mebo_blit(s, d, 0, 0, dx_, dy_, dw_, dh_);
        return;
    }
    if (s->depth != d->depth || d == mebo_screen || dw_ < 0 || dh_ < 0) return;
    if ((s->depth != 8 && s->depth != 32) || !s->rows || !d->rows) return;
    // 64-bit positions: far-off rectangles clip without overflow.
    int64_t dx = dx_, dy = dy_, dw = dw_, dh = dh_;
    // Each step is the source distance per destination pixel in 16.16. For example, a source 100
    // wide drawn 200 wide gives 0x8000, half a pixel.
    int64_t step_x = ((int64_t)s->width << 16) / dw, step_y = ((int64_t)s->height << 16) / dh;
    // Starting half a step in samples each destination pixel's centre. With step 0x8000 the
    // accumulator goes 0x4000, 0xC000, 0x14000, which gives source columns 0, 0, 1.
    int64_t acc_x0 = step_x / 2, acc_y = step_y / 2;
    // A rectangle wholly above or left of the clip is left before its skipped
    // part is scaled: with a wide source that product passes 64 bits.
    if (dy < d->clip_y0) {
        int64_t skip = d->clip_y0 - dy;
        if (skip >= dh) return;
        dh -= skip;
        // The accumulator moves past the skipped rows, so the visible part samples the same source
        // rows it would have sampled unclipped.
        acc_y += skip * step_y;
        dy = d->clip_y0;
    }
    if (dx < d->clip_x0) {
        int64_t skip = d->clip_x0 - dx;
        if (skip >= dw) return;
        dw -= skip;
        acc_x0 += skip * step_x;
        dx = d->clip_x0;
    }
    // A rectangle starting at or past the right or bottom clip edge gets a width or height of zero
    // or less, and the loops do not run.
    int64_t w = dw < d->clip_x1 - dx ? dw : d->clip_x1 - dx;
    int64_t h = dh < d->clip_y1 - dy ? dh : d->clip_y1 - dy;
    for (int64_t y = 0; y < h; y++, acc_y += step_y) {
        int srcy = (int)(acc_y >> 16);
        int64_t acc_x = acc_x0;
        int row = (int)(dy + y);
        for (int64_t x = 0; x < w; x++, acc_x += step_x) {
            int srcx = (int)(acc_x >> 16), col = (int)(dx + x);
            if (transparent) {
                put_transparent(d, col, row, s, srcx, srcy);
            } else if (d->depth == 8) {
                d->rows[row][col] = s->rows[srcy][srcx];
            } else {
                ((uint32_t *)d->rows[row])[col] = ((const uint32_t *)s->rows[srcy])[srcx];
            }
        }
    }
}

// Clips a sprite window to the source's extent and the destination's clip
// rectangle; false when nothing is left to draw.
static bool clip_sprite(cbitmap *s, cbitmap *d, int *sx, int *sy, int *dx, int *dy, int *w, int *h) {
    // The window is never a sprite source, and a source without pixel rows is refused.
    if (!s || !d || s == mebo_screen || !s->rows) return false;
    mebo_clip(s, d, sx, sy, dx, dy, w, h);
    return *w > 0 && *h > 0;
}

// A destination the sprite draws may write into: not the window, with pixels.
static bool plain_target(const cbitmap *d) { return d != mebo_screen && d->rows; }

void mebo_draw_sprite(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h) {
    if (!clip_sprite(s, d, &sx, &sy, &dx, &dy, &w, &h)) return;
    if (d == mebo_screen) {
        mebo_blit_to_video_plat(s, d, sx, sy, dx, dy, w, h, 1);
        return;
    }
    if (s->depth != d->depth || !d->rows) return;
    if (s->depth == 8)
        mebo_draw_sprite8(s, d, sx, sy, dx, dy, w, h);
    else if (s->depth == 32)
        mebo_draw_sprite32(s, d, sx, sy, dx, dy, w, h);
}

// The first column of the source window that a mirrored draw reads: the
// window as it lies in a horizontally mirrored copy of the whole source.
static int mirrored_first_column(const cbitmap *s, int sx, int w) { return s->width - sx - w; }

void mebo_draw_sprite_col(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h, uint32_t col,
                          int flags) {
    if (!clip_sprite(s, d, &sx, &sy, &dx, &dy, &w, &h) || !plain_target(d)) return;
    // One-colour draws take an 8-bit source into an 8- or 32-bit destination.
    if (s->depth != 8 || (d->depth != 8 && d->depth != 32)) return;
    bool mirrored = flags & 1;
    // For example, a source 64 wide with sx = 10 and w = 20 reads from column 34.
    if (mirrored) sx = mirrored_first_column(s, sx, w);
    sprite8_draw_col(s, d, sx, sy, dx, dy, w, h, col, mirrored);
}

void mebo_draw_sprite_pal(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h,
                          const uint8_t *table) {
    if (!clip_sprite(s, d, &sx, &sy, &dx, &dy, &w, &h) || !plain_target(d)) return;
    if (s->depth != 8 || d->depth != 8 || !table) return;
    sprite8_draw_pal(s, d, sx, sy, dx, dy, w, h, table);
}

void mebo_draw_sprite_shadow(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h,
                             const uint8_t *table) {
    if (!clip_sprite(s, d, &sx, &sy, &dx, &dy, &w, &h) || !plain_target(d)) return;
    if (s->depth != 8 || d->depth != 8 || !table) return;
    sprite8_draw_shadow(s, d, sx, sy, dx, dy, w, h, table);
}

void mebo_draw_sprite_h(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h) {
    if (!clip_sprite(s, d, &sx, &sy, &dx, &dy, &w, &h) || !plain_target(d)) return;
    if (s->depth != 8 || d->depth != 8) return;
    // This draw is always mirrored, so the mirrored first column is passed every time.
    mebo_draw_sprite8_h(s, d, mirrored_first_column(s, sx, w), sy, dx, dy, w, h);
}

// This does nothing.
void mebo_draw_texture() {}
