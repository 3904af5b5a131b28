#pragma once
// Framework core: the frame loop, start-up, shutdown and the log.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/shared_word.h"

// What the log keeps as it nears its bound, in rising order: the room for
// ordinary lines ends first, then the room kept for errors; the shutdown
// record has the last room to itself.
enum mebo_log_kind { MEBO_LOG_ORDINARY, MEBO_LOG_ERROR, MEBO_LOG_ENDING };

struct mebo_log_line {
    std::string text;  // as written, indentation and newline included
    int kind;
    bool operator==(const mebo_log_line &) const = default;
};

// The log's bookkeeping since it was opened.
struct mebo_log_record {
    long bytes;             // written to the log(s)
    long bound;             // MEBO_LOG_MAX_BYTES (a test sets a smaller one)
    int kept_from;          // the lowest kind still written: the rooms below it are spent
    int ending;             // the shutdown has begun: its lines are the ending
    // A group of lines repeated over and over is counted, not written: the
    // last lines written (oldest first), the length of the group that
    // repeats (0: none), and how many of its lines came since.
    std::vector<mebo_log_line> recent;
    int fold_period;
    long fold_lines;
    // What the log shows for those lines, kept up to date in place as they
    // come (their count, and the lines of a repeat under way), and where it
    // starts in each log file.
    std::string fold_tail;
    long fold_tail_at[2];
    // A cart's refused and failed writes this run (mebo_debug_refused), the
    // count last written (0: none yet), the announcement of a write kept
    // until the write is done, and whether one was written instead, which
    // its refusal then follows whatever the count.
    long refusals;
    long refusals_told;
    std::string write_held;
    bool write_announced;
};

// The framework's run-time record.
struct mebo_state_record {
    char application_title[256];
    char window_title[256];
    char *window_title_ptr;        // the window title, or null once cleared
    // log.txt, or null: written through its descriptor, which each write
    // leaves at the file's end (a line is one write, no seek).
    FILE *log_file;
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
    // Then what the window and standard error both begin with, such as
    // "no home folder: nothing kept"; else empty.
    char home_notice[64];
    mebo_log_record log;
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
// The log's size bound. Ordinary lines may fill it but for its last
// sixteenth, kept for errors and the shutdown record; its last 64th is the
// shutdown record's alone. The first line each room refuses is followed by
// its notice, in the room above, and no line of that kind follows.
constexpr long MEBO_LOG_MAX_BYTES = 1 << 20;
// How far lines of a kind may fill a log of the bound.
constexpr long mebo_log_limit(long bound, int kind) {
    return kind == MEBO_LOG_ORDINARY ? bound - bound / 16 : kind == MEBO_LOG_ERROR ? bound - bound / 64 : bound;
}
constexpr const char *MEBO_LOG_ORDINARY_FULL_LINE = "log.txt is nearly full: only errors and the shutdown follow\n";
constexpr const char *MEBO_LOG_ERROR_FULL_LINE = "log.txt is full: only the shutdown follows\n";
// The most lines a repeating group may have to be folded into a count.
constexpr int MEBO_LOG_FOLD_SPAN = 8;
// A cart's refused and failed writes named in a run before they are only
// counted.
constexpr int MEBO_LOG_REFUSALS_NAMED = 16;

// The whole program: application init, frame loop, shutdown. Returns the
// exit status: 0, or non-zero when start-up failed fatally or the
// application set mebo_exit_status (then also after a stop signal, which
// is passed on otherwise).
int mebo_main(int argc, char **argv);
// SIGTERM, SIGUSR1, SIGPIPE, and SIGINT, SIGQUIT and SIGHUP unless the run
// was started to ignore them (a background job, nohup), for runs without a
// window: the first signal is noted (readable from any thread) and
// taken between frames (which always come, whatever a cart does), so the
// run ends with its usual clean-up; a second one of the same kind ends the
// program at once, except SIGPIPE, which every write to a closed pipe
// raises again.
void mebo_catch_stop_signals();
// For a run with a window: SIGTERM, SIGINT and a hang-up (its terminal
// closed) end it as the window's close does, between frames, after its
// clean-up (settings saved) and with status 0, unless it was started to
// ignore SIGINT or hang-ups (a background job, nohup); the host-time guard
// ends a slice that holds it. A second one ends the program at once. The
// player catches them first thing, before its slow start-up; a later
// mebo_catch_stop_signals keeps one noted by then. Both take a signal the
// program was started with blocked, also one already pending.
void mebo_catch_window_stop_signals();
// The signal noted, or 0.
int mebo_stop_signal();
// Writes the bytes to the descriptor, waiting on a reader that takes them
// slowly (a full pipe) but never past a stop signal: the bytes written, fewer
// than size when one came before all were written (the rest is dropped) or
// the write failed. To an output that never waits for a reader (a regular
// file, a block device), and while a pipe, socket or device that says
// whether a write would wait has room, that is one system call; what the
// output is, is looked at once.
size_t mebo_write_unless_stopped(int fd, const char *data, size_t size);
// A few bytes (at most PIPE_BUF) that end what was written to the
// descriptor, such as a line's end: written as mebo_write_unless_stopped
// writes, but after a stop signal too, when the output takes them without
// waiting. Whether they were written.
bool mebo_write_ending(int fd, const char *data, size_t size);
// Ends the program as the noted signal would have, after the clean-up (not
// for a run with a window).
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
void mebo_debugv(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
// Logs an error (a cart's, or a file that could not be read or written),
// formatted as mebo_debugf but with no markers: '>' and '<' are text. The
// log keeps room for errors after its room for ordinary lines is spent.
void mebo_debug_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Logs a write of a cart's that was refused or failed, with its file and
// cause, as mebo_debug_error does, but bounded as one kind per run, so that
// a cart refusing itself in a loop leaves room for its error and the
// shutdown: the first MEBO_LOG_REFUSALS_NAMED of a run are written, the rest
// only counted, the count written each time it doubles and when the run
// ends (mebo_debug_refusals_end). The refusal of a write whose announcement
// was written (mebo_debug_write_begins) is always written after it.
void mebo_debug_refused(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Logs a line saying a write of a cart's begins (formatted as mebo_debugf):
// at once while the run's refusals are still named, so that a refusal of
// the write follows it; once they are only counted, the line is kept and
// written when the write is done, dropped when it was not, so that no line
// says a write was made that was not. Each one is followed by
// mebo_debug_write_ended.
void mebo_debug_write_begins(const char *format, ...) __attribute__((format(printf, 1, 2)));
void mebo_debug_write_ended(bool done);
// The run's refused writes end: their count is logged when some were only
// counted, and the next run counts from none.
void mebo_debug_refusals_end();
// Writes formatted text to a stream (standard error, or standard output
// without a window) in the form the log writes its lines in, so that text
// from a cart in it (a source line, a message, a file name) never acts on
// the terminal: every writer of such text to a terminal goes through it.
void mebo_write_text(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Whether an ordinary line logged now is kept: the log is open and its room
// for them is not spent.
bool mebo_log_writable();
// Ends the count of a group of repeated lines (already in the files) and
// closes the log files.
void mebo_log_close();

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
