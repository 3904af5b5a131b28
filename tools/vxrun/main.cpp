// vxrun: runs a cart without a window, frame by frame on a simulated clock,
// for tests and benchmarks.
//
//   vxrun CART [-f FRAMES] [--png OUT.png] [--wav OUT.wav] [--buttons FILE] [--param TEXT]
//         [--desktop DIR]
//
// The cart runs as "vemox -x" runs it: no window, boot, audio device or
// waiting. A frame is one pass of the shell's update that runs exactly one
// tick, and its draw; the clock advances 1000/fps ms a frame at the current
// rate. printh goes to standard output, every console line to standard
// error. Screenshots and GIFs go to DIR, else to a temporary folder that is
// removed at the end, also when a signal ends the run. Exit status 1 after an error, "out of memory" or a cart that cannot
// load; 2 for bad options or button lines; else 0.
#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cart/working_state.h"
#include "console/print_hook.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/pod.h"
#include "framework/sdl_library.h"
#include "lua/lcstack.h"
#include "shell/headless.h"
#include "tools/command_line.h"
#include "vxrun.h"

namespace {

constexpr int SAMPLE_RATE = 22050;

void console_line(const char *text, int) { mebo_write_text(stderr, "%s\n", text); }

const char usage_line[] = "usage: vxrun CART [-f FRAMES] [--png OUT.png] [--wav OUT.wav] [--buttons FILE] "
                          "[--param TEXT] [--desktop DIR]\n";

int usage(const std::string &problem) { return tool_refuse_command_line("vxrun", problem, usage_line); }

// --help: what each option does, on standard output.
int help() {
    std::fputs(usage_line, stdout);
    std::fputs("Runs a cart without a window, frame by frame on a simulated clock.\n"
               "  -f FRAMES        frames to run (300), fewer when the cart stops\n"
               "  --png OUT.png    writes the last frame's screen\n"
               "  --wav OUT.wav    writes the sound of the run\n"
               "  --buttons FILE   lines FRAME MASK: player 0's buttons from that frame on\n"
               "                   (bits 0-6: left, right, up, down, O, X, pause)\n"
               "  --param TEXT     the text the cart reads with stat(6)\n"
               "  --desktop DIR    where the cart's screenshots and GIFs go (else a temporary\n"
               "                   folder removed at the end)\n"
               "  -h, --help       this text\n"
               "printh goes to standard output, console lines to standard error.\n"
               "Exit status 1 after an error or a cart that cannot load, 2 for bad options.\n",
               stdout);
    return 0;
}

// The text, followed by errno's reason when there is one.
std::string with_reason(const std::string &text) {
    return errno ? text + ": " + std::strerror(errno) : text;
}

// Lines "FRAME MASK": from FRAME on player 0 holds the buttons of MASK.
bool read_buttons_file(const char *path, std::map<int, int> *changes, std::string *problem) {
    errno = 0;
    FILE *f = std::fopen(path, "r");
    if (!f) {
        *problem = with_reason(std::string("cannot read ") + path);
        return false;
    }
    char line[256];
    int number = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f)) {
        number++;
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '\n' || *p == '\r' || *p == 0) continue;
        int frame = 0, mask = 0;
        char rest = 0;
        if (std::sscanf(line, "%d %d %c", &frame, &mask, &rest) != 2 || frame < 0 || mask < 0 || mask > 127) {
            *problem = std::string(path) + ": bad line " + std::to_string(number) + " (want FRAME MASK, mask 0-127)";
            ok = false;
        } else {
            (*changes)[frame] = mask;
        }
    }
    std::fclose(f);
    return ok;
}

std::string write_failure(const char *path) { return with_reason(std::string("cannot write ") + path); }

// Empty when written, else the reason.
std::string write_wav(const char *path, const std::vector<short> &samples) {
    errno = 0;
    FILE *f = std::fopen(path, "wb");
    if (!f) return write_failure(path);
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
    for (short s : samples) u16(static_cast<uint16_t>(s));
    bool ok = std::ferror(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    return ok ? "" : write_failure(path);
}

// The screen page in the console palette of data.pod; empty when written,
// else the reason.
std::string write_png(const char *path) {
    char data_pod[MEBO_PATH_MAX];
    mebo_prefix_with_program_path("data.pod", data_pod);
    const std::string not_written = std::string(path) + " not written: ";
    cpod *resources = resource_pod();
    if (!resources) return not_written + "the resource pod of " + data_pod + " could not be read";
    const cpalette *palette = static_cast<const cpalette *>(cpod_get_item(resources, 1, CPOD_PALETTE));
    if (!palette) return not_written + "no console palette in the resource pod of " + data_pod;
    cbitmap *page = pstate.screen_page;
    if (!page) return not_written + "no screen";
    cbitmap *picture = mebo_create_bitmap(page->width, page->height, 32);
    if (!picture) return not_written + "out of memory";
    for (int y = 0; y < page->height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(picture->rows[y]);
        for (int x = 0; x < page->width; x++) {
            const cpalette *c = palette + 3 * page->rows[y][x];
            row[x] = 0xFF000000u | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
        }
    }
    bool ok = mebo_save_png(path, picture) == 0;
    std::string problem = ok ? "" : write_failure(path);
    mebo_destroy_bitmap(picture);
    return problem;
}

}  // namespace

static int run_main(int argc, char **argv) {
    vxrun_options options;
    std::string problem;
    if (!parse_vxrun_options(argc, argv, &options, &problem)) return usage(problem);
    if (options.help) return help();
    std::map<int, int> button_changes;
    if (!options.buttons_path.empty() && !read_buttons_file(options.buttons_path.c_str(), &button_changes, &problem))
        return usage(problem);

    headless_run_options run = {options.cart.c_str(), options.has_param ? options.param.c_str() : nullptr,
                                options.desktop.empty() ? nullptr : options.desktop.c_str()};
    run.restartable = false;
    // A signal is taken between frames, so the temporary folders go as at a normal end.
    mebo_catch_stop_signals();
    if (headless_run_start(run) != 0) {
        mebo_pass_on_stop_signal();
        return 1;
    }
    console_print_hook = console_line;

    std::vector<short> samples;
    // Only a run that writes the sound takes each frame's samples.
    std::vector<short> frame_samples(options.wav_path.empty() ? 0 : SAMPLE_RATE);
    int mask = 0;
    for (int frame = 0; frame < options.frames && !headless_run_ended() && !mebo_stop_signal(); frame++) {
        auto change = button_changes.find(frame);
        if (change != button_changes.end()) mask = change->second;
        headless_run_frame(mask);
        if (!options.wav_path.empty()) {
            int n = headless_run_mix(frame_samples.data(), static_cast<int>(frame_samples.size()));
            samples.insert(samples.end(), frame_samples.begin(), frame_samples.begin() + n);
        }
    }

    headless_run_end_frames();
    int result = headless_run_failed() ? 1 : 0;
    std::string problems[] = {options.png_path.empty() ? "" : write_png(options.png_path.c_str()),
                              options.wav_path.empty() ? "" : write_wav(options.wav_path.c_str(), samples)};
    for (const std::string &problem : problems) {
        if (problem.empty()) continue;
        mebo_write_text(stderr, "vxrun: %s\n", problem.c_str());
        result = 1;
    }
    headless_run_finish();
    // A run that failed says so, also when a signal ended it.
    if (result == 0) mebo_pass_on_stop_signal();
    return result;
}

// Carts run on a stack that holds the interpreter's deepest native nesting
// in every build.
int main(int argc, char **argv) {
    // That thread allocates from the main heap: a heap of its own grows a
    // few pages at a time, each step a system call, hundreds in a start.
    mallopt(M_ARENA_MAX, 1);
    return lua_main_with_cstack([](int argc, char **argv) {
        int result = run_main(argc, argv);
        mebo_sdl_thread_cleanup();
        return result;
    }, argc, argv);
}
