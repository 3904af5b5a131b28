// Speed of the recording: one frame into a full ring of 3,600 slots (target
// under 10 us), and a GIF of 239 frames at scale 3 (target under 8 ms a
// frame). Frames change a little each time, as a game screen does. Then the
// largest saves a cart can ask for: the call itself (it only hands the work
// on) and the writing it waits for. Writes into a temporary desktop folder.
// Run by hand on a release build.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_program.h"
#include "framework/config.h"
#include "framework/gfx.h"
#include "shell/app_state.h"
#include "shell/record.h"
#include "shell/saver.h"

namespace {

using clock_type = std::chrono::steady_clock;

cbitmap *frame_for_screenshot;

double micros_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

// A moving scene: a background of stripes and a block that walks.
void draw_scene(cbitmap *frame, int t) {
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) frame->rows[y][x] = (uint8_t)(((x + y) >> 4) & 7);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) frame->rows[(t + y) & 127][(t * 3 + x) & 127] = (uint8_t)(8 + (t & 7));
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_gif\n"
                    "  A frame into a full recording ring (target under 10 us), a GIF of 239 frames (target under\n"
                    "  8 ms a frame), and the largest saves a cart can ask for.");
    std::string folder = bench_scratch_folder("bench_gif");
    if (folder.empty()) return 1;
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s/", folder.c_str());
    mebo_palette = mebo_create_palette();
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) mebo_palette[i * 3 + c] = (cpalette)(i * 16 + c * 40);
    cbitmap *frame = mebo_create_bitmap(128, 128, 8);

    // Fill the two-minute ring, then time frames going in as it rotates.
    app.gif_len = 200;
    for (int t = 0; t < VIDEO_CLIP_SLOTS; t++) {
        draw_scene(frame, t);
        record_video_frame(frame);
    }
    const int frames = 3000;
    double total = 0;
    for (int t = 0; t < frames; t++) {
        draw_scene(frame, t);
        auto start = clock_type::now();
        record_video_frame(frame);
        total += micros_since(start);
    }
    std::printf("record_video_frame, full ring of %d: %.2f us a frame (target 10)\n", VIDEO_CLIP_SLOTS, total / frames);

    // The eight-second ring: 239 frames.
    app.gif_len = 8;
    reset_video();
    for (int t = 0; t < 300; t++) {
        draw_scene(frame, t);
        record_video_frame(frame);
    }
    auto start = clock_type::now();
    int result = save_gif(3);
    saver_wait_all();
    double ms = micros_since(start) / 1000;
    std::printf("save_gif of %d frames at scale 3: %.1f ms, %.2f ms a frame (target 8), result %d\n",
                video_clip_index, ms, ms / video_clip_index, result);

    // The call returns at once; the wait is the worker's writing.
    struct {
        const char *what;
        int (*save)();
    } largest[] = {
        {"save_png_screenshot at scale 32", [] { return save_png_screenshot(frame_for_screenshot, 32); }},
        {"save_gif of 239 frames at scale 8", [] { return save_gif(8); }},
    };
    frame_for_screenshot = frame;
    for (auto &l : largest) {
        start = clock_type::now();
        result |= l.save();
        double call = micros_since(start);
        saver_wait_all();
        std::printf("%s: the call %.0f us, written after %.0f ms\n", l.what, call, micros_since(start) / 1000);
    }

    release_video();
    mebo_destroy_bitmap(frame);
    std::system((std::string("rm -rf '") + folder + "'").c_str());
    return result;
}
