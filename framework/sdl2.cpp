/*
 * Gives the framework a clock, detached threads, a clipboard and an audio device, reaching SDL
 * only through mebo_sdl() so that the clock and threads never load it and the clipboard and audio
 * lock do nothing while it is not open. Each clock function calls the hook in mebo_clock when one
 * is set and the system otherwise. Threads start through small entry functions that turn SDL's
 * int(void *) entry into the caller's function. Text too long for the display is cut before it is
 * set on the clipboard. The audio lock nests through a counter, and only the outermost level takes
 * and gives back SDL's own lock.
 */
#include "framework/sdl2.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "framework/config.h"
#include "framework/display_x.h"
#include "framework/glyph_escape.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/once_notice.h"
#include "framework/sound_hooks.h"
#include "framework/sdl_library.h"

// ---- clock ---------------------------------------------------------------

mebo_clock_funcs mebo_clock = {nullptr, nullptr, nullptr, nullptr};

// The system clock counts from the first reading; it needs no SDL, so that a
// run without a window never opens it.
static int system_time() {
    using namespace std::chrono;
    // The start is fixed on the first call, so that call reads 0 and later ones count from it; as
    // an int the milliseconds wrap after about 24.8 days.
    static const steady_clock::time_point start = steady_clock::now();
    return (int)duration_cast<milliseconds>(steady_clock::now() - start).count();
}

int mebo_get_time() { return mebo_clock.get_time ? mebo_clock.get_time() : system_time(); }

void mebo_delay(int ms) {
    // With no hook, a zero or negative delay returns at once.
    if (mebo_clock.delay) mebo_clock.delay(ms);
    else if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long long mebo_get_wall_time() {
    return mebo_clock.wall_time ? mebo_clock.wall_time() : (long long)std::time(nullptr);
}

long long mebo_get_thread_cpu_us() {
    if (mebo_clock.thread_cpu_us) return mebo_clock.thread_cpu_us();
    timespec now;
    // A failed reading answers 0 rather than an error.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
    // For example, 2 s and 500000 ns give 2000500 microseconds.
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

// ---- threads -------------------------------------------------------------

struct cthread {
    SDL_Thread *thread;
};

static int run_thread_function(void *data) {
    ((void (*)())data)();
    return 0;
}

cthread *mebo_create_thread(void (*function)()) {
    if (!function) return nullptr;
    cthread *t = (cthread *)mebo_malloc(sizeof(cthread));
    if (!t) return nullptr;
    t->thread = mebo_sdl().SDL_CreateThread(run_thread_function, "mebo_thread", (void *)function);
    if (!t->thread) {
        mebo_free(t);
        return nullptr;
    }
    return t;
}

namespace {
struct thread_start {
    void (*function)(void *);
    void *data;
};
int run_thread_with(void *start) {
    // The start block is copied out and freed before the call, so it is freed even when the
    // function never returns.
    thread_start s = *(thread_start *)start;
    delete (thread_start *)start;
    s.function(s.data);
    return 0;
}
}  // namespace

cthread *mebo_create_thread_with(void (*function)(void *), void *data) {
    if (!function) return nullptr;
    cthread *t = (cthread *)mebo_malloc(sizeof(cthread));
    if (!t) return nullptr;
    // It lives on the heap because the new thread reads it after this function returns; once SDL
    // starts the thread, run_thread_with frees it, and on failure it is freed here.
    auto *start = new thread_start{function, data};
    t->thread = mebo_sdl().SDL_CreateThread(run_thread_with, "mebo_thread", start);
    if (!t->thread) {
        delete start;
        mebo_free(t);
        return nullptr;
    }
    return t;
}

void mebo_destroy_thread(cthread *thread) {
    if (!thread) return;
    // Once detached, the thread cannot be waited on; only the wrapper is freed.
    mebo_sdl().SDL_DetachThread(thread->thread);  // it runs on; nothing joins it
    mebo_free(thread);
}

// ---- clipboard -----------------------------------------------------------

static once_notice clipboard_cut_told;

size_t mebo_fit_clipboard_text(char *text, size_t length) {
    size_t room = mebo_display_clipboard_room();
    // Text within the room is left as it is. With a room of 1000 and a length of 1500,
    // glyph_escaped_cut returns a cut of at most 1000 that falls between whole glyphs, a zero ends
    // the text there, and that shorter length is returned.
    if (length <= room) return length;
    size_t kept = glyph_escaped_cut(text, length, room);
    text[kept] = 0;
    // Only the first cut of a run reaches the log.
    once_notice_log(&clipboard_cut_told,
                    "clipboard: a text of %zu bytes was cut to %zu, the most the display takes at once\n", length,
                    kept);
    return kept;
}

// The clipboard belongs to SDL's video subsystem: without a window (SDL not
// open) it is empty and cannot be set, as SDL itself answers then.
int mebo_set_clipboard_text(const char *text) {
    // Without SDL open the answer is -1, the value SDL itself gives for a failure.
    if (!mebo_sdl_loaded()) return -1;
    if (!text) text = "";
    size_t length = std::strlen(text);
    if (length <= mebo_display_clipboard_room()) return mebo_sdl().SDL_SetClipboardText(text);
    // Cut in a copy: the caller's text stays as it is.
    char *copy = length < INT_MAX ? (char *)mebo_malloc((int)length + 1) : nullptr;
    if (!copy) return -1;
    std::memcpy(copy, text, length + 1);
    mebo_fit_clipboard_text(copy, length);
    int set = mebo_sdl().SDL_SetClipboardText(copy);
    mebo_free(copy);
    return set;
}

int mebo_set_clipboard_text_preemptive(const char *text) {
    (void)text;
    return 0;
}

// SDL open, and the display ready for the clipboard's requests (an error of
// one ends nothing).
static bool clipboard_ready() {
    if (!mebo_sdl_loaded()) return false;
    mebo_display_clipboard_room();
    return true;
}

char *mebo_get_clipboard_text() {
    // Without SDL, or when SDL gives back null, an empty string is copied, so a caller always gets
    // a string to free with mebo_free unless memory runs out; SDL's own buffer is given back with
    // SDL_free.
    char *text = clipboard_ready() ? mebo_sdl().SDL_GetClipboardText() : nullptr;
    const char *from = text ? text : "";
    int length = (int)std::strlen(from);
    char *copy = (char *)mebo_malloc(length + 1);
    if (copy) std::memcpy(copy, from, (size_t)length + 1);
    if (text) mebo_sdl().SDL_free(text);
    return copy;
}

int mebo_has_clipboard_text() { return clipboard_ready() && mebo_sdl().SDL_HasClipboardText() ? 1 : 0; }

// ---- audio device --------------------------------------------------------

int mebo_audio_is_locked = 0;
std::atomic<int> mebo_sound_inited{0};

static void mixer_callback(void *user, Uint8 *stream, int length) {
    // Runs on SDL's audio thread; with no mixer set, the stream is filled with zero bytes, which
    // is silence in signed 16-bit samples.
    if (mebo_sound.mix)
        mebo_sound.mix(user, stream, length);
    else
        std::memset(stream, 0, (size_t)length);
}

void mebo_log_driver_names(const char *kind, int count, const char *(*name)(int index)) {
    if (count <= 0) {
        mebo_debugf("No built-in %s drivers\n", kind);
        return;
    }
    char line[MEBO_DEBUG_MAX_LINE + 1];
    std::snprintf(line, sizeof line, "Built-in %s drivers:", kind);
    // Each name is added at the end of the line, and snprintf stops at the buffer's end, so a long
    // list is cut short rather than overrunning it.
    for (int i = 0; i < count; i++) {
        size_t used = std::strlen(line);
        const char *driver = name(i);
        std::snprintf(line + used, sizeof line - used, " %d %s", i, driver ? driver : "(none)");
    }
    mebo_debugf("%s\n", line);
}

// The player goes on silent; the user hears why once a run, on standard
// error and in the log.
static void report_no_sound(const char *reason) {
    // Only the first failure is reported; later reasons are dropped.
    static bool reported = false;
    if (reported) return;
    reported = true;
    mebo_debug_error("no sound: %s", reason);
    std::fprintf(stderr, "%s: no sound, the sound device could not open (%s)\n", mebo_state.application_title,
                 reason);
}

int mebo_sound_init_plat(int rate, int channels) {
    // A buffer size of 0 turns sound off: no device is opened and neither volume is set.
    if (cconfig.mix_buffer_size == 0) return 0;
    bool started = mebo_sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    mebo_debug("mebo_sound_init\n");
    if (!started) report_no_sound(mebo_sdl().SDL_GetError());
    // SDL's dummy driver takes samples on the wall clock and plays nothing:
    // without a device the mixer follows the console's clock instead.
    const char *driver = started ? mebo_sdl().SDL_GetCurrentAudioDriver() : nullptr;
    // The dummy driver counts as not started, so mebo_sound_inited stays 0 and the mixer keeps to
    // the console's clock.
    if (driver && std::strcmp(driver, "dummy") == 0) {
        mebo_debug("dummy audio driver: no device opened\n");
        started = false;
    }
    if (started) {
        mebo_debug("SDL_INIT_AUDIO ok\n");
        SDL_AudioSpec request;
        std::memset(&request, 0, sizeof request);
        request.freq = rate;
        request.format = AUDIO_S16SYS;
        request.channels = (Uint8)channels;
        request.samples = (Uint16)cconfig.mix_buffer_size;
        request.callback = mixer_callback;
        if (mebo_sdl().SDL_OpenAudio(&request, nullptr) < 0) {
            mebo_debug("SDL_OpenAudio failed\n");
            mebo_debugf(" %s\n", mebo_sdl().SDL_GetError());
            report_no_sound(mebo_sdl().SDL_GetError());
        } else {
            mebo_debug("SDL_OpenAudio ok\n");
            mebo_state.audio_rate_asked = rate;
            mebo_state.audio_channels_asked = channels;
            // The rate and channels are read back from the request and fall back to the asked
            // values when they read zero, while the asked values are kept apart in their own
            // fields.
            mebo_state.audio_rate = request.freq ? request.freq : rate;
            mebo_state.audio_channels = request.channels ? request.channels : channels;
            mebo_debugf(" freq:%d\n channels:%d\n", mebo_state.audio_rate.load(), mebo_state.audio_channels.load());
            // SDL opens the device paused; this lets the callback start running.
            mebo_sdl().SDL_PauseAudio(0);
            mebo_sound_inited = 1;
        }
        mebo_log_driver_names("audio", mebo_sdl().SDL_GetNumAudioDrivers(), mebo_sdl().SDL_GetAudioDriver);
        const char *current = mebo_sdl().SDL_GetCurrentAudioDriver();
        mebo_debugf("Current audio driver: %s\n", current ? current : "(none)");
    }
    // The volumes are set whether or not a device opened.
    if (mebo_sound.set_sound_volume) mebo_sound.set_sound_volume(cconfig.sound_volume);
    if (mebo_sound.set_music_volume) mebo_sound.set_music_volume(cconfig.music_volume);
    return 0;
}

int mebo_sound_exit_plat() { return 0; }

// Without SDL open there is no device thread to keep out. The outermost lock
// remembers whether it took SDL's, so that SDL opened meanwhile is not
// unlocked unasked.
static bool sdl_audio_locked = false;

void mebo_lock_audio_plat() {
    // Only the outermost lock (count 0) takes SDL's lock, and only when SDL is open; inner locks
    // only count.
    if (mebo_audio_is_locked == 0 && mebo_sdl_loaded()) {
        mebo_sdl().SDL_LockAudio();
        sdl_audio_locked = true;
    }
    mebo_audio_is_locked++;
}

void mebo_unlock_audio_plat() {
    mebo_audio_is_locked--;
    // If SDL opened between a lock and its unlock, the flag is still false and SDL's lock is left
    // alone.
    if (mebo_audio_is_locked == 0 && sdl_audio_locked) {
        sdl_audio_locked = false;
        mebo_sdl().SDL_UnlockAudio();
    }
}
