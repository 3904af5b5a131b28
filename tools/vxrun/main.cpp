// vxrun: runs a cart without a window, frame by frame on a simulated clock,
// for tests and benchmarks.
//
//   vxrun CART [-f FRAMES] [--png OUT.png] [--wav OUT.wav] [--buttons FILE] [--param TEXT]
//
// The cart runs as "vemox -x" runs it: no window, boot, audio device or
// waiting. A frame is one pass of the shell's update that runs exactly one
// tick, and its draw; the clock advances 1000/fps ms a frame at the current
// rate. printh goes to standard output, every console line to standard
// error. Exit status 1 after an error, "out of memory" or a cart that cannot
// load; 2 for bad options or button lines; else 0.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "arena.h"
#include "shell/app_state.h"
#include "shell/vemox.h"
#include "console/print.h"
#include "console/print_hook.h"
#include "console/run.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/pod.h"
#include "framework/sdl2.h"
#include "lua/lua.h"
#include "sound/audio.h"
#include "vxrun.h"

namespace {

constexpr unsigned FIXED_HASH_SEED = 0x5EED2026u;
constexpr long long FIXED_WALL_TIME = 1767225600;  // the start of 2026
constexpr int SAMPLE_RATE = 22050;

// Player 0's default keys for buttons 0-6: left, right, up, down, O, X, pause.
constexpr int BUTTON_KEYS[7] = {80, 79, 82, 81, 29, 27, 19};

int clock_ms = 0;
int clock_fraction = 0;  // thousandths of a ms carried between frames

int simulated_time() { return clock_ms; }
long long fixed_wall_time() { return FIXED_WALL_TIME; }
void no_delay(int) {}

void console_line(const char *text, int) {
    std::fprintf(stderr, "%s\n", text);
}

int usage(const char *problem) {
    std::fprintf(stderr, "vxrun: %s\n", problem);
    std::fprintf(stderr,
                 "usage: vxrun CART [-f FRAMES] [--png OUT.png] [--wav OUT.wav] [--buttons FILE] "
                 "[--param TEXT]\n");
    return 2;
}

// Lines "FRAME MASK": from FRAME on player 0 holds the buttons of MASK.
bool read_buttons_file(const char *path, std::map<int, int> *changes, std::string *problem) {
    FILE *f = std::fopen(path, "r");
    if (!f) {
        *problem = std::string("cannot read ") + path;
        return false;
    }
    char line[256];
    int number = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f)) {
        number++;
        int frame = 0, mask = 0;
        char rest = 0;
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '\n' || *p == '\r' || *p == 0) continue;
        if (std::sscanf(line, "%d %d %c", &frame, &mask, &rest) != 2 || frame < 0 || mask < 0 || mask > 127) {
            *problem = std::string(path) + ": bad line " + std::to_string(number) + " (want FRAME MASK, mask 0-127)";
            ok = false;
            break;
        }
        (*changes)[frame] = mask;
    }
    std::fclose(f);
    return ok;
}

void set_buttons(int mask) {
    for (int b = 0; b < 7; b++) {
        int key = BUTTON_KEYS[b];
        last_mebokey[key] = mebokey[key];
        mebokey[key] = (mask >> b) & 1 ? MEBO_KEY_DOWN : MEBO_KEY_UP;
    }
}

void advance_clock() {
    int fps = pstate.target_fps > 0 ? pstate.target_fps : 30;
    int thousandths = 1000000 / fps + clock_fraction;
    clock_ms += thousandths / 1000;
    clock_fraction = thousandths % 1000;
}

// The samples of one frame at the current rate, remainder carried.
int samples_this_frame(int *carry) {
    int fps = pstate.target_fps > 0 ? pstate.target_fps : 30;
    int total = SAMPLE_RATE + *carry;
    int n = total / fps;
    *carry = total % fps;
    return n;
}

bool write_wav(const char *path, const std::vector<int16_t> &samples) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return false;
    auto u32 = [&](uint32_t v) {
        unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                              (unsigned char)(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [&](uint16_t v) {
        unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(SAMPLE_RATE);
    u32(SAMPLE_RATE * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data_bytes);
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

// The screen page in the console palette of data.pod.
bool write_png(const char *path) {
    cbitmap *page = pstate.screen_page;
    const cpalette *palette =
        wcart.resource_pod ? static_cast<const cpalette *>(cpod_get_item(wcart.resource_pod, 1, CPOD_PALETTE)) : nullptr;
    if (!page || !palette) return false;
    cbitmap *picture = mebo_create_bitmap(page->width, page->height, 32);
    if (!picture) return false;
    for (int y = 0; y < page->height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(picture->rows[y]);
        for (int x = 0; x < page->width; x++) {
            const cpalette *c = palette + 3 * page->rows[y][x];
            row[x] = 0xFF000000u | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
        }
    }
    bool ok = mebo_save_png(path, picture) == 0;
    mebo_destroy_bitmap(picture);
    return ok;
}

// The shell's start-up prints what a run without a window prints; here
// standard output belongs to printh alone, so its lines go to standard
// error, all but the one naming the cart.
int start_quietly(std::vector<char *> &argv) {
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

int main(int argc, char **argv) {
    vxrun_options options;
    std::string problem;
    if (!parse_vxrun_options(argc, argv, &options, &problem)) return usage(problem.c_str());
    std::map<int, int> button_changes;
    if (!options.buttons_path.empty() && !read_buttons_file(options.buttons_path.c_str(), &button_changes, &problem))
        return usage(problem.c_str());

    char home_template[] = "/tmp/vxrun.XXXXXX";
    const char *home = mkdtemp(home_template);
    if (!home) {
        std::fprintf(stderr, "vxrun: cannot make a temporary home folder\n");
        return 1;
    }
    std::string home_arg = std::string(home) + "/";
    std::vector<std::string> args = {"vxrun", "-x", options.cart, "-home", home_arg};
    if (options.has_param) {
        args.push_back("-p");
        args.push_back(options.param);
    }
    std::vector<char *> shell_argv;
    for (std::string &a : args) shell_argv.push_back(a.data());
    shell_argv.push_back(nullptr);
    shell_argv.pop_back();

    lua_fixed_hash_seed = FIXED_HASH_SEED;
    mebo_clock.get_time = simulated_time;
    mebo_clock.wall_time = fixed_wall_time;
    mebo_clock.delay = no_delay;
    if (arena_open()) vemox_blocks = {arena_resize, arena_release};
    mebo_argc = static_cast<int>(shell_argv.size());
    mebo_argv = shell_argv.data();

    int status = start_quietly(shell_argv);
    if (status != 0) {
        std::filesystem::remove_all(home);
        return 1;
    }
    console_print_hook = console_line;
    app.one_tick_per_pass = 1;
    pstate.host_framerate_control = 0;
    mebo_quit = 0;

    std::vector<int16_t> samples;
    int sample_carry = 0;
    int mask = 0;
    for (int frame = 0; frame < options.frames && !mebo_quit; frame++) {
        auto change = button_changes.find(frame);
        if (change != button_changes.end()) mask = change->second;
        set_buttons(mask);
        advance_clock();
        mebo_update_music_fading();  // as every pass of the framework's loop does
        mebo_main_update();
        mebo_main_draw();
        if (!options.wav_path.empty()) {
            int n = samples_this_frame(&sample_carry);
            size_t at = samples.size();
            samples.resize(at + static_cast<size_t>(n));
            mebo_mixer_callback(nullptr, reinterpret_cast<unsigned char *>(samples.data() + at), n * 2);
        }
    }

    int result = pstate.stopped_by_error ? 1 : 0;
    if (!options.png_path.empty() && !write_png(options.png_path.c_str())) {
        std::fprintf(stderr, "vxrun: cannot write %s\n", options.png_path.c_str());
        result = 1;
    }
    if (!options.wav_path.empty() && !write_wav(options.wav_path.c_str(), samples)) {
        std::fprintf(stderr, "vxrun: cannot write %s\n", options.wav_path.c_str());
        result = 1;
    }
    std::fflush(stdout);
    mebo_exit();
    std::filesystem::remove_all(home);
    return result;
}
