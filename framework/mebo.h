#pragma once
// Framework core: the frame loop, start-up, shutdown and the log.
#include <cstdio>

#include "framework/shared_word.h"

// The framework's run-time record.
struct mebo_state_record {
    char application_title[256];
    char window_title[256];
    char *window_title_ptr;        // the window title, or null once cleared
    FILE *log_file;                // log.txt, or null
    FILE *log_file2;               // second log (macOS only), else null
    int wheel_total_x, wheel_total_y;
    int wheel_copy_x, wheel_copy_y;
    int quick_click_button, quick_click_time;
    // Words the audio thread reads or writes are shared words.
    shared_int paused;
    shared_int audio_pause;        // non-zero: the mixer outputs silence
    int left_button_key;           // scancode acting as the left mouse button
    int right_button_key;
    int window_size_set;
    shared_int audio_capture;
    void (*present_hook)();        // when set, presentation calls it instead
    int window_reopened;
    shared_int audio_rate_asked, audio_channels_asked;
    shared_int audio_rate, audio_channels;
    int controller_added, controller_removed;
    char dropped_file[1024];
    int home_unwritable;           // log.txt could not be made: nothing is kept
    long log_bytes;                // written to the log(s) since they were opened
    int log_full;                  // the log reached MEBO_LOG_MAX_BYTES: nothing more is written
};

extern mebo_state_record mebo_state;
extern int mebo_quit;
// What mebo_main returns after the loop ends; the application sets it.
extern int mebo_exit_status;
extern int mebo_inited;
extern int mebo_console;
extern int mebo_argc;
extern char **mebo_argv;
extern char mebo_argv0[512];
extern int mebo_last_mouse_x, mebo_last_mouse_y;
extern int mebo_start_time;
extern int mebo_debug_indentation;
extern char app_title_pending[256];

// Longest line the log writes; longer ones are replaced by a notice.
constexpr int MEBO_DEBUG_MAX_LINE = 900;
// The log's size bound: a line that would take it past this is not
// written; the last line is then MEBO_LOG_FULL_LINE, and nothing follows.
constexpr long MEBO_LOG_MAX_BYTES = 1 << 20;
constexpr const char *MEBO_LOG_FULL_LINE = "log.txt full\n";

// The whole program: application init, frame loop, shutdown. Returns the
// exit status: 0, or non-zero when start-up failed fatally.
int mebo_main(int argc, char **argv);
// SIGTERM, SIGUSR1, SIGPIPE, and SIGINT, SIGQUIT and SIGHUP unless the run
// was started to ignore them (a background job, nohup), for runs without a
// window: the first signal is noted (readable from any thread) and
// taken between frames (which always come, whatever a cart does), so the
// run ends with its usual clean-up; a second one of the same kind ends the
// program at once, except SIGPIPE, which every write to a closed pipe
// raises again.
void mebo_catch_stop_signals();
// For a run with a window, whose SIGINT and SIGTERM SDL takes as the
// window's close: a hang-up (its terminal closed) ends it the same way, after
// its clean-up and with status 0, unless it was started to ignore hang-ups
// (nohup); a second one ends the program at once.
void mebo_catch_hang_up();
// The signal noted, or 0.
int mebo_stop_signal();
// Ends the program as the noted signal would have, after the clean-up.
void mebo_pass_on_stop_signal();
int mebo_init();
int mebo_exit();
int mebo_restart();
int mebo_handle_messages();
void mebo_skip_frame();
void mebo_set_paused(int paused);
int mebo_console_program();
void mebo_set_application_title(const char *text);
void mebo_set_window_title(const char *text);
void mebo_set_argv0(const char *path);
int mebo_reset_timer();
int mebo_get_elapsed_time();
char *mebo_strcpy(char *dst, const char *src);

// Writes one line to the log: '>' at its start indents the following lines
// by two spaces, '<' outdents this one.
void mebo_debug(const char *text);
// Formats a line and logs it.
void mebo_debugf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Logs at most `length` characters of a text that is not the program's own
// (a cart's), as it reads, '>' and '<' included, and a newline after it.
void mebo_debug_text(const char *text, size_t length);
// Whether a line logged now is kept: the log is open and not full.
bool mebo_log_writable();

// Ends the program after a start-up failure that cannot be gone around:
// logs and prints the message, shuts down, exits with a non-zero status.
[[noreturn]] void mebo_fatal_error(const char *message);

// The application the framework drives: the program installs its four
// functions before mebo_main (the player those of the shell, a test its
// own). A non-zero result of init is a start-up failure that ends the
// program with that status.
struct mebo_app_hooks {
    int (*init)(int argc, char **argv);
    void (*update)();
    void (*draw)();
    int (*exit)();
};
extern mebo_app_hooks mebo_app;
