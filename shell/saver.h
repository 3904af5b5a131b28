#pragma once
// Pictures and recordings written without holding up the player: the call
// reserves the file's name and hands a snapshot to a job; one worker thread
// encodes and writes the jobs in turn; the main update hears of the results.
// Every function here is for the main thread; a job's write function alone
// runs on the worker, and may touch nothing but its snapshot, its file and
// the bytes of the run's write allowance, through write_allowance_take_bytes
// (no project allocator, no log).
#include <cstddef>

#include "framework/mebo.h"

// Jobs held at once, from the call until the main thread has heard of
// their end; a request beyond them fails and writes nothing.
constexpr int SAVER_JOBS_MAX = 8;

struct saver_job {
    // On the worker: writes the snapshot into the file. 0 when written,
    // else an errno value, or -1 for a failure with none (the library's
    // reason then in *reason, a static text).
    int (*write)(void *snapshot, int fd, const char **reason);
    // On the main thread once the job is over: frees the snapshot and
    // gives back what it borrowed, and what it took when its file was not
    // kept (`written` false: the write failed or was abandoned).
    void (*release)(void *snapshot, bool written);
    void *snapshot;
    const char *writer;          // names the saving function in the log
    const char *failed_message;  // the message bar's text when it fails
};

// Creates the first free "<format with base, number>" on the desktop for
// writing, never through an existing name or link (mode 0666 less the
// umask), and writes its path into path (MEBO_PATH_MAX bytes). The open
// file, or -1 with errno set; also -1 while SAVER_JOBS_MAX saves are held,
// so that the request is refused. A failure (here or in the job) is told
// with the file and the reason in the log, or on standard error when the
// log cannot be written; the same failure again is not told again until a
// save starts.
int saver_create_file(const char *format, const char *base, const char *writer, char *path);
// Takes the job for the file saver_create_file opened. A job that fails
// later removes its file, logs why and shows job.failed_message. Its
// ticket, for saver_holds.
int saver_add(const saver_job &job, int fd, const char *path);
// Whether the job of the ticket is held still: being written, or ended and
// not yet reaped.
bool saver_holds(int ticket);
// Hears of the jobs that ended: frees their snapshots, reports failures.
// Cheap while nothing is held: the main update calls it every pass.
void saver_reap();
// Waits until every held job has ended, then reaps them: before the
// player ends, resets, or a caller reads the files.
void saver_wait_all();
// The same with a deadline (ms of real time, as a worker takes it): whether
// every job had ended. For tests, which count the files saved only once the
// saver is idle, and fail rather than hang on a stuck worker.
bool saver_wait_idle(int timeout_ms);
// Jobs held (for tests and the exit).
int saver_held();
