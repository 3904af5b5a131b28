#pragma once
// Runs a text cart's code through the player without a window, as vxrun
// does: a few frames with buttons from the code's bytes, and the mixer's
// output for each. One player serves the whole process: the first call
// starts it on an empty cart, every call restarts it on its cart as a fresh
// start would, and it shuts down cleanly at exit. Shared by the fuzz
// targets that run carts; the caller runs it on the deep-stack thread
// (fuzz/cstack_input.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/cstack_input.h"
#include "framework/disk.h"
#include "framework/sdl_library.h"
#include "shell/headless.h"

namespace fuzz_cart {

constexpr int FRAMES = 6;

// Screenshots and recordings go to a desktop folder under a temporary
// home; standard output (printh) is dropped.
inline std::string scratch_folder() {
    static std::string folder = mebo_temporary_folder() + "/fuzz-cart.XXXXXX";
    static bool made = [] {
        if (!mkdtemp(folder.data())) return false;
        setenv("HOME", folder.c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(folder); });
        return true;
    }();
    return made ? folder : mebo_temporary_folder();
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

inline bool write_cart(const std::string &path, const std::string &code) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fputs("vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n", f);
    std::fwrite(code.data(), 1, code.size(), f);
    return std::fclose(f) == 0;
}

// Starts the process's player once; false when it cannot start.
inline bool player_started(const std::string &path) {
    static bool started = [&] {
        quiet_stdout quiet;
        headless_run_options options = {path.c_str(), "fuzz"};
        if (!write_cart(path, "") || headless_run_start(options) != 0) return false;
        // Shut down on the thread the player runs on.
        std::atexit([] {
            fuzz_on_cstack([](void *) {
                quiet_stdout quiet;
                headless_run_finish();
            }, nullptr);
        });
        return true;
    }();
    return started;
}

inline void run(const std::string &code) {
    std::string path = scratch_folder() + "/cart.vx";
    if (!player_started(path) || !write_cart(path, code)) return;

    quiet_stdout quiet;
    headless_run_options options = {path.c_str(), "fuzz"};
    if (headless_run_restart(options) == 0) {
        static short samples[22050];
        for (int frame = 0; frame < FRAMES && !headless_run_ended(); frame++) {
            headless_run_frame(code.empty() ? 0 : code[frame % code.size()] & 0x7F);
            headless_run_mix(samples, 22050);
        }
    }
    mebo_sdl_thread_cleanup();
}

}  // namespace fuzz_cart
