// The syncing thread: files written whole reach the disk off the
// writer's thread, once they rest.
#include "framework/later_syncs.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "framework/mebo.h"
#include "framework/worker.h"

// A file whose new contents are to reach the disk, or (no target) an old
// file to let go of: its descriptor, kept open for the sync, or so that the
// file system frees the old file's blocks only as it is closed there.
struct later_sync {
    std::string target;
    int fd;
    // A file is synced once it has not been written for a while: one
    // rewritten every frame is synced once it rests, or as the program
    // ends, rather than all the time.
    std::chrono::steady_clock::time_point due;
};
struct later_syncs {
    mebo_worker worker;
    std::vector<later_sync> waiting;  // under the worker's lock, as the rest
    std::condition_variable changed;  // a file was handed over, or the waits below changed
    std::condition_variable done;     // a file was synced or let go of
    int under_way = 0;                // files taken off the queue and not yet closed
    bool hurried = false;             // every file waiting is due now
    // The program ends, asked to stop: the files waiting are only closed,
    // as a sync would hold its end for as long as the disk is busy.
    bool ending = false;
};
// Never destroyed: a sync still running as the process ends must not find
// its queue gone.
static later_syncs &syncs = *new later_syncs;
// Descriptors held at most: past them, a file is left to the system's own
// flush rather than kept open (closed where it is, a wait the caller takes
// only when the syncing thread is that far behind).
constexpr size_t LATER_SYNCS_MAX = 64;
constexpr auto SYNC_REST = std::chrono::seconds(1);
// How often the end of a program looks for a stop signal while it waits.
constexpr auto STOP_LOOK = std::chrono::milliseconds(20);

static void sync_waiting(std::unique_lock<std::mutex> &hold) {
    while (!syncs.waiting.empty()) {
        auto next = std::min_element(syncs.waiting.begin(), syncs.waiting.end(),
                                     [](const later_sync &a, const later_sync &b) { return a.due < b.due; });
        if (!syncs.hurried && !syncs.ending && next->due > std::chrono::steady_clock::now()) {
            auto due = next->due;  // the queue may change while it waits
            syncs.changed.wait_until(hold, due);
            continue;
        }
        later_sync job = std::move(*next);
        syncs.waiting.erase(next);
        bool synced = !job.target.empty() && !syncs.ending;
        syncs.under_way++;
        hold.unlock();
        if (synced) fsync(job.fd);
        ::close(job.fd);
        hold.lock();
        syncs.under_way--;
        syncs.done.notify_all();
    }
}

void mebo_sync_later(std::string target, int fd) {
    std::unique_lock<std::mutex> hold(syncs.worker.lock);
    auto now = std::chrono::steady_clock::now();
    for (later_sync &waiting : syncs.waiting) {
        if (target.empty() || waiting.target != target) continue;
        std::swap(waiting.fd, fd);
        waiting.due = now + SYNC_REST;
        target.clear();
        break;
    }
    if (syncs.waiting.size() >= LATER_SYNCS_MAX) {
        hold.unlock();
        ::close(fd);
        return;
    }
    auto due = target.empty() ? now : now + SYNC_REST;
    syncs.waiting.push_back({std::move(target), fd, due});
    mebo_worker_wake(syncs.worker, hold, sync_waiting);
    syncs.changed.notify_all();
}

void mebo_replace_syncs_end() {
    std::unique_lock<std::mutex> hold(syncs.worker.lock);
    syncs.hurried = true;
    syncs.changed.notify_all();
    while (!syncs.waiting.empty() || syncs.under_way > 0) {
        if (mebo_stop_signal()) {
            // The system flushes the files; the sync under way ends with
            // the process.
            syncs.ending = true;
            syncs.changed.notify_all();
            return;
        }
        syncs.done.wait_for(hold, STOP_LOOK);
    }
    syncs.hurried = false;
}

