#include "shell/headless.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/run.h"
#include "console/state.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/sdl2.h"
#include "lua/lua.h"
#include "shell/app_state.h"
#include "shell/fixed_arena.h"
#include "shell/vemox.h"
#include "sound/audio.h"

namespace {

constexpr unsigned FIXED_HASH_SEED = 0x5EED2026u;
constexpr long long FIXED_WALL_TIME = 1767225600;  // the start of 2026
constexpr int SAMPLE_RATE = 22050;
// Player 0's default keys for buttons 0-6: left, right, up, down, O, X, pause.
constexpr int BUTTON_KEYS[7] = {80, 79, 82, 81, 29, 27, 19};

int clock_ms = 0;
int clock_fraction = 0;  // thousandths of a ms carried between frames
int sample_carry = 0;
std::string home;
std::vector<std::string> args;
std::vector<char *> argv;

int simulated_time() { return clock_ms; }
long long fixed_wall_time() { return FIXED_WALL_TIME; }
void no_delay(int) {}

int current_fps() { return pstate.target_fps > 0 ? pstate.target_fps : 30; }

void set_buttons(int mask) {
    for (int b = 0; b < 7; b++) {
        int key = BUTTON_KEYS[b];
        last_mebokey[key] = mebokey[key];
        mebokey[key] = (mask >> b) & 1 ? MEBO_KEY_DOWN : MEBO_KEY_UP;
    }
}

// The start-up prints the lines of a run without a window; standard output
// belongs to printh, so they go to standard error, all but the one naming
// the cart.
int start_quietly() {
    std::fflush(stdout);
    FILE *captured = std::tmpfile();
    int saved = dup(1);
    if (captured) dup2(fileno(captured), 1);
    int status = mebo_main_init(static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (captured) {
        std::rewind(captured);
        char line[2048];
        while (std::fgets(line, sizeof line, captured))
            if (std::strncmp(line, "RUNNING: ", 9) != 0) std::fputs(line, stderr);
        std::fclose(captured);
    }
    return status;
}

}  // namespace

int headless_run_start(const headless_run_options &options) {
    const char *tmp = std::getenv("TMPDIR");
    std::string home_template = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/vemox-run.XXXXXX";
    if (!mkdtemp(home_template.data())) {
        std::fprintf(stderr, "cannot make a temporary home folder\n");
        return 1;
    }
    home = home_template;
    // Never the user's own desktop: a run may save a picture every frame.
    std::string desktop = options.desktop ? options.desktop : home + "/desktop/";
    args = {"vemox", "-x", options.cart, "-home", home + "/", "-desktop", desktop};
    if (options.param) {
        args.push_back("-p");
        args.push_back(options.param);
    }
    argv.clear();
    for (std::string &a : args) argv.push_back(a.data());

    mebo_app = {mebo_main_init, mebo_main_update, mebo_main_draw, mebo_main_exit};
    lua_fixed_hash_seed = FIXED_HASH_SEED;
    mebo_clock.get_time = simulated_time;
    mebo_clock.wall_time = fixed_wall_time;
    mebo_clock.delay = no_delay;
    if (arena_open()) vemox_blocks = {arena_resize, arena_release};
    mebo_argc = static_cast<int>(argv.size());
    mebo_argv = argv.data();
    clock_ms = clock_fraction = sample_carry = 0;
    if (start_quietly() != 0) {
        std::filesystem::remove_all(home);
        return 1;
    }
    app.one_tick_per_pass = 1;
    pstate.host_framerate_control = 0;
    mebo_quit = 0;
    return 0;
}

void headless_run_frame(int buttons) {
    set_buttons(buttons);
    int thousandths = 1000000 / current_fps() + clock_fraction;
    clock_ms += thousandths / 1000;
    clock_fraction = thousandths % 1000;
    mebo_update_music_fading();  // as every pass of the framework's loop does
    mebo_main_update();
    mebo_main_draw();
}

bool headless_run_ended() { return mebo_quit != 0; }

bool headless_run_failed() { return pstate.stopped_by_error != 0; }

int headless_run_mix(short *samples, int capacity) {
    int total = SAMPLE_RATE + sample_carry;
    int n = total / current_fps();
    sample_carry = total % current_fps();
    if (n > capacity) n = capacity;
    mebo_mixer_callback(nullptr, reinterpret_cast<unsigned char *>(samples), n * 2);
    return n;
}

void headless_run_finish() {
    std::fflush(stdout);
    mebo_exit();
    if (vemox_blocks.resize == arena_resize) {
        vemox_blocks = {mebo_realloc, mebo_free};
        arena_close();
    }
    std::filesystem::remove_all(home);
}
