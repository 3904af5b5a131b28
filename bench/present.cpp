// Speed of one presentation of a 128x128 8-bit back page in a 640x540
// window on the dummy video driver: through the renderer with whole-number
// scaling, through the renderer with the pre-blit enlargement, and in
// software into the window surface. Run by hand.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <SDL.h>

#include "bench_program.h"
#include "framework/config.h"
#include "framework/gfx.h"
#include "framework/mouse0.h"
#include "framework/video.h"

namespace {

template <typename F>
void measure(const char *what, int count, F step) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) step(i);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-44s %8.0f per second  (%.3f ms each)\n", what, count / seconds, seconds * 1e3 / count);
}

void open_window(int software, int pixel_perfect) {
    cconfig.software_blit = software;
    cconfig.pixel_perfect = pixel_perfect;
    cconfig.windowed = 1;
    mebo_set_window_size(640, 540);
    mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) mebo_back_page->rows[y][x] = (uint8_t)((x ^ y) & 15);
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_present\n"
                    "  One presentation of a 128x128 page in a 640x540 window, three ways, on the dummy video\n"
                    "  driver.");
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    mebo_config_default();
    cconfig.home[0] = 0;
    mebo_system_init();
    mebo_video_init();
    mebo_mouse_init();
    open_window(0, 1);
    measure("renderer, whole-number scaling", 2000, [](int) { mebo_blit_back_page(); });
    open_window(0, 0);
    measure("renderer, pre-blit enlargement", 2000, [](int) { mebo_blit_back_page(); });
    open_window(1, -1);
    measure("software into the window surface", 2000, [](int) { mebo_blit_back_page(); });
    mebo_video_exit();
    SDL_Quit();
    return 0;
}
