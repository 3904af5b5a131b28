// Opens the program's window on a real display, draws a test picture into
// the back page, presents it, takes a screenshot of the whole display with
// `xwd -root`, writes it as a PNG and checks the picture's colours at the
// places the window should show them.
//
//   window_snapshot OUT.png [software]
//
// Exit status 0 when the screenshot shows the picture, 1 when it does not,
// 2 when the screenshot could not be taken.
#include <lodepng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "framework/config.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/mouse0.h"
#include "framework/video.h"
#include "xwd_read.h"


static bool take_screenshot(shot *out) {
    FILE *pipe = popen("xwd -root -silent", "r");
    if (!pipe) return false;
    std::vector<unsigned char> data;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) data.insert(data.end(), buffer, buffer + n);
    int status = pclose(pipe);
    return status == 0 && read_xwd(data, out);
}

static bool write_png(const shot &s, const char *path) {
    std::vector<unsigned char> rgba((size_t)s.width * s.height * 4);
    for (size_t i = 0; i < s.pixels.size(); i++) {
        rgba[i * 4] = (unsigned char)(s.pixels[i] >> 16);
        rgba[i * 4 + 1] = (unsigned char)(s.pixels[i] >> 8);
        rgba[i * 4 + 2] = (unsigned char)s.pixels[i];
        rgba[i * 4 + 3] = 255;
    }
    return lodepng_encode32_file(path, rgba.data(), (unsigned)s.width, (unsigned)s.height) == 0;
}

static void set_colour(int index, uint32_t rgb) {
    mebo_palette[index * 3] = (uint8_t)(rgb >> 16);
    mebo_palette[index * 3 + 1] = (uint8_t)(rgb >> 8);
    mebo_palette[index * 3 + 2] = (uint8_t)rgb;
}

// Four quadrants of colour with a black frame inside the page's edge.
static void draw_picture() {
    set_colour(1, 0xE03030);
    set_colour(2, 0x30C040);
    set_colour(3, 0x3050E0);
    set_colour(4, 0xF0F0F0);
    mebo_rectfill(mebo_back_page, 0, 0, 63, 63, 1);
    mebo_rectfill(mebo_back_page, 64, 0, 127, 63, 2);
    mebo_rectfill(mebo_back_page, 0, 64, 63, 127, 3);
    mebo_rectfill(mebo_back_page, 64, 64, 127, 127, 4);
    mebo_rect(mebo_back_page, 8, 8, 119, 119, 0);
}

// A few passes, as the frame loop would make them, so the window is mapped and drawn.
static void present_for_a_while() {
    for (int i = 0; i < 10; i++) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        mebo_blit_back_page();
        SDL_Delay(20);
    }
}

// Counts the places where the screenshot does not show the picture: the
// page at (x0, y0) scaled `scale` times inside a window of w x h at (0, 0).
static int wrong_places(const shot &s, int x0, int y0, int scale, int w, int h) {
    struct probe {
        int x, y;
        uint32_t rgb;
    } probes[] = {
        {x0 + 32 * scale, y0 + 32 * scale, 0xE03030}, {x0 + 96 * scale, y0 + 32 * scale, 0x30C040},
        {x0 + 32 * scale, y0 + 96 * scale, 0x3050E0}, {x0 + 96 * scale, y0 + 96 * scale, 0xF0F0F0},
        {x0 + 8 * scale + 1, y0 + 50 * scale, 0x000000}, {x0 + 1, y0 + 1, 0xE03030},
        {x0 + 128 * scale - 1, y0 + 128 * scale - 1, 0xF0F0F0},
    };
    int wrong = 0;
    for (const probe &p : probes) {
        uint32_t got = s.at(p.x, p.y);
        if (got != p.rgb) {
            std::fprintf(stderr, "at (%d, %d): %06x, expected %06x\n", p.x, p.y, got, p.rgb);
            wrong++;
        }
    }
    // Black around the page inside the window.
    if (x0 > 0 && s.at(x0 - 1, h / 2) != 0) wrong++;
    if (x0 + 128 * scale < w && s.at(x0 + 128 * scale, h / 2) != 0) wrong++;
    return wrong;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_snapshot OUT.png [software|fullscreen]\n");
        return 2;
    }
    bool software = argc > 2 && std::strcmp(argv[2], "software") == 0;
    bool fullscreen = argc > 2 && std::strcmp(argv[2], "fullscreen") == 0;
    mebo_config_default();
    cconfig.window_x = cconfig.window_y = 0;
    cconfig.windowed = 1;
    cconfig.software_blit = software ? 1 : 0;
    mebo_system_init();
    mebo_video_init();
    mebo_mouse_init();
    mebo_set_window_size(640, 540);
    if (mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS) != 0) return 2;
    draw_picture();
    present_for_a_while();
    std::printf("presented through %s\n", software ? "the window surface" : "the renderer");
    if (fullscreen) {
        mebo_toggle_fullscreen();
        present_for_a_while();
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    std::printf("window %dx%d\n", w, h);

    shot s;
    int wrong = 0;
    if (!take_screenshot(&s)) {
        std::fprintf(stderr, "no screenshot\n");
        return 2;
    }
    if (!write_png(s, argv[1])) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 2;
    }
    if (fullscreen) {
        // The whole display; the page scaled 6 times, centred.
        wrong += wrong_places(s, (w - 6 * 128) / 2, (h - 6 * 128) / 2, 6, w, h);
        // Back to the window, at its old size and place.
        mebo_toggle_fullscreen();
        present_for_a_while();
        SDL_GetWindowSize(sdl_window, &w, &h);
        if (w != 640 || h != 540) wrong++;
        if (!take_screenshot(&s)) return 2;
    }
    // The 640 x 540 window at (0, 0) shows the page scaled 4 times at (64, 14).
    wrong += wrong_places(s, 64, 14, 4, 640, 540);
    mebo_video_exit();
    SDL_Quit();
    std::printf("screenshot %dx%d written to %s: %s\n", s.width, s.height, argv[1], wrong ? "WRONG" : "ok");
    return wrong ? 1 : 0;
}
