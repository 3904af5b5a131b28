// Files written whole, keeping what the user set on them.
#include "framework/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/kept_copy.h"
#include "framework/later_syncs.h"
#include "framework/mebo.h"
#include "framework/p_common.h"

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

// Closes fd, open on the target's contents: 0, or the first error of the
// write (given), the sync or the close. Synced later, the syncing thread
// closes it.
static int finish(int fd, int error, replace_sync sync, const std::string &target) {
    if (!error && sync == REPLACE_SYNC_NOW && fsync(fd) != 0) error = errno;
    if (!error && sync == REPLACE_SYNC_LATER) {
        mebo_sync_later(target, fd);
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
    if (int error = mebo_size_limit_error(size)) return error;
#ifdef __linux__
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS &&
        errno != EINVAL)
        return errno;
#else
    (void)fd;
#endif
    return 0;
}

// Writes the new bytes that differ from the old ones over the target,
// from the first to the last, while a copy of them is kept for a kill in
// the midst (framework/kept_copy.h), removed once the target holds them.
// A shorter file is cut to its new length first: the bytes past its new
// end are never part of what a kill leaves, and are never read. Room is
// taken before the copy is made: a full disk changes nothing. The file's
// lock is held throughout, so that another player neither writes it nor
// finishes an earlier write of it meanwhile.
static int put_in_place(const replace_plan &plan, const unsigned char *data, size_t size, replace_sync sync,
                        replace_files &files) {
    const mebo_place &t = plan.target;
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    kept_write w;
    w.fd = ::openat(t.folder_fd, t.name.c_str(), O_RDWR | flags);
    // A file the user may write but not read: its copy cannot tell a later
    // edit from what a kill left, and finishes nothing.
    w.readable = w.fd >= 0 || errno != EACCES;
    if (!w.readable) w.fd = ::openat(t.folder_fd, t.name.c_str(), O_WRONLY | flags);
    if (w.fd < 0) return errno;
    w.path = t.path;
    int error = kept_copy_begin(&w);
    if (!error && !S_ISREG(w.st.st_mode)) error = EPERM;
    if (!error) error = kept_copy_look_at_old(&w, data, size);
    off_t old_size = w.st.st_size;
    bool changes = w.from < w.to || (off_t)size != old_size;
    if (!error && (off_t)size > old_size) error = take_room(w.fd, (off_t)size);
    if (!error && changes) error = kept_copy_keep(&w, data, size, sync == REPLACE_SYNC_NOW, files);
    if (!error && (off_t)size < old_size) {
        error = ftruncate(w.fd, (off_t)size) != 0 ? errno : 0;
        if (!error) replace_stepped(files);
    }
    if (!error) error = replace_put_all(w.fd, data + w.from, w.to - w.from, files, t.path, (off_t)w.from);
    if (!error && sync == REPLACE_SYNC_NOW && fsync(w.fd) != 0) error = errno;
    // The copy stays where the target was not written whole: the next to
    // open the file finishes the write from it.
    kept_copy_end(&w, files, !error);
    return finish(w.fd, error, sync == REPLACE_SYNC_NOW ? REPLACE_SYNC_NONE : sync, t.path);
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
    if (int error = mebo_size_limit_error((long long)size)) return error;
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
    int error = same_owner && same_mode ? replace_put_all(fd, data, size, files, temporary) : EPERM;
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
        replace_stepped(files);
        if (old_fd >= 0) mebo_sync_later("", old_fd);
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
    // Freed as its thread ends, reading none of the settings or records
    // the main thread may be changing then (a run restarted).
    ~kept_buffer() {
        if (!b) return;
        mebo_free_now(b->data);
        mebo_free_now(b);
    }
};
thread_local kept_buffer kept;
// What the kept stream may hold once trimmed.
constexpr int KEPT_AFTER_TRIM = 1 << 20;
}  // namespace

void mebo_replace_file_trim() {
    kept_copy_trim();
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
    mebo_size_limit_fails_writes();
    if (!folder) folder = mebo_files_inside_folder();
    replace_plan plan;
    plan_replace(path, folder, links_barred, &plan);
    if (plan.way == REPLACE_REFUSED) {
        errno = plan.error;
        return 1;
    }
    // A write of it left unfinished by a kill is finished first: its copy
    // must not later take the place of these contents. Written in place,
    // it is, once the file's lock is held.
    if (plan.way == REPLACE_BESIDE && plan.target.exists) kept_copy_finish_for(-1, plan.target.st);
    cbuffer *contents;
    int error = write_contents(write, &contents);
    if (!error) error = put_planned(plan, contents, sync);
    errno = error;
    return error ? 1 : 0;
}


bool mebo_finish_unfinished_write(int fd, struct stat *st) {
    return kept_copy_finish_for(fd, *st) && fstat(fd, st) == 0;
}

void mebo_finish_unfinished_writes() { kept_copies_finish_all(); }
