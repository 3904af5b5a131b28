/*
 * Keeps the display pages and the screen page in pstate and turns a chosen display into the
 * picture shown. blit_vemox_back_page_to_vemox_screen copies the page into screen_page, recolours
 * it through the screen or secondary palette picked by byte 0x5F5F, then may apply the screen-mode
 * transform. set_draw_display and fetch_draw_display point draw_page at a page, clamped to 0-3,
 * and only while a cart exists. The shell effects (glitch, frame, dimmed backdrop) each take a
 * page, and the frame also rewrites palette entries from the screen's edge columns. The
 * conversions map between 8-bit colours and 32-bit pixels by nearest RGB distance.
 */
#include "console/present.h"

#include <algorithm>
#include <cstring>

#include "console/mem.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/keys0.h"
#include "framework/not_traced.h"
#include "framework/pod.h"
#include "framework/sdl2.h"

namespace {

constexpr int GLITCH_MS = 150;
constexpr int RESOURCE_PALETTE = 1;
constexpr int RESOURCE_FRAME_TINT = 249;

// Brightness level of each colour, and the dark colour of each colour.
constexpr int col_to_b[16] = {0, 1, 3, 5, 4, 2, 11, 15, 7, 12, 13, 9, 8, 6, 10, 14};
// col_to_b holds each of 0-15 exactly once, so each brightness level belongs to one colour;
// darkcol only uses 0, 1 and 5.
constexpr int darkcol[16] = {0, 0, 1, 1, 0, 0, 1, 5, 1, 5, 5, 5, 1, 1, 1, 5};

// Scratch copy of the screen for draw_tv_frame, made on first use and released by free_tv_frame.
cbitmap *draw_tv_frame_bmp;

int peek_ram(int a) { return vemox_peek(&pstate, pstate.work->cart, a); }

void copy_page(const cbitmap *src, cbitmap *dst) {
    // Copies 128 bytes a row, so both pages must be at least 128x128 at 8 bits a pixel.
    for (int y = 0; y < 128; y++) std::memcpy(dst->rows[y], src->rows[y], 128);
}

// The console palette of the resource pod, else the framework's.
unsigned char *console_palette() {
    // May still give null when mebo_palette is unset; apply_screen_mode checks for that.
    if (auto *p = (unsigned char *)cpod_get_item(resource_pod(), RESOURCE_PALETTE, CPOD_PALETTE)) return p;
    return mebo_palette;
}

}  // namespace

void vemox_create_display_pages() {
    // Only missing pages are made, so a second call keeps the pages but still selects display 0.
    for (cbitmap *&p : pstate.display_pages)
        if (!p) p = mebo_create_bitmap(128, 128, 8);
    if (!pstate.screen_page) pstate.screen_page = mebo_create_bitmap(128, 128, 8);
    pstate.draw_page = pstate.display_pages[0];
    pstate.draw_display = 0;
}

void set_draw_display(int i) {
    pstate.draw_display = i;
    // The number is kept as given, but the page index is clamped: i = 7 selects page 3. Without a
    // cart draw_page stays as it was.
    if (pstate.work->cart) pstate.draw_page = pstate.display_pages[std::clamp(i, 0, VEMOX_DISPLAY_PAGES - 1)];
}

int get_number_of_displays() {
    if (pstate.tv_frame || !mebo_back_page) return 1;
    // Counts whole 128-pixel tiles: 256x256 gives 4, 384x128 gives 3, 512x256 gives 8 and is
    // clamped to 4.
    return std::clamp((mebo_back_page->width >> 7) * (mebo_back_page->height >> 7), 1, VEMOX_DISPLAY_PAGES);
}

void fetch_draw_display() {
    if (pstate.work->cart)
        pstate.draw_page = pstate.display_pages[std::clamp(pstate.draw_display, 0, VEMOX_DISPLAY_PAGES - 1)];
}

void store_draw_display() {}

namespace {

// How the screen palette maps the drawn page's colours.
enum class screen_recolour { plain, row_bits, blend, band };

// The per-pixel work of presenting a frame, the same for every frame of a
// mode: the mode is picked (and traced) by the caller.
MEBO_NOT_TRACED void recolour_screen(cbitmap *screen, screen_recolour how, int band_colour, const int *pal,
                                     const int *second, const int *rowbits) {
    // One bit per row: row 10 reads bit 2 of rowbits[1].
    auto row_bit = [&](int y) { return (rowbits[y >> 3] >> (y & 7)) & 1; };
    for (int y = 0; y < 128; y++) {
        uint8_t *row = screen->rows[y];
        if (how == screen_recolour::row_bits) {
            // Rows whose bit is set go through the secondary palette, the others through the
            // screen palette.
            const int *p = row_bit(y) ? second : pal;
            for (int x = 0; x < 128; x++) row[x] = (uint8_t)p[row[x] & 15];
        } else if (how == screen_recolour::blend) {
            // Only the left 64 columns are rewritten, each taking the secondary palette when the
            // pixel 64 columns to its right is nonzero; the right half keeps its raw colours.
            for (int x = 0; x < 64; x++) row[x] = (uint8_t)(row[x + 64] ? second[row[x] & 15] : pal[row[x] & 15]);
        } else if (how == screen_recolour::band) {
            // The 8-row strip index, one higher (mod 16) when the row's bit is set: row 20 gives
            // band 2, or 3 with its bit set. Only pixels of band_colour take secondary[band].
            int band = row_bit(y) ? ((y >> 3) + 1) & 15 : y >> 3;
            for (int x = 0; x < 128; x++)
                row[x] = (uint8_t)(row[x] == band_colour ? second[band] : pal[row[x] & 15]);
        } else {
            for (int x = 0; x < 128; x++) row[x] = (uint8_t)pal[row[x] & 15];
        }
    }
}

}  // namespace

void blit_vemox_back_page_to_vemox_screen(int i) {
    cbitmap *screen = pstate.screen_page;
    // While no cart runs, page 0 is shown whatever i is.
    cbitmap *src = pstate.display_pages[pstate.running ? std::clamp(i, 0, VEMOX_DISPLAY_PAGES - 1) : 0];
    if (!screen || !src) return;
    copy_page(src, screen);

    int second[16], pal[16];
    for (int c = 0; c < 16; c++) {
        // Masking with 0x8F keeps the low nibble and bit 7, so entries name colours 0-15 or
        // 128-143.
        second[c] = peek_ram(0x5F60 + c) & 0x8F;
        pal[c] = pstate.draw_state.screen_pal[c] & 0x8F;
    }
    int rowbits[16];
    for (int k = 0; k < 16; k++) rowbits[k] = peek_ram(0x5F70 + k);
    const int m = peek_ram(0x5F5F);
    const bool blend = m == 0x20 && pstate.draw_state.screen_mode == 1;
    screen_recolour how = screen_recolour::plain;
    if (m == 0x10)
        how = screen_recolour::row_bits;
    else if (blend)
        how = screen_recolour::blend;
    else if (m >= 0x30 && m <= 0x3F)
        how = screen_recolour::band;
    // band_colour matters only in band mode: 0x35 replaces colour 5.
    recolour_screen(screen, how, m - 0x30, pal, second, rowbits);
    if (how != screen_recolour::plain) activate_extpal_glitch();
    if (pstate.mode == 1 && pstate.running) apply_draw_mode(screen, pstate.draw_state.screen_mode);
}

void apply_draw_mode(cbitmap *page, int mode) {
    // s also drops bit 0x02, so s == 1 holds for modes 1 and 3, and mode 3 stretches both ways;
    // likewise 7 mirrors both ways, and 0x83 and 0x86 flip both ways.
    const int s = mode & ~0x42, a = mode & ~0x40;
    // old is refreshed before each transform, so several transforms compose in order on the same
    // page.
    uint8_t old[128][128];
    auto transform = [&](auto pick) {
        for (int y = 0; y < 128; y++) std::memcpy(old[y], page->rows[y], 128);
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) page->rows[y][x] = pick(x, y);
    };
    // x >> 1 widens the left half to the full width; y >> 1 below does the same for the top half.
    if (s == 1) transform([&](int x, int y) { return old[y][x >> 1]; });
    if (a == 2 || a == 3) transform([&](int x, int y) { return old[y >> 1][x]; });
    if (s == 5) transform([&](int x, int y) { return x < 64 ? old[y][x] : old[y][127 - x]; });
    if (a == 6 || a == 7) transform([&](int x, int y) { return y < 64 ? old[y][x] : old[127 - y][x]; });
    if (a == 0x82 || a == 0x83 || a == 0x86) transform([&](int x, int y) { return old[127 - y][x]; });
    if (s == 0x81 || a == 0x86) transform([&](int x, int y) { return old[y][127 - x]; });
    // 0x85 and 0x87 read rows and columns swapped, in opposite senses: two quarter turns.
    if (a == 0x85) transform([&](int x, int y) { return old[127 - x][y]; });
    if (a == 0x87) transform([&](int x, int y) { return old[x][127 - y]; });
}

void activate_extpal_glitch() {
    // A set time is left alone, so repeated calls do not push the end further out.
    if (pstate.extpal_glitch_time == 0) pstate.extpal_glitch_time = mebo_get_time() + GLITCH_MS;
}

void draw_extpal_glitch(cbitmap *page) {
    if (!page || page->width < 128 || page->height < 128) return;
    // a changes once per 4000 of mebo_get_time, so the chosen pixels stay fixed within that span.
    const uint32_t a = (uint32_t)(mebo_get_time() / 4000 + 101);
    uint32_t b = a * 101101u, c = a * 111514403u;
    for (int y = 0; y < 128; y += 2) {
        uint8_t *row = page->rows[y];
        uint8_t first = row[0];
        // Rotates the row one pixel left, the first pixel wrapping to the end.
        std::memmove(row, row + 1, 127);
        row[127] = first;
        if ((y & 3) == 0)
            for (int x = 0; x < 127; x++) {
                // Keeps only x with bits 1 and 2 clear: x = 0, 1, 8, 9, 16, ...
                if (x & 6) continue;
                int32_t f = (int32_t)(c + (uint32_t)x * b);
                if (f % 19 == 0) continue;
                // A pixel with low nibble 0 becomes 1; any other toggles bit 7, swapping colour c
                // and c+128.
                row[x] = (row[x] & 15) == 0 ? 1 : (uint8_t)(row[x] ^ 0x80);
            }
        // b and c step on each even row, so each row gets its own pattern.
        b += a * 202u;
        c += a * 222806u;
    }
}

// The frame's palette entries: 255 its corner colour, 16-79 and 144-207 the
// left and right edges, from the screen's outer columns (brighter and outer
// pixels weighing more), smoothed and tinted by the frame picture.
static void tint_frame_palette(unsigned char *P, const cbitmap *screen) {
    P[255 * 3] = 73;
    P[255 * 3 + 1] = 51;
    P[255 * 3 + 2] = 59;
    for (int k = 0; k < 64; k++)
        for (int side = 0; side < 2; side++) {
            int64_t sum[3] = {0, 0, 0}, weights = 0;
            // Entry k averages rows 2k and 2k+1, 64 entries for 128 rows.
            for (int r = 2 * k; r <= 2 * k + 1; r++)
                for (int d = 0; d < 64; d++) {
                    int v = screen->rows[r][side ? 127 - d : d];
                    const unsigned char *rgb = P + v * 3;
                    // The distance term runs 80 down to 17 as d goes 0-63, so weights are never
                    // zero and inner columns count less.
                    int64_t f = rgb[0] + rgb[1] + rgb[2] + (80 - d);
                    for (int ch = 0; ch < 3; ch++) sum[ch] += rgb[ch] * f;
                    weights += f;
                }
            unsigned char *e = P + (side ? 144 + k : 16 + k) * 3;
            for (int ch = 0; ch < 3; ch++) e[ch] = (unsigned char)(sum[ch] / weights);
        }
    // 256 passes alternate the two blocks, 128 each, every pass an in-place 1-6-1 average over 8
    // with the end entries repeated.
    for (int pass = 0; pass < 256; pass++) {
        unsigned char *block = P + ((pass & 1) ? 144 : 16) * 3;
        for (int j = 0; j < 64; j++)
            for (int ch = 0; ch < 3; ch++) {
                int prev = block[(j > 0 ? j - 1 : j) * 3 + ch], next = block[(j < 63 ? j + 1 : j) * 3 + ch];
                block[j * 3 + ch] = (unsigned char)((prev + 6 * block[j * 3 + ch] + next) >> 3);
            }
    }
    cbitmap *tint = (cbitmap *)cpod_get_item(resource_pod(), RESOURCE_FRAME_TINT, CPOD_BITMAP);
    if (tint && tint->depth == 32 && tint->width >= 2)
        for (int k = 0; k < 64; k++)
            for (int side = 0; side < 2; side++) {
                // Row k*height/64 of the picture, column 1 or width-2; ch 0 takes bits 16-23. The
                // result wraps mod 256.
                uint32_t px = ((uint32_t *)tint->rows[k * tint->height / 64])[side ? tint->width - 2 : 1];
                unsigned char *e = P + (side ? 144 + k : 16 + k) * 3;
                for (int ch = 0; ch < 3; ch++)
                    e[ch] = (unsigned char)((((px >> (16 - 8 * ch)) & 0xFF) + e[ch] / 5) & 0xFF);
            }
    // The entries are written into P itself, the pod's palette or mebo_palette, before it is set.
    mebo_set_palette(P);
}

void free_tv_frame() { draw_tv_frame_bmp = mebo_destroy_bitmap(draw_tv_frame_bmp); }

void draw_tv_frame(cbitmap *page) {
    if (!page || page->depth != 8 || page->width < 128 || page->height < 128) return;
    if (!draw_tv_frame_bmp) draw_tv_frame_bmp = mebo_create_bitmap(128, 128, 8);
    if (!draw_tv_frame_bmp) return;
    cbitmap *screen = draw_tv_frame_bmp;
    // The screen is saved first because clearing the page wipes the top-left square it came from.
    for (int y = 0; y < 128; y++) std::memcpy(screen->rows[y], page->rows[y], 128);
    mebo_clear_bitmap(page);
    // A 256x256 page puts the screen at 64, 64.
    const int ox = (page->width - 128) / 2, oy = (page->height - 128) / 2;
    for (int y = 0; y < 128; y++) std::memcpy(page->rows[oy + y] + ox, screen->rows[y], 128);

    if (unsigned char *P = console_palette()) tint_frame_palette(P, screen);
    const int w = page->width, h = page->height;
    for (int j = 0; j < h; j++) {
        // Three-pixel strips on each edge; row j uses entry 16+64j/h, so with h = 256 each entry
        // covers four rows.
        std::memset(page->rows[j], 16 + 64 * j / h, 3);
        std::memset(page->rows[j] + w - 3, 144 + 64 * j / h, 3);
    }
    page->rows[0][0] = page->rows[0][w - 1] = page->rows[h - 1][0] = page->rows[h - 1][w - 1] = 255;
}

void draw_tinted_rect_adaptive(cbitmap *page, int x0, int y0, int x1, int y1, int mode) {
    if (!page) return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, page->width - 1);
    y1 = std::min(y1, page->height - 1);
    if (x0 > x1 || y0 > y1) return;
    int table[16];
    std::copy(darkcol, darkcol + 16, table);
    if (mode == 1) {
        int64_t h[16] = {0};
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) h[col_to_b[page->rows[y][x] & 15]]++;
        int64_t cum[16], run = 0;
        for (int l = 0; l < 16; l++) cum[l] = run += h[l];
        // Two thirds of the pixel count: a 30-pixel rectangle targets 20.
        int64_t target = 2 * (int64_t)(x1 - x0 + 1) * (y1 - y0 + 1) / 3;
        int best = 2;
        // best is the f in 2-15 whose count of pixels darker than level f is nearest the target;
        // ties keep the lower f. Levels below best become 0, the rest 1.
        for (int f = 3; f <= 15; f++)
            if (std::llabs(cum[f - 1] - target) < std::llabs(cum[best - 1] - target)) best = f;
        // With Left Shift held, mode 1 keeps the dark-colour table.
        if (!mebo_get_key_state(MEBO_SCANCODE_LSHIFT))
            for (int c = 0; c < 16; c++) table[c] = col_to_b[c] < best ? 0 : 1;
    }
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) page->rows[y][x] = (uint8_t)table[page->rows[y][x] & 15];
}

namespace {

int nearest(uint32_t px, const unsigned char *const *candidates, int n) {
    int r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
    int best = 0;
    int64_t best_d = INT64_MAX;
    for (int i = 0; i < n; i++) {
        const unsigned char *c = candidates[i];
        int64_t d =
            (int64_t)(r - c[0]) * (r - c[0]) + (int64_t)(g - c[1]) * (g - c[1]) + (int64_t)(b - c[2]) * (b - c[2]);
        // Strict < gives ties to the lowest index.
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

bool same_size(const cbitmap *a, const cbitmap *b) { return a && b && a->width == b->width && a->height == b->height; }

void copy_same_depth(cbitmap *src, cbitmap *dst) {
    // Bytes per row from the depth: 1 at 8 bits, 4 at 32.
    size_t row = (size_t)src->width * (src->depth / 8);
    for (int y = 0; y < src->height; y++) std::memcpy(dst->rows[y], src->rows[y], row);
}

}  // namespace

void vemox_convert_bitmap(cbitmap *src, cbitmap *dst, const unsigned char *rgb) {
    if (!same_size(src, dst) || !rgb) return;
    if (src->depth == dst->depth) {
        copy_same_depth(src, dst);
    } else if (src->depth == 8 && dst->depth == 32) {
        for (int y = 0; y < src->height; y++)
            for (int x = 0; x < src->width; x++) {
                int v = src->rows[y][x];
                const unsigned char *c = rgb + v * 3;
                ((uint32_t *)dst->rows[y])[x] = (v ? 0xFF000000u : 0) | (uint32_t)c[0] << 16 | c[1] << 8 | c[2];
            }
    } else if (src->depth == 32 && dst->depth == 8) {
        const unsigned char *cand[32];
        // Candidates 16-31 are console entries 128-143, so i = 20 is written as 132.
        for (int i = 0; i < 16; i++) cand[i] = rgb + i * 3, cand[16 + i] = rgb + (VEMOX_EXTENDED_COLOURS + i) * 3;
        for (int y = 0; y < src->height; y++)
            for (int x = 0; x < src->width; x++) {
                int i = nearest(((uint32_t *)src->rows[y])[x], cand, 32);
                dst->rows[y][x] = (uint8_t)(i < 16 ? i : VEMOX_EXTENDED_COLOURS + i - 16);
            }
    }
}

void vemox_convert_bitmap_to_screen_pal(cbitmap *src, cbitmap *dst, const unsigned char *rgb) {
    if (!same_size(src, dst) || !rgb) return;
    if (src->depth == dst->depth) {
        copy_same_depth(src, dst);
    } else if (src->depth == 32 && dst->depth == 8) {
        const unsigned char *cand[16];
        // The result is the page colour index, not the palette entry it shows.
        for (int i = 0; i < 16; i++) cand[i] = rgb + (pstate.draw_state.screen_pal[i] & 0xFF) * 3;
        for (int y = 0; y < src->height; y++)
            for (int x = 0; x < src->width; x++)
                dst->rows[y][x] = (uint8_t)nearest(((uint32_t *)src->rows[y])[x], cand, 16);
    }
}

void apply_screen_mode(cbitmap *page) {
    const unsigned char *P = console_palette();
    if (!P || !mebo_palette || !page) return;
    // Entry 16p+q holds the mean of colours p and q; the table is copied over mebo_palette's first
    // 768 bytes.
    unsigned char mixed[768];
    for (int p = 0; p < 16; p++)
        for (int q = 0; q < 16; q++)
            for (int ch = 0; ch < 3; ch++)
                mixed[(16 * p + q) * 3 + ch] = (unsigned char)((P[p * 3 + ch] + P[q * 3 + ch]) >> 1);
    std::memcpy(mebo_palette, mixed, sizeof mixed);
    for (int y = 0; y < page->height; y++)
        for (int x = 0; x + 1 < page->width; x += 2) {
            // Left 3 and right 5 give 83 to both pixels, the entry mixing 5 and 3. An odd last
            // column is left as it was.
            uint8_t v = (uint8_t)(16 * (page->rows[y][x + 1] & 15) + (page->rows[y][x] & 15));
            page->rows[y][x] = page->rows[y][x + 1] = v;
        }
}

void draw_splash_screen() {}
