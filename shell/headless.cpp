#include "shell/headless.h"

#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/working_state.h"
#include "console/cdata.h"
#include "console/run.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/keys0.h"
#include "framework/math.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "framework/sound_hooks.h"
#include "lua/lua.h"
#include "shell/app_state.h"
#include "shell/fixed_arena.h"
#include "shell/hooks.h"
#include "shell/record.h"
#include "shell/saver.h"
#include "shell/settings.h"
#include "shell/shell.h"
#include "shell/tick_sound.h"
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
std::string home;
std::vector<std::string> args;
std::vector<char *> argv;

// The records as the start left them, for a restart to begin from.
struct start_records {
    vemox_state console;
    app_state player;
    mebo_config config;
    working_cart_state work;
    std::vector<cbitmap> page_heads;  // clip rectangles and owner words
    std::vector<std::vector<unsigned char>> pages;
    std::vector<uint8_t> keys, last_keys, blocked_keys;
    uint32_t random_high = 0, random_low = 0;  // the framework generator's seeds
};
std::unique_ptr<start_records> at_start;

void set_arguments(const headless_run_options &options) {
    // Never the user's own desktop: a run may save a picture every frame.
    std::string desktop = options.desktop ? options.desktop : home + "/desktop/";
    args = {"vemox", "-x", options.cart, "-home", home + "/", "-desktop", desktop};
    if (options.param) {
        args.push_back("-p");
        args.push_back(options.param);
    }
    argv.clear();
    for (std::string &a : args) argv.push_back(a.data());
}

// The pages the console draws on and presents, whose pixels a restart puts
// back as they were.
std::vector<cbitmap *> console_pages() {
    std::vector<cbitmap *> pages(std::begin(pstate.display_pages), std::end(pstate.display_pages));
    pages.push_back(pstate.screen_page);
    pages.push_back(app.video_frame);
    return pages;
}

void keep_start_records() {
    at_start = std::make_unique<start_records>();
    at_start->console = pstate;
    at_start->player = app;
    at_start->config = cconfig;
    at_start->work = wcart;
    mebo_random_get_seeds(&at_start->random_high, &at_start->random_low);
    at_start->keys.assign(std::begin(mebokey), std::end(mebokey));
    at_start->last_keys.assign(std::begin(last_mebokey), std::end(last_mebokey));
    at_start->blocked_keys.assign(std::begin(block_mebokey), std::end(block_mebokey));
    for (cbitmap *page : console_pages()) {
        std::vector<unsigned char> pixels;
        at_start->page_heads.push_back(page ? *page : cbitmap{});
        if (page)
            for (int y = 0; y < page->height; y++)
                pixels.insert(pixels.end(), page->rows[y], page->rows[y] + page->width * page->depth / 8);
        at_start->pages.push_back(std::move(pixels));
    }
}

void restore_start_records() {
    // The script states and the allocator's counts follow the blocks alive
    // now, not those of then.
    vemox_script_state live = pstate;
    vemox_cart *boot = pstate.boot_cart;
    pstate = at_start->console;
    static_cast<vemox_script_state &>(pstate) = live;
    // What is read from data.pod when first needed stays read: it is the
    // same for every run, and dropping it would leak it.
    pstate.boot_cart = boot;
    // The clipboard text a run took is its own: a start without a window
    // has none.
    mebo_free(app.paste_text);
    app = at_start->player;
    app.paste_text = nullptr;
    cconfig = at_start->config;
    // The console's memory cart, as new (reset in place: making one per run
    // cost more than the rest of the restart).
    vemox_cart *memory_cart = wcart.cart;
    if (memory_cart) cart_reset_as_new(memory_cart);
    else memory_cart = mebo_create_vemox_cart();
    cpod *resources = wcart.resource_pod, *font = wcart.font_pod;
    wcart = at_start->work;
    wcart.cart = memory_cart;
    wcart.resource_pod = resources;
    wcart.font_pod = font;
    std::vector<cbitmap *> pages = console_pages();
    for (size_t i = 0; i < pages.size(); i++) {
        cbitmap *page = pages[i];
        if (!page) continue;
        *page = at_start->page_heads[i];
        size_t row = static_cast<size_t>(page->width * page->depth / 8);
        for (int y = 0; y < page->height; y++)
            std::memcpy(page->rows[y], at_start->pages[i].data() + y * row, row);
    }
    std::copy(at_start->keys.begin(), at_start->keys.end(), mebokey);
    std::copy(at_start->last_keys.begin(), at_start->last_keys.end(), last_mebokey);
    std::copy(at_start->blocked_keys.begin(), at_start->blocked_keys.end(), block_mebokey);
    mebo_drop_typed_keys();
    mebo_random_set_seeds(at_start->random_high, at_start->random_low);
    mebo_state.paused = mebo_state.audio_pause = mebo_state.audio_capture = 0;
    sound_mix.song_pattern_counter = 0;
    sound_mix.song_pattern = 0;
    mebo_state.dropped_file[0] = 0;
}

// The files the start leaves in the home (the log), kept when it is
// emptied; its folders start empty.
std::vector<std::string> start_files;

void note_start_files() {
    start_files.clear();
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(home, error))
        if (!entry.is_directory(error)) start_files.push_back(entry.path().filename().string());
}

// Watches every folder of the home as the start leaves it for entries made,
// removed or moved. Anything a run leaves in the home begins as such an
// entry in one of them, so while none shows the home is still as the start
// left it and needs no emptying.
int home_watch = -1;

void watch_home() {
#if defined(__linux__)
    if (home_watch >= 0) close(home_watch);
    home_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (home_watch < 0) return;
    constexpr uint32_t CHANGES = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    std::error_code error;
    bool watched = inotify_add_watch(home_watch, home.c_str(), CHANGES) >= 0;
    for (auto it = std::filesystem::recursive_directory_iterator(home, error);
         watched && !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            watched = inotify_add_watch(home_watch, it->path().c_str(), CHANGES) >= 0;
    if (!watched || error) {
        close(home_watch);
        home_watch = -1;
    }
#endif
}

bool home_touched() {
#if defined(__linux__)
    if (home_watch < 0) return true;
    alignas(inotify_event) char events[4096];
    // Nothing to read (EAGAIN) is the only sign of an untouched home.
    return read(home_watch, events, sizeof events) >= 0 || errno != EAGAIN;
#else
    return true;
#endif
}

void stop_watching_home() {
#if defined(__linux__)
    if (home_watch >= 0) close(home_watch);
    home_watch = -1;
#endif
}

// The home folder as a start makes it.
void empty_home() {
    if (!home_touched()) return;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(home, ignored))
        if (std::find(start_files.begin(), start_files.end(), entry.path().filename().string()) == start_files.end())
            std::filesystem::remove_all(entry.path(), ignored);
    make_appdata_folders();
    watch_home();
}

void reset_clocks() { clock_ms = clock_fraction = 0; }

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
            if (std::strncmp(line, "RUNNING: ", 9) != 0) mebo_write_text(stderr, "%s", line);
        std::fclose(captured);
    }
    return status;
}

}  // namespace

int headless_run_start(const headless_run_options &options) {
    std::string home_template = mebo_temporary_folder() + "/vemox-run.XXXXXX";
    if (!mkdtemp(home_template.data())) {
        std::fprintf(stderr, "cannot make a temporary home folder\n");
        return 1;
    }
    home = home_template;
    set_arguments(options);
    // The home goes with the run: nothing is kept in it for another.
    mebo_temporary_home = 1;

    vemox_install_mebo_app();
    lua_fixed_hash_seed = FIXED_HASH_SEED;
    mebo_clock.get_time = simulated_time;
    mebo_clock.wall_time = fixed_wall_time;
    mebo_clock.delay = no_delay;
    mebo_argc = static_cast<int>(argv.size());
    mebo_argv = argv.data();
    reset_clocks();
    if (start_quietly() != 0) {
        std::filesystem::remove_all(home);
        mebo_temporary_home = 0;
        return 1;
    }
    app.one_tick_per_pass = 1;
    mebo_quit = 0;
    if (options.restartable) {
        keep_start_records();
        note_start_files();
        watch_home();
    } else {
        at_start.reset();
    }
    return 0;
}

int headless_run_restart(const headless_run_options &options) {
    if (!at_start) return 1;
    // The run's end, as the shut-down does it for the cart.
    std::fflush(stdout);
    saver_wait_all();  // before the home and its desktop are emptied
    cdata_wait_writes();
    mebo_stop_all_sounds();
    if (pstate.L0_cart) lua_close(pstate.L0_cart);
    pstate.L0 = pstate.L0_cart = pstate.L0_command = nullptr;
    if (vemox_blocks.resize == arena_resize) arena_empty();

    // The start's records, then the start's steps for a cart.
    restore_start_records();
    empty_home();
    reset_clocks();
    reset_video();
    mebo_sound_init(SAMPLE_RATE, 1);
    tick_sound_start();
    set_arguments(options);
    process_arguments(static_cast<int>(argv.size()), argv.data());
    mebo_quit = 0;
    if (load_named_cart() != 0) return 1;
    request_named_cart_run();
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
    // On the simulated clock a cart's save ends within the frame that asked
    // for it: whether a later request finds it still being written must not
    // hang on the host's speed.
    saver_wait_all();
}

bool headless_run_ended() { return mebo_quit != 0; }

void headless_run_end_frames() { end_run_without_window(); }

bool headless_run_failed() { return pstate.stopped_by_error != 0; }

int headless_run_mix(short *samples, int capacity) {
    const short *mixed = nullptr;
    int n = std::min(tick_sound_pass_samples(&mixed), capacity);
    if (n > 0) std::memcpy(samples, mixed, sizeof(short) * static_cast<size_t>(n));
    return n;
}

void headless_run_finish() {
    std::fflush(stdout);
    stop_watching_home();
    at_start.reset();
    mebo_exit();
    saver_wait_all();  // the exit waited already when the player had started
    // After a stop signal the run ends at once: a home holding many folders
    // takes seconds to remove, so a program of its own removes it.
    if (!mebo_stop_signal() || mebo_remove_folder_in_background(home.c_str()) != 0) std::filesystem::remove_all(home);
    mebo_temporary_home = 0;
}
