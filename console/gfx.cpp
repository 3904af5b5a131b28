/*
 * Draws pixels, spans, lines, ellipses and circles onto a cbitmap using the console's draw state
 * in pstate. Each shape template sends its points or rows to a writer. rule_writer goes through
 * putpixel and draw_hline, which apply the fill pattern, the plane masks and the page's clip
 * rectangle. plain_writer passes the colour unchanged to the framework's mebo_ calls. Lines are
 * first cut to the clip rectangle by vemox_clip_walk, which uses vemox_clip_steps to count the
 * steps to skip at each end. Shapes return a work count that the cart-facing callers turn into CPU
 * cost.
 */
#include "console/gfx.h"

#include <algorithm>
#include <cstdlib>

#include "console/state.h"
#include "framework/gfx.h"

namespace {

// The shared draw state held in pstate.
vemox_draw_state &ds() { return pstate.draw_state; }

// Clip edges are half-open: clip_x1 and clip_y1 are the first column and row outside.
bool inside_clip(const cbitmap *p, int x, int y) {
    return x >= p->clip_x0 && x < p->clip_x1 && y >= p->clip_y0 && y < p->clip_y1;
}

// The colour of pattern position (x, y): the low or high nibble, or -1 for
// no write.
inline int pattern_colour(int x, int y, int colour, int pattern) {
    // Bit 15 belongs to (0, 0) and bit 0 to (3, 3); e.g. x = 1, y = 2 tests bit 15 - 9 = 6. A
    // clear bit picks the low nibble, and a set bit picks the high nibble, or -1 when bit 16 makes
    // set bits transparent.
    if (!((pattern >> (15 - (4 * (y & 3) + (x & 3)))) & 1)) return colour & 15;
    return (pattern & 0x10000) ? -1 : (colour >> 4) & 15;
}

}  // namespace

// Worked example: num 3 and den 0x8000 (half a pixel per step). Then r = 3, the 32 doublings build
// low = 3 << 17 = 393216, and the result is 6 steps to cover 3 pixels. The sign is applied after
// the unsigned division, so the quotient rounds toward zero.
int64_t vemox_clip_steps(int64_t num, int64_t den) {
    // A zero step never changes position on that axis, so the count saturates.
    if (den == 0) return INT32_MAX;
    // Only the quotient's low 32 bits count, and those come from the
    // remainder of |num| / |den| alone: long division by bits, which needs no
    // integer wider than 64 bits (32-bit builds have none).
    uint64_t a = num < 0 ? 0 - (uint64_t)num : (uint64_t)num;
    uint64_t b = den < 0 ? 0 - (uint64_t)den : (uint64_t)den;
    uint64_t r = a % b;  // below b, which is at most 2^63: doubling it cannot overflow
    uint32_t low = 0;
    for (int i = 0; i < 32; i++) {
        r <<= 1;
        low <<= 1;
        if (r >= b) {
            r -= b;
            low |= 1;
        }
    }
    if ((num < 0) != (den < 0)) low = 0u - low;
    // Bits 16 to 31 of the wrapped quotient, sign-extended, are the step count.
    return (int32_t)low >> 16;
}

bool vemox_clip_walk(const cbitmap *page, int64_t ax, int64_t ay, int64_t bx, int64_t by, vemox_walk *walk) {
    const int64_t cx0 = page->clip_x0, cy0 = page->clip_y0, cx1 = page->clip_x1, cy1 = page->clip_y1;
    // Trivial rejection: both ends lie beyond the same edge on one axis.
    if ((ay < cy0 && by < cy0) || (ay >= cy1 && by >= cy1) || (ax < cx0 && bx < cx0) || (ax >= cx1 && bx >= cx1))
        return false;
    // The longer axis advances exactly one pixel per step. E.g. (0, 0) to (10, 4) gives 10 steps,
    // stepx 65536 and stepy 26214 (4/10 in 16.16, truncated).
    int64_t steps = std::max<int64_t>(std::llabs(bx - ax), std::llabs(by - ay));
    int64_t stepx = 0, stepy = 0;
    // When both ends coincide, steps is 0 and both steps stay 0, so nothing divides by zero.
    if (steps > 0) {
        stepx = ((bx - ax) << 16) / steps;
        stepy = ((by - ay) << 16) / steps;
    }
    // Steps to skip at each end, the same on both axes.
    int64_t lead = 0, trail = 0;
    // A start below lo needs enough steps to climb to lo, and a start at or past hi needs enough
    // negative steps to come back under hi. The end is handled the same way from the other side.
    // The larger count over the two axes wins, since a point must be inside on both.
    auto edges = [&](int64_t a, int64_t b, int64_t lo, int64_t hi, int64_t step) {
        if (a < lo)
            lead = std::max(lead, vemox_clip_steps(lo - a, step));
        else if (a >= hi)
            lead = std::max(lead, vemox_clip_steps(a - hi + 1, -step));
        if (b >= hi)
            trail = std::max(trail, vemox_clip_steps(b - hi + 1, step));
        else if (b < lo)
            trail = std::max(trail, vemox_clip_steps(lo - b, -step));
    };
    edges(ax, bx, cx0, cx1, stepx);
    edges(ay, by, cy0, cy1, stepy);
    // Each count is backed off by one, so the walk starts a step early and ends a step late, and
    // the pixel test drops any point still outside. E.g. (-5, 0) to (5, 0) in a 0..128 clip gives
    // lead 5, skip 4 and last 10 - 4 - 0 = 6. Steps 4 to 10 then draw x = -1 to 5, and x = -1 is
    // dropped.
    int64_t lead1 = std::max<int64_t>(lead, 1) - 1, trail1 = std::max<int64_t>(trail, 1) - 1;
    *walk = {stepx, stepy, lead1, steps - lead1 - trail1};
    return true;
}

// c is 16.16 fixed point. E.g. integer part 0x1108 with memory byte 0x5F34 at 1 gives pen 0x08,
// and because bits 0x1000 and 0x100 are set, the fraction becomes a pattern with transparent set
// bits. Otherwise the fill pattern is left as it was.
void gfx_colour_arg(lua_Number c) {
    int whole = c >> 16;
    ds().pen = whole & 0xFF;
    if (pstate.ram[0x5F34] == 1 && (whole & 0x1000)) ds().fill_pattern = (c & 0xFFFF) | ((whole & 0x100) ? 0x10000 : 0);
}

int gfx_mapped_colour() {
    const vemox_draw_state &d = ds();
    // E.g. pen 0x12 puts draw_pal[2] in the low nibble and draw_pal[1] in the high one, the two
    // colours the fill pattern chooses between.
    return (d.draw_pal[d.pen & 15] & 15) | (d.draw_pal[(d.pen >> 4) & 15] & 15) << 4;
}

void gfx_write_pixel(cbitmap *page, int x, int y, int colour) {
    if (!inside_clip(page, x, y)) return;
    // No fill pattern here: the colour goes through the masks as given.
    gfx_write_masked(&page->rows[y][x], colour, pstate.draw_state);
}

void putpixel(cbitmap *page, int x, int y, int colour, int pattern) {
    if (!inside_clip(page, x, y)) return;
    int c = pattern_colour(x, y, colour, pattern);
    if (c >= 0) gfx_write_masked(&page->rows[y][x], c, pstate.draw_state);
}

int draw_hline(cbitmap *page, int xa, int xb, int y, int colour, int pattern) {
    if (y < page->clip_y0 || y >= page->clip_y1) return 0;
    int cols[4];
    // Along one row the pattern depends only on x & 3, so four colours are worked out once and
    // indexed by column.
    for (int i = 0; i < 4; i++) cols[i] = pattern_colour(i, y, colour, pattern);
    // lo and hi are the span cut to the clip columns; an empty cut returns 0.
    int lo = std::max(std::min(xa, xb), page->clip_x0);
    int hi = std::min(std::max(xa, xb), page->clip_x1 - 1);
    if (lo > hi) return 0;
    uint8_t *row = page->rows[y];
    const vemox_draw_state &d = ds();
    // With full masks and one colour in all four columns, the masked write reduces to storing that
    // colour, so the row is filled at once. A fully transparent pattern writes nothing but still
    // reports the covered width.
    if (d.write_mask == 15 && d.read_mask == 15 && cols[0] == cols[1] && cols[1] == cols[2] && cols[2] == cols[3]) {
        if (cols[0] >= 0) std::fill(row + lo, row + hi + 1, (uint8_t)cols[0]);
        return hi - lo + 1;
    }
    for (int x = lo; x <= hi; x++)
        if (cols[x & 3] >= 0) gfx_write_masked(&row[x], cols[x & 3], d);
    return hi - lo + 1;
}

namespace {

// Pixel and span writers: the console's rules (pattern, masks) or the
// framework's plain writes (the colour as given, the bitmap's clip).
struct rule_writer {
    cbitmap *page;
    int colour, pattern;
    void pixel(int x, int y) const { putpixel(page, x, y, colour, pattern); }
    int span(int xa, int xb, int y) const { return draw_hline(page, xa, xb, y, colour, pattern); }
};

struct plain_writer {
    cbitmap *page;
    int colour;
    void pixel(int x, int y) const { mebo_putpixel(page, x, y, (uint32_t)colour); }
    int span(int xa, int xb, int y) const {
        mebo_hline(page, xa, xb, y, (uint32_t)colour);
        // Framework spans count as zero, so editor shape totals leave out span widths.
        return 0;
    }
};

// The fill pattern is captured here and used for every pixel of one shape.
rule_writer rules(cbitmap *page, int colour) { return {page, colour, pstate.draw_state.fill_pattern}; }

template <class W>
int line_steps(const W &w, int x0, int y0, int x1, int y1) {
    int64_t sx = x0, sy = y0, ex = x1, ey = y1;
    // Walking from the upper end gives the same pixels whichever end the caller names first.
    if (y1 < y0) std::swap(sx, ex), std::swap(sy, ey);
    vemox_walk walk;
    if (!vemox_clip_walk(w.page, sx, sy, ex, ey, &walk)) return 0;
    // A line clipped away entirely still counts as one step.
    if (walk.last < 0) return 1;

    // Positions wrap in 32 bits; the pixel test keeps every write on the page.
    uint32_t X = (uint32_t)(sx << 16) + 0x8000u + (uint32_t)(walk.skip * walk.stepx);
    uint32_t Y = (uint32_t)(sy << 16) + 0x8000u + (uint32_t)(walk.skip * walk.stepy);
    for (int64_t i = 0; i <= walk.last; i++) {
        w.pixel((int32_t)X >> 16, (int32_t)Y >> 16);
        X += (uint32_t)walk.stepx;
        Y += (uint32_t)walk.stepy;
    }
    // Returns the steps walked, including pixels that the clip test dropped.
    return (int)(walk.last + 1);
}

template <class W>
int ellipse_outline(const W &w, int cx, int cy, int rx, int ry, int ex, int ey) {
    // Integer midpoint ellipse. t is the running error term and dxt and dyt are its increments
    // along x and y. crit1 to crit3 are the thresholds that choose a step along x, along y or
    // both.
    int64_t a2 = (int64_t)rx * rx, b2 = (int64_t)ry * ry;
    int64_t crit1 = -(a2 / 4 + rx % 2 + b2), crit2 = -(b2 / 4 + ry % 2 + a2), crit3 = -(b2 / 4 + ry % 2);
    int64_t x = 0, y = ry, t = -a2 * ry, dxt = 0, dyt = -2 * a2 * ry;
    int count = 0;
    // One quadrant is walked, from (0, ry) to (rx, 0); the other three are mirrored.
    while (y >= 0 && x <= rx) {
        int points = 1;
        w.pixel((int)(cx + x + ex), (int)(cy + y + ey));
        // Mirror points are skipped where they would coincide, at x = 0 with ex 0 or y = 0 with ey
        // 0. ex and ey move the right and lower copies out by one pixel.
        if (ey || y) {
            if (ex || x) {
                w.pixel((int)(cx - x), (int)(cy - y));
                points++;
            }
            w.pixel((int)(cx + x + ex), (int)(cy - y));
            points++;
        }
        if (ex || x) {
            w.pixel((int)(cx - x), (int)(cy + y + ey));
            points++;
        }
        // The count is the points plotted plus one for the step itself.
        count += points + 1;
        // Moves along x while the error is within crit1 or crit3; otherwise steps y alone or
        // diagonally.
        if (t + b2 * x <= crit1 || t + a2 * y <= crit3) {
            x++;
            dxt += 2 * b2;
            t += dxt;
        } else {
            dyt += 2 * a2;
            if (t - a2 * y > crit2) {
                y--;
                t += dyt;
            } else {
                x++;
                dxt += 2 * b2;
                y--;
                t += dxt + dyt;
            }
        }
    }
    return count;
}

template <class W>
int ellipse_fill(const W &w, int cx, int cy, int rx, int ry, int ex, int ey) {
    int64_t a2 = (int64_t)rx * rx, b2 = (int64_t)ry * ry;
    int64_t crit1 = -(a2 / 4 + rx % 2 + b2), crit2 = -(b2 / 4 + ry % 2 + a2), crit3 = -(b2 / 4 + ry % 2);
    int64_t x = 0, y = ry, t = -a2 * ry, dxt = 0, dyt = -2 * a2 * ry;
    int sum = 0;
    // Each loop iteration costs 8. A row is filled only when y is about to step, by which point
    // its x has reached its widest.
    while (y >= 0 && x <= rx) {
        sum += 8;
        if (t + b2 * x <= crit1 || t + a2 * y <= crit3) {
            x++;
            dxt += 2 * b2;
            t += dxt;
            // An x-only step leaves the current row unfinished, so nothing is drawn yet.
            continue;
        }
        dyt += 2 * a2;
        int left = (int)(cx - x), right = (int)(cx + x + ex);
        if (t - a2 * y > crit2) {
            sum += w.span(left, right, (int)(cy - y));
            // At y = 0 this branch draws only the upper row, cy.
            if (y != 0) sum += w.span(left, right, (int)(cy + y + ey));
            y--;
            t += dyt;
        } else {
            sum += w.span(left, right, (int)(cy - y));
            sum += w.span(left, right, (int)(cy + y + ey));
            x++;
            dxt += 2 * b2;
            y--;
            t += dxt + dyt;
        }
    }
    // For an even height (ey 1), the row cy + 1 gets a full-width span.
    if (ey) sum += w.span(cx - rx, cx + rx + ex, cy + 1);
    // A zero vertical radius fills the centre row across the full width.
    if (ry == 0) sum += w.span(cx - rx, cx + rx, cy);
    return sum;
}

// Boxes too thin for the ellipse stepping are filled row by row.
template <class W>
int fill_thin_box(const W &w, int left, int top, int right, int bottom) {
    int sum = 0;
    // Only rows inside the clip are visited; e.g. a box from y 5 to y 6 spans both rows from left
    // to right.
    for (int y = std::max(top, w.page->clip_y0); y <= std::min(bottom, w.page->clip_y1 - 1); y++)
        sum += w.span(left, right, y);
    return sum;
}

template <bool filled, class W>
int oval_in_box(const W &w, int x0, int y0, int x1, int y1) {
    int left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    int wd = right - left, h = bottom - top;
    // A height or width of at most 1 means at most two rows or columns. These are drawn as a
    // filled box, outlines included.
    if (h <= 1 || wd <= 1) return fill_thin_box(w, left, top, right, bottom);
    // E.g. box 0..9 by 0..5 gives wd 9, h 5, centre (4, 2), radii 4 and 2, and ex and ey 1. The
    // right edge is then 4 + 4 + 1 = 9 and the bottom 2 + 2 + 1 = 5.
    int cx = (left + right) >> 1, cy = (top + bottom) >> 1;
    if (filled) return ellipse_fill(w, cx, cy, wd >> 1, h >> 1, wd & 1, h & 1);
    return ellipse_outline(w, cx, cy, wd >> 1, h >> 1, wd & 1, h & 1);
}

// The midpoint circle; `even` widens it to a diameter of 2r + 2. Each step
// hands the writer's plot its x and y offsets and whether y stepped down.
template <class Step>
int circle_steps(int r, int *final_d, Step step) {
    if (r < 0) return 0;
    // d is the midpoint decision value; the octant starting at (0, r) runs while x <= y.
    int x = 0, y = r, d = 1 - r, steps = 0;
    while (x <= y) {
        int old_x = x, old_y = y;
        // y_steps and the offsets passed on are taken before the update, so the plot sees the
        // point just chosen. E.g. r = 0 makes one step at (0, 0) with y_steps true and ends with d
        // = 6.
        bool y_steps = d >= 0;
        x++;
        if (d < 0) {
            d += 2 * old_x + 3;
        } else {
            d += 2 * (old_x - old_y) + 5;
            y--;
        }
        step(old_x, old_y, y_steps);
        steps++;
    }
    // final_d receives the decision value left after the last step.
    if (final_d) *final_d = d;
    return steps;
}

template <class W>
int circle_outline(const W &w, int cx, int cy, int r, int even, int *final_d) {
    return circle_steps(r, final_d, [&](int x, int y, bool) {
        // Eight octant mirrors; even adds one to the positive offsets, so the two halves sit a
        // pixel further apart.
        w.pixel(cx + y + even, cy + x + even);
        w.pixel(cx - y, cy + x + even);
        w.pixel(cx + y + even, cy - x);
        w.pixel(cx - y, cy - x);
        w.pixel(cx + x + even, cy + y + even);
        w.pixel(cx - x, cy + y + even);
        w.pixel(cx + x + even, cy - y);
        w.pixel(cx - x, cy - y);
    });
}

template <class W>
int circle_fill(const W &w, int cx, int cy, int r, int even) {
    int sum = 0;
    circle_steps(r, nullptr, [&](int x, int y, bool y_steps) {
        // Rows cy ± x are spanned on every step. Rows cy ± y are spanned only when y is about to
        // change, so each of those rows is filled once at its final width.
        sum += w.span(cx - y, cx + y + even, cy + x + even);
        sum += w.span(cx - y, cx + y + even, cy - x);
        if (y_steps) {
            sum += w.span(cx - x, cx + x + even, cy + y + even);
            sum += w.span(cx - x, cx + x + even, cy - y);
        }
    });
    return sum;
}

}  // namespace

int draw_line(cbitmap *page, int x0, int y0, int x1, int y1, int colour) {
    return line_steps(rules(page, colour), x0, y0, x1, y1);
}

int draw_ellipse_1(cbitmap *page, int cx, int cy, int rx, int ry, int ex, int ey, int colour) {
    return ellipse_outline(rules(page, colour), cx, cy, rx, ry, ex, ey);
}

int fill_ellipse_1(cbitmap *page, int cx, int cy, int rx, int ry, int ex, int ey, int colour) {
    return ellipse_fill(rules(page, colour), cx, cy, rx, ry, ex, ey);
}

int draw_oval(cbitmap *page, int x0, int y0, int x1, int y1, int colour) {
    return oval_in_box<false>(rules(page, colour), x0, y0, x1, y1);
}

int draw_filloval(cbitmap *page, int x0, int y0, int x1, int y1, int colour) {
    return oval_in_box<true>(rules(page, colour), x0, y0, x1, y1);
}

int draw_circle(cbitmap *page, int cx, int cy, int r, int colour) {
    return circle_outline(rules(page, colour), cx, cy, r, 0, nullptr);
}

int draw_circle_even(cbitmap *page, int cx, int cy, int r, int colour) {
    return circle_outline(rules(page, colour), cx, cy, r, 1, nullptr);
}

int draw_fillcircle(cbitmap *page, int cx, int cy, int r, int colour) {
    return circle_fill(rules(page, colour), cx, cy, r, 0);
}

int draw_fillcircle_even(cbitmap *page, int cx, int cy, int r, int colour) {
    return circle_fill(rules(page, colour), cx, cy, r, 1);
}

int draw_line_editor(cbitmap *page, int x0, int y0, int x1, int y1, int colour) {
    // The step count is discarded.
    line_steps(plain_writer{page, colour}, x0, y0, x1, y1);
    return 0;
}

int draw_circle_editor(cbitmap *page, int cx, int cy, int r, int colour) {
    int d = 0;
    // Returns the circle's final decision value instead of a count.
    circle_outline(plain_writer{page, colour}, cx, cy, r, 0, &d);
    return d;
}

void draw_fillcircle_editor(cbitmap *page, int cx, int cy, int r, int colour) {
    circle_fill(plain_writer{page, colour}, cx, cy, r, 0);
}

int draw_ellipse_1_editor(cbitmap *page, int cx, int cy, int rx, int ry, int ex, int ey, int colour) {
    return ellipse_outline(plain_writer{page, colour}, cx, cy, rx, ry, ex, ey);
}

int fill_ellipse_1_editor(cbitmap *page, int cx, int cy, int rx, int ry, int ex, int ey, int colour) {
    // Returns 0 whatever the spans covered.
    ellipse_fill(plain_writer{page, colour}, cx, cy, rx, ry, ex, ey);
    return 0;
}

int draw_oval_editor(cbitmap *page, int x0, int y0, int x1, int y1, int colour) {
    return oval_in_box<false>(plain_writer{page, colour}, x0, y0, x1, y1);
}

int draw_filloval_editor(cbitmap *page, int x0, int y0, int x1, int y1, int colour) {
    return oval_in_box<true>(plain_writer{page, colour}, x0, y0, x1, y1);
}

void gfx_set_clip(int x0, int y0, int x1, int y1) {
    vemox_draw_state &d = ds();
    d.clip_x0 = x0;
    d.clip_y0 = y0;
    d.clip_x1 = x1;
    d.clip_y1 = y1;
    // Without a draw page, only the state fields change.
    if (pstate.draw_page) mebo_set_clip(pstate.draw_page, x0, y0, x1, y1);
}

void gfx_cls(int c) {
    ds().cursor_x = 0;
    ds().cursor_y = 0;
    // The clip state resets to the full 128 by 128 first, then the page's own clip is reset
    // through the framework before the fill.
    gfx_set_clip(0, 0, 128, 128);
    cbitmap *page = pstate.draw_page;
    if (!page) return;
    mebo_reset_clip(page);
    // Every row of the whole bitmap is filled with c's low byte, whatever its clip.
    for (int y = 0; y < page->height; y++) std::fill(page->rows[y], page->rows[y] + page->width, (uint8_t)c);
}

int count_pixels(int x, int y, int w, int h) {
    const cbitmap *p = pstate.draw_page;
    if (!p || w < 0 || h < 0) return 0;
    // 64-bit sums keep x + w from overflowing; e.g. x 120 and w 20 in a 0..128 clip count 8
    // columns.
    int64_t x0 = std::max<int64_t>(x, p->clip_x0), x1 = std::min<int64_t>((int64_t)x + w, p->clip_x1);
    int64_t y0 = std::max<int64_t>(y, p->clip_y0), y1 = std::min<int64_t>((int64_t)y + h, p->clip_y1);
    if (x1 <= x0 || y1 <= y0) return 0;
    return (int)((x1 - x0) * (y1 - y0));
}

// table must hold at least 16 entries; only the low nibble of each pixel and each entry is used.
void remap_bmp_palette(cbitmap *b, const int *table) {
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++) b->rows[y][x] = (uint8_t)(table[b->rows[y][x] & 15] & 15);
}
