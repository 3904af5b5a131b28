#include "framework/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/png_library.h"
#include "framework/streamcheck.h"
#include "framework/vdisk.h"
#include "framework/worker.h"

// ---- the folder a thread's files must lie in --------------------------------

namespace {
thread_local const mebo_files_inside *innermost_bound = nullptr;
}

mebo_files_inside::mebo_files_inside(const char *folder)
    : folder(folder ? folder : ""), bounded(folder != nullptr), outer(innermost_bound) {
    innermost_bound = this;
}

mebo_files_inside::~mebo_files_inside() { innermost_bound = outer; }

const char *mebo_files_inside_folder() {
    return innermost_bound && innermost_bound->bounded ? innermost_bound->folder.c_str() : nullptr;
}

const mebo_files_inside *mebo_files_inside_swap(const mebo_files_inside *innermost) {
    const mebo_files_inside *was = innermost_bound;
    innermost_bound = innermost;
    return was;
}

int mebo_open_path(const char *path, int flags, int mode) {
    const char *folder = mebo_files_inside_folder();
    return folder ? mebo_open_inside(path, folder, flags, mode) : ::open(path, flags | O_CLOEXEC, mode);
}

// ---- opening and closing -------------------------------------------------

static void file_size_limit_fails_writes();

// Offsets of a disk stream kept in its int fields stop at INT_MAX.
static int saturated(long long v) { return v < 0 ? 0 : v > INT_MAX ? INT_MAX : (int)v; }

// A disk stream keeps its position and the file's size itself, through its
// own reads, writes and seeks (only its writes change the file), so that
// asking what is left costs no seek, which would also throw away the read
// buffer.
static void moved(cfile *f, long long n) { f->position = saturated((long long)f->position + n); }

// The file's status, when its opener took it, is not asked again.
static cfile *new_disk_stream(FILE *file, const char *mode, const struct stat *known = nullptr) {
    cfile *f = (cfile *)mebo_malloc(sizeof(cfile));
    if (!f) {
        std::fclose(file);
        return nullptr;
    }
    f->kind = CFILE_DISK;
    f->file = file;
    struct stat st;
    if (known) st = *known;
    if ((known || fstat(fileno(file), &st) == 0) && S_ISREG(st.st_mode)) f->size = saturated(st.st_size);
    f->append = mode[0] == 'a';
    if (f->append) f->position = f->size;
    return f;
}

// Reading opens regular files only: a pipe or a device named as a file
// would block the player or never end. The open itself must not wait for a
// pipe's writer, so it does not block.
static FILE *open_for_reading(const char *path, const char *mode) {
    int fd = mebo_open_path(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE *file = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
        mebo_finish_unfinished_write(fd, &st);
        file = fdopen(fd, mode);
    }
    if (!file) ::close(fd);
    return file;
}

static bool reading_only(const char *mode) { return mode[0] == 'r' && !std::strchr(mode, '+'); }

cfile *mebo_fopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    const char *folder = mebo_files_inside_folder();
    if (folder && !reading_only(mode)) return mebo_fopen_inside(path, mode, folder);
    FILE *file = reading_only(mode) ? open_for_reading(path, mode) : std::fopen(path, mode);
    if (file) return new_disk_stream(file, mode);
    if (mode[0] == 'r') return mebo_fopen_vdisk(path, mode);
    return nullptr;
}

cfile *mebo_fopen_inside(const char *path, const char *mode, const char *folder) {
    if (!path || !mode || !folder || (mode[0] != 'w' && mode[0] != 'a' && mode[0] != 'r') || std::strchr(mode, '+')) {
        errno = EINVAL;
        return nullptr;
    }
    // A pipe's open must not wait for its other end: it is refused after.
    int flags = mode[0] == 'r' ? O_RDONLY | O_NONBLOCK
                               : O_WRONLY | O_CREAT | O_NONBLOCK | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    if (mode[0] != 'r') file_size_limit_fails_writes();
    int fd = mebo_open_inside(path, folder, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE *file = nullptr;
    int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EPERM;
    if (!error && mode[0] == 'r') mebo_finish_unfinished_write(fd, &st);
    if (!error && !(file = fdopen(fd, mode))) error = errno;
    if (!file) {
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return new_disk_stream(file, mode, &st);
}

cfile *mebo_fopen_memory(void *block, int size) {
    cfile *f = (cfile *)mebo_malloc(sizeof(cfile));
    if (!f) return nullptr;
    f->kind = CFILE_MEMORY;
    f->data = (unsigned char *)block;
    f->size = size < 0 ? 0 : size;
    return f;
}

unsigned char *mebo_trade_block(cfile *f, unsigned char *block, int size) {
    if (!f || f->kind != CFILE_MEMORY || !f->capacity || !block) return nullptr;
    unsigned char *held = f->data;
    f->data = block;
    f->capacity = mebo_block_length(block);
    f->size = f->position = std::min(size, f->capacity);
    return held;
}

void mebo_fclose(cfile *f) {
    if (!f || vdisk_file_owned(f)) return;
    if (f->kind == CFILE_DISK && f->file) std::fclose(f->file);
    if (f->kind == CFILE_MEMORY && f->capacity) mebo_free(f->data);
    mebo_free(f);
}

// ---- files written whole -------------------------------------------------

// Whether the user marked the file (or folder) `name` in the folder
// read-only: no write bit at all, or none for this user (then *error holds
// the system's reason). The superuser may write it anyway, but the mark
// stands.
static bool marked_read_only(int folder_fd, const char *name, const struct stat &st, int *error) {
    *error = EACCES;
    if ((st.st_mode & 0222) == 0) return true;
    if (faccessat(folder_fd, name, W_OK, AT_EACCESS) == 0) return false;
    *error = errno;
    return true;
}

static bool folder_takes_new_file(int folder_fd) {
    struct stat st;
    int error;
    return fstat(folder_fd, &st) == 0 && !marked_read_only(folder_fd, ".", st, &error) &&
           faccessat(folder_fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// How a file written whole takes its new contents, keeping what the user
// set on it.
enum replace_way {
    REPLACE_REFUSED,   // not written; the plan's error says why
    REPLACE_BESIDE,    // written as a new file beside it, which then takes its name
    REPLACE_IN_PLACE,  // written over the file itself
    REPLACE_AS_IT_IS,  // a device or a pipe: written, never replaced
};
struct replace_plan {
    replace_way way = REPLACE_REFUSED;
    int error = ENOENT;  // of REPLACE_REFUSED: an errno value
    mebo_place target;   // the file written: where the path's links lead
    bool in_place_barred = false;  // REPLACE_BESIDE that may not fall back to writing in place
};

// The one decision of every writer of a whole file. Links are followed to
// the file they lead to, which is written, also one not there yet: a link
// stays a link. A file the user marked read-only is refused with EACCES,
// even for the superuser, as writing it where it is would be. A file with
// several links, or in a folder that takes no new file, is written in
// place, so that the links and the user's permissions stay. Any other file
// is replaced from beside it. With a folder, the file written must lie in
// it once every link is followed and be a regular file (EPERM otherwise);
// with `links_barred`, a file there with several links is replaced, never
// written through to its other names (EPERM when its folder takes no new
// file). Every later step works in the folder found here, by the file's
// name there: nothing is looked up by its path again.
static void plan_replace(const char *path, const char *folder, bool links_barred, replace_plan *plan) {
    // A pipe or a device is written where its links lead, also the
    // system's own links that lead to no name (standard output).
    struct stat followed;
    if (!folder && path && stat(path, &followed) == 0 && !S_ISREG(followed.st_mode) && !S_ISDIR(followed.st_mode)) {
        plan->way = REPLACE_AS_IT_IS;
        plan->target.path = path;
        return;
    }
    if (!mebo_open_place(path, folder, &plan->target)) {
        plan->error = errno;
        return;
    }
    const mebo_place &t = plan->target;
    if (!t.exists) {
        plan->way = REPLACE_BESIDE;
    } else if (S_ISDIR(t.st.st_mode)) {
        plan->error = EISDIR;
    } else if (!S_ISREG(t.st.st_mode)) {
        plan->error = EPERM;
    } else if (!marked_read_only(t.folder_fd, t.name.c_str(), t.st, &plan->error)) {
        bool several_links = t.st.st_nlink > 1;
        // Another name of a file in the folder may lie outside it: the file
        // is replaced, never written through.
        plan->in_place_barred = links_barred && several_links;
        if (folder_takes_new_file(t.folder_fd) && (!several_links || plan->in_place_barred))
            plan->way = REPLACE_BESIDE;
        else if (plan->in_place_barred)
            plan->error = EPERM;
        else
            plan->way = REPLACE_IN_PLACE;
    }
}

void (*mebo_replace_step_hook)(const replace_step &step) = nullptr;

// The files of one write whole, as the step hook sees them.
struct replace_files {
    const std::string &target;
    std::string copy;  // the copy kept while the target is written in place
};

static void stepped(const replace_files &files, const std::string *file = nullptr, off_t offset = 0,
                    const unsigned char *data = nullptr, size_t size = 0) {
    if (!mebo_replace_step_hook) return;
    replace_step step = {files.target.c_str(), files.copy.empty() ? nullptr : files.copy.c_str(),
                         file ? file->c_str() : nullptr, (long long)offset, data, size};
    mebo_replace_step_hook(step);
}

// Writes all the bytes to `file` from `from`: 0, or the errno of the failed
// write.
static int put_all(int fd, const unsigned char *data, size_t size, const replace_files &files,
                   const std::string &file, off_t from = 0) {
    size_t done = 0;
    while (done < size) {
        stepped(files, &file, from + (off_t)done, data + done, size - done);
        ssize_t n = pwrite(fd, data + done, size - done, from + (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += (size_t)n;
    }
    return 0;
}

int mebo_write_all(int fd, const void *data, size_t size) {
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// A write past the size the process may write fails with EFBIG rather than
// ending the program with a signal.
static void file_size_limit_fails_writes() {
    static std::once_flag ignored;
    std::call_once(ignored, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// Whether `size` bytes fit under the size the process may write: EFBIG
// found before a byte changes.
static int within_size_limit(off_t size) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && (rlim_t)size > limit.rlim_cur)
        return EFBIG;
    return 0;
}

// ---- syncs on a thread of their own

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

// Hands fd, open on the target's new contents (or, with no target, on a
// file to let go of), to the syncing thread, which closes it: a close that
// drops a file the system still flushes or frees waits there, never on the
// caller's thread. A target waiting already is synced once, for its newest
// contents: written in place it is the same file, replaced the old one is
// gone, and only let go of.
static void sync_later(std::string target, int fd) {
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

// Closes fd, open on the target's contents: 0, or the first error of the
// write (given), the sync or the close. Synced later, the syncing thread
// closes it.
static int finish(int fd, int error, replace_sync sync, const std::string &target) {
    if (!error && sync == REPLACE_SYNC_NOW && fsync(fd) != 0) error = errno;
    if (!error && sync == REPLACE_SYNC_LATER) {
        sync_later(target, fd);
        return 0;
    }
    if (::close(fd) != 0 && !error) error = errno;
    return error;
}

// ---- new files under names no file holds

// Names tried after the first: NAME.new, NAME.new.1, ...
constexpr int FRESH_NAMES = 100;

static std::string fresh_name(const std::string &base, int n) {
    return n == 0 ? base : base + "." + std::to_string(n);
}

// Whether a file made without a name can be given one (through its entry
// in /proc): then a kill before it is whole leaves nothing behind.
static bool unnamed_files_linkable() {
    static const bool linkable = access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

// A new file in the folder, open for writing: made without a name where
// the system can (*named empty), else under the first of base's first
// `names` fresh names that no file holds (in *named). -1 with errno.
static int make_new_file(int folder_fd, const std::string &base, mode_t mode, std::string *named,
                         int names = FRESH_NAMES) {
    named->clear();
#ifdef O_TMPFILE
    if (unnamed_files_linkable()) {
        int fd = ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)) return fd;
    }
#endif
    for (int n = 0; n < names; n++) {
        std::string name = fresh_name(base, n);
        int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) *named = name;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Gives the file made by make_new_file, now whole, a name in the folder
// when it has none yet: the first of base's fresh names no file holds. 0,
// or the errno.
static int name_new_file(int fd, int folder_fd, const std::string &base, std::string *named,
                         int names = FRESH_NAMES) {
    if (!named->empty()) return 0;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int n = 0; n < names; n++) {
        std::string name = fresh_name(base, n);
        if (linkat(AT_FDCWD, self, folder_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *named = name;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// ---- writes in place left unfinished
//
// A file written in place has a copy of its new contents kept first in the
// folder of unfinished writes (the per-user folder, else the temporary
// one), under a name its identity gives, until it holds them whole. A kill
// in the midst leaves that copy; whoever opens the file next through these
// streams, or the player at its start, finishes the write from it.

namespace {
constexpr const char UNFINISHED_PREFIX[] = "unfinished-";
constexpr const char UNFINISHED_MAGIC[] = "vemox unfinished write";

struct unfinished_folder {
    std::mutex lock;
    std::string asked;   // the per-user folder it was opened for
    std::string opened;  // the folder opened, ending in '/'
    int fd = -1;
};
unfinished_folder &unfinished = *new unfinished_folder;
}  // namespace

// The folder of unfinished writes, held open: -1 when there is none; its
// path, ending in '/', in *opened when asked. A writer looks whether it was
// removed since (a reader finds no copy there either way).
static int unfinished_folder_fd(bool writing = false, std::string *opened = nullptr) {
    char appdata[MEBO_PATH_MAX];
    std::string path = mebo_appdata_path("", appdata);
    std::string asked = path + "\n" + mebo_temporary_folder();
    std::lock_guard<std::mutex> hold(unfinished.lock);
    struct stat st;
    bool gone = writing && unfinished.fd >= 0 && fstat(unfinished.fd, &st) == 0 && st.st_nlink == 0;
    if (opened) *opened = unfinished.opened;
    if (unfinished.fd >= 0 && unfinished.asked == asked && !gone) return unfinished.fd;
    if (unfinished.fd >= 0) ::close(unfinished.fd);
    unfinished.asked = asked;
    unfinished.opened = path;
    unfinished.fd = path.empty() ? -1 : ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (unfinished.fd < 0) {
        unfinished.opened = mebo_temporary_folder() + "/";
        unfinished.fd = ::open(unfinished.opened.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (opened) *opened = unfinished.opened;
    return unfinished.fd;
}

static std::string unfinished_name(const struct stat &st) {
    char name[96];
    std::snprintf(name, sizeof name, "%s%llx-%llx", UNFINISHED_PREFIX, (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
    return name;
}

// What a kept copy says of its write, read from its head.
struct unfinished_head {
    unsigned long long dev, ino, size;
    std::string path;
    off_t contents_at;
};

static bool read_unfinished_head(int fd, unfinished_head *head) {
    char text[MEBO_PATH_MAX + 128];
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return false;
    text[n] = 0;
    const size_t magic = sizeof UNFINISHED_MAGIC - 1;
    unsigned long long path_length = 0;
    int used = 0;
    if (std::strncmp(text, UNFINISHED_MAGIC, magic) != 0 || text[magic] != '\n' ||
        std::sscanf(text + magic + 1, "%llx %llx %llu %llu%n", &head->dev, &head->ino, &head->size, &path_length,
                    &used) != 4 ||
        text[magic + 1 + used] != '\n')
        return false;
    used += (int)magic + 2;
    if ((ssize_t)(used + path_length) > n) return false;
    head->path.assign(text + used, (size_t)path_length);
    head->contents_at = used + (off_t)path_length;
    return true;
}

// Finishes the write whose copy `name` the folder keeps, then removes the
// copy: its file takes the contents unless the copy was never whole (the
// file was not written yet) or the file is another one now.
static void finish_unfinished(int folder_fd, const char *name) {
    int copy = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (copy < 0) return;
    unfinished_head head;
    struct stat st;
    bool whole = read_unfinished_head(copy, &head) && fstat(copy, &st) == 0 &&
                 (unsigned long long)st.st_size == head.contents_at + head.size;
    int target = whole ? ::open(head.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    bool same = target >= 0 && fstat(target, &st) == 0 && S_ISREG(st.st_mode) &&
                (unsigned long long)st.st_dev == head.dev && (unsigned long long)st.st_ino == head.ino;
    bool done = !same;
    if (same) {
        std::vector<unsigned char> contents(head.size);
        ssize_t got = head.size ? pread(copy, contents.data(), head.size, head.contents_at) : 0;
        replace_files files = {head.path, {}};
        done = got == (ssize_t)head.size && put_all(target, contents.data(), head.size, files, head.path) == 0 &&
               ftruncate(target, (off_t)head.size) == 0 && fsync(target) == 0;
    }
    if (target >= 0) ::close(target);
    ::close(copy);
    // A copy whose file could not be written stays for a later look.
    if (done) unlinkat(folder_fd, name, 0);
}

// Before a file is read or written: when a write of it was left
// unfinished, it is finished first.
static bool finish_if_unfinished(const struct stat &st) {
    int folder = unfinished_folder_fd();
    if (folder < 0) return false;
    std::string name = unfinished_name(st);
    struct stat kept;
    if (fstatat(folder, name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0) return false;
    finish_unfinished(folder, name.c_str());
    return true;
}

bool mebo_finish_unfinished_write(int fd, struct stat *st) {
    return S_ISREG(st->st_mode) && finish_if_unfinished(*st) && fstat(fd, st) == 0;
}

void mebo_finish_unfinished_writes() {
    int folder = unfinished_folder_fd();
    int listed = folder >= 0 ? ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR *dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir))
        if (std::strncmp(entry->d_name, UNFINISHED_PREFIX, sizeof UNFINISHED_PREFIX - 1) == 0)
            names.push_back(entry->d_name);
    closedir(dir);
    for (const std::string &name : names) finish_unfinished(folder, name.c_str());
}

// Keeps a whole copy of the new contents of the target, about to be
// written in place, in the folder of unfinished writes, under the name the
// target's identity gives (an older copy of it was finished first): made
// whole, then named, where the system makes files without a name; else
// written under its name, a copy cut short by a kill being one its
// finisher drops (the target was not written yet). Synced first where the
// write is: the copy's bytes are on the disk before the target's first
// byte changes. 0, or the errno of the failed step (then nothing is left).
static int keep_copy(const replace_plan &plan, const struct stat &target, const unsigned char *data, size_t size,
                     replace_sync sync, replace_files &files) {
    std::string folder_path;
    int folder = unfinished_folder_fd(true, &folder_path);
    if (folder < 0) return errno ? errno : ENOENT;
    std::string name = unfinished_name(target), made;
    // Named so that a finisher with another current folder finds it.
    std::string path = plan.target.path;
    if (path[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) return errno;
        path = std::string(here) + "/" + path;
    }
    if (path.size() >= MEBO_PATH_MAX) return ENAMETOOLONG;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "\n%llx %llx %zu %zu\n", (unsigned long long)target.st_dev,
                  (unsigned long long)target.st_ino, size, path.size());
    std::string head = UNFINISHED_MAGIC + std::string(numbers) + path;
    int fd = make_new_file(folder, name, 0600, &made, 1);
    if (fd < 0) return errno;
    std::string copy = folder_path + name;
    int error = put_all(fd, (const unsigned char *)head.data(), head.size(), files, copy);
    if (!error) error = put_all(fd, data, size, files, copy, (off_t)head.size());
    if (!error && sync == REPLACE_SYNC_NOW && fsync(fd) != 0) error = errno;
    if (!error) error = name_new_file(fd, folder, name, &made, 1);
    ::close(fd);
    if (error && !made.empty()) unlinkat(folder, made.c_str(), 0);
    if (!error) files.copy = copy;
    return error;
}

// ---- the ways of writing

static int put_as_it_is(const replace_plan &plan, const unsigned char *data, size_t size) {
    int fd = ::open(plan.target.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    return finish(fd, mebo_write_all(fd, data, size), REPLACE_SYNC_NONE, plan.target.path);
}

// Room for `size` bytes of the file from its start, its size left as it
// is: a full disk, or a file larger than the process may write, is found
// before a byte changes. A file system without the call is written as it is.
static int take_room(int fd, off_t size) {
    if (int error = within_size_limit(size)) return error;
#ifdef __linux__
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS &&
        errno != EINVAL)
        return errno;
#else
    (void)fd;
#endif
    return 0;
}

// Writes the new contents over the target from its start, then cuts it to
// their length, while a whole copy of them is kept for a kill in the midst
// (keep_copy), removed once the target holds them. Room is taken before the
// copy is made: a full disk changes nothing.
static int put_in_place(const replace_plan &plan, const unsigned char *data, size_t size, replace_sync sync,
                        replace_files &files) {
    const mebo_place &t = plan.target;
    int fd = ::openat(t.folder_fd, t.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EPERM : 0;
    if (!error && (off_t)size > st.st_size) error = take_room(fd, (off_t)size);
    // An earlier write of it left unfinished is made needless by this one.
    if (!error) error = keep_copy(plan, st, data, size, sync, files);
    if (!error) error = put_all(fd, data, size, files, t.path);
    if (!error && (off_t)size < st.st_size) {
        error = ftruncate(fd, (off_t)size) != 0 ? errno : 0;
        if (!error) stepped(files);
    }
    if (!error && sync == REPLACE_SYNC_NOW && fsync(fd) != 0) error = errno;
    // The copy stays where the target was not written whole: the next to
    // open the file finishes the write from it.
    if (!error && !files.copy.empty()) {
        int folder = unfinished_folder_fd();
        if (folder >= 0) unlinkat(folder, unfinished_name(st).c_str(), 0);
        files.copy.clear();
        stepped(files);
    }
    return finish(fd, error, sync == REPLACE_SYNC_NOW ? REPLACE_SYNC_NONE : sync, t.path);
}

// Errors of a rename over a file that writing it in place may get past: a
// file mounted over, or a folder that lets the user write files but not
// replace them.
static bool in_place_may_do(int error) { return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES; }

static int put_beside(const replace_plan &plan, const unsigned char *data, size_t size, replace_sync sync,
                      replace_files &files) {
    const mebo_place &t = plan.target;
    const std::string base = t.name + ".new";
    std::string named;
    if (int error = within_size_limit((off_t)size)) return error;
    int fd = make_new_file(t.folder_fd, base, t.exists ? t.st.st_mode & 07777 : 0666, &named);
    if (fd < 0) return errno;
    // The new file takes the old one's owner and group, then its permission
    // bits (the umask trimmed those it was made with, and a change of owner
    // may drop some); where it cannot, the old file is written in place.
    struct stat made;
    bool same_owner = !t.exists ||
                      (fstat(fd, &made) == 0 && made.st_uid == t.st.st_uid && made.st_gid == t.st.st_gid) ||
                      fchown(fd, t.st.st_uid, t.st.st_gid) == 0;
    bool same_mode = !t.exists || fchmod(fd, t.st.st_mode & 07777) == 0;
    const std::string temporary = t.path + ".new";
    int error = same_owner && same_mode ? put_all(fd, data, size, files, temporary) : EPERM;
    // Synced now, it takes the name only once on the disk: a crash after
    // the rename must not leave an empty file.
    if (!error && sync == REPLACE_SYNC_NOW && fsync(fd) != 0) error = errno;
    // The old file is let go of off the caller's thread: freeing its blocks
    // as the rename drops it would hold the caller (a long log rewritten
    // short, or any file while the disk is busy).
    int old_fd = !error && sync != REPLACE_SYNC_NOW && t.exists
                     ? ::openat(t.folder_fd, t.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                     : -1;
    // Named only now, for as short a time as can be before it takes the
    // file's name: a kill between the two leaves it beside the file.
    if (!error) error = name_new_file(fd, t.folder_fd, base, &named);
    if (!error && renameat(t.folder_fd, named.c_str(), t.folder_fd, t.name.c_str()) == 0) {
        stepped(files);
        if (old_fd >= 0) sync_later("", old_fd);
        return finish(fd, 0, sync == REPLACE_SYNC_NOW ? REPLACE_SYNC_NONE : sync, t.path);
    }
    if (!error) error = errno;
    if (old_fd >= 0) ::close(old_fd);
    ::close(fd);
    if (!named.empty()) unlinkat(t.folder_fd, named.c_str(), 0);
    bool in_place = t.exists && !plan.in_place_barred && same_owner && same_mode && in_place_may_do(error);
    return in_place ? put_in_place(plan, data, size, sync, files) : error;
}

// The new contents `write` puts into the thread's kept memory stream, in
// *contents: 0, or the errno of a writer that gave up (then nothing is to
// go to the disk). A cart may rewrite a large file every frame: a block
// freed and taken again would cost the system fresh pages each time.
namespace {
struct kept_buffer {
    cbuffer *b = nullptr;
    ~kept_buffer() { mebo_destroy_buffer(b); }
};
thread_local kept_buffer kept;
// What the kept stream may hold once trimmed.
constexpr int KEPT_AFTER_TRIM = 1 << 20;
}  // namespace

void mebo_replace_file_trim() {
    if (!kept.b || kept.b->capacity <= KEPT_AFTER_TRIM) return;
    mebo_destroy_buffer(kept.b);
    kept.b = nullptr;
}

static int write_contents(const std::function<bool(cfile *f)> &write, cbuffer **contents) {
    if (!kept.b) kept.b = mebo_create_buffer(4096);
    mebo_clear_buffer(kept.b);
    *contents = kept.b;
    errno = 0;
    return !*contents ? ENOMEM : write(*contents) ? 0 : errno ? errno : EIO;
}

// Puts the contents where the plan says.
static int put_planned(const replace_plan &plan, const cbuffer *contents, replace_sync sync) {
    size_t size = (size_t)contents->size;
    replace_files files = {plan.target.path, {}};
    if (plan.way == REPLACE_AS_IT_IS) return put_as_it_is(plan, contents->data, size);
    if (plan.way == REPLACE_IN_PLACE) return put_in_place(plan, contents->data, size, sync, files);
    return put_beside(plan, contents->data, size, sync, files);
}

int mebo_replace_file(const char *path, const std::function<bool(cfile *f)> &write, const char *folder,
                      replace_sync sync, bool links_barred) {
    file_size_limit_fails_writes();
    if (!folder) folder = mebo_files_inside_folder();
    replace_plan plan;
    plan_replace(path, folder, links_barred, &plan);
    if (plan.way == REPLACE_REFUSED) {
        errno = plan.error;
        return 1;
    }
    // A write of it left unfinished by a kill is finished first: its copy
    // must not later take the place of these contents.
    if (plan.target.exists && S_ISREG(plan.target.st.st_mode)) finish_if_unfinished(plan.target.st);
    cbuffer *contents;
    int error = write_contents(write, &contents);
    if (!error) error = put_planned(plan, contents, sync);
    errno = error;
    return error ? 1 : 0;
}

static const int COPY_BLOCK = 65536;

// The file whole in `into` (made to the file's size when null), at most
// `most` bytes: the buffer, or null with errno when the file cannot be
// opened or read (one made is freed, a given one left empty).
static cbuffer *load_file(const char *path, cbuffer *into, long long most) {
    // Read straight from the descriptor: the file's status, taken once,
    // says it is a regular file and sizes the buffer.
    most = std::min<long long>(most, MEBO_MAX_BLOCK - 1);
    int fd = path ? mebo_open_path(path, O_RDONLY | O_NONBLOCK) : -1;
    if (fd < 0) return nullptr;
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (!error) mebo_finish_unfinished_write(fd, &st);
    if (!error && st.st_size > most) error = EFBIG;
    // A byte of room past the size the file had: its end shows itself.
    cbuffer *b = error ? nullptr : into ? into : mebo_create_buffer((int)st.st_size + 1);
    if (!error && !b) error = ENOMEM;
    mebo_clear_buffer(b);
    if (!error && mebo_allocate_buffer_size(b, (int)st.st_size + 1) != 0) error = ENOMEM;
    if (!error && b != into) mebo_make_pages(b->data, (size_t)b->capacity);
    while (!error) {
        // A file that grew since reads whole, up to the bound.
        if (b->size > most) {
            error = EFBIG;
            break;
        }
        if (b->size == b->capacity &&
            mebo_allocate_buffer_size(b, (int)std::min<long long>((long long)b->size + COPY_BLOCK, most + 1)) != 0) {
            error = ENOMEM;
            break;
        }
        ssize_t got = ::read(fd, b->data + b->size, (size_t)(b->capacity - b->size));
        if (got < 0 && errno == EINTR) continue;
        // A read that failed (an I/O error) is no file, not an empty one.
        if (got < 0) error = errno;
        if (got <= 0) break;
        b->size += (int)got;
    }
    ::close(fd);
    // A file that ends before the size it had when opened was cut while
    // read: what came is no file, not a shorter one.
    if (!error && b->size < st.st_size) error = ENODATA;
    if (error) {
        if (b != into) mebo_destroy_buffer(b);
        mebo_clear_buffer(into);
        errno = error;
        return nullptr;
    }
    b->position = b->size;
    return b;
}

cbuffer *mebo_load_file(const char *path, long long most) { return load_file(path, nullptr, most); }

bool mebo_load_file_into(const char *path, cbuffer *into, long long most) {
    return load_file(path, into, most) != nullptr;
}

int mebo_copy_file(const char *src, const char *dst) {
    cfile *in = mebo_fopen(src, "rb");
    if (!in) return 1;
    cfile *out = mebo_fopen(dst, "wb");
    if (!out) {
        mebo_fclose(in);
        return 2;
    }
    unsigned char *block = (unsigned char *)mebo_malloc_(COPY_BLOCK);
    int result = block ? 0 : 3;
    while (result == 0) {
        int got = mebo_fread(block, 1, COPY_BLOCK, in);
        if (got <= 0) break;
        if (mebo_fwrite(block, 1, got, out) != got) result = 3;
    }
    mebo_free(block);
    mebo_fclose(in);
    if (mebo_close_written_file(out)) result = 3;
    return result;
}

int mebo_file_exists(const char *path) {
    if (!path) return 0;
    // The regular file that a read would open, asked without reading it.
    int fd = mebo_open_path(path, O_RDONLY | O_NONBLOCK);
    struct stat st;
    bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0) ::close(fd);
    if (regular) return 1;
    cfile *f = mebo_fopen_vdisk(path, "r");
    if (!f) return 0;
    mebo_fclose(f);
    return 1;
}

long long mebo_file_size(const char *path) {
    struct stat st;
    if (!path) return -1;
    const char *folder = mebo_files_inside_folder();
    int fd = folder ? mebo_open_inside(path, folder, O_PATH) : -1;
    bool found = folder ? fd >= 0 && fstat(fd, &st) == 0 : ::stat(path, &st) == 0;
    if (fd >= 0) ::close(fd);
    if (found && S_ISREG(st.st_mode)) return st.st_size;
    cfile *f = mebo_fopen_vdisk(path, "r");
    if (!f) return -1;
    long long size = f->size;
    mebo_fclose(f);
    return size;
}

// ---- bytes ---------------------------------------------------------------

// How many of n bytes a memory stream takes at its position: an owned
// block grows to hold them all (0 when it cannot); a caller's block takes
// only what fits inside it.
static long long make_room(cfile *f, long long n) {
    if (!f->capacity) {
        long long left = (long long)f->size - f->position;
        return n < left ? n : left > 0 ? left : 0;
    }
    long long end = (long long)f->position + n;
    if (end > MEBO_MAX_BLOCK) return 0;
    return mebo_allocate_buffer_size(f, (int)end) == 0 ? n : 0;
}

int mebo_fread(void *buffer, int size, int count, cfile *f) {
    if (!f || size <= 0 || count <= 0) return 0;
    long long want = (long long)size * count;
    if (f->kind == CFILE_DISK) {
        size_t got = std::fread(buffer, 1, (size_t)want, f->file);
        moved(f, (long long)got);
        return (int)(got / (size_t)size);
    }
    long long left = (long long)f->size - f->position;
    int n = (int)(want < left ? want : left);
    if (n <= 0) return 0;
    std::memcpy(buffer, f->data + f->position, (size_t)n);
    f->position += n;
    return n;
}

int mebo_fwrite(const void *src, int size, int count, cfile *f) {
    if (!f || size <= 0 || count <= 0) return 0;
    long long n = (long long)size * count;
    if (f->kind == CFILE_DISK) {
        if (f->append) f->position = f->size;
        long long done = 0;
        if (src) {
            done = (long long)std::fwrite(src, 1, (size_t)n, f->file);
        } else {
            // A null source writes zeros.
            static const unsigned char zeros[4096] = {};
            while (done < n) {
                size_t part = (size_t)(n - done < (long long)sizeof zeros ? n - done : (long long)sizeof zeros);
                size_t wrote = std::fwrite(zeros, 1, part, f->file);
                done += (long long)wrote;
                if (wrote != part) break;
            }
        }
        moved(f, done);
        if (f->size < f->position) f->size = f->position;
        return (int)(done / size);
    }
    n = make_room(f, n);
    if (n == 0) return 0;
    if (src) std::memcpy(f->data + f->position, src, (size_t)n);
    else std::memset(f->data + f->position, 0, (size_t)n);
    f->position += (int)n;
    if (f->size < f->position) f->size = f->position;
    return (int)n;
}

// One byte of a disk stream, or -1 at its end.
static int disk_getc(cfile *f) {
    int c = std::fgetc(f->file);
    if (c != EOF) moved(f, 1);
    return c;
}

int mebo_fgetc(cfile *f) {
    if (f->kind == CFILE_DISK) return disk_getc(f);
    if (f->position >= f->size) return 0;
    return f->data[f->position++];
}

int mebo_feof(cfile *f) {
    if (f->kind == CFILE_DISK) return std::feof(f->file) ? 1 : 0;
    return f->position >= f->size ? 1 : 0;
}

int mebo_fseek(cfile *f, int offset, int whence) {
    if (whence != SEEK_CUR) return 0;
    if (f->kind == CFILE_DISK) {
        int result = std::fseek(f->file, offset, SEEK_CUR);
        if (result == 0) moved(f, offset);
        return result;
    }
    long long to = (long long)f->position + offset;
    if (to < 0) to = 0;
    if (to > f->size) to = f->size;
    f->position = (int)to;
    return 0;
}

// One byte for the line reader: -1 at the end of the stream.
static int line_getc(cfile *f) {
    if (f->kind == CFILE_DISK) return disk_getc(f);
    if (f->position >= f->size) return -1;
    return f->data[f->position++];
}

static void line_ungetc(cfile *f, int c) {
    if (f->kind == CFILE_DISK && std::ungetc(c, f->file) == EOF) return;
    f->position--;
}

char *mebo_fgets_sensitive(char *buffer, int n, cfile *f) {
    if (n <= 0) return nullptr;
    buffer[0] = 0;
    if (!f || mebo_feof(f)) return nullptr;
    int c = line_getc(f);
    // The end is noticed only by a read on disk files: that read gives -1,
    // which as a byte is 0xFF and reads as an empty line.
    if (c == '\n' || c == 0xFF || c == -1) return buffer;
    int stored = 0;
    if (c != '\r') {
        while (true) {
            if (stored < n - 1) buffer[stored++] = (char)c;
            if (stored >= n - 1) break;
            c = line_getc(f);
            if (c == -1 || c == '\n' || c == '\r') break;
        }
        buffer[stored] = 0;
    }
    if (c == '\r') {
        int next = line_getc(f);
        if (next != '\n' && next != -1) line_ungetc(f, next);
    }
    return buffer;
}

char *mebo_fgets(char *buffer, int n, cfile *f) {
    if (f && f->kind == CFILE_DISK) {
        if (n <= 0) return nullptr;
        char *line = std::fgets(buffer, n, f->file);
        // A line may hold NUL bytes: the file says how far it went.
        long at = std::ftell(f->file);
        if (at >= 0) f->position = saturated(at);
        return line;
    }
    return mebo_fgets_sensitive(buffer, n, f);
}

static int write_text(cfile *f, const char *text) {
    mebo_fwrite(text, 1, (int)std::strlen(text), f);
    return 0;
}

int mebo_fprintf_1d(cfile *f, const char *format, int v) {
    char text[1024];
    std::snprintf(text, sizeof text, format, v);
    return write_text(f, text);
}

int mebo_fprintf_4x(cfile *f, const char *format, int a, int b, int c, int d) {
    char text[1024];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return write_text(f, text);
}

int mebo_fprintf_1s(cfile *f, const char *format, const char *text) {
    size_t size = std::strlen(format) + std::strlen(text) + 16;
    char *out = (char *)std::malloc(size);
    if (!out) return 0;
    std::snprintf(out, size, format, text);
    write_text(f, out);
    std::free(out);
    return 0;
}

// ---- typed values --------------------------------------------------------

// Reads up to `bytes` bytes into a zeroed value; missing bytes stay 0.
static void read_value(void *value, int bytes, cfile *f) {
    std::memset(value, 0, (size_t)bytes);
    mebo_fread(value, 1, bytes, f);
}

int mebo_fread_uint8(cfile *f) {
    unsigned char v;
    read_value(&v, 1, f);
    return v;
}

int mebo_fread_int8(cfile *f) {
    signed char v;
    read_value(&v, 1, f);
    return v;
}

int mebo_fread_uint16(cfile *f) {
    unsigned short v;
    read_value(&v, 2, f);
    return v;
}

int mebo_fread_int16(cfile *f) {
    short v;
    read_value(&v, 2, f);
    return v;
}

unsigned mebo_fread_uint32(cfile *f) {
    unsigned v;
    read_value(&v, 4, f);
    return v;
}

int mebo_fread_int32(cfile *f) {
    int v;
    read_value(&v, 4, f);
    return v;
}

float mebo_fread_float(cfile *f) {
    float v;
    read_value(&v, 4, f);
    return v;
}

int mebo_fread_int16s(short *buffer, int n, cfile *f) {
    if (n <= 0 || n > MEBO_MAX_BLOCK / 2) return 0;
    read_value(buffer, 2 * n, f);
    return n;
}

int mebo_fread_int32s(int *buffer, int n, cfile *f) {
    if (n <= 0 || n > MEBO_MAX_BLOCK / 4) return 0;
    read_value(buffer, 4 * n, f);
    return n;
}

int mebo_fwrite_uint8(int v, cfile *f) {
    unsigned char b = (unsigned char)v;
    return mebo_fwrite(&b, 1, 1, f);
}

int mebo_fwrite_int8(int v, cfile *f) { return mebo_fwrite_uint8(v, f); }

int mebo_fwrite_uint16(int v, cfile *f) {
    unsigned short s = (unsigned short)v;
    return mebo_fwrite(&s, 2, 1, f);
}

int mebo_fwrite_int16(int v, cfile *f) { return mebo_fwrite_uint16(v, f); }

int mebo_fwrite_uint32(unsigned v, cfile *f) { return mebo_fwrite(&v, 4, 1, f); }

int mebo_fwrite_int32(int v, cfile *f) { return mebo_fwrite(&v, 4, 1, f); }

int mebo_fwrite_float(float v, cfile *f) { return mebo_fwrite(&v, 4, 1, f); }

int mebo_fwrite_int16s(const short *buffer, int n, cfile *f) { return mebo_fwrite(buffer, 2, n, f); }

int mebo_fwrite_int32s(const int *buffer, int n, cfile *f) { return mebo_fwrite(buffer, 4, n, f); }

unsigned mebo_fix_uint32(unsigned v) { return v; }
int mebo_fix_int32(int v) { return v; }
unsigned short mebo_fix_uint16(unsigned short v) { return v; }
short mebo_fix_int16(short v) { return v; }

// ---- paths and names -----------------------------------------------------

// Copies at most `length` bytes of src into a MEBO_PATH_MAX buffer.
static void copy_part(char *out, const char *src, size_t length) {
    if (!out) return;
    if (length > (size_t)MEBO_PATH_MAX - 1) length = MEBO_PATH_MAX - 1;
    std::memcpy(out, src, length);
    out[length] = 0;
}

void mebo_split_filename(const char *path, char *folder, char *name, char *extension) {
    mebo_split_filename_ex(path, folder, name, extension, 0);
}

void mebo_split_filename_ex(const char *path, char *folder, char *name, char *extension, int flag) {
    if (folder) folder[0] = 0;
    if (name) name[0] = 0;
    if (extension) extension[0] = 0;
    if (!path) return;
    size_t length = std::strlen(path);
    if (length > (size_t)MEBO_PATH_MAX - 1) {
        mebo_debug("mebo_split_filename_ex: file_name too long\n");
        return;
    }
    // The last '.' or '/'.
    long mark = (long)length - 1;
    while (mark >= 0 && path[mark] != '.' && path[mark] != '/') mark--;
    if (mark < 0 || path[mark] == '/') {
        size_t name_start = (size_t)(mark + 1);
        copy_part(folder, path, name_start);
        copy_part(name, path + name_start, length - name_start);
        return;
    }
    long dot = mark;
    long slash = dot - 1;
    while (slash >= 0 && path[slash] != '/') slash--;
    if (flag) {
        for (long i = dot - 1; i > slash; i--) {
            if (path[i] == '.') {
                dot = i;
                break;
            }
        }
    }
    size_t name_start = (size_t)(slash + 1);
    copy_part(folder, path, name_start);
    copy_part(name, path + name_start, (size_t)dot - name_start);
    copy_part(extension, path + dot, length - (size_t)dot);
}

// Appends text to out (a MEBO_PATH_MAX buffer) as far as it fits.
static void append_bounded(char *out, const char *text, size_t text_length) {
    size_t used = std::strlen(out);
    size_t room = (size_t)MEBO_PATH_MAX - 1 - used;
    if (text_length > room) text_length = room;
    std::memcpy(out + used, text, text_length);
    out[used + text_length] = 0;
}

// Removes the last component of out with the '/' that ends it (the separator
// before it stays). False when there is none to remove: out is empty or made
// of leading ".." only, so a further ".." climbs one more folder and is kept
// as text. A lone '/' stays: nothing is above the root.
static bool drop_last_component(char *out) {
    size_t used = std::strlen(out);
    if (used <= 1) return used == 1;
    long end = (long)used - 1;
    if (out[end] == '/') end--;
    long i = end;
    while (i >= 0 && out[i] != '/' && out[i] != ':' && out[i] != '\\') i--;
    if (end - i == 2 && out[i + 1] == '.' && out[i + 2] == '.') return false;
    out[i + 1] = 0;
    return true;
}

std::string mebo_temporary_folder() {
    const char *tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] ? tmp : "/tmp";
}

void mebo_resolve_filename(const char *path, char *out) {
    out[0] = 0;
    if (!path) return;
    const char *p = path;
    bool first = true;
    while (true) {
        const char *end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        size_t length = (size_t)(end - p);
        bool last = *end == 0;
        if (length == 1 && p[0] == '.') {
            // dropped
        } else if (length == 2 && p[0] == '.' && p[1] == '.') {
            if (!drop_last_component(out)) {
                append_bounded(out, "..", 2);
                if (!last) append_bounded(out, "/", 1);
            }
        } else if (length == 1 && p[0] == '~') {
            const char *home = std::getenv("HOME");
            out[0] = 0;
            if (home) {
                append_bounded(out, home, std::strlen(home));
                append_bounded(out, "/", 1);
            }
        } else if (length == 0) {
            if (first && !last) append_bounded(out, "/", 1);
        } else {
            append_bounded(out, p, length);
            if (!last) append_bounded(out, "/", 1);
        }
        if (last) break;
        p = end + 1;
        first = false;
    }
}

void mebo_unroll_filename(const char *path, char *out) {
    mebo_resolve_filename(path, out);
    append_bounded(out, "/", 1);
}

static char fixed_path[MEBO_PATH_MAX];

char *mebo_fix_path_string(const char *text, char *out) {
    if (!out) out = fixed_path;
    out[0] = 0;
    if (!text) return out;
    while (*text == ' ') text++;
    if (!*text) return out;
    size_t used = 0;
    // Leave room for the closing '/' and the terminator.
    for (; *text && used < (size_t)MEBO_PATH_MAX - 2; text++) {
        unsigned char c = (unsigned char)*text;
        if (c >= 1 && c <= 31) continue;
        if (c == '\\') c = '/';
        if (c == '/' && used > 0 && out[used - 1] == '/') continue;
        out[used++] = (char)c;
    }
    while (used > 0 && out[used - 1] == ' ') used--;
    if (used == 0 || out[used - 1] != '/') out[used++] = '/';
    out[used] = 0;
    return out;
}

int mebo_fix_backslashes(char *text) {
    for (; text && *text; text++)
        if (*text == '\\') *text = '/';
    return 0;
}

void mebo_get_filename_extension(const char *path, char *out) {
    out[0] = 0;
    const char *dot = path ? std::strrchr(path, '.') : nullptr;
    if (dot) copy_part(out, dot + 1, std::strlen(dot + 1));
}

static char *trimmed_text = nullptr;

char *mebo_trim(const char *text) {
    mebo_free(trimmed_text);
    trimmed_text = nullptr;
    if (!text) text = "";
    int length = (int)std::strlen(text);
    trimmed_text = (char *)mebo_malloc(length + 1);
    if (!trimmed_text) return nullptr;
    std::memcpy(trimmed_text, text, (size_t)length + 1);
    char *start = trimmed_text;
    while (*start >= 1 && *start <= 32) start++;
    char *end = start + std::strlen(start);
    while (end > start && end[-1] >= 1 && end[-1] <= 32) end--;
    *end = 0;
    return start;
}

static const char int6_alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_abcdefghijklmnopqrstuvwxyz56789";
static_assert(sizeof int6_alphabet == 65);

int mebo_int6_to_ascii(int v) {
    if (v < 0 || v > 63) return 0;
    return int6_alphabet[v];
}

int mebo_ascii_to_int6(int c) {
    if (c <= 0 || c >= 128) return 0;
    const char *at = std::strchr(int6_alphabet, c);
    return at ? (int)(at - int6_alphabet) : 0;
}

// ---- zlib ----------------------------------------------------------------

static unsigned zlib_window_size = 2048;

void mebo_set_zlib_window_size(int size) { zlib_window_size = (unsigned)size; }

// Moves a block of the PNG library into a new tracked block.
static int take_block(unsigned char *data, size_t size, unsigned char **out, int *out_length) {
    *out = nullptr;
    *out_length = 0;
    if (size > (size_t)MEBO_MAX_BLOCK - MEBO_MALLOC_SLACK) {
        std::free(data);
        return 1;
    }
    unsigned char *block = (unsigned char *)mebo_malloc((int)size);
    if (!block) {
        std::free(data);
        return 1;
    }
    if (size) std::memcpy(block, data, size);
    std::free(data);
    *out = block;
    *out_length = (int)size;
    return 0;
}

int mebo_compress(const unsigned char *data, int length, unsigned char **out, int *out_length) {
    LodePNGCompressSettings settings;
    mebo_png().lodepng_compress_settings_init(&settings);
    settings.windowsize = zlib_window_size;
    unsigned char *result = nullptr;
    size_t size = 0;
    unsigned error =
        mebo_png().lodepng_zlib_compress(&result, &size, data, (size_t)(length < 0 ? 0 : length), &settings);
    if (error) {
        std::free(result);
        *out = nullptr;
        *out_length = 0;
        return (int)error;
    }
    return take_block(result, size, out, out_length);
}

int mebo_decompress(const unsigned char *data, int length, unsigned char **out, int *out_length) {
    unsigned char *result = nullptr;
    size_t size = 0;
    unsigned error = mebo_png().lodepng_zlib_decompress(&result, &size, data, (size_t)(length < 0 ? 0 : length),
                                                        mebo_png().lodepng_default_decompress_settings);
    if (error) {
        std::free(result);
        *out = nullptr;
        *out_length = 0;
        return (int)error;
    }
    return take_block(result, size, out, out_length);
}
