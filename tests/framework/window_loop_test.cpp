// The frame loop with a real (dummy-driver) window: every drawn pass is
// presented, a skipped pass is neither presented nor measured.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "framework/config.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/sdl2.h"
#include "framework/video.h"
#include "support/test_support.h"

namespace loop_app {
int clock_now;
int passes;
std::vector<uint32_t> shown;  // the window's centre at each update
std::vector<int> fps;         // the measure at each update

int now() { return clock_now; }
void sleep(int ms) { clock_now += ms > 0 ? ms : 0; }

uint32_t centre() {
    SDL_Surface *s = sdl_window ? SDL_GetWindowSurface(sdl_window) : nullptr;
    if (!s) return 0xDEAD;
    return ((const uint32_t *)((const uint8_t *)s->pixels + (size_t)(s->h / 2) * s->pitch))[s->w / 2] & 0xFFFFFF;
}

int init(int, char **) {
    mebo_set_application_title("looptest");
    mebo_init();
    cconfig.windowed = 1;
    mebo_set_window_size(256, 256);
    return mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS);
}
void update() {
    passes++;
    shown.push_back(centre());
    fps.push_back(mebo_get_fps());
    if (passes == 3) {
        mebo_skip_frame();
        clock_now += 50;  // a long pass that is not measured
    }
    if (passes == 5) mebo_quit = 1;
}
void draw() {
    mebo_rectfill(mebo_back_page, 0, 0, 127, 127, 10 * passes);
    clock_now += 4;
}
int exit() { return mebo_exit(); }
} // namespace loop_app

TEST(WindowLoop, EveryDrawnPassIsPresentedAndMeasured) {
    test_temp_dir home;
    mebo_app = {loop_app::init, loop_app::update, loop_app::draw, loop_app::exit};
    mebo_clock = {loop_app::now, loop_app::sleep, nullptr, nullptr};
    loop_app::clock_now = 1000;
    std::vector<std::string> args = {"looptest", "-home", home.path};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = mebo_main((int)args.size(), argv.data());
    mebo_app = {};
    mebo_clock = {nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(status, 0);

    auto grey = [](uint32_t v) { return v << 16 | v << 8 | v; };
    // Each update sees the picture drawn in the pass before; pass 3 was skipped.
    std::vector<uint32_t> expected = {0, grey(10), grey(20), grey(20), grey(40)};
    EXPECT_EQ(loop_app::shown, expected);
    // Drawn passes last 2 ms of sleep (1 in the Raspberry Pi build) and 4 of
    // drawing; the skipped one leaves the measure.
    int drawn = mebo_build_rpi ? 200 : 166;
    std::vector<int> fps = {60, drawn, drawn, drawn, drawn};
    EXPECT_EQ(loop_app::fps, fps);
    EXPECT_NE(test_read_file(home.file("log.txt")).find("mebo_items_created: 0\n"), std::string::npos);
    SDL_Quit();
}
