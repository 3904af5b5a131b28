// Speed of the cart browser: decoding a full list page of 32 carts (PNG
// decode, 32 labels turned into console colours, palettes; target well
// under a second, as it happens once a page) and drawing the browser once
// (target under 1 ms a frame). Run by hand on a release build.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_program.h"
#include "browser/bbs.h"
#include "browser/trovex.h"
#include "browser/trovex_ui.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/image.h"

namespace {

using clock_type = std::chrono::steady_clock;

double millis_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A page of 32 slots whose labels hold colourful noise.
void write_page(const std::string &path) {
    cbitmap *page = mebo_create_bitmap(BBS_PAGE_WIDTH, BBS_PAGE_HEIGHT, 32);
    uint32_t seed = 1;
    for (int y = 0; y < BBS_PAGE_HEIGHT; y++)
        for (int x = 0; x < BBS_PAGE_WIDTH; x++) {
            seed = seed * 1664525u + 1013904223u;
            ((uint32_t *)page->rows[y])[x] = 0xFF000000u | (seed >> 8);
        }
    for (int s = 0; s < BBS_PAGE_SLOTS; s++) {
        int x = (s % 8) * 128, y = (s / 8) * 136;
        char rows[5][64];
        std::snprintf(rows[0], 64, "%d 1 2", 1000 + s);
        std::snprintf(rows[1], 64, "a cart %d", s);
        std::snprintf(rows[2], 64, "maker");
        rows[3][0] = rows[4][0] = 0;
        for (int r = 0; r < 5; r++)
            for (int k = 0; k < 128; k++) {
                char c = k < 63 ? rows[r][k] : 0;
                ((uint32_t *)page->rows[y + 128 + r])[x + k] = 0xFF000000u | (uint32_t)(unsigned char)c << 8;
                if (!c) break;
            }
    }
    mebo_save_png(path.c_str(), page);
    mebo_destroy_bitmap(page);
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_browser_page\n"
                    "  Decodes a list page of 32 carts (target well under a second) and draws the cart browser once\n"
                    "  (target under 1 ms).");
    std::string folder = bench_scratch_folder("bench_browser_page");
    if (folder.empty()) return 1;
    std::string path = folder + "/page.png";
    write_page(path);
    mebo_palette = mebo_create_palette();
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) mebo_palette[i * 3 + c] = (cpalette)(i * 16 + c * 40);

    struct trovex_list *list = &trovex_list[2];
    list->name = "new";
    const int runs = 10;
    auto start = clock_type::now();
    for (int i = 0; i < runs; i++) populate_trovex_list_from_png_file(list, path.c_str(), 0);
    std::printf("list page of 32 carts: %.1f ms\n", millis_since(start) / runs);

    pstate.display_pages[0] = mebo_create_bitmap(128, 128, 8);
    list_index = 2;
    const int frames = 2000;
    start = clock_type::now();
    for (int i = 0; i < frames; i++) {
        list->selected = i % list->count;
        update_list_y(list);
        trovex_draw();
    }
    std::printf("browser draw: %.1f us/frame\n", millis_since(start) * 1000 / frames);
    std::remove(path.c_str());
    std::remove(folder.c_str());
    return 0;
}
