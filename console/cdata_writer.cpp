// The cart-data writer: the texts waiting, the worker that writes them and
// the failures it leaves for the main thread.
#include "console/cdata_writer.h"

#include <atomic>
#include <cerrno>
#include <deque>

#include "framework/disk.h"
#include "framework/p_common.h"
#include "framework/replace_file.h"
#include "framework/worker.h"

void (*cdata_writer_hook)(const char *path) = nullptr;

namespace {

struct cdata_text {
    std::string path, folder, text;
};

struct cdata_writer_state {
    mebo_worker worker;
    // Under the worker's lock: the texts waiting, oldest first, the one
    // being written, and the failures not yet taken.
    std::deque<cdata_text> waiting;
    cdata_text writing;
    std::vector<cdata_write_failure> failures;
    std::atomic<bool> failed{false};  // failures holds one
};

// Never destroyed: a worker still writing while the process ends must not
// find its queue gone.
cdata_writer_state &writer = *new cdata_writer_state;

// 0, or why the file was not written. A run without a window starts
// without the folder: its first write makes it.
int write_text(const cdata_text &t) {
    if (cdata_writer_hook) cdata_writer_hook(t.path.c_str());
    auto put = [&t](cfile *f) { return mebo_fwrite(t.text.data(), 1, (int)t.text.size(), f) == (int)t.text.size(); };
    auto replace = [&t, &put] {
        return mebo_replace_file(t.path.c_str(), put, t.folder.c_str(), REPLACE_SYNC_LATER, true) == 0;
    };
    if (replace() || (errno == ENOENT && mebo_mkdir(t.folder.c_str()) == 0 && replace())) return 0;
    return errno ? errno : EIO;
}

// Called with the lock held.
void write_next(std::unique_lock<std::mutex> &hold) {
    writer.writing = std::move(writer.waiting.front());
    writer.waiting.pop_front();
    hold.unlock();
    int error = write_text(writer.writing);
    hold.lock();
    if (error) {
        writer.failures.push_back({writer.writing.path, error});
        writer.failed = true;
    }
    writer.writing = {};
}

// The worker's work: the waiting texts in turn.
void write_waiting(std::unique_lock<std::mutex> &hold) {
    while (!writer.waiting.empty()) write_next(hold);
}

}  // namespace

void cdata_writer_put(const std::string &path, const std::string &folder, const std::string &text) {
    std::unique_lock<std::mutex> hold(writer.worker.lock);
    bool replaced = false;
    for (cdata_text &t : writer.waiting)
        if (t.path == path) {
            t.text = text;
            replaced = true;
        }
    if (!replaced) writer.waiting.push_back({path, folder, text});
    mebo_worker_wake(writer.worker, hold, write_waiting);
}

bool cdata_writer_pending(const std::string &path, std::string *text) {
    std::lock_guard<std::mutex> hold(writer.worker.lock);
    for (auto t = writer.waiting.rbegin(); t != writer.waiting.rend(); ++t)
        if (t->path == path) {
            *text = t->text;
            return true;
        }
    if (writer.writing.path != path || path.empty()) return false;
    *text = writer.writing.text;
    return true;
}

std::vector<cdata_write_failure> cdata_writer_take_failures() {
    std::vector<cdata_write_failure> taken;
    if (!writer.failed.load(std::memory_order_acquire)) return taken;
    std::lock_guard<std::mutex> hold(writer.worker.lock);
    taken.swap(writer.failures);
    writer.failed = false;
    return taken;
}

void cdata_writer_wait() { mebo_worker_wait(writer.worker); }
