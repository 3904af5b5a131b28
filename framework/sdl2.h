#pragma once
// Services over SDL: clock, threads, clipboard and the audio device.
#include <atomic>
#include <cstddef>

// The clock. Every time read of the framework goes through these, so tests
// can install their own functions; null fields use the system clock.
struct mebo_clock_funcs {
    int (*get_time)();            // ms since start
    void (*delay)(int ms);
    long long (*wall_time)();     // seconds since 1970
    long long (*thread_cpu_us)(); // CPU time of the calling thread, in us
};
extern mebo_clock_funcs mebo_clock;

int mebo_get_time();
void mebo_delay(int ms);
long long mebo_get_wall_time();
// Processor time the calling thread has used (not time it waited), in
// microseconds from an arbitrary start.
long long mebo_get_thread_cpu_us();

// Threads: started detached-to-be; nothing waits for them.
struct cthread;
cthread *mebo_create_thread(void (*function)());
// The same for a function that takes the data pointer it is given.
cthread *mebo_create_thread_with(void (*function)(void *), void *data);
void mebo_destroy_thread(cthread *thread);

// Clipboard. It takes at most what the display takes at once
// (mebo_display_clipboard_room): a longer text is cut in whole glyphs
// (glyph_escaped_cut), and the log says so once a run.
int mebo_set_clipboard_text(const char *text);
// Cuts the text (length bytes) in place to what the clipboard takes, as
// mebo_set_clipboard_text does, and returns its length: no copy is made
// when it is then set.
size_t mebo_fit_clipboard_text(char *text, size_t length);
int mebo_set_clipboard_text_preemptive(const char *text);
// A new tracked copy (free with mebo_free); never null unless out of memory.
char *mebo_get_clipboard_text();
int mebo_has_clipboard_text();

// Logs "Built-in KIND drivers: 0 a 1 b ..." on one line, or "No built-in
// KIND drivers" when there are none.
void mebo_log_driver_names(const char *kind, int count, const char *(*name)(int index));

// Audio device and the main thread's nesting lock over it.
extern int mebo_audio_is_locked;
extern std::atomic<int> mebo_sound_inited;
int mebo_sound_init_plat(int rate, int channels);
int mebo_sound_exit_plat();
void mebo_lock_audio_plat();
void mebo_unlock_audio_plat();
