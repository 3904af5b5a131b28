// Speed of the per-frame drawing paths on 128x128 pages: fills, lines,
// page copies, scaled copies and 8x8 sprite draws. Run by hand.
#include <chrono>
#include <cstdio>

#include "bench_program.h"
#include "framework/blit.h"
#include "framework/gfx.h"

namespace {

// Calls step once per index from 0 to count-1, so each call can vary its arguments, then prints
// calls per second and microseconds per call. The clock covers the whole loop, so the lambda's own
// index arithmetic is counted too.
template <typename F>
void measure(const char *what, int count, F step) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) step(i);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s %10.0f per second  (%.3f us each)\n", what, count / seconds, seconds * 1e6 / count);
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_gfx_draw\n"
                    "  Fills, lines, page copies, scaled copies and sprite draws on 128x128 pages.");
    // Each palette byte is i*3 cut to 8 bits, and mebo_palette is set before any bitmap is created
    // or drawn.
    static uint8_t palette[MEBO_PALETTE_BYTES];
    for (int i = 0; i < MEBO_PALETTE_BYTES; i++) palette[i] = (uint8_t)(i * 3);
    mebo_palette = palette;
    cbitmap *page = mebo_create_bitmap(128, 128, 8);
    cbitmap *page2 = mebo_create_bitmap(128, 128, 8);
    cbitmap *page32 = mebo_create_bitmap(128, 128, 32);
    cbitmap *big32 = mebo_create_bitmap(512, 512, 32);
    cbitmap *sheet = mebo_create_bitmap(128, 128, 8);
    // The sheet holds (x^y)&15, colours 0 to 15 in a varied pattern, so the copies and sprite
    // draws read changing pixels.
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) sheet->rows[y][x] = (uint8_t)((x ^ y) & 15);

    measure("rectfill 128x128 (8-bit)", 200000, [&](int i) { mebo_rectfill(page, 0, 0, 127, 127, i & 15); });
    measure("rectfill 128x128 (32-bit)", 100000, [&](int i) { mebo_rectfill(page32, 0, 0, 127, 127, i); });
    // Both x ends, -5 and 140, lie outside 0..127, so every line leaves the page. For example,
    // i=10 draws from (-5,10) to (140,117).
    measure("line 128 long, diagonal", 1000000, [&](int i) { mebo_line(page, -5, i & 127, 140, 127 - (i & 127), 7); });
    measure("blit page 128x128 (8 to 8)", 200000, [&](int) { mebo_blit(sheet, page, 0, 0, 0, 0, 128, 128); });
    measure("blit page 128x128 (8 to 32)", 50000, [&](int) { mebo_blit(sheet, page32, 0, 0, 0, 0, 128, 128); });
    // Source and destination are the same page, one pixel apart, so the copy overlaps itself.
    measure("blit within one page", 200000, [&](int) { mebo_blit(page2, page2, 0, 0, 1, 1, 127, 127); });
    measure("stretch 128x128 to 512x512 (32)", 2000, [&](int) { mebo_stretch_blit(page32, big32, 0, 0, 512, 512, 0); });
    // The source column is (i&15)*8 along the sheet's top row. The destination walks x=i&127 and
    // y=(i>>7)&127, so it includes positions where the 8x8 sprite reaches past the right or bottom
    // edge.
    measure("draw_sprite 8x8 (8-bit)", 5000000,
            [&](int i) { mebo_draw_sprite(sheet, page, (i & 15) * 8, 0, i & 127, (i >> 7) & 127, 8, 8); });
    measure("draw_sprite_col 8x8 mirrored", 5000000,
            [&](int i) { mebo_draw_sprite_col(sheet, page, 8, 8, i & 127, (i >> 7) & 127, 8, 8, 7, 1); });
    for (cbitmap *b : {page, page2, page32, big32, sheet}) mebo_destroy_bitmap(b);
    return 0;
}
