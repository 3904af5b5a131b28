#include "framework/disk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// ---- opening and closing -------------------------------------------------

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
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE *file = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        file = fdopen(fd, mode);
    if (!file) ::close(fd);
    return file;
}

static bool reading_only(const char *mode) { return mode[0] == 'r' && !std::strchr(mode, '+'); }

cfile *mebo_fopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    FILE *file = reading_only(mode) ? open_for_reading(path, mode) : std::fopen(path, mode);
    if (file) return new_disk_stream(file, mode);
    if (mode[0] == 'r') return mebo_fopen_vdisk(path, mode);
    return nullptr;
}

cfile *mebo_fopen_inside(const char *path, const char *mode, const char *folder) {
    if (!path || !mode || !folder || (mode[0] != 'w' && mode[0] != 'a') || std::strchr(mode, '+')) {
        errno = EINVAL;
        return nullptr;
    }
    // A pipe's open must not wait for its reader: it is refused after.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    int fd = mebo_open_inside(path, folder, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE *file = nullptr;
    int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EPERM;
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

void mebo_fclose(cfile *f) {
    if (!f || vdisk_file_owned(f)) return;
    if (f->kind == CFILE_DISK && f->file) std::fclose(f->file);
    if (f->kind == CFILE_MEMORY && f->capacity) mebo_free(f->data);
    mebo_free(f);
}

// ---- files written whole -------------------------------------------------

// Links followed at most, as the system does.
constexpr int LINKS_FOLLOWED_MAX = 40;

// The file the links at path lead to, there or not: false, with errno,
// when they loop or cannot be read. A device or a pipe is opened by the
// name given (the system's own links to them lead to no name).
static bool follow_links(const char *path, std::string *out) {
    struct stat st;
    char real[PATH_MAX];
    // Nothing there, or a file that is no link, is written where it is:
    // nothing to resolve.
    bool there = lstat(path, &st) == 0;
    if (!there && errno != ENOENT) return false;
    if (!there || !S_ISLNK(st.st_mode)) {
        *out = path;
        return true;
    }
    if (stat(path, &st) == 0) {
        *out = S_ISREG(st.st_mode) && realpath(path, real) ? real : path;
        return true;
    }
    if (errno != ENOENT) return false;
    // Not there: the last link's target, made where it leads.
    std::string at = path;
    for (int hops = 0; hops <= LINKS_FOLLOWED_MAX; hops++) {
        char to[PATH_MAX];
        ssize_t n = readlink(at.c_str(), to, sizeof to - 1);
        if (n < 0) {
            if (errno != EINVAL && errno != ENOENT) return false;
            *out = at;
            return true;
        }
        to[n] = 0;
        size_t slash = at.rfind('/');
        at = to[0] == '/' || slash == std::string::npos ? std::string(to) : at.substr(0, slash + 1) + to;
    }
    errno = ELOOP;
    return false;
}

static std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the user marked the file or folder read-only: no write bit at
// all, or none for this user (then *error holds the system's reason). The
// superuser may write it anyway, but the mark stands.
static bool marked_read_only(const char *path, const struct stat &st, int *error) {
    *error = EACCES;
    if ((st.st_mode & 0222) == 0) return true;
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return false;
    *error = errno;
    return true;
}

static bool folder_takes_new_file(const std::string &folder) {
    struct stat st;
    int error;
    return stat(folder.c_str(), &st) == 0 && !marked_read_only(folder.c_str(), st, &error) &&
           faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

replace_plan mebo_plan_replace(const char *path, const char *folder) {
    replace_plan plan = {};
    plan.way = REPLACE_REFUSED;
    plan.error = ENOENT;
    if (!path || !path[0]) return plan;
    if (!follow_links(path, &plan.target)) {
        plan.error = errno;
        return plan;
    }
    plan.existed = stat(plan.target.c_str(), &plan.old) == 0;
    if (!plan.existed && errno != ENOENT) {
        plan.error = errno;
        return plan;
    }
    if (folder && (!mebo_path_really_inside(plan.target.c_str(), folder) ||
                   (plan.existed && !S_ISREG(plan.old.st_mode)))) {
        plan.error = EPERM;
        return plan;
    }
    if (!plan.existed) {
        plan.way = REPLACE_BESIDE;
    } else if (S_ISDIR(plan.old.st_mode)) {
        plan.error = EISDIR;
    } else if (!S_ISREG(plan.old.st_mode)) {
        plan.way = REPLACE_AS_IT_IS;
    } else if (!marked_read_only(plan.target.c_str(), plan.old, &plan.error)) {
        bool several_links = plan.old.st_nlink > 1;
        // Another name of a file in the folder may lie outside it: the file
        // is replaced, never written through.
        plan.in_place_barred = folder && several_links;
        if (folder_takes_new_file(folder_of(plan.target)) && (!several_links || plan.in_place_barred))
            plan.way = REPLACE_BESIDE;
        else if (plan.in_place_barred)
            plan.error = EPERM;
        else
            plan.way = REPLACE_IN_PLACE;
    }
    return plan;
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

// Writes all the bytes to `file` from its start: 0, or the errno of the
// failed write.
static int put_all(int fd, const unsigned char *data, size_t size, const replace_files &files,
                   const std::string &file) {
    size_t done = 0;
    while (done < size) {
        stepped(files, &file, (off_t)done, data + done, size - done);
        ssize_t n = pwrite(fd, data + done, size - done, (off_t)done);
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

// ---- syncs on a thread of their own

// A file whose new contents are to reach the disk, or (no target) an old
// file to let go of: its descriptor, kept open for the sync, or so that the
// file system frees the old file's blocks only as it is closed there.
struct later_sync {
    std::string target;
    int fd;
};
struct later_syncs {
    mebo_worker worker;
    std::vector<later_sync> waiting;  // under the worker's lock, oldest first
};
// Never destroyed: a sync still running as the process ends must not find
// its queue gone.
static later_syncs &syncs = *new later_syncs;
// Files waiting at most: past them, a file is left to the system's own
// flush rather than kept open.
constexpr size_t LATER_SYNCS_MAX = 64;
// An old file this large is let go of by the syncing thread.
constexpr off_t LET_GO_LATER_BYTES = 1 << 20;

static void sync_waiting(std::unique_lock<std::mutex> &hold) {
    while (!syncs.waiting.empty()) {
        later_sync next = std::move(syncs.waiting.front());
        syncs.waiting.erase(syncs.waiting.begin());
        hold.unlock();
        if (!next.target.empty()) fsync(next.fd);
        ::close(next.fd);
        hold.lock();
    }
}

// Hands fd, open on the target's new contents, to the syncing thread,
// which closes it. A target waiting already is synced once: written in
// place it is the same file, replaced the old one is gone.
static void sync_later(const std::string &target, int fd) {
    std::unique_lock<std::mutex> hold(syncs.worker.lock);
    for (later_sync &waiting : syncs.waiting) {
        if (target.empty() || waiting.target != target) continue;
        std::swap(waiting.fd, fd);
        hold.unlock();
        ::close(fd);
        return;
    }
    if (syncs.waiting.size() >= LATER_SYNCS_MAX) {
        hold.unlock();
        ::close(fd);
        return;
    }
    syncs.waiting.push_back({target, fd});
    mebo_worker_wake(syncs.worker, hold, sync_waiting);
}

void mebo_replace_syncs_wait() { mebo_worker_wait(syncs.worker); }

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

// ---- the ways of writing

static int put_as_it_is(const replace_plan &plan, const unsigned char *data, size_t size) {
    int fd = ::open(plan.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    return finish(fd, mebo_write_all(fd, data, size), REPLACE_SYNC_NONE, plan.target);
}

// Room for `size` bytes of the file from its start, its size left as it
// is: a full disk, or a file larger than the process may write, is found
// before a byte changes. A file system without the call is written as it is.
static int take_room(int fd, off_t size) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && (rlim_t)size > limit.rlim_cur)
        return EFBIG;
#ifdef __linux__
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS &&
        errno != EINVAL)
        return errno;
#else
    (void)fd;
#endif
    return 0;
}

// A new file at path, open for writing: what an earlier write left there,
// or a link put in its place, goes first. -1 with errno saying why.
static int make_beside(const std::string &path, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
    if (unlink(path.c_str()) != 0) return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

// A copy of the new contents, kept while the target is written in place:
// "TARGET.new" beside it, or, where its folder takes no new file, a file of
// the temporary folder. Its name goes into files.copy once it is whole. 0,
// or the errno of the failed step (then nothing is left).
static int keep_copy(const replace_plan &plan, const unsigned char *data, size_t size, replace_sync sync,
                     replace_files &files) {
    std::string copy = plan.target + ".new";
    int fd = -1;
    if (folder_takes_new_file(folder_of(plan.target))) {
        fd = make_beside(copy, plan.old.st_mode & 0666);
    } else {
        size_t slash = plan.target.rfind('/');
        copy = mebo_temporary_folder() + "/" + plan.target.substr(slash == std::string::npos ? 0 : slash + 1) +
               ".new.XXXXXX";
        fd = mkostemp(&copy[0], O_CLOEXEC);
    }
    if (fd < 0) return errno;
    int error = put_all(fd, data, size, files, copy);
    error = finish(fd, error, sync == REPLACE_SYNC_NOW ? REPLACE_SYNC_NOW : REPLACE_SYNC_NONE, copy);
    if (error) unlink(copy.c_str());
    else files.copy = copy;
    return error;
}

// Writes the new contents over the target from its start, then cuts it to
// their length, while a whole copy of them is kept (one made already, in
// files.copy, or made here), removed once the target holds them. Room is
// taken before the copy is made: a full disk changes nothing.
static int put_in_place(const replace_plan &plan, const unsigned char *data, size_t size, replace_sync sync,
                        replace_files &files) {
    int fd = ::open(plan.target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    int error = fd < 0 ? errno : (off_t)size > plan.old.st_size ? take_room(fd, (off_t)size) : 0;
    if (error && !files.copy.empty()) unlink(files.copy.c_str());
    if (fd < 0) return error;
    if (!error && files.copy.empty()) error = keep_copy(plan, data, size, sync, files);
    if (!error) error = put_all(fd, data, size, files, plan.target);
    if (!error && (off_t)size < plan.old.st_size) {
        error = ftruncate(fd, (off_t)size) != 0 ? errno : 0;
        if (!error) stepped(files);
    }
    if (!error && sync == REPLACE_SYNC_NOW && fsync(fd) != 0) error = errno;
    // The copy stays where the target was not written whole.
    if (!error && !files.copy.empty()) {
        unlink(files.copy.c_str());
        files.copy.clear();
        stepped(files);
    }
    return finish(fd, error, sync == REPLACE_SYNC_NOW ? REPLACE_SYNC_NONE : sync, plan.target);
}

// Errors of a rename over a file that writing it in place may get past: a
// file mounted over, or a folder that lets the user write files but not
// replace them.
static bool in_place_may_do(int error) { return error == EBUSY || error == EXDEV || error == EPERM || error == EACCES; }

static int put_beside(const replace_plan &plan, const unsigned char *data, size_t size, replace_sync sync,
                      replace_files &files) {
    std::string temporary = plan.target + ".new";
    int fd = make_beside(temporary, plan.existed ? plan.old.st_mode & 07777 : 0666);
    if (fd < 0) return errno;
    // The new file takes the old one's owner and group, then its permission
    // bits (the umask trimmed those it was made with, and a change of owner
    // may drop some); where it cannot, the old file is written in place.
    struct stat made;
    bool same_owner = !plan.existed || (fstat(fd, &made) == 0 && made.st_uid == plan.old.st_uid &&
                                        made.st_gid == plan.old.st_gid) ||
                      fchown(fd, plan.old.st_uid, plan.old.st_gid) == 0;
    bool same_mode = !plan.existed || fchmod(fd, plan.old.st_mode & 07777) == 0;
    int error = same_owner && same_mode ? put_all(fd, data, size, files, temporary) : EPERM;
    // Synced now, it takes the name only once on the disk: a crash after
    // the rename must not leave an empty file.
    if (!error && sync == REPLACE_SYNC_NOW && fsync(fd) != 0) error = errno;
    // A large old file is let go of off the caller's thread: freeing its
    // blocks as the rename drops it would hold the caller (a long log
    // rewritten short).
    int old_fd = !error && sync != REPLACE_SYNC_NOW && plan.existed && plan.old.st_size >= LET_GO_LATER_BYTES
                     ? ::open(plan.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                     : -1;
    if (!error && std::rename(temporary.c_str(), plan.target.c_str()) == 0) {
        stepped(files);
        if (old_fd >= 0) sync_later("", old_fd);
        return finish(fd, 0, sync == REPLACE_SYNC_NOW ? REPLACE_SYNC_NONE : sync, plan.target);
    }
    if (!error) error = errno;
    if (old_fd >= 0) ::close(old_fd);
    ::close(fd);
    // Written whole, it is the copy kept while the old file is written in
    // place.
    bool in_place = plan.existed && !plan.in_place_barred && in_place_may_do(error);
    if (in_place && same_owner && same_mode) files.copy = temporary;
    else unlink(temporary.c_str());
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

int mebo_replace_file(const char *path, const std::function<bool(cfile *f)> &write, const char *folder,
                      replace_sync sync) {
    replace_plan plan = mebo_plan_replace(path, folder);
    if (plan.way == REPLACE_REFUSED) {
        errno = plan.error;
        return 1;
    }
    cbuffer *contents;
    int error = write_contents(write, &contents);
    if (!error) {
        size_t size = (size_t)contents->size;
        replace_files files = {plan.target, {}};
        if (plan.way == REPLACE_AS_IT_IS) error = put_as_it_is(plan, contents->data, size);
        if (plan.way == REPLACE_IN_PLACE) error = put_in_place(plan, contents->data, size, sync, files);
        if (plan.way == REPLACE_BESIDE) error = put_beside(plan, contents->data, size, sync, files);
    }
    errno = error;
    return error ? 1 : 0;
}

static const int COPY_BLOCK = 65536;

cbuffer *mebo_load_file(const char *path, long long most) {
    // Read straight from the descriptor: the file's status, taken once,
    // says it is a regular file and sizes the buffer.
    int fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) return nullptr;
    struct stat st;
    most = std::min<long long>(most, MEBO_MAX_BLOCK - 1);
    bool failed = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    bool too_big = !failed && st.st_size > most;
    // A byte of room past the size the file had: its end shows itself.
    cbuffer *b = failed || too_big ? nullptr : mebo_create_buffer((int)st.st_size + 1);
    failed = failed || !b;
    while (!failed) {
        // A file that grew since reads whole, up to the bound.
        too_big = b->size > most;
        if (b->size == b->capacity &&
            (too_big ||
             mebo_allocate_buffer_size(b, (int)std::min<long long>((long long)b->size + COPY_BLOCK, most + 1)) != 0)) {
            failed = true;
            break;
        }
        size_t room = (size_t)(b->capacity - b->size);
        ssize_t got = ::read(fd, b->data + b->size, std::min<size_t>(room, COPY_BLOCK));
        if (got < 0 && errno == EINTR) continue;
        // A read that failed (an I/O error) is no file, not an empty one.
        if (got < 0) failed = true;
        if (got <= 0) break;
        b->size += (int)got;
    }
    ::close(fd);
    if (failed) {
        mebo_destroy_buffer(b);
        if (too_big) errno = EFBIG;
        return nullptr;
    }
    b->position = b->size;
    return b;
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
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    if (::stat(path, &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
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
