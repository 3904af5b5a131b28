// Takes the console's 128x128 screen out of a dump of the player's window
// (xwd -id WINDOW) and writes it as a PNG, or compares it with one.
//
//   screen_picture DUMP.xwd OUT.png [X0 Y0 X1 Y1]
//   screen_picture DUMP.xwd --same EXPECTED.png [INK]
//
// The screen lies where the player puts its back page in a window of the
// dump's size; each console pixel is read at the centre of its cell. With
// a rectangle only its pixels are written, the rest left transparent; a
// comparison ignores the transparent pixels of the expected picture; with
// an ink colour (RRGGBB) it only asks whether each pixel is of that colour,
// for text over a backdrop that shows what lies below.
// Exit status 0 when written (or the same), 1 when different, 2 when the
// dump or the picture cannot be read.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/video_geometry.h"
#include "xwd_read.h"

namespace {

constexpr int SIZE = 128;

bool screen_of(const shot &window, std::vector<uint32_t> *out) {
    int perfect = mebo_auto_pixel_perfect(SIZE, SIZE, window.width, window.height, 1);
    crect r = mebo_dest_rect_for(SIZE, SIZE, window.width, window.height, perfect, 1);
    if (r.w < SIZE || r.h < SIZE) return false;
    out->resize(SIZE * SIZE);
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++)
            (*out)[y * SIZE + x] = window.at(r.x + (2 * x + 1) * r.w / (2 * SIZE), r.y + (2 * y + 1) * r.h / (2 * SIZE));
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    bool compare = (argc == 4 || argc == 5) && !std::strcmp(argv[2], "--same");
    unsigned ink = 0;
    bool use_ink = compare && argc == 5 && std::sscanf(argv[4], "%x", &ink) == 1;
    int x0 = 0, y0 = 0, x1 = SIZE - 1, y1 = SIZE - 1;
    bool region = argc == 7 && std::sscanf(argv[3], "%d", &x0) == 1 && std::sscanf(argv[4], "%d", &y0) == 1 &&
                  std::sscanf(argv[5], "%d", &x1) == 1 && std::sscanf(argv[6], "%d", &y1) == 1;
    if (argc != 3 && !compare && !region) {
        std::fprintf(stderr,
                     "usage: screen_picture DUMP.xwd OUT.png [X0 Y0 X1 Y1] | "
                     "screen_picture DUMP.xwd --same EXPECTED.png [INK]\n");
        return 2;
    }
    std::vector<unsigned char> data;
    FILE *f = std::fopen(argv[1], "rb");
    bool read = read_stream(f, &data);
    if (f) std::fclose(f);
    shot window;
    std::vector<uint32_t> screen;
    if (!read || !read_xwd(data, &window) || !screen_of(window, &screen)) {
        std::fprintf(stderr, "screen_picture: %s is no readable window dump\n", argv[1]);
        return 2;
    }
    if (compare) {
        cbitmap *expected = mebo_load_png(argv[3]);
        if (!expected || expected->width != SIZE || expected->height != SIZE || expected->depth != 32) {
            std::fprintf(stderr, "screen_picture: %s is no 128x128 picture\n", argv[3]);
            mebo_destroy_bitmap(expected);
            return 2;
        }
        int different = 0;
        for (int y = 0; y < SIZE; y++)
            for (int x = 0; x < SIZE; x++) {
                uint32_t want = reinterpret_cast<uint32_t *>(expected->rows[y])[x];
                if (!(want >> 24)) continue;
                bool same = use_ink ? ((want & 0xFFFFFF) == ink) == (screen[y * SIZE + x] == ink)
                                    : (want & 0xFFFFFF) == screen[y * SIZE + x];
                if (!same) different++;
            }
        mebo_destroy_bitmap(expected);
        return different ? 1 : 0;
    }
    cbitmap *picture = mebo_create_bitmap(SIZE, SIZE, 32);
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++)
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
                reinterpret_cast<uint32_t *>(picture->rows[y])[x] = 0xFF000000u | screen[y * SIZE + x];
    int status = mebo_save_png(argv[2], picture) == 0 ? 0 : 2;
    mebo_destroy_bitmap(picture);
    return status;
}
