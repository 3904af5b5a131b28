#include "framework/mebo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "framework/cmdline.h"
#include "framework/config.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/later_syncs.h"
#include "framework/replace_file.h"
#include "framework/sdl2.h"
#include "framework/controllers.h"
#include "framework/disk.h"
#include "framework/glyph_escape.h"
#include "framework/gui.h"
#include "framework/keys0.h"
#include "framework/math.h"
#include "framework/mouse0.h"
#include "framework/text.h"
#include "framework/video.h"
#include "framework/sound_hooks.h"
#include "framework/sdl_library.h"
#include "framework/png_library.h"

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

// Download workers log too; one lock keeps their lines and the
// indentation whole.
static std::mutex debug_lock;

static bool log_open() { return mebo_state.log_file || mebo_state.log_file2; }

// Every write to a log file leaves its descriptor where the file ends, so
// that a line costs one call: written where the descriptor stands, no seek.

// Where the file ends.
static long file_end(FILE *f) { return (long)::lseek(fileno(f), 0, SEEK_CUR); }

// Writes text at `at` in the file, the descriptor left after it: whether
// all of it went.
static bool write_at(FILE *f, long at, const std::string &text) {
    return ::lseek(fileno(f), at, SEEK_SET) == at &&
           ::write(fileno(f), text.data(), text.size()) == (ssize_t)text.size();
}

// Adds text at the file's end, all of it, or, when the disk takes only part
// (full, or past the size the program may write), none, the file cut back
// to where it ended. Whether it was written.
static bool append_whole(FILE *f, const std::string &text) {
    ssize_t n = ::write(fileno(f), text.data(), text.size());
    if (n == (ssize_t)text.size()) return true;
    if (n > 0) mebo_cut_back(f, file_end(f) - n);
    return false;
}

// Adds text to the end of every log file whole or not at all, so that a
// line never runs on from part of the one before: whether all took it.
static bool log_write(const std::string &text) {
    bool whole = true;
    for (FILE *f : {mebo_state.log_file, mebo_state.log_file2})
        if (f && !append_whole(f, text)) whole = false;
    if (whole) mebo_state.log.bytes += (long)text.size();
    return whole;
}

static long log_limit(int kind) {
    const mebo_log_record &log = mebo_state.log;
    return mebo_log_limit(log.bound ? log.bound : MEBO_LOG_MAX_BYTES, kind);
}

static void log_remember(const mebo_log_line &line) {
    mebo_log_record &log = mebo_state.log;
    log.recent.push_back(line);
    if (log.recent.size() > (size_t)MEBO_LOG_FOLD_SPAN) log.recent.erase(log.recent.begin());
}

// Writes the line if its kind still has room, and remembers it among the
// recent lines. The first line of a kind that has no room closes the log
// to that kind, and the notice says so in the room above.
static void log_keep(const mebo_log_line &line) {
    mebo_log_record &log = mebo_state.log;
    if (line.kind < log.kept_from) return;
    if (log.bytes + (long)line.text.size() > log_limit(line.kind)) {
        log.kept_from = line.kind + 1;
        if (line.kind == MEBO_LOG_ENDING) return;
        std::string notice = line.kind == MEBO_LOG_ORDINARY ? MEBO_LOG_ORDINARY_FULL_LINE : MEBO_LOG_ERROR_FULL_LINE;
        if (log.bytes + (long)notice.size() <= log_limit(line.kind + 1)) log_write(notice);
        return;
    }
    // A line the disk had no room for is not among the lines written.
    if (log_write(line.text)) log_remember(line);
}

static std::vector<mebo_log_line> fold_group(const mebo_log_record &log) {
    return std::vector<mebo_log_line>(log.recent.end() - log.fold_period, log.recent.end());
}

// The lines of the group folded so far that are written as they came: those
// of the repeat under way once the group came twice more, else all.
static long fold_lines_shown(const mebo_log_record &log) {
    long repeats = log.fold_lines / log.fold_period;
    return repeats >= 2 ? log.fold_lines % log.fold_period : log.fold_lines;
}

// What the log shows for the lines folded so far, of the highest kind among
// them: once the group came twice more, its count at the group's
// indentation, then the lines of the repeat under way; before, the lines.
static mebo_log_line fold_tail(const mebo_log_record &log) {
    std::vector<mebo_log_line> group = fold_group(log);
    mebo_log_line tail = {"", MEBO_LOG_ORDINARY};
    long repeats = log.fold_lines / log.fold_period;
    if (repeats >= 2) {
        const std::string &first = group[0].text;
        size_t indentation = std::min(first.find_first_not_of(' '), first.size());
        char count[96];
        if (group.size() == 1)
            std::snprintf(count, sizeof count, "... repeated %ld times\n", repeats);
        else
            std::snprintf(count, sizeof count, "... the last %d lines repeated %ld times\n", (int)group.size(),
                          repeats);
        tail.text = std::string(indentation, ' ') + count;
        for (const mebo_log_line &line : group) tail.kind = std::max(tail.kind, line.kind);
    }
    for (long i = 0; i < fold_lines_shown(log); i++) {
        const mebo_log_line &line = group[(size_t)i % group.size()];
        tail.text += line.text;
        tail.kind = std::max(tail.kind, line.kind);
    }
    return tail;
}

// Puts the new tail in place of the old at the end of each file, so that a
// run killed at any moment leaves a log that tells all it logged: a shorter
// tail is first written padded with blanks to the old one's length, then
// the file is cut after it. A longer tail the disk has no room for leaves
// the old one in every file, whole: false.
static bool fold_show(const std::string &tail) {
    mebo_log_record &log = mebo_state.log;
    const std::string &old = log.fold_tail;
    FILE *files[2] = {mebo_state.log_file, mebo_state.log_file2};
    bool shown = true;
    for (int i = 0; i < 2 && shown; i++) {
        if (!files[i]) continue;
        long at = log.fold_tail_at[i];
        if (tail.size() >= old.size()) {
            shown = write_at(files[i], at, tail);
            continue;
        }
        std::string padded = tail;
        padded.insert(padded.size() - 1, old.size() - tail.size(), ' ');
        write_at(files[i], at, padded);
        write_at(files[i], at, tail);
        if (ftruncate(fileno(files[i]), at + (long)tail.size()) != 0) {
            // Not cut: a line of blanks stays after the tail.
        }
    }
    if (!shown) {
        // The old tail back, in room the files had.
        for (int i = 0; i < 2; i++) {
            if (!files[i]) continue;
            long at = log.fold_tail_at[i];
            mebo_cut_back(files[i], at + (long)old.size());
            write_at(files[i], at, old);
        }
        return false;
    }
    log.bytes += (long)tail.size() - (long)old.size();
    log.fold_tail = tail;
    return true;
}

// Whether the fold's tail still ends each file: a line written straight
// into the file after it leaves the tail where it is.
static bool fold_tail_ends_files() {
    const mebo_log_record &log = mebo_state.log;
    FILE *files[2] = {mebo_state.log_file, mebo_state.log_file2};
    for (int i = 0; i < 2; i++)
        if (files[i] && file_end(files[i]) != log.fold_tail_at[i] + (long)log.fold_tail.size()) return false;
    return true;
}

// Counts one more line of the repeating group, in the files at once; false
// (nothing counted) when the room of its kind has none for the new tail, or
// the tail no longer ends the files.
static bool fold_in() {
    mebo_log_record &log = mebo_state.log;
    if (!fold_tail_ends_files()) return false;
    log.fold_lines++;
    mebo_log_line tail = fold_tail(log);
    if (tail.kind < log.kept_from ||
        log.bytes - (long)log.fold_tail.size() + (long)tail.text.size() > log_limit(tail.kind)) {
        log.fold_lines--;
        return false;
    }
    if (fold_show(tail.text)) return true;
    log.fold_lines--;
    return false;
}

static void fold_start(int period) {
    mebo_log_record &log = mebo_state.log;
    log.fold_period = period;
    log.fold_lines = 0;
    log.fold_tail.clear();
    FILE *files[2] = {mebo_state.log_file, mebo_state.log_file2};
    for (int i = 0; i < 2; i++) log.fold_tail_at[i] = files[i] ? file_end(files[i]) : 0;
}

// The repeating group ends; what the log shows for it stays. The lines of
// a repeat under way (or of a group seen less than twice more) count among
// the last lines written.
static void log_end_fold() {
    mebo_log_record &log = mebo_state.log;
    if (!log.fold_period) return;
    std::vector<mebo_log_line> group = fold_group(log);
    long shown = fold_lines_shown(log);
    log.fold_period = 0;
    log.fold_lines = 0;
    log.fold_tail.clear();
    for (long i = 0; i < shown; i++) log_remember(group[(size_t)i % group.size()]);
}

// A line that goes on the group repeating the last lines written is counted;
// one that starts such a group (it is one of the last lines) starts the
// count; any other ends the count and is written, as is a line its room
// cannot count.
static void log_take(const mebo_log_line &line) {
    mebo_log_record &log = mebo_state.log;
    if (log.fold_period) {
        size_t count = log.recent.size();
        if (line == log.recent[count - log.fold_period + (size_t)(log.fold_lines % log.fold_period)] && fold_in())
            return;
        log_end_fold();
    }
    size_t count = log.recent.size();
    for (size_t period = 1; period <= count; period++)
        if (log.recent[count - period] == line) {
            fold_start((int)period);
            if (fold_in()) return;
            log_end_fold();
            break;
        }
    log_keep(line);
}

// One line at the current indentation; with markers, a '<' first outdents
// it and a '>' after the indentation indents the lines after it. Lines of
// the shutdown are its record, whatever their kind.
static void log_line(const char *text, size_t length, bool markers, int kind) {
    std::lock_guard<std::mutex> hold(debug_lock);
    if (mebo_state.log.ending) kind = MEBO_LOG_ENDING;
    if (length > (size_t)MEBO_DEBUG_MAX_LINE) {
        if (log_open()) log_take({"[debug string too long!]\n", kind});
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
    mebo_log_line line = {std::string(2 * (size_t)indentation, ' '), kind};
    glyph_escape_terminal(text, length, &line.text);
    if (!markers) line.text += '\n';
    if (log_open()) log_take(line);
}

void mebo_debug(const char *text) {
    if (text) log_line(text, std::strlen(text), true, MEBO_LOG_ORDINARY);
}

// Roomier than the log's longest line, so that a longer one still reaches
// the log and is replaced by its notice.
struct formatted_line {
    char text[4096];
};
static formatted_line format_line(const char *format, va_list args) {
    formatted_line line;
    std::vsnprintf(line.text, sizeof line.text, format, args);
    return line;
}

// The line of an error, without its own newline: the log adds one.
static void log_error_line(const char *text) {
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') length--;
    log_line(text, length, false, MEBO_LOG_ERROR);
}

void mebo_debug_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    formatted_line formatted = format_line(format, args);
    va_end(args);
    log_error_line(formatted.text);
}

static std::string refusal_count_line(long count, bool so_far) {
    char text[160];
    std::snprintf(text, sizeof text, "writes: %ld of the cart's refused or failed this run%s (only the first %d named)",
                  count, so_far ? " so far" : "", MEBO_LOG_REFUSALS_NAMED);
    return text;
}

void mebo_debug_refused(const char *format, ...) {
    va_list args;
    va_start(args, format);
    formatted_line formatted = format_line(format, args);
    va_end(args);
    std::string count;
    bool named;
    {
        std::lock_guard<std::mutex> hold(debug_lock);
        mebo_log_record &log = mebo_state.log;
        log.refusals++;
        named = log.refusals <= MEBO_LOG_REFUSALS_NAMED || log.write_announced;
        log.write_announced = false;
        log.write_held.clear();
        // Counted: the count each time it doubles.
        if (!named && log.refusals >= 2 * std::max<long>(log.refusals_told, MEBO_LOG_REFUSALS_NAMED)) {
            log.refusals_told = log.refusals;
            count = refusal_count_line(log.refusals, true);
        }
    }
    if (named) log_error_line(formatted.text);
    if (!count.empty()) log_error_line(count.c_str());
}

void mebo_debug_write_begins(const char *format, ...) {
    va_list args;
    va_start(args, format);
    formatted_line formatted = format_line(format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> hold(debug_lock);
        mebo_log_record &log = mebo_state.log;
        log.write_announced = log.refusals < MEBO_LOG_REFUSALS_NAMED;
        log.write_held = log.write_announced ? "" : formatted.text;
        if (!log.write_announced) return;
    }
    mebo_debug(formatted.text);
}

void mebo_debug_write_ended(bool done) {
    std::string held;
    {
        std::lock_guard<std::mutex> hold(debug_lock);
        mebo_log_record &log = mebo_state.log;
        if (done) held.swap(log.write_held);
        log.write_held.clear();
        log.write_announced = false;
    }
    if (!held.empty()) mebo_debug(held.c_str());
}

void mebo_debug_refusals_end() {
    std::string count;
    {
        std::lock_guard<std::mutex> hold(debug_lock);
        mebo_log_record &log = mebo_state.log;
        // Even when the count is the one last written: that one said "so far".
        if (log.refusals > MEBO_LOG_REFUSALS_NAMED) count = refusal_count_line(log.refusals, false);
        log.refusals = 0;
        log.refusals_told = 0;
        log.write_held.clear();
        log.write_announced = false;
    }
    if (!count.empty()) log_error_line(count.c_str());
}

void mebo_write_text(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text(512, '\0');
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(text.data(), text.size(), format, args);
    if (length >= (int)text.size()) {
        text.resize((size_t)length + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
    }
    va_end(again);
    va_end(args);
    std::string safe;
    glyph_escape_terminal(text.data(), length > 0 ? (size_t)length : 0, &safe);
    std::fwrite(safe.data(), 1, safe.size(), stream);
}

bool mebo_log_writable() {
    std::lock_guard<std::mutex> hold(debug_lock);
    return log_open() && mebo_state.log.kept_from == MEBO_LOG_ORDINARY;
}

void mebo_log_close() {
    std::lock_guard<std::mutex> hold(debug_lock);
    log_end_fold();
    for (FILE *f : {mebo_state.log_file, mebo_state.log_file2})
        if (f) std::fclose(f);
    mebo_state.log_file = nullptr;
    mebo_state.log_file2 = nullptr;
    mebo_state.log = {};
}

void mebo_debugv(const char *format, va_list args) { mebo_debug(format_line(format, args).text); }

void mebo_debugf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    mebo_debugv(format, args);
    va_end(args);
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

// A window's program ends on SIGTERM, SIGINT and a hang-up (its terminal
// closed) as if the window were closed: the first one is noted here.
std::atomic<int> window_stop{0};
void note_window_stop(int signal) {
    int none = 0;
    window_stop.compare_exchange_strong(none, signal);
}

// Every signal whose default ends the program that a run can expect: asked
// to stop, a hang-up, a closed pipe on standard output.
const struct {
    int signal;
    bool second_ends;   // a second one ends the program at once
    bool keep_ignored;  // not caught when the program was started to ignore it
    bool window;        // a window's program ends on it as on the window's close
} stop_signals[] = {
    {SIGTERM, true, false, true},
    {SIGINT, true, true, true},  // a background job of a shell ignores these two
    {SIGQUIT, true, true, false},
    {SIGUSR1, true, false, false},
    {SIGHUP, true, true, true},  // nohup
    // Every later write to the closed pipe signals again.
    {SIGPIPE, false, false, false},
};
}  // namespace

// Catches the signal unless the program was started to ignore it and that
// is to be kept; a second one ends the program at once when asked. Whether
// it is caught.
static bool catch_signal(int signal, void (*handler)(int), bool keep_ignored, bool second_ends) {
    struct sigaction action = {};
    if (keep_ignored && sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return false;
    action = {};
    action.sa_handler = handler;
    action.sa_flags = second_ends ? (int)SA_RESETHAND : 0;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    return true;
}

// Catches the stop signals (only the window's when asked), then unblocks
// those caught in one call: a program started with them blocked takes them
// from now on too, also one that came before, so it is not left unable to
// be asked to stop.
static void catch_stop_signals(void (*handler)(int), bool window_only) {
    sigset_t caught;
    sigemptyset(&caught);
    for (const auto &s : stop_signals)
        if ((!window_only || s.window) && catch_signal(s.signal, handler, s.keep_ignored, s.second_ends))
            sigaddset(&caught, s.signal);
    pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
}

void mebo_catch_stop_signals() {
    catch_stop_signals(note_stop_signal, false);
    // One the window's handlers took while start-up had not yet chosen is
    // this run's.
    if (int early = window_stop.exchange(0)) note_stop_signal(early);
}

void mebo_catch_window_stop_signals() { catch_stop_signals(note_window_stop, true); }

int mebo_stop_signal() {
    int signal = stop_signal.load();
    return signal ? signal : window_stop.load();
}

void mebo_pass_on_stop_signal() {
    int signal = stop_signal.load();
    if (!signal) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

namespace {
// How the writes to an output go, decided once for it: an output that
// never waits for a reader (a regular file, a block device) is written
// without asking; one that says whether a write would wait (a pipe, a
// socket, most devices) is asked with each write; one that cannot say (a
// terminal, some devices) is asked with a poll before each write, from its
// first refusal on.
enum output_way { OUTPUT_NEVER_WAITS, OUTPUT_SAYS, OUTPUT_ASKED_FIRST, OUTPUT_WAYS };

// The output and its way as one word: fd * OUTPUT_WAYS + way.
std::atomic<int> output_decided{-1};

output_way way_of_output(int fd) {
    int known = output_decided.load();
    if (known >= 0 && known / OUTPUT_WAYS == fd) return static_cast<output_way>(known % OUTPUT_WAYS);
    struct stat st;
    bool never_waits = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    output_way way = never_waits ? OUTPUT_NEVER_WAITS : OUTPUT_SAYS;
    output_decided = fd * OUTPUT_WAYS + way;
    return way;
}
}  // namespace

size_t mebo_write_unless_stopped(int fd, const char *data, size_t size) {
    const size_t asked = size;
    while (size > 0) {
        if (mebo_stop_signal()) break;
        output_way way = way_of_output(fd);
        ssize_t n = -1;
        bool ask = way == OUTPUT_ASKED_FIRST;
        if (way == OUTPUT_NEVER_WAITS) {
            n = ::write(fd, data, size);
        } else if (way == OUTPUT_SAYS) {
            // One system call a write while there is room: it is made only
            // if it need not wait for a reader.
            iovec bytes = {const_cast<char *>(data), size};
            n = ::pwritev2(fd, &bytes, 1, -1, RWF_NOWAIT);
            if (n < 0 && errno == EOPNOTSUPP) output_decided = fd * OUTPUT_WAYS + OUTPUT_ASKED_FIRST;
            ask = n < 0 && (errno == EOPNOTSUPP || errno == EAGAIN);
        }
        if (ask) {
            // Wait for room, looking for a stop signal at least every tenth
            // of a second too, as a thread that does not take it does not
            // see EINTR.
            pollfd ready = {fd, POLLOUT, 0};
            int n_ready = ::poll(&ready, 1, 100);
            if (n_ready < 0 && errno != EINTR) break;
            if (n_ready <= 0 || mebo_stop_signal()) continue;
            // Room for this much is what a ready pipe promises.
            n = ::write(fd, data, std::min<size_t>(size, PIPE_BUF));
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return asked - size;
}

bool mebo_write_ending(int fd, const char *data, size_t size) {
    if (!mebo_stop_signal()) return mebo_write_unless_stopped(fd, data, size) == size;
    // After a stop nothing waits: a pipe nobody empties would hold the end
    // for good. A ready output has room for PIPE_BUF bytes.
    pollfd ready = {fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) return false;
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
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
    while (!mebo_quit && !stop_signal && !window_stop) {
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
    // A run that failed says so, also when a signal ended it.
    if (mebo_exit_status == 0) mebo_pass_on_stop_signal();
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
// whose folder cannot be written hears once that none of them is kept, on
// standard error in the words the window shows, then why.
static void report_unwritable_home(const char *folder, int error) {
    mebo_state.home_unwritable = 1;
    char home[MEBO_PATH_MAX];
    std::string why;
    if (mebo_missing_user_home(home)[0]) {
        copy_bounded(mebo_state.home_notice, sizeof mebo_state.home_notice, "no home folder: nothing kept");
        why = std::string(home) + " does not exist";
    } else {
        copy_bounded(mebo_state.home_notice, sizeof mebo_state.home_notice, "home not writable: nothing kept");
        why = std::string("cannot write in ") + (folder[0] ? folder : "a home folder") + ": " + std::strerror(error);
    }
    mebo_write_text(stderr, "%s: %s (%s; settings, log and cart data)\n", mebo_state.application_title,
                    mebo_state.home_notice, why.c_str());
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
    // A write in place that a kill left unfinished (config.txt's, a
    // cart's) is finished before anything reads its file.
    mebo_finish_unfinished_writes();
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
    {
        std::lock_guard<std::mutex> hold(debug_lock);
        mebo_state.log.ending = 1;
    }
    mebo_debug_refusals_end();
    mebo_debug(">mebo_exit\n");
    mebo_debug("cmusic_stop\n");
    if (mebo_sound.stop_music) mebo_sound.stop_music();
    mebo_debug("mebo_main_exit\n");
    if (mebo_app.exit) mebo_app.exit();
    mebo_debug("mebo_config_save\n");
    mebo_config_save();
    // What the run wrote is in its files already; it reaches the disk before
    // the end, unless the program is asked to stop: then it ends at once,
    // whatever the disk does, and the system flushes the files.
    mebo_replace_syncs_end();
    mebo_png_wait_opening();  // and no library is left half loaded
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
    mebo_log_close();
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
