/*
 * Bitmaps, palettes and the primitives that draw into them. A bitmap is one block holding its
 * record followed by one row pointer per row, plus a separate pixel block; each bitmap carries a
 * clip rectangle, inclusive at x0/y0 and exclusive at x1/y1, that limits every write below. Fills
 * and lines first pass `drawable`, then trim their bounds to the clip in 64 bits before touching
 * pixels. Creation and destruction of bitmaps and palettes keep `mebo_items_created` in step.
 */
#include "framework/gfx.h"

#include <cstring>

#include "framework/blit.h"
#include "framework/mem.h"

// The one saved clip rectangle of mebo_save_clip / mebo_restore_clip.
struct mebo_clip_rect {
    int clip_x0, clip_x1, clip_y0, clip_y1;
};
// A single slot shared by all bitmaps: a second save overwrites the first, and a restore may land
// on a different bitmap than was saved.
static mebo_clip_rect mebo_clipdat;

// Largest pixel block a bitmap may have: the allocator's own limit.
static const int64_t bitmap_max_bytes = 0x40000000 - 16;

static bool is_screen(const cbitmap *b) { return b == mebo_screen; }

// Only bitmaps with pixels of a depth the routines know are drawn into.
static bool drawable(const cbitmap *b) {
    // A bitmap without row pointers or of another depth is left alone, and the screen is never
    // drawn into through these routines.
    return b && !is_screen(b) && b->rows && (b->depth == 8 || b->depth == 32);
}

int64_t mebo_bitmap_row_bytes(int width, int depth) { return (int64_t)width * depth / 8; }

int64_t mebo_bitmap_record_bytes(int height) {
    // The row pointers follow the record in the same block, so a height of 100 with 8-byte
    // pointers adds 800 bytes to sizeof(cbitmap).
    return (int64_t)sizeof(cbitmap) + (int64_t)height * (int64_t)sizeof(uint8_t *);
}

cbitmap *mebo_create_bitmap(int width, int height, int depth) {
    if (width <= 0 || height <= 0 || depth < 0) return nullptr;
    int64_t row_bytes = mebo_bitmap_row_bytes(width, depth);
    // The product of the largest sides passes 64 bits.
    int64_t bytes = mebo_count_bytes(row_bytes, height);
    // Both sizes are checked against a bound below the int range before the casts to int in the
    // allocations.
    if (bytes > bitmap_max_bytes) return nullptr;
    int64_t record_bytes = mebo_bitmap_record_bytes(height);
    if (record_bytes > bitmap_max_bytes) return nullptr;

    // `b + 1` is the first byte past the record, where the row pointers live.
    cbitmap *b = (cbitmap *)mebo_malloc((int)record_bytes);
    if (!b) return nullptr;
    b->pixels = (uint8_t *)mebo_malloc((int)bytes);
    // The record is freed on a failed pixel allocation, and the counter stays unchanged.
    if (!b->pixels) {
        mebo_free(b);
        return nullptr;
    }
    b->width = width;
    b->height = height;
    b->depth = depth;
    b->rows = (uint8_t **)(b + 1);
    // Row r starts r * row_bytes into the pixels: at width 10 and depth 32, row 3 starts at byte
    // 120.
    for (int r = 0; r < height; r++) b->rows[r] = b->pixels + r * row_bytes;
    b->user = 0;
    mebo_reset_clip(b);
    mebo_items_created++;
    return b;
}

// Returns null so a caller can write `b = mebo_destroy_bitmap(b)`; the row pointers go with the
// record.
cbitmap *mebo_destroy_bitmap(cbitmap *b) {
    if (!b) return nullptr;
    mebo_free(b->pixels);
    mebo_free(b);
    mebo_items_created--;
    return nullptr;
}

void mebo_clear_bitmap(cbitmap *b) {
    if (!b || is_screen(b) || !b->rows) return;
    size_t row_bytes = (size_t)mebo_bitmap_row_bytes(b->width, b->depth);
    for (int r = 0; r < b->height; r++) memset(b->rows[r], 0, row_bytes);
}

// The bounds are only clamped to the bitmap, not ordered, so x0 past x1 leaves a rectangle that
// clips everything. `b` must not be null.
int mebo_set_clip(cbitmap *b, int x0, int y0, int x1, int y1) {
    b->clip_x0 = x0 > 0 ? x0 : 0;
    b->clip_y0 = y0 > 0 ? y0 : 0;
    b->clip_x1 = x1 < b->width ? x1 : b->width;
    b->clip_y1 = y1 < b->height ? y1 : b->height;
    return 0;
}

void mebo_reset_clip(cbitmap *b) {
    b->clip_x0 = 0;
    b->clip_x1 = b->width;
    b->clip_y0 = 0;
    b->clip_y1 = b->height;
}

void mebo_save_clip(cbitmap *b) {
    mebo_clipdat.clip_x0 = b->clip_x0;
    mebo_clipdat.clip_x1 = b->clip_x1;
    mebo_clipdat.clip_y0 = b->clip_y0;
    mebo_clipdat.clip_y1 = b->clip_y1;
}

void mebo_restore_clip(cbitmap *b) {
    b->clip_x0 = mebo_clipdat.clip_x0;
    b->clip_x1 = mebo_clipdat.clip_x1;
    b->clip_y0 = mebo_clipdat.clip_y0;
    b->clip_y1 = mebo_clipdat.clip_y1;
}

static bool inside_clip(const cbitmap *b, int x, int y) {
    return x >= b->clip_x0 && x < b->clip_x1 && y >= b->clip_y0 && y < b->clip_y1;
}

// `b` must not be null; `mebo_put_pixel` is the form that takes one. Writes outside the clip or at
// other depths are dropped.
void mebo_putpixel(cbitmap *b, int x, int y, uint32_t value) {
    if (!b->rows || !inside_clip(b, x, y)) return;
    if (b->depth == 8)
        b->rows[y][x] = (uint8_t)value;
    else if (b->depth == 32)
        ((uint32_t *)b->rows[y])[x] = value;
}

void mebo_put_pixel(cbitmap *b, int x, int y, uint32_t value) {
    if (b) mebo_putpixel(b, x, y, value);
}

uint32_t mebo_getpixel(cbitmap *b, int x, int y) {
    // Reads outside the clip, or at other depths, give 0, which cannot be told from a pixel of
    // value 0.
    if (!b || !b->rows || !inside_clip(b, x, y)) return 0;
    if (b->depth == 8) return b->rows[y][x];
    if (b->depth == 32) return ((uint32_t *)b->rows[y])[x];
    return 0;
}

// Outcode for line clipping: 1 left of the clip, 2 above, 4 at or past its right edge, 8 at or
// past its bottom; 0 means inside.
int code_point(cbitmap *b, int x, int y) {
    int code = 0;
    if (x < b->clip_x0) code |= 1;
    if (y < b->clip_y0) code |= 2;
    if (x >= b->clip_x1) code |= 4;
    if (y >= b->clip_y1) code |= 8;
    return code;
}

// The arithmetic is done in 64 bits so that far-off coordinates cannot
// overflow; within int range the results are the plain int ones.
void mebo_clip(cbitmap *src, cbitmap *dst, int *sx_, int *sy_, int *dx_, int *dy_, int *w_, int *h_) {
    int64_t sx = *sx_, sy = *sy_, dx = *dx_, dy = *dy_, w = *w_, h = *h_;
    // This early return sets only the height to 0; the other outputs keep the caller's values.
    if (sx >= src->width || sy >= src->height || dx >= dst->clip_x1 || dy >= dst->clip_y1) {
        *h_ = 0;
        return;
    }
    // The source is trimmed to the whole source bitmap, the destination to its clip. With sx = -5,
    // w = 20, dx = 10: w becomes 15, dx 15, sx 0.
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    if (sx + w > src->width) w = src->width - sx;
    if (sy + h > src->height) h = src->height - sy;
    if (dx < dst->clip_x0) {
        int64_t d = dx - dst->clip_x0;
        w += d; sx -= d; dx = dst->clip_x0;
    }
    if (dy < dst->clip_y0) {
        int64_t d = dy - dst->clip_y0;
        h += d; sy -= d; dy = dst->clip_y0;
    }
    if (dx + w > dst->clip_x1) w = dst->clip_x1 - dx;
    if (dy + h > dst->clip_y1) h = dst->clip_y1 - dy;
    // Positions now lie inside the bitmaps or the copy is empty; sizes that
    // stayed beyond int range can only be negative ones.
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    *sx_ = (int)sx; *sy_ = (int)sy; *dx_ = (int)dx; *dy_ = (int)dy; *w_ = (int)w; *h_ = (int)h;
}

cpalette *mebo_create_palette() {
    // A palette is 256 entries of three bytes (red, green, blue), as `nearest_colour` reads it.
    cpalette *pal = (cpalette *)mebo_malloc(MEBO_PALETTE_BYTES);
    if (pal) mebo_items_created++;
    return pal;
}

void mebo_destroy_palette(cpalette *pal) {
    if (!pal) return;
    mebo_free(pal);
    mebo_items_created--;
}

static int colour_distance(int r, int g, int b, const cpalette *entry) {
    int dr = r - entry[0], dg = g - entry[1], db = b - entry[2];
    // Squared distance in RGB; at most 3 * 255 * 255 = 195075, well inside int.
    return dr * dr + dg * dg + db * db;
}

// Nearest palette index; the first entry within `good_enough` wins at once.
static int nearest_colour(int r, int g, int b, const cpalette *pal, int good_enough) {
    // Ties go to the lowest index, since only a strictly smaller distance replaces the best.
    int best = 0, best_distance = 0x7fffffff;
    for (int i = 0; i < 256; i++) {
        int d = colour_distance(r, g, b, pal + i * 3);
        if (d <= good_enough) return i;
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

int mebo_find_colour(int r, int g, int b, const cpalette *pal) { return nearest_colour(r, g, b, pal, 0); }

void mebo_convert_bitmap(cbitmap *src, cbitmap *dst, const cpalette *pal) {
    // Sizes must match exactly or nothing happens; the same depth is a plain blit.
    if (!src || !dst || src->width != dst->width || src->height != dst->height) return;
    if (src->depth == dst->depth) {
        mebo_blit(src, dst, 0, 0, 0, 0, src->width, src->height);
        return;
    }
    if (!src->rows || !dst->rows) return;
    if (src->depth == 8 && dst->depth == 32) {
        for (int y = 0; y < src->height; y++) {
            const uint8_t *in = src->rows[y];
            uint32_t *out = (uint32_t *)dst->rows[y];
            for (int x = 0; x < src->width; x++) {
                const uint8_t *c = pal + in[x] * 3;
                // Index 0 becomes fully transparent and any other index opaque: index 5 holding
                // (10, 20, 30) gives 0xFF0A141E.
                uint32_t alpha = in[x] ? 0xFF000000u : 0;
                out[x] = alpha | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
            }
        }
    } else if (src->depth == 32 && dst->depth == 8) {
        for (int y = 0; y < src->height; y++) {
            const uint32_t *in = (const uint32_t *)src->rows[y];
            for (int x = 0; x < src->width; x++) {
                // Only pixels inside the destination's clip are written; source pixels outside its
                // own clip count as black. A distance of 26 or less ends the search, so channel
                // differences (3, 3, 2) match at once but (3, 3, 3) keep searching.
                if (!inside_clip(dst, x, y)) continue;
                uint32_t c = inside_clip(src, x, y) ? in[x] : 0;
                dst->rows[y][x] = (uint8_t)nearest_colour((c >> 16) & 255, (c >> 8) & 255, c & 255, pal, 26);
            }
        }
    }
}

// t runs from 0 (all a) to 256 (all b); a = 200, b = 100, t = 128 gives 100 + 50 = 150. Each term
// rounds down apart, so 255 and 255 at t = 128 blend to 254.
void mebo_fade_palette_moment(const cpalette *a, const cpalette *b, int t) {
    if (t < 0) t = 0;
    if (t > 256) t = 256;
    uint8_t blend[MEBO_PALETTE_BYTES];
    for (int i = 0; i < MEBO_PALETTE_BYTES; i++) blend[i] = (uint8_t)((a[i] * (256 - t) >> 8) + (b[i] * t >> 8));
    mebo_set_palette(blend);
}

// Fills columns xa..xb (inclusive, already clipped) of row y.
static void fill_span(cbitmap *b, int y, int xa, int xb, uint32_t col) {
    // The caller has clipped the span; any depth other than 8 is written as 32, which `drawable`
    // makes hold.
    if (b->depth == 8) {
        memset(b->rows[y] + xa, (uint8_t)col, (size_t)(xb - xa + 1));
    } else {
        uint32_t *p = (uint32_t *)b->rows[y];
        for (int x = xa; x <= xb; x++) p[x] = col;
    }
}

// Clip rectangles may hold any int (an inverted one clips everything), so
// the bounds are compared in 64 bits.
static void fill_clipped(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col) {
    // Ends come in either order: a line from 10 to 3 fills 3 to 10 inclusive. A y range that is
    // empty after clipping simply skips the loop.
    int64_t xa = x0 < x1 ? x0 : x1, xb = x0 < x1 ? x1 : x0;
    int64_t ya = y0 < y1 ? y0 : y1, yb = y0 < y1 ? y1 : y0;
    if (xa < b->clip_x0) xa = b->clip_x0;
    if (xb > (int64_t)b->clip_x1 - 1) xb = (int64_t)b->clip_x1 - 1;
    if (ya < b->clip_y0) ya = b->clip_y0;
    if (yb > (int64_t)b->clip_y1 - 1) yb = (int64_t)b->clip_y1 - 1;
    if (xa > xb) return;
    for (int64_t y = ya; y <= yb; y++) fill_span(b, (int)y, (int)xa, (int)xb, col);
}

void mebo_hline(cbitmap *b, int x0, int x1, int y, uint32_t col) {
    if (drawable(b)) fill_clipped(b, x0, y, x1, y, col);
}

void mebo_vline(cbitmap *b, int x, int y0, int y1, uint32_t col) {
    if (drawable(b)) fill_clipped(b, x, y0, x, y1, col);
}

void mebo_rectfill(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col) {
    if (drawable(b)) fill_clipped(b, x0, y0, x1, y1, col);
}

void mebo_rect(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col) {
    // The corners are drawn twice, which changes nothing with one colour.
    mebo_vline(b, x0, y0, y1, col);
    mebo_vline(b, x1, y0, y1, col);
    mebo_hline(b, x0, x1, y0, col);
    mebo_hline(b, x0, x1, y1, col);
}

// One step along an axis, held at the ends of the int range.
static int step_toward(int v, int d) {
    int64_t r = (int64_t)v + d;
    // At INT32_MAX a step of 1 stays INT32_MAX instead of wrapping.
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : (int)r;
}

void mebo_rect_lit(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col_a, uint32_t col_fill, uint32_t col_b) {
    // Top and right edges take col_b, bottom and left col_a; each edge is shortened by one so the
    // top-left and bottom-right corners keep col_fill.
    mebo_rectfill(b, x0, y0, x1, y1, col_fill);
    mebo_hline(b, step_toward(x0, 1), x1, y0, col_b);
    mebo_vline(b, x1, y0, step_toward(y1, -1), col_b);
    mebo_hline(b, x0, step_toward(x1, -1), y1, col_a);
    mebo_vline(b, x0, step_toward(y0, 1), y1, col_a);
}

void mebo_line_noclip(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col) {
    if (!drawable(b)) return;
    int64_t ddx = (int64_t)x1 - x0, ddy = (int64_t)y1 - y0;
    int64_t n = ddx < 0 ? -ddx : ddx;
    int64_t ny = ddy < 0 ? -ddy : ddy;
    if (ny > n) n = ny;
    // A single-point line gets n = 1 to avoid dividing by zero and draws its pixel twice.
    if (n < 1) n = 1;
    // 16.16 fixed point: n steps along the longer axis, n + 1 pixels, each started at a pixel's
    // centre. From (0, 0) to (4, 2), y runs 0.5, 1, 1.5, 2, 2.5, giving rows 0, 1, 1, 2, 2. Each
    // pixel is still checked against the clip.
    int64_t step_x = ddx * 65536 / n, step_y = ddy * 65536 / n;
    int64_t x = (int64_t)x0 * 65536 + 0x8000, y = (int64_t)y0 * 65536 + 0x8000;
    for (int64_t i = 0; i <= n; i++) {
        int64_t px = x >> 16, py = y >> 16;
        if (px >= b->clip_x0 && px < b->clip_x1 && py >= b->clip_y0 && py < b->clip_y1)
            fill_span(b, (int)py, (int)px, (int)px, col);
        x += step_x;
        y += step_y;
    }
}

// Point on the line through a and b at fraction t/65536. Far-off end points
// can make t huge; bounding it keeps the products inside 64 bits.
static int64_t interpolate(int64_t a, int64_t b, int64_t t) {
    // With t held to 2^30 and ends within int range, each product stays near 2^61, inside 64 bits.
    const int64_t limit = (int64_t)1 << 30;
    if (t > limit) t = limit;
    if (t < -limit) t = -limit;
    int64_t v = (a * (65536 - t) + b * t) >> 16;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return v;
}

void mebo_line(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col) {
    if (!drawable(b)) return;
    // Straight lines go to the span fill, which clips by itself.
    if (x0 == x1) {
        mebo_vline(b, x0, y0, y1, col);
        return;
    }
    if (y0 == y1) {
        mebo_hline(b, x0, x1, y0, col);
        return;
    }
    // Each pass moves one end onto the clip rectangle and swaps the ends;
    // two passes settle a line, the bound only guards against rounding.
    for (int pass = 0; pass < 16; pass++) {
        int c0 = code_point(b, x0, y0), c1 = code_point(b, x1, y1);
        if ((c0 | c1) == 0) {
            mebo_line_noclip(b, x0, y0, x1, y1, col);
            return;
        }
        if (c0 & c1) return;
        // Each pass moves only the first end: onto the left or right edge, then onto the top or
        // bottom edge from that point.
        int64_t x = x0, y = y0, t;
        if (c0 & 1) {
            t = ((int64_t)b->clip_x0 - x0) * 65536 / ((int64_t)x1 - x0);
            x = interpolate(x0, x1, t);
            if (x < b->clip_x0) x = b->clip_x0;
            y = interpolate(y0, y1, t);
        } else if (c0 & 4) {
            t = ((int64_t)x0 - ((int64_t)b->clip_x1 - 1)) * 65536 / ((int64_t)x0 - x1);
            x = interpolate(x0, x1, t);
            if (x > (int64_t)b->clip_x1 - 1) x = (int64_t)b->clip_x1 - 1;
            y = interpolate(y0, y1, t);
        }
        if (c0 & 2) {
            // An end already level with the other cannot reach the edge it lies beyond, and
            // dividing by y1 - y would be dividing by zero.
            if (y == y1) return;
            t = ((int64_t)b->clip_y0 - y) * 65536 / ((int64_t)y1 - y);
            int64_t ny = interpolate(y, y1, t);
            x = interpolate(x, x1, t);
            y = ny < b->clip_y0 ? b->clip_y0 : ny;
        } else if (c0 & 8) {
            if (y == y1) return;
            t = (y - ((int64_t)b->clip_y1 - 1)) * 65536 / (y - y1);
            int64_t ny = interpolate(y, y1, t);
            x = interpolate(x, x1, t);
            y = ny > (int64_t)b->clip_y1 - 1 ? (int64_t)b->clip_y1 - 1 : ny;
        }
        // Once the clipped end lines up with the other, the rest is a straight span.
        if (x == x1) {
            mebo_vline(b, (int)x, (int)y, y1, col);
            return;
        }
        if (y == y1) {
            mebo_hline(b, (int)x, x1, (int)y, col);
            return;
        }
        // The ends swap so that the next pass clips the other one.
        x0 = x1;
        y0 = y1;
        x1 = (int)x;
        y1 = (int)y;
    }
}
