// Runs arbitrary bytes as a cart's code through the player without a window,
// as vxrun does: a fresh start per input, a few frames with changing
// buttons, and the mixer's output for each. Whatever the cart does (any API
// call with any arguments, errors, runaway loops, loads of other carts), the
// player must keep running and shut down cleanly. The text may hold the
// sections of a text cart too, so sprite, map and sound data vary as well.
#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/cstack_input.h"
#include "shell/headless.h"

namespace {

constexpr int FRAMES = 6;

// Screenshots and recordings go to a desktop folder under the temporary
// home, and standard output (printh) is dropped.
const std::string &scratch_folder() {
    static std::string folder = [] {
        char name[] = "/tmp/fuzz-cart-run.XXXXXX";
        std::string made = mkdtemp(name) ? name : "/tmp";
        setenv("HOME", made.c_str(), 1);
        return made;
    }();
    return folder;
}

struct quiet_stdout {
    int saved;
    quiet_stdout() {
        std::fflush(stdout);
        saved = dup(1);
        if (FILE *null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), 1);
            std::fclose(null);
        }
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

}  // namespace

static int one_input(const uint8_t *data, size_t size) {
    std::string path = scratch_folder() + "/cart.vx";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fputs("vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n", f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    quiet_stdout quiet;
    headless_run_options options = {path.c_str(), "fuzz"};
    if (headless_run_start(options) != 0) {
        SDL_TLSCleanup();
        return 0;
    }
    static short samples[22050];
    for (int frame = 0; frame < FRAMES && !headless_run_ended(); frame++) {
        headless_run_frame(size ? data[frame % size] & 0x7F : 0);
        headless_run_mix(samples, 22050);
    }
    headless_run_finish();
    SDL_TLSCleanup();  // SDL releases its per-thread data itself only on threads it made
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_with_cstack(one_input, data, size);
}
