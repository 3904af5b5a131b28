// Saving pictures off the cart's thread: the jobs, their worker, and the
// reports that come back to the main thread.
#include "shell/saver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/once_notice.h"
#include "framework/p_common.h"
#include "framework/worker.h"
#include "shell/message_bar.h"

namespace {

// Names tried before giving up on a full desktop.
constexpr int OUTPUT_NAME_TRIES = 100000;

struct held_job {
    saver_job job;
    int ticket;
    int fd;
    char path[MEBO_PATH_MAX];
    int error;           // the write's result: 0, an errno value or -1
    const char *reason;  // the library's text for -1
};

struct saver_state {
    mebo_worker worker;
    std::condition_variable ended;  // a job ended
    // Under the worker's lock: jobs waiting or being written, oldest first,
    // and the ones that ended, for the main thread to hear of.
    std::deque<held_job *> waiting;
    std::vector<held_job *> finished;
    // The main thread's own: jobs from saver_add until reaped, with their
    // tickets, and the last failure told (forgotten when a save starts).
    int held = 0;
    int last_ticket = 0;
    std::vector<int> held_tickets;
    once_notice told;
};

// Never destroyed: a worker still writing while the process ends must not
// find its queue gone.
saver_state &saver = *new saver_state;

void write_job(held_job *h) {
    h->reason = nullptr;
    h->error = h->job.write(h->job.snapshot, h->fd, &h->reason);
    if (::close(h->fd) != 0 && h->error == 0) h->error = errno;
    // A file that did not come out whole is not left behind.
    if (h->error != 0) ::unlink(h->path);
}

// The worker's work: the waiting jobs in turn.
void write_waiting(std::unique_lock<std::mutex> &hold) {
    while (!saver.waiting.empty()) {
        held_job *h = saver.waiting.front();
        hold.unlock();
        write_job(h);
        hold.lock();
        saver.waiting.pop_front();
        saver.finished.push_back(h);
        saver.ended.notify_all();
    }
}

// Why a save failed, with its file: into the log, or onto standard error
// when the log cannot take it, as nothing else would say why. The same
// line again (a cart asking every frame) is told once.
void tell(const char *format, ...) __attribute__((format(printf, 1, 2)));
void tell(const char *format, ...) {
    char line[MEBO_PATH_MAX + 256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (!once_notice_changed(&saver.told, line)) return;
    if (mebo_log_writable())
        mebo_debug(line);
    else
        mebo_write_text(stderr, "%s", line);
}

void report(held_job *h) {
    if (h->error != 0) {
        tell("%s: could not write %s: %s\n", h->job.writer, h->path,
             h->error > 0 ? mebo_file_error_text(h->error) : h->reason ? h->reason : "encoding failed");
        show_message(h->job.failed_message, 1500);
    }
    if (h->job.release) h->job.release(h->job.snapshot, h->error == 0);
    std::erase(saver.held_tickets, h->ticket);
    delete h;
    saver.held--;
}

}  // namespace

int saver_held() { return saver.held; }

bool saver_holds(int ticket) {
    return std::find(saver.held_tickets.begin(), saver.held_tickets.end(), ticket) != saver.held_tickets.end();
}

int saver_create_file(const char *format, const char *base, const char *writer, char *path) {
    if (saver.held >= SAVER_JOBS_MAX) {
        tell("%s: %d saves are being written already\n", writer, saver.held);
        errno = EBUSY;
        return -1;
    }
    // Why the desktop folder could not be made tells more than why a file in it could not.
    char folder[MEBO_PATH_MAX];
    int folder_error = mebo_make_desktop_folder(folder);
    char name[MEBO_PATH_MAX];
    for (int i = 0; i < OUTPUT_NAME_TRIES; i++) {
        std::snprintf(name, sizeof name, format, base, i);
        if (!mebo_prefix_with_desktop_path(name, path)[0]) {
            tell("%s: the desktop folder's path is too long for %s\n", writer, name);
            errno = ENAMETOOLONG;
            return -1;
        }
        // O_EXCL: the name is this save's from now on, and a link there is
        // never followed.
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            once_notice_reset(&saver.told);
            return fd;
        }
        if (errno == EEXIST) continue;
        int error = errno;
        char home[MEBO_PATH_MAX];
        if (folder_error && mebo_missing_desktop_home(home)[0]) {
            // Nothing is made under a home that is not there.
            tell("%s: could not write %s: no home folder (%s does not exist)\n", writer, path, home);
            error = folder_error;
        } else if (folder_error && folder[0]) {
            tell("%s: could not write %s: could not make the folder %s: %s\n", writer, path, folder,
                 mebo_file_error_text(folder_error));
            error = folder_error;
        } else {
            tell("%s: could not write %s: %s\n", writer, path, mebo_file_error_text(error));
        }
        errno = error;
        return -1;
    }
    tell("%s: no free name on the desktop for %s\n", writer, name);
    errno = EEXIST;
    return -1;
}

int saver_add(const saver_job &job, int fd, const char *path) {
    held_job *h = new held_job{job, ++saver.last_ticket, fd, {}, 0, nullptr};
    std::snprintf(h->path, sizeof h->path, "%s", path);
    saver.held++;
    saver.held_tickets.push_back(h->ticket);
    std::unique_lock<std::mutex> hold(saver.worker.lock);
    saver.waiting.push_back(h);
    mebo_worker_wake(saver.worker, hold, write_waiting);
    return h->ticket;
}

void saver_reap() {
    if (saver.held == 0) return;
    std::vector<held_job *> ended;
    {
        std::lock_guard<std::mutex> hold(saver.worker.lock);
        ended.swap(saver.finished);
    }
    for (held_job *h : ended) report(h);
}

namespace {

// Waits for every held job to end, for ever when timeout_ms is below 0.
bool wait_for_jobs(int timeout_ms) {
    if (saver.held == 0) return true;
    bool idle;
    {
        std::unique_lock<std::mutex> hold(saver.worker.lock);
        auto all_ended = [] { return (int)saver.finished.size() == saver.held; };
        if (timeout_ms < 0) {
            saver.ended.wait(hold, all_ended);
            idle = true;
        } else {
            idle = saver.ended.wait_for(hold, std::chrono::milliseconds(timeout_ms), all_ended);
        }
    }
    saver_reap();
    return idle;
}

}  // namespace

void saver_wait_all() { wait_for_jobs(-1); }

bool saver_wait_idle(int timeout_ms) { return wait_for_jobs(timeout_ms < 0 ? 0 : timeout_ms); }
