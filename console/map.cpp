/*
 * Reads and writes the working cart's map, sprite sheet and sprite flags, and draws the map either
 * as 8x8 sprites or as colours sampled along a textured line. Drawing goes to the console's
 * current draw page and uses its clip rectangle. Sheet pixel writes go through console memory,
 * while map writes change the cart's map directly and mirror rows 32-63 into the sheet rows they
 * share.
 */
#include "console/map.h"

#include <algorithm>

#include "cart/cart.h"
#include "console/gfx.h"
#include "console/mem.h"
#include "console/sprite.h"
#include "console/state.h"
#include "framework/gfx.h"

namespace {

int map_cell(const vemox_cart *cart, int x, int y) {
    // The map is 128 cells wide and 64 tall; outside it reads 0, which every caller here treats as
    // an empty cell.
    if (x < 0 || x >= 128 || y < 0 || y >= 64) return 0;
    return cart->map->rows[y][x];
}

// layers 0 draws every cell; otherwise a cell needs at least one flag bit in common with layers.
bool on_layers(const vemox_cart *cart, int cell, int layers) { return layers == 0 || (cart->gff[cell] & layers); }

}  // namespace

int vemox_map(int cel_x, int cel_y, int sx, int sy, int cel_w, int cel_h, int layers) {
    cbitmap *page = pstate.draw_page;
    vemox_cart *cart = pstate.work->cart;
    if (!page || !cart || cel_w < 1 || cel_h < 1) return -1;
    // Whole columns lying left of the clip are skipped: with clip_x0 0 and sx -20, k is 2, so
    // drawing starts at sx -4 from cel_x + 2.
    if (sx < page->clip_x0 - 7) {
        int k = (page->clip_x0 - sx) >> 3;
        sx += 8 * k;
        cel_x += k;
        cel_w -= k;
    }
    if (sy < page->clip_y0 - 7) {
        int k = (page->clip_y0 - sy) >> 3;
        sy += 8 * k;
        cel_y += k;
        cel_h -= k;
    }
    // At most one column more than the clip width in cells is drawn, since a partly clipped cell
    // can straddle each edge.
    int cols = std::min(cel_w, ((page->clip_x1 - page->clip_x0 + 7) >> 3) + 1);
    int rows = std::min(cel_h, ((page->clip_y1 - page->clip_y0 + 7) >> 3) + 1);
    int charge = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            int v = map_cell(cart, cel_x + c, cel_y + r);
            if (v == 0 || !on_layers(cart, v, layers)) continue;
            int x = sx + 8 * c, y = sy + 8 * r;
            // The cell value picks the sheet tile: its low nibble is the tile column and its high
            // nibble the tile row, each times 8 pixels.
            vemox_draw_sprite_pal(cart->gfx, page, (v & 15) * 8, (v >> 4) * 8, x, y, 8, 8, pstate.draw_state.draw_pal);
            // Only drawn cells add to the charge; empty or filtered cells cost nothing.
            charge += count_pixels(x, y, 8, 8);
        }
    return charge;
}

int draw_tline(int x0, int y0, int x1, int y1, int32_t mx, int32_t my, int32_t mdx, int32_t mdy, int layers) {
    cbitmap *page = pstate.draw_page;
    vemox_cart *cart = pstate.work->cart;
    if (!page || !cart) return 0;
    const int64_t ax = x0, ay = y0;
    vemox_walk walk;
    if (!vemox_clip_walk(page, ax, ay, x1, y1, &walk)) return 0;
    if (walk.last < 0) return 1;

    const int64_t skip = walk.skip;
    // Page and map positions start half a pixel in and advance by the clipped-off steps, so the
    // samples match an unclipped line from its first visible pixel.
    uint32_t X = (uint32_t)(ax << 16) + 0x8000u + (uint32_t)(skip * walk.stepx);
    uint32_t Y = (uint32_t)(ay << 16) + 0x8000u + (uint32_t)(skip * walk.stepy);
    uint32_t MX = (uint32_t)mx + (uint32_t)(skip * mdx), MY = (uint32_t)my + (uint32_t)(skip * mdy);
    // The bytes at 0x5F38 and 0x5F39 give the wrap as masks (value minus one) and 0x5F3A-0x5F3B an
    // offset added after wrapping; a wrap byte of 0 gives mask 0xFF.
    const int wrap_x = (pstate.ram[0x5F38] - 1) & 0xFF, wrap_y = (pstate.ram[0x5F39] - 1) & 0xFF;
    const int off_x = pstate.ram[0x5F3A], off_y = pstate.ram[0x5F3B];
    const int *pal = pstate.draw_state.draw_pal;
    for (int64_t i = 0; i <= walk.last; i++) {
        int tx = (((int32_t)MX >> 16) & wrap_x) + off_x, ty = (((int32_t)MY >> 16) & wrap_y) + off_y;
        int cell = map_cell(cart, tx, ty);
        if (cell && on_layers(cart, cell, layers)) {
            // Bits 13-15 of each 16.16 map coordinate are eighths of a cell, picking the texel's
            // column and row inside the 8x8 tile.
            int texel = cart->gfx->rows[(cell >> 4) * 8 + ((MY >> 13) & 7)][(cell & 15) * 8 + ((MX >> 13) & 7)];
            int colour = pal[texel & 15];
            // Bit 4 of a palette entry marks the colour transparent, so nothing is written.
            if (!(colour & 0x10)) gfx_write_pixel(page, (int32_t)X >> 16, (int32_t)Y >> 16, colour & 15);
        }
        X += (uint32_t)walk.stepx;
        Y += (uint32_t)walk.stepy;
        MX += (uint32_t)mdx;
        MY += (uint32_t)mdy;
    }
    return (int)(walk.last + 1);
}

int vemox_sget(int x, int y) {
    if (!pstate.work->cart || x < 0 || x > 127 || y < 0 || y > 127) return 0;
    return pstate.work->cart->gfx->rows[y][x] & 15;
}

void vemox_sset(int x, int y, int colour) {
    if (x < 0 || x > 127 || y < 0 || y > 127) return;
    int a = y * 64 + (x >> 1);
    int b = vemox_peek(&pstate, pstate.work->cart, a);
    // Odd x is the high nibble of its byte: x 5 at y 0 changes the high nibble of address 2.
    b = (x & 1) ? (b & 0x0F) | (colour & 15) << 4 : (b & 0xF0) | (colour & 15);
    vemox_poke(&pstate, pstate.work->cart, a, b);
}

int vemox_mget(int x, int y) { return pstate.work->cart ? map_cell(pstate.work->cart, x, y) : 0; }

void vemox_mset(int x, int y, int v) {
    vemox_cart *cart = pstate.work->cart;
    if (!cart || x < 0 || x >= 128 || y < 0 || y >= 64) return;
    cart->map->rows[y][x] = (uint8_t)v;
    // Map rows 32-63 share storage with sheet rows 64-127: each map byte becomes two pixels, low
    // nibble first, so one 128-byte map row spans two sheet rows.
    if (y >= 32) {
        uint8_t *px = cart->gfx->rows[64 + 2 * (y - 32) + (x >> 6)] + 2 * (x & 63);
        px[0] = (uint8_t)(v & 15);
        px[1] = (uint8_t)((v >> 4) & 15);
    }
}

int vemox_fget(int n) { return (pstate.work->cart && n >= 0 && n <= 255) ? pstate.work->cart->gff[n] & 0xFF : 0; }

void vemox_fset(int n, int v) {
    if (pstate.work->cart && n >= 0 && n <= 255) pstate.work->cart->gff[n] = v & 0xFF;
}
