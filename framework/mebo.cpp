#include "framework/mebo.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/cmdline.h"
#include "framework/config.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "framework/controllers.h"
#include "framework/disk.h"
#include "framework/gui.h"
#include "framework/keys0.h"
#include "framework/math.h"
#include "framework/mouse0.h"
#include "framework/text.h"
#include "framework/video.h"
#include "framework/sound_hooks.h"
#include "framework/sdl_library.h"

mebo_state_record mebo_state;
int mebo_quit = 0;
int mebo_exit_status = 0;
static int skip_frame = 0;
int mebo_inited = 0;
int mebo_console = 0;
int mebo_argc = 0;
char **mebo_argv = nullptr;
char mebo_argv0[512];
static int mebo_processing_gui = 0;
int mebo_last_mouse_x = 0, mebo_last_mouse_y = 0;
int mebo_start_time = 0;
int mebo_debug_indentation = 0;
char app_title_pending[256] = "mebo";
mebo_app_hooks mebo_app = {};

// Copies text into a buffer of `size` bytes, cutting it to fit.
static void copy_bounded(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src); }

// ---- the log ---------------------------------------------------------------

static void log_write(const char *text, size_t length) {
    if (mebo_state.log_file) std::fwrite(text, 1, length, mebo_state.log_file);
    if (mebo_state.log_file2) std::fwrite(text, 1, length, mebo_state.log_file2);
}

// Download workers log too; one lock keeps their lines and the
// indentation whole.
static std::mutex debug_lock;

static void log_flush() {
    if (mebo_state.log_file) std::fflush(mebo_state.log_file);
    if (mebo_state.log_file2) std::fflush(mebo_state.log_file2);
}

// Whether `length` more bytes may be written. A log that would pass its
// bound ends with the notice instead: a cart that makes the player log in a
// loop cannot fill the disk.
static bool log_has_room(size_t length) {
    if ((!mebo_state.log_file && !mebo_state.log_file2) || mebo_state.log_full) return false;
    static const size_t notice = std::strlen(MEBO_LOG_FULL_LINE);
    if (mebo_state.log_bytes + (long)(length + notice) <= MEBO_LOG_MAX_BYTES) {
        mebo_state.log_bytes += (long)length;
        return true;
    }
    log_write(MEBO_LOG_FULL_LINE, notice);
    log_flush();
    mebo_state.log_bytes += (long)notice;
    mebo_state.log_full = 1;
    return false;
}

// One line at the current indentation; with markers, a '<' first outdents
// it and a '>' after the indentation indents the lines after it.
static void log_line(const char *text, size_t length, bool markers) {
    std::lock_guard<std::mutex> hold(debug_lock);
    if (length > (size_t)MEBO_DEBUG_MAX_LINE) {
        static const char notice[] = "[debug string too long!]\n";
        if (log_has_room(sizeof notice - 1)) log_write(notice, sizeof notice - 1);
        log_flush();
        return;
    }
    if (markers && length > 0 && text[0] == '<') {
        if (mebo_debug_indentation > 0) mebo_debug_indentation--;
        text++;
        length--;
    }
    int indentation = mebo_debug_indentation;
    if (markers && length > 0 && text[0] == '>') {
        mebo_debug_indentation++;
        text++;
        length--;
    }
    if (!log_has_room(2 * (size_t)indentation + length + (markers ? 0 : 1))) return;
    for (int i = 0; i < indentation; i++) log_write("  ", 2);
    log_write(text, length);
    if (!markers) log_write("\n", 1);
    log_flush();
}

void mebo_debug(const char *text) {
    if (text) log_line(text, std::strlen(text), true);
}

void mebo_debug_text(const char *text, size_t length) {
    if (text) log_line(text, strnlen(text, length), false);
}

bool mebo_log_writable() {
    std::lock_guard<std::mutex> hold(debug_lock);
    return (mebo_state.log_file || mebo_state.log_file2) && !mebo_state.log_full;
}

void mebo_debugf(const char *format, ...) {
    // Roomier than the log's longest line, so that a longer one still
    // reaches mebo_debug and is replaced by its notice.
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    mebo_debug(line);
}

char *mebo_strcpy(char *dst, const char *src) {
    if (dst != src) std::strcpy(dst, src);
    return dst;
}

// ---- entry and frame loop ----------------------------------------------

namespace {
// Set in a signal handler, read by every thread: lock-free, or a handler
// could wait on a lock the thread it interrupted holds.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The first signal is the one the program ends with.
void note_stop_signal(int signal) {
    int none = 0;
    stop_signal.compare_exchange_strong(none, signal);
}

// A window's program ends on a hang-up (its terminal closed) as SDL ends
// it on SIGINT and SIGTERM: as if the window were closed.
std::atomic<int> hang_up{0};
void note_hang_up(int) { hang_up.store(1); }

// Every signal whose default ends the program that a run can expect: asked
// to stop, a hang-up, a closed pipe on standard output.
const struct {
    int signal;
    bool second_ends;   // a second one ends the program at once
    bool keep_ignored;  // not caught when the program was started to ignore it
} stop_signals[] = {
    {SIGTERM, true, false},
    {SIGINT, true, true},   // a background job of a shell ignores these two
    {SIGQUIT, true, true},
    {SIGUSR1, true, false},
    {SIGHUP, true, true},  // nohup
    // Every later write to the closed pipe signals again.
    {SIGPIPE, false, false},
};
}  // namespace

// Catches the signal unless the program was started to ignore it and that
// is to be kept; a second one ends the program at once when asked.
static void catch_signal(int signal, void (*handler)(int), bool keep_ignored, bool second_ends) {
    struct sigaction action = {};
    if (keep_ignored && sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return;
    action = {};
    action.sa_handler = handler;
    action.sa_flags = second_ends ? (int)SA_RESETHAND : 0;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void mebo_catch_stop_signals() {
    for (const auto &s : stop_signals) catch_signal(s.signal, note_stop_signal, s.keep_ignored, s.second_ends);
}

void mebo_catch_hang_up() { catch_signal(SIGHUP, note_hang_up, true, true); }

int mebo_stop_signal() { return stop_signal.load(); }

void mebo_pass_on_stop_signal() {
    int signal = stop_signal.load();
    if (!signal) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int mebo_main(int argc, char **argv) {
    copy_bounded(mebo_argv0, sizeof mebo_argv0, argc > 0 && argv && argv[0] ? argv[0] : "");
    mebo_argc = argc;
    mebo_argv = argv;
    int status = mebo_app.init(argc, argv);
    if (status != 0) {
        // A start-up failure: shut down what started and report it; the
        // settings it read are not worth saving.
        mebo_config_skip_save();
        if (mebo_inited) mebo_exit();
        return status;
    }
    mebo_quit = 0;  // a quit asked for during init is forgotten
    while (!mebo_quit && !stop_signal && !hang_up) {
        mebo_register_frame_start_for_fps();
        mebo_handle_messages();
        skip_frame = 0;
        mebo_app.update();
        if (skip_frame) continue;
        mebo_app.draw();
        mebo_blit_back_page();
        mebo_register_frame_end_for_fps();
    }
    if (mebo_inited) mebo_exit();
    mebo_pass_on_stop_signal();
    return mebo_exit_status;
}

int mebo_handle_messages() {
    int result = mebo_handle_system_messages();
    if (!mebo_processing_gui) {
        mebo_processing_gui = 1;
        mebo_process_gui();
        mebo_processing_gui = 0;
    }
    mebo_get_mouse(&mebo_last_mouse_x, &mebo_last_mouse_y, nullptr);
    if (mebo_sound.update_music_fading) mebo_sound.update_music_fading();
    if (mebo_sound.mix_without_device) mebo_sound.mix_without_device();
    return result;
}

void mebo_skip_frame() { skip_frame = 1; }

// ---- start-up and shutdown ------------------------------------------------

// The board's own display driver is built into some SDL builds only (not
// into Debian's).
static bool sdl_offers_video_driver(const char *name) {
    for (int i = 0; i < mebo_sdl().SDL_GetNumVideoDrivers(); i++)
        if (std::strcmp(mebo_sdl().SDL_GetVideoDriver(i), name) == 0) return true;
    return false;
}

// Settings, the log and cart data all live in the per-user folder: a user
// whose folder cannot be written hears once that none of them is kept.
static void report_unwritable_home(const char *folder, int error) {
    mebo_state.home_unwritable = 1;
    char home[MEBO_PATH_MAX];
    if (mebo_missing_user_home(home)[0]) {
        std::fprintf(stderr, "%s: the home folder %s does not exist: settings, log and cart data will not be kept\n",
                     mebo_state.application_title, home);
        return;
    }
    std::fprintf(stderr, "%s: cannot write in %s (%s): settings, log and cart data will not be kept\n",
                 mebo_state.application_title, folder[0] ? folder : "a home folder", std::strerror(error));
}

int mebo_init() {
    if (mebo_inited) return 0;
    mebo_items_created = 0;
    mebo_state = mebo_state_record{};
    copy_bounded(mebo_state.application_title, sizeof mebo_state.application_title, app_title_pending);
    copy_bounded(mebo_state.window_title, sizeof mebo_state.window_title, app_title_pending);
    mebo_state.window_title_ptr = mebo_state.window_title;
    update_sdl_window_title(mebo_state.window_title);
    mebo_debug_indentation = 0;

    mebo_config_default();
    // The first pass lets the home option decide where the log and config.txt live.
    if (mebo_argc > 0 && mebo_argv) mebo_process_arguments(mebo_argc, mebo_argv);

    // A folder that could not be made is the reason, not the log's missing folder.
    char folder[MEBO_PATH_MAX];
    int folder_error = mebo_make_appdata_folder(folder);
    char path[MEBO_PATH_MAX];
    mebo_prefix_with_appdata_path("log.txt", path);
    mebo_state.log_file = path[0] ? std::fopen(path, "w") : nullptr;
    int log_error = errno;
    if (!mebo_state.log_file) report_unwritable_home(folder, folder_error ? folder_error : log_error);

    mebo_debug(">mebo_init\n");
    mebo_debug("platform: Linux\n");
    mebo_config_load();
    cconfig0 = cconfig;  // config.txt is written back from this snapshot
    if (mebo_argc > 0 && mebo_argv) mebo_process_arguments(mebo_argc, mebo_argv);
    if (mebo_build_rpi && cconfig.pixel_perfect == 0 && sdl_offers_video_driver("rpi")) {
        mebo_debug("forcing driver to rpi for pixel_perfect:0\n");
        setenv("SDL_VIDEODRIVER", "rpi", 0);
    }

    if (!mebo_console) {
        mebo_debug("mebo_system_init\n");
        mebo_system_init();
        mebo_debug("mebo_reset_timer\n");
        mebo_reset_timer();
        mebo_debug("mebo_gui_init\n");
        mebo_gui_init();
        mebo_debug("mebo_keys_init\n");
        mebo_keys_init();
        mebo_debug("mebo_text_init\n");
        if (!cconfig.headless) mebo_text_init();
        mebo_debug("mebo_video_init\n");
        mebo_video_init();
        mebo_debug("mebo_mouse_init\n");
        mebo_mouse_init();
        mebo_debug("mebo_joystick_init\n");
        mebo_joystick_init();
    }
    mebo_srand(0);
    cconfig.sessions++;
    mebo_debug("<ok\n");
    mebo_inited = 1;
    return 0;
}

int mebo_exit() {
    if (!mebo_inited) return 0;
    mebo_inited = 0;  // a nested call, as from the application's exit, returns at once
    mebo_debug(">mebo_exit\n");
    mebo_debug("cmusic_stop\n");
    if (mebo_sound.stop_music) mebo_sound.stop_music();
    mebo_debug("mebo_main_exit\n");
    if (mebo_app.exit) mebo_app.exit();
    mebo_debug("mebo_config_save\n");
    mebo_config_save();
    mebo_debug("mebo_sound_exit\n");
    if (mebo_sound.exit) mebo_sound.exit();
    mebo_debug("mebo_video_exit\n");
    mebo_video_exit();
    mebo_debug("mebo_joystick_exit\n");
    mebo_joystick_exit();
    mebo_debug("mebo_system_exit\n");
    if (!mebo_console) {
        mebo_text_exit();
        mebo_keys_exit();
        mebo_gui_exit();
        mebo_system_exit();
    }
    mebo_debugf("mebo_items_created: %d\n", mebo_items_created.load());
    mebo_debug("<ok\n");
    if (mebo_state.log_file) std::fclose(mebo_state.log_file);
    if (mebo_state.log_file2) std::fclose(mebo_state.log_file2);
    mebo_state.log_file = nullptr;
    mebo_state.log_file2 = nullptr;
    return 0;
}

int mebo_restart() {
    if (mebo_inited) mebo_exit();
    if (mebo_app.init) mebo_app.init(mebo_argc, mebo_argv);
    return 0;
}

// ---- small state operations ------------------------------------------------

void mebo_set_paused(int paused) { mebo_state.paused = paused; }

int mebo_console_program() {
    mebo_console = 1;
    return 0;
}

void mebo_set_application_title(const char *text) {
    if (!text) return;
    copy_bounded(mebo_state.application_title, sizeof mebo_state.application_title, text);
    copy_bounded(app_title_pending, sizeof app_title_pending, text);
}

void mebo_set_window_title(const char *text) {
    if (!text) {
        mebo_state.window_title_ptr = nullptr;
        return;
    }
    copy_bounded(mebo_state.window_title, sizeof mebo_state.window_title, text);
    mebo_state.window_title_ptr = mebo_state.window_title;
    update_sdl_window_title(mebo_state.window_title);
}

void mebo_set_argv0(const char *path) {
    if (path) copy_bounded(mebo_argv0, sizeof mebo_argv0, path);
}

int mebo_reset_timer() {
    mebo_start_time = mebo_get_time();
    return mebo_start_time;
}

int mebo_get_elapsed_time() {
    int now = mebo_get_time();
    int elapsed = now - mebo_start_time;
    if (elapsed < 0) {
        mebo_start_time = now;  // the clock went backwards
        return 0;
    }
    return elapsed;
}
