// Cost of a drawing cart at 60 fps, run as vxrun runs carts: every frame it
// draws the whole map, 256 sprites, 64 filled circles, 64 lines and a
// screen of text. Prints microseconds per frame for the whole frame, for an
// empty cart (the runner's own share), for the drawing (the difference) and
// for the presentation (the shell's draw); the cart prints the fraction of
// its CPU budget it uses. Run by hand on a release build.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_program.h"
#include "shell/headless.h"
#include "shell/vemox.h"

namespace {

const char *drawing_cart = R"(
for y = 0, 127 do for x = 0, 127 do sset(x, y, (x * 3 + y) % 16) end end
for y = 0, 31 do for x = 0, 127 do mset(x, y, (x + y * 5) % 256) end end
frames = 0
function _update60() end
function _draw()
  cls(1)
  map(0, 0, 0, 0)
  for i = 0, 255 do spr(i, (i * 13) % 136 - 8, (i * 7) % 136 - 8) end
  for i = 0, 63 do circfill((i * 17) % 128, (i * 29) % 128, 6, i % 16) end
  for i = 0, 63 do line(i * 2, 0, 127 - i * 2, 127, i % 16) end
  for r = 0, 20 do print("the quick brown fox jumps 012345", 0, r * 6, 7) end
  frames += 1
  if frames == 100 then printh("cpu used by the drawing cart: " .. stat(1) .. " of its budget") end
end
)";

const char *empty_cart = "function _update60() end function _draw() end";

template <typename F>
double microseconds_each(int count, F step) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) step();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
}

// Microseconds per frame of the cart, and of the shell's draw alone.
bool measure(const std::string &path, const char *code, double *frame, double *draw) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n", code);
    std::fclose(f);
    headless_run_options options = {path.c_str(), nullptr};
    if (headless_run_start(options) != 0) return false;
    for (int i = 0; i < 120; i++) headless_run_frame(0);
    *frame = microseconds_each(1000, [] { headless_run_frame(0); });
    *draw = microseconds_each(1000, [] { mebo_main_draw(); });
    bool running = !headless_run_ended();
    headless_run_finish();
    std::remove(path.c_str());
    return running;
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_cart_draw\n"
                    "  Microseconds a frame of a drawing cart at 60 fps and of an empty one: the whole frame, the\n"
                    "  drawing and the presentation.");
    std::string folder = bench_scratch_folder("bench_cart_draw");
    if (folder.empty()) return 1;
    std::string path = folder + "/cart.vx";
    double frame = 0, draw = 0, empty_frame = 0, empty_draw = 0;
    bool ok = measure(path, drawing_cart, &frame, &draw) && measure(path, empty_cart, &empty_frame, &empty_draw);
    rmdir(folder.c_str());
    if (!ok) {
        std::printf("a cart did not keep running\n");
        return 1;
    }
    std::printf("whole frame of the drawing cart        %8.1f us (target: under 500)\n", frame);
    std::printf("whole frame of an empty cart           %8.1f us\n", empty_frame);
    std::printf("drawing (the difference)               %8.1f us\n", frame - empty_frame);
    std::printf("presentation (the shell's draw)        %8.1f us\n", draw);
    return 0;
}
