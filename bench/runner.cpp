// Cost of the runner, run as vxrun runs carts: a frame is one pass of the
// shell's update (one tick: collection, the slice, the frame loop) and the
// draw. Carts: an empty 60 fps cart, the same with 1 MiB of live tables (the
// slice collects them every frame), one whose _update60 never returns,
// so every frame runs its whole budget of 139,810 cycles and is cut, and
// carts that spend their budget on host work, each paid for by what it goes
// through (bytes, objects, system calls) or reading no more than it keeps,
// among them two that loop on cart writes (save() of a cart with 60 KB of
// code and a small cstore) and three on print logs and standard output.
// Prints microseconds per frame, frames a second and the frame's cost against
// the budget-bound frame's: a cart that loops on host work should be paced
// by the budget, near 1x. Run by hand on a release build.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_cart.h"
#include "bench_program.h"
#include "console/state.h"
#include "shell/headless.h"

namespace {

struct bench_cart {
    const char *name;
    const char *code;
    int comment_bytes = 0;  // comment lines after the code, up to this size
};

const bench_cart carts[] = {
    {"empty cart", "function _update60() end function _draw() end"},
    {"empty cart, 1 MiB of live tables",
     // 4,096 tables of 16 numbers: about 1 MiB of real memory.
     "keep={} for i=1,4096 do local t={} for j=1,16 do t[j]=j end keep[i]=t end\n"
     "function _update60() end function _draw() end"},
    {"budget-bound cart", "function _update60() local n=0 while true do n+=1 end end"},
    {"serial text of 4 KiB, looped",
     "s='' for i=1,1365 do s=s..'a:1' end function _update60() while true do serial(1,s) end end"},
    {"print of 16 MiB every frame", "s='x' for i=1,24 do s=s..s end function _update60() cursor(0,0) print(s) end"},
    {"menu label of 16 MiB, looped",
     "s='x' for i=1,24 do s=s..s end function _update60() while true do menuitem(1,s) end end"},
    {"save() of 60 KB of code, looped", "function _update60() while true do save() end end", 60000},
    {"cstore of 16 bytes, looped", "function _update60() while true do cstore(0,0,16,'b.vx') end end"},
    // 6,000 tables given a metatable with __gc behind 18,000 newer ones: each
    // setmetatable walks the collector's list of objects to find its table.
    {"finalizer list walks, looped",
     "mt={__gc=function() end} function _update60() while true do"
     " old={} for i=1,6000 do old[i]={} end new={} for i=1,18000 do new[i]={} end"
     " for i=1,6000 do setmetatable(old[i],mt) end end end"},
    // 30 operands of 1 MiB whose first is a table: the concatenation fails.
    {"failing concatenation of 30 MiB, looped",
     "big='x' for i=1,20 do big=big..big end tb={} function f() return tb"
     "..big..big..big..big..big..big..big..big..big..big..big..big..big..big..big"
     "..big..big..big..big..big..big..big..big..big..big..big..big..big..big end"
     " function _update60() while true do coresume(cocreate(f)) end end"},
    {"sub of 8 MiB, looped", "s='x' for i=1,23 do s=s..s end function _update60() while true do t=sub(s,2) end end"},
    // 24 MiB of glyph bytes, each three bytes of UTF-8: more than the clip keeps.
    {"clip of 24 MiB of glyphs, looped",
     "s=chr(135) for i=1,23 do s=s..s end s=s..s..s function _update60() while true do printh(s,'@clip') end end"},
    {"print log rewritten, looped", "function _update60() while true do printh('score 12345','ow',true) end end"},
    {"printh to standard output, looped", "function _update60() while true do printh('score 12345') end end"},
};

double frame_microseconds(const std::string &path, int warmup, int frames) {
    headless_run_options options = {path.c_str(), nullptr};
    // What the carts print goes nowhere: standard output keeps the table.
    std::fflush(stdout);
    int kept_stdout = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    struct restore_stdout {
        int fd;
        ~restore_stdout() {
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
    } restore{kept_stdout};
    if (headless_run_start(options) != 0) return -1;
    for (int i = 0; i < warmup; i++) headless_run_frame(0);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) headless_run_frame(0);
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / frames;
    if (headless_run_ended()) us = -1;  // the cart must still be running
    headless_run_finish();
    return us;
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_runner\n"
                    "  Microseconds a frame of the runner for carts from empty to budget-bound and carts looping\n"
                    "  on host work (target: the budget-bound frame under 150 us).");
    std::string folder = bench_scratch_folder("bench_runner");
    if (folder.empty()) return 1;
    double budget_bound_us = 0;
    for (const bench_cart &cart : carts) {
        std::string path = folder + "/cart.vx";
        if (!write_bench_cart(path, cart.code, cart.comment_bytes)) return 1;
        double us = frame_microseconds(path, 30, 600);
        if (us < 0) {
            std::printf("%-36s did not keep running\n", cart.name);
            continue;
        }
        if (std::string(cart.name) == "budget-bound cart") budget_bound_us = us;
        std::printf("%-36s %8.1f us per frame %8.0f frames/s", cart.name, us, 1e6 / us);
        if (budget_bound_us > 0) std::printf(" %6.2fx budget-bound", us / budget_bound_us);
        std::printf("\n");
        std::remove(path.c_str());
    }
    rmdir(folder.c_str());
    std::printf("target: the budget-bound frame under 150 us\n");
    return 0;
}
