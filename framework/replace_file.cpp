// Files written whole, keeping what the user set on them, and the kept
// copies that finish a write in place a kill left unfinished.
#include "framework/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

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

// What a kept copy knows of the old contents its write goes over, so that
// the write is finished only over a file that still holds what a kill could
// have left (the new bytes up to some point, the old ones after), never over
// a later edit or a new file that took the freed inode number. `from` and
// `to` bound the bytes that change: those before `from`, and (the size the
// same) those from `to` on, are alike in both. Each CHECK_BLOCK of the old
// contents (cut at their end) from the one `from` falls in to the one
// before `to` has a hash. A copy without it (one of an earlier version, or
// of a file that could not be read) cannot tell, and finishes nothing.
namespace {
constexpr unsigned long long CHECK_BLOCK = 4096;
struct old_contents {
    bool known = false;
    unsigned long long size = 0, from = 0, to = 0;
    std::vector<uint64_t> hashes;
};
}  // namespace

static unsigned long long check_blocks(unsigned long long from, unsigned long long to) {
    return to > from ? (to - 1) / CHECK_BLOCK - from / CHECK_BLOCK + 1 : 0;
}

// A hash of a block: tells an edit from the old bytes, not a forger. Four
// words at a time, in lanes that do not wait on each other.
static uint64_t block_hash(const unsigned char *data, size_t size) {
    constexpr uint64_t MIX = 0x9e3779b97f4a7c15ull;
    auto step = [](uint64_t h, uint64_t word) {
        h = (h ^ word) * MIX;
        return h ^ (h >> 31);
    };
    uint64_t lanes[4] = {MIX ^ size, 1, 2, 3}, word;
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int lane = 0; lane < 4; lane++) {
            std::memcpy(&word, data + i + 8 * lane, 8);
            lanes[lane] = step(lanes[lane], word);
        }
    uint64_t h = step(step(step(lanes[0], lanes[1]), lanes[2]), lanes[3]);
    for (; i < size; i += 8) {
        word = 0;
        std::memcpy(&word, data + i, std::min<size_t>(8, size - i));
        h = step(h, word);
    }
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
}

// Reads the old contents of the file open on fd (st_size bytes) beside the
// new ones, for what changes and the hashes of old_contents, in one pass of
// blocks. 0, or the errno of the read (a file that shrank is EIO).
static int look_at_old(int fd, off_t old_size, const unsigned char *data, size_t size, old_contents *old) {
    constexpr size_t READ = 16 * CHECK_BLOCK;
    static thread_local std::vector<unsigned char> read(READ);
    old->known = true;
    old->size = (unsigned long long)old_size;
    old->from = std::min<unsigned long long>(old->size, size);
    old->to = old->size == size ? old->from : old->size;
    bool differs = false;
    for (unsigned long long start = 0; start < old->size; start += READ) {
        size_t length = (size_t)std::min<unsigned long long>(READ, old->size - start);
        ssize_t got;
        do got = pread(fd, read.data(), length, (off_t)start);
        while (got < 0 && errno == EINTR);
        if (got != (ssize_t)length) return got < 0 ? errno : EIO;
        for (size_t in = 0; in < length; in += CHECK_BLOCK) {
            const unsigned char *block = read.data() + in;
            unsigned long long at = start + in;
            size_t n = std::min<size_t>(CHECK_BLOCK, length - in);
            size_t alike = at < size ? (size_t)std::min<unsigned long long>(n, size - at) : 0;
            if (alike < n || std::memcmp(block, data + at, n) != 0) {
                size_t first = 0, last = n;
                while (!differs && first < alike && block[first] == data[at + first]) first++;
                while (old->size == size && last > first && block[last - 1] == data[at + last - 1]) last--;
                if (!differs) old->from = at + first;
                if (old->size == size) old->to = at + last;
                differs = true;
            }
            if (differs) old->hashes.push_back(block_hash(block, n));
        }
    }
    old->hashes.resize(check_blocks(old->from, old->to));
    return 0;
}

// Whether `file`, read whole, holds what a kill of the write of `now`
// (size bytes) over `old` could have left: the new bytes up to some point,
// the old ones after. The old bytes in the block where the new ones end are
// not known: only the blocks after it are checked, and each may hold the new
// bytes too, as a crash of the system may leave them.
static bool left_by_the_write(const std::vector<unsigned char> &file, const unsigned char *now, size_t size,
                              const old_contents &old) {
    if (!old.known) return false;
    size_t alike = std::min(file.size(), size), prefix = 0;
    while (prefix < alike && file[prefix] == now[prefix]) prefix++;
    if (prefix == file.size() && file.size() == size) return true;
    // The old size, or on the way to a larger new one, the bytes past the
    // old end new.
    if (prefix < old.from || file.size() < old.size || file.size() > std::max<size_t>(size, old.size)) return false;
    auto new_from = [&](size_t at, size_t end) {
        return at >= end || (end <= size && std::memcmp(file.data() + at, now + at, end - at) == 0);
    };
    if (!new_from((size_t)old.size, file.size())) return false;
    if (old.size == size && !new_from((size_t)old.to, size)) return false;
    unsigned long long first = old.from / CHECK_BLOCK, past = (prefix + CHECK_BLOCK - 1) / CHECK_BLOCK;
    for (unsigned long long b = std::max(first, past); b < first + old.hashes.size(); b++) {
        size_t at = (size_t)(b * CHECK_BLOCK), n = (size_t)std::min(CHECK_BLOCK, old.size - at);
        bool new_bytes = new_from(at, at + n);
        if (!new_bytes && block_hash(file.data() + at, n) != old.hashes[b - first]) return false;
    }
    return true;
}

// What a kept copy says of its write, read from its head.
struct unfinished_head {
    unsigned long long dev, ino, size;
    std::string path;
    old_contents old;
    off_t contents_at;
};

static bool read_unfinished_head(int fd, unfinished_head *head) {
    char text[MEBO_PATH_MAX + 192];
    struct stat st;
    ssize_t n = fstat(fd, &st) == 0 ? pread(fd, text, sizeof text - 1, 0) : -1;
    if (n <= 0) return false;
    text[n] = 0;
    const size_t magic = sizeof UNFINISHED_MAGIC - 1;
    unsigned long long path_length = 0;
    int used = 0, more = 0;
    if (std::strncmp(text, UNFINISHED_MAGIC, magic) != 0 || text[magic] != '\n' ||
        std::sscanf(text + magic + 1, "%llx %llx %llu %llu%n", &head->dev, &head->ino, &head->size, &path_length,
                    &used) != 4)
        return false;
    old_contents &old = head->old;
    old.known = std::sscanf(text + magic + 1 + used, " %llx %llx %llx%n", &old.size, &old.from, &old.to, &more) == 3 &&
                old.from <= old.to && old.to <= old.size && (old.to == old.size || old.size == head->size);
    if (old.known) used += more;
    if (text[magic + 1 + used] != '\n') return false;
    used += (int)magic + 2;
    if ((ssize_t)(used + path_length) > n) return false;
    head->path.assign(text + used, (size_t)path_length);
    head->contents_at = used + (off_t)path_length;
    if (old.known) {
        unsigned long long blocks = check_blocks(old.from, old.to);
        if (blocks > (unsigned long long)st.st_size / sizeof(uint64_t)) return false;
        old.hashes.resize(blocks);
        size_t bytes = old.hashes.size() * sizeof(uint64_t);
        if (pread(fd, old.hashes.data(), bytes, head->contents_at) != (ssize_t)bytes) return false;
        head->contents_at += (off_t)bytes;
    }
    return true;
}

// The whole file open on fd, of `size` bytes, in *contents: false when it
// could not be read or is not that size.
static bool read_whole(int fd, off_t size, std::vector<unsigned char> *contents) {
    contents->resize((size_t)size);
    size_t done = 0;
    while (done < contents->size()) {
        ssize_t n = pread(fd, contents->data() + done, contents->size() - done, (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

// Finishes the write whose copy `name` the folder keeps, then removes the
// copy: its file takes the contents unless the copy was never whole (the
// file was not written yet), or the file is another one now or holds what
// the write could not have left (then log.txt says so and the file stays
// as it is).
static void finish_unfinished(int folder_fd, const char *name) {
    int copy = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (copy < 0) return;
    unfinished_head head;
    struct stat st;
    bool whole = read_unfinished_head(copy, &head) && fstat(copy, &st) == 0 &&
                 (unsigned long long)st.st_size == head.contents_at + head.size;
    int target = whole ? ::open(head.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    bool same = target >= 0 && fstat(target, &st) == 0 && S_ISREG(st.st_mode) &&
                (unsigned long long)st.st_dev == head.dev && (unsigned long long)st.st_ino == head.ino;
    const char *why = target < 0 ? std::strerror(errno) : !same ? "the file is another one now" : nullptr;
    // Longer than both, the file is not one the write could have left.
    bool may_be_left = same && head.old.known && (unsigned long long)st.st_size <= std::max(head.old.size, head.size);
    std::vector<unsigned char> contents(may_be_left ? head.size : 0), file;
    bool left = may_be_left &&
                (head.size == 0 || pread(copy, contents.data(), head.size, head.contents_at) == (ssize_t)head.size) &&
                read_whole(target, st.st_size, &file) && left_by_the_write(file, contents.data(), head.size, head.old);
    bool done = !left;
    if (whole && !left)
        mebo_debug_error("the write of %s cut short by a kill is not finished, its kept copy dropped: %s",
                         head.path.c_str(),
                         why                ? why
                         : !head.old.known ? "the copy cannot tell whether the file changed since"
                                            : "the file changed since");
    if (left) {
        replace_files files = {head.path, {}};
        done = put_all(target, contents.data(), head.size, files, head.path) == 0 &&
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
// written in place, with what it knows of the old ones, in the folder of
// unfinished writes, under the name the target's identity gives (an older
// copy of it was finished first): made
// whole, then named, where the system makes files without a name; else
// written under its name, a copy cut short by a kill being one its
// finisher drops (the target was not written yet). Synced first where the
// write is: the copy's bytes are on the disk before the target's first
// byte changes. 0, or the errno of the failed step (then nothing is left).
static int keep_copy(const replace_plan &plan, const struct stat &target, const unsigned char *data, size_t size,
                     const old_contents &old, replace_sync sync, replace_files &files) {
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
    char numbers[160];
    int length = std::snprintf(numbers, sizeof numbers, "\n%llx %llx %zu %zu", (unsigned long long)target.st_dev,
                               (unsigned long long)target.st_ino, size, path.size());
    if (old.known)
        std::snprintf(numbers + length, sizeof numbers - (size_t)length, " %llx %llx %llx", old.size, old.from, old.to);
    std::string head = UNFINISHED_MAGIC + std::string(numbers) + "\n" + path;
    head.append((const char *)old.hashes.data(), old.hashes.size() * sizeof(uint64_t));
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

// Writes the new bytes that differ from the old ones over the target, from
// the first to the last, then cuts it to their length, while a whole copy
// of them is kept for a kill in the midst (keep_copy), removed once the
// target holds them. The old bytes are read first, for the copy's check of
// them: reading them costs less than writing again those that stay. Room is
// taken before the copy is made: a full disk changes nothing.
static int put_in_place(const replace_plan &plan, const unsigned char *data, size_t size, replace_sync sync,
                        replace_files &files) {
    const mebo_place &t = plan.target;
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(t.folder_fd, t.name.c_str(), O_RDWR | flags);
    // A file the user may write but not read: its copy cannot tell a later
    // edit from what a kill left, and finishes nothing.
    bool readable = fd >= 0 || errno != EACCES;
    if (!readable) fd = ::openat(t.folder_fd, t.name.c_str(), O_WRONLY | flags);
    if (fd < 0) return errno;
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EPERM : 0;
    old_contents old;
    if (!error && readable) error = look_at_old(fd, st.st_size, data, size, &old);
    size_t from = old.known ? (size_t)old.from : 0;
    size_t to = old.known && old.size == size ? (size_t)old.to : size;
    bool changes = from < to || (off_t)size != st.st_size;
    if (!error && (off_t)size > st.st_size) error = take_room(fd, (off_t)size);
    // An earlier write of it left unfinished is made needless by this one.
    if (!error && changes) error = keep_copy(plan, st, data, size, old, sync, files);
    if (!error) error = put_all(fd, data + from, to - from, files, t.path, (off_t)from);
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
    // must not later take the place of these contents.
    if (plan.target.exists && S_ISREG(plan.target.st.st_mode)) finish_if_unfinished(plan.target.st);
    cbuffer *contents;
    int error = write_contents(write, &contents);
    if (!error) error = put_planned(plan, contents, sync);
    errno = error;
    return error ? 1 : 0;
}

