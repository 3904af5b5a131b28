// Kept copies that finish a write in place a kill cut short, only where they can prove what they write.
#include "framework/kept_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/paths.h"

void (*mebo_replace_step_hook)(const replace_step &step) = nullptr;

void replace_stepped(const replace_files &files, const std::string *file, off_t offset, const unsigned char *data,
                     size_t size) {
    if (!mebo_replace_step_hook) return;
    replace_step step = {files.target.c_str(), files.copy.empty() ? nullptr : files.copy.c_str(),
                         file ? file->c_str() : nullptr, (long long)offset, data, size};
    mebo_replace_step_hook(step);
}

int replace_put_all(int fd, const unsigned char *data, size_t size, const replace_files &files,
                    const std::string &file, off_t from) {
    size_t done = 0;
    while (done < size) {
        replace_stepped(files, &file, from + (off_t)done, data + done, size - done);
        ssize_t n = pwrite(fd, data + done, size - done, from + (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += (size_t)n;
    }
    return 0;
}

// ---- the folders of kept copies
//
// Copies live in a folder only this user can write: "unfinished" in the
// per-user folder, else one of the user's own under the temporary folder.
// Its owner and mode are checked at each use, on the descriptor held.

namespace {
constexpr const char COPY_PREFIX[] = "unfinished-";
constexpr const char SET_ASIDE_PREFIX[] = "set-aside-";
constexpr const char MAKING_PREFIX[] = "making-";
constexpr const char COPY_MAGIC[] = "vemox kept copy 2\n";
constexpr const char EARLIER_MAGIC[] = "vemox unfinished write\n";
constexpr const char HOME_FOLDER[] = "unfinished";
constexpr size_t BLOCK = 4096;

struct copy_folder {
    std::mutex lock;
    std::string asked;  // the per-user and temporary folders it was opened for
    std::string path;   // the folder opened, without a '/' at its end
    int fd = -1;
    bool made = false;  // opened by a writer, which makes what is missing
};
copy_folder &held = *new copy_folder;
}  // namespace

// Whether the folder open on fd is the user's alone: theirs, and no one
// else may write in it.
static bool users_alone(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink > 0 && st.st_uid == geteuid() &&
           (st.st_mode & 022) == 0;
}

// The folder at path, open, when it is the user's alone; made (0700) when
// missing and `make`. -1 with errno (EACCES: it is another's, or others may
// write in it).
static int open_own_folder(const std::string &path, bool make) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (make && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !users_alone(fd)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The per-user folder without its '/', or empty.
static std::string per_user_folder() {
    char appdata[MEBO_PATH_MAX];
    std::string path = mebo_appdata_path("", appdata);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

static std::string home_copy_folder(const std::string &per_user) {
    return per_user.empty() ? per_user : per_user + "/" + HOME_FOLDER;
}

static std::string temporary_copy_folder() {
    return mebo_temporary_folder() + "/vemox-unfinished-" + std::to_string((unsigned long)geteuid());
}

// The folder of kept copies, held open: the per-user one, else the user's
// own under the temporary folder; -1 when neither is there (made when
// `make`) and the user's alone. Its path in *path.
static int copy_folder_fd(bool make, std::string *path) {
    std::string per_user = per_user_folder();
    std::string asked = per_user + "\n" + mebo_temporary_folder();
    std::lock_guard<std::mutex> hold(held.lock);
    // A folder found by a reader may be the temporary one while the
    // per-user one is yet to be made: a writer makes it.
    if (held.asked != asked || held.fd < 0 || !users_alone(held.fd) || (make && !held.made)) {
        if (held.fd >= 0) ::close(held.fd);
        held.asked = asked;
        held.made = make;
        held.path = home_copy_folder(per_user);
        held.fd = open_own_folder(held.path, make);
        if (held.fd < 0) {
            held.path = temporary_copy_folder();
            held.fd = open_own_folder(held.path, make);
        }
    }
    *path = held.path;
    return held.fd;
}

static std::string copy_name(const struct stat &st) {
    char name[96];
    std::snprintf(name, sizeof name, "%s%llx-%llx", COPY_PREFIX, (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
    return name;
}

// ---- what a copy holds
//
// A head ("vemox kept copy 2", its check, the numbers, the file's path),
// the old bytes of the span the write replaces, then the new contents
// whole. The check, a hash of all of it, is written last: a copy cut short
// or changed since does not match it.

// When the file was made, where its file system says: with its device and
// inode number, it tells the file from one made anew under a number given
// back.
struct birth_time {
    bool known = false;
    long long seconds = 0;
    unsigned nanoseconds = 0;
};

static birth_time born(int fd) {
    birth_time b;
#ifdef STATX_BTIME
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        b.known = true;
        b.seconds = sx.stx_btime.tv_sec;
        b.nanoseconds = sx.stx_btime.tv_nsec;
    }
#else
    (void)fd;
#endif
    return b;
}

// A hash of bytes: tells a changed or missing byte, not a forger. Four
// words at a time, in lanes that do not wait on each other, each word
// added and multiplied in (a change of one word always changes its lane),
// the lanes mixed at the end: the copy's bytes are hashed on a cart's
// frame, at a fraction of an instruction a byte.
static uint64_t bytes_hash(const unsigned char *data, size_t size, uint64_t seed) {
    constexpr uint64_t MIX = 0x9e3779b97f4a7c15ull;
    auto mix = [](uint64_t h, uint64_t word) {
        h = (h ^ word) * MIX;
        return h ^ (h >> 31);
    };
    uint64_t lanes[4] = {MIX ^ size ^ seed, 1, 2, 3}, word;
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int lane = 0; lane < 4; lane++) {
            std::memcpy(&word, data + i + 8 * lane, 8);
            lanes[lane] = (lanes[lane] + word) * MIX;
        }
    uint64_t h = mix(mix(mix(mix(lanes[0], 0), lanes[1]), lanes[2]), lanes[3]);
    for (; i < size; i += 8) {
        word = 0;
        std::memcpy(&word, data + i, std::min<size_t>(8, size - i));
        h = mix(h, word);
    }
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
}

// The check of a copy: never 0, which a check not written yet holds.
static uint64_t copy_check(const std::string &head, const unsigned char *old, size_t old_length,
                           const unsigned char *now, size_t size) {
    uint64_t h = bytes_hash((const unsigned char *)head.data(), head.size(), 0);
    h = bytes_hash(old, old_length, h);
    h = bytes_hash(now, size, h);
    return h ? h : 1;
}

// Where the check lies in the head, and how it reads before it is written.
constexpr size_t CHECK_AT = sizeof COPY_MAGIC - 1 + 6;
constexpr int CHECK_DIGITS = 16;
static const std::string NO_CHECK(CHECK_DIGITS, '0');

// What a copy says of its write.
struct copy_read {
    unsigned long long dev = 0, ino = 0, size = 0, old_size = 0, from = 0, to = 0;
    birth_time birth;
    bool old_known = false;  // the file could be read as the write began
    std::string path;
    std::vector<unsigned char> bytes;  // the whole copy
    size_t old_at = 0, old_length = 0, new_at = 0;
    const unsigned char *now() const { return bytes.data() + new_at; }
    const unsigned char *old() const { return bytes.data() + old_at; }
};

// The old bytes a copy keeps: those of the span, where the old file had them.
static size_t old_span_length(unsigned long long from, unsigned long long to, unsigned long long old_size) {
    unsigned long long end = std::min(to, old_size);
    return end > from ? (size_t)(end - from) : 0;
}

static std::string copy_head(const kept_write &w, size_t size, const std::string &path) {
    birth_time b = born(w.fd);
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%llx %llx %d %llx %x %zx %llx %zx %zx %d %zx\n",
                  (unsigned long long)w.st.st_dev, (unsigned long long)w.st.st_ino, b.known ? 1 : 0,
                  (unsigned long long)b.seconds, b.nanoseconds, size, (unsigned long long)w.st.st_size, w.from, w.to,
                  w.readable ? 1 : 0, path.size());
    return COPY_MAGIC + std::string("check ") + NO_CHECK + "\n" + numbers + path;
}

// Reads the first `size` bytes of the file open on fd into `into`: 0, or
// the errno (EIO where the file ends before).
static int read_from_start(int fd, unsigned char *into, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, into + done, size - done, (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += (size_t)n;
    }
    return 0;
}

// The file open on fd, `size` bytes, in *contents: 0, or the errno.
static int read_whole(int fd, size_t size, std::vector<unsigned char> *contents) {
    contents->resize(size);
    return read_from_start(fd, contents->data(), size);
}

enum copy_kind { COPY_GOOD, COPY_BROKEN, COPY_EARLIER };

// Reads the whole copy open on fd (of status st) and checks it.
static copy_kind read_copy(int fd, const struct stat &st, copy_read *c) {
    if (read_whole(fd, (size_t)st.st_size, &c->bytes) != 0) return COPY_BROKEN;
    const char *text = (const char *)c->bytes.data();
    size_t length = c->bytes.size(), magic = sizeof COPY_MAGIC - 1;
    if (length >= sizeof EARLIER_MAGIC - 1 && std::memcmp(text, EARLIER_MAGIC, sizeof EARLIER_MAGIC - 1) == 0)
        return COPY_EARLIER;
    std::string head(text, std::min<size_t>(length, 512));
    unsigned long long check = 0, seconds = 0, path_length = 0;
    int birth = 0, old_known = 0, used = 0;
    unsigned nanoseconds = 0;
    if (head.compare(0, magic, COPY_MAGIC) != 0 || head.compare(magic, 6, "check ") != 0 ||
        std::sscanf(head.c_str() + CHECK_AT, "%16llx\n%llx %llx %d %llx %x %llx %llx %llx %llx %d %llx\n%n", &check,
                    &c->dev, &c->ino, &birth, &seconds, &nanoseconds, &c->size, &c->old_size, &c->from, &c->to,
                    &old_known, &path_length, &used) != 12 ||
        used == 0)
        return COPY_BROKEN;
    size_t path_at = CHECK_AT + (size_t)used;
    if (head[path_at - 1] != '\n' || c->from > c->to || c->to > c->size || path_length > MEBO_PATH_MAX ||
        path_at + path_length > length)
        return COPY_BROKEN;
    c->birth = {birth == 1, (long long)seconds, nanoseconds};
    c->old_known = old_known == 1;
    c->path.assign(text + path_at, (size_t)path_length);
    c->old_at = path_at + (size_t)path_length;
    c->old_length = c->old_known ? old_span_length(c->from, c->to, c->old_size) : 0;
    c->new_at = c->old_at + c->old_length;
    if (c->new_at > length || length - c->new_at != c->size) return COPY_BROKEN;
    std::string unchecked(text, c->old_at);
    unchecked.replace(CHECK_AT, CHECK_DIGITS, NO_CHECK);
    return copy_check(unchecked, c->old(), c->old_length, c->now(), c->size) == check ? COPY_GOOD : COPY_BROKEN;
}

// ---- what the write could have left
//
// Cut to its new size first when shorter, then written from the first new
// byte on, a file a kill leaves holds the new bytes up to some point and
// the old ones after; a crash of the system may leave each block old or
// new. Only such a file is finished.

enum file_state {
    FILE_LEFT,       // what the write could have left: it is finished
    FILE_UNTOUCHED,  // still at its old, larger size, none of its bytes written
    FILE_CHANGED,    // not what the write could have left
};

// Whether file[a, e) holds the old bytes there; past the old end, zeros
// where `zeros_past_end` (a crash after the size grew), else none.
static bool old_bytes(const std::vector<unsigned char> &file, const copy_read &c, size_t a, size_t e,
                      bool zeros_past_end) {
    size_t kept_end = (size_t)c.from + c.old_length;
    for (size_t x = a; x < e;) {
        if (x < c.from || x >= c.old_size) {
            if (x < c.old_size || !zeros_past_end || file[x] != 0) return false;
            x++;
        } else if (x < kept_end) {
            size_t n = std::min(e, kept_end) - x;
            if (std::memcmp(file.data() + x, c.old() + (x - c.from), n) != 0) return false;
            x += n;
        } else {
            return false;
        }
    }
    return true;
}

static bool new_bytes(const std::vector<unsigned char> &file, const copy_read &c, size_t a, size_t e) {
    return e <= a || (e <= c.size && std::memcmp(file.data() + a, c.now() + a, e - a) == 0);
}

static file_state what_the_write_left(const std::vector<unsigned char> &file, const copy_read &c) {
    size_t len = file.size(), n = (size_t)c.size, old_size = (size_t)c.old_size, from = (size_t)c.from;
    size_t to = n == old_size ? (size_t)c.to : n;
    bool shorter = n < old_size;
    // Its size: the new one, or the old one; on the way to a larger new
    // one, between the two.
    if (shorter ? len != n && len != old_size : len < old_size || len > n) return FILE_CHANGED;
    if (!new_bytes(file, c, 0, from) || (n == old_size && !new_bytes(file, c, to, n))) return FILE_CHANGED;
    size_t end = std::min(len, to);
    if (shorter && len == old_size && old_bytes(file, c, from, end, false)) return FILE_UNTOUCHED;
    // The new bytes up to a point, the old ones after.
    size_t point = from;
    while (point < end && file[point] == c.now()[point]) point++;
    if (old_bytes(file, c, point, end, false) && (point == end || len <= old_size)) return FILE_LEFT;
    // Each block old or new.
    for (size_t at = from; at < end;) {
        size_t block_end = std::min(end, (at / BLOCK + 1) * BLOCK);
        if (!new_bytes(file, c, at, block_end) && !old_bytes(file, c, at, block_end, true)) return FILE_CHANGED;
        at = block_end;
    }
    return FILE_LEFT;
}

// ---- finishing, keeping or setting aside a copy

// Whether the name in the folder still leads to the copy open as `copy`.
static bool still_named(int folder_fd, const std::string &name, const struct stat &copy) {
    struct stat st;
    return fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == copy.st_dev &&
           st.st_ino == copy.st_ino;
}

// What log.txt calls the copy of a write: its file and where the new
// contents lie in it.
static std::string copy_of_write(const copy_read &c) {
    return "the write of " + c.path + " cut short by a kill is not finished";
}

static std::string new_contents_in(const copy_read &c) {
    return "its copy, whose last " + std::to_string(c.size) + " bytes are the new contents,";
}

// Moves the copy (still named `name`) aside under a name no file holds,
// where no finisher takes it again, and says in log.txt why; `c` is what
// the copy says of its write, when it can be trusted.
static void set_aside(int folder_fd, const std::string &folder, const std::string &name, const struct stat &copy,
                      const copy_read *c, const char *why) {
    std::string aside = SET_ASIDE_PREFIX + name.substr(sizeof COPY_PREFIX - 1);
    bool moved = false;
    for (int n = 0; n < 100 && !moved && still_named(folder_fd, name, copy); n++) {
        std::string tried = n ? aside + "." + std::to_string(n) : aside;
        if (linkat(folder_fd, name.c_str(), folder_fd, tried.c_str(), 0) == 0) {
            unlinkat(folder_fd, name.c_str(), 0);
            aside = tried;
            moved = true;
        } else if (errno != EEXIST) {
            break;
        }
    }
    std::string what = c ? copy_of_write(*c) + ": " + why + "; " + new_contents_in(*c)
                         : "the kept copy " + folder + "/" + name + " is not finished: " + why + "; it";
    mebo_debug_error("%s is %s %s/%s, never to be finished: remove it once the file is as you want it", what.c_str(),
                     moved ? "set aside as" : "left as", folder.c_str(), (moved ? aside : name).c_str());
}

// Says in log.txt that the copy stays for a later start, and why.
static void kept_for_later(const std::string &folder, const std::string &name, const copy_read &c, int error) {
    mebo_debug_error("%s: %s; %s %s/%s, is kept until the file can be written", copy_of_write(c).c_str(),
                     std::strerror(error), new_contents_in(c).c_str(), folder.c_str(), name.c_str());
}

// Whether the file open on fd is the one the copy names.
static bool same_file(int fd, const copy_read &c) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (unsigned long long)st.st_dev != c.dev ||
        (unsigned long long)st.st_ino != c.ino)
        return false;
    birth_time b = born(fd);
    return !c.birth.known || (b.known && b.seconds == c.birth.seconds && b.nanoseconds == c.birth.nanoseconds);
}

// Writes the new bytes the file lacks, then cuts it to their length, and
// syncs it: the copy stays until the file holds them. 0, or the errno.
static int finish_file(int fd, const copy_read &c) {
    replace_files files = {c.path, {}};
    int error = replace_put_all(fd, c.now() + c.from, (size_t)(c.size - c.from), files, c.path, (off_t)c.from);
    if (!error && ftruncate(fd, (off_t)c.size) != 0) error = errno;
    if (!error && fsync(fd) != 0) error = errno;
    return error;
}

// The file a copy names, open for writing, and whether its lock is held.
struct copy_target {
    int fd = -1;
    bool locked = false;  // by the caller, who also closes it
};

// Opens the file the copy names: again through the descriptor given, when
// there is one, else by its path.
static int open_target(int given, const copy_read &c) {
    if (given >= 0) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", given);
        int fd = ::open(self, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
    }
    return ::open(c.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Takes the file's lock without waiting: false while another holds it (a
// live writer, which removes or replaces its copy itself).
static bool lock_now(int fd) {
    int result;
    do result = flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 || errno != EWOULDBLOCK;
}

// Finishes the write whose copy `name` the folder keeps, then removes the
// copy: only over a file that holds what the write could have left (one
// still at its old, larger size, never written, is left as it is). A copy
// that fails its check, is another user's, or whose file changed since or
// is another one now, is set aside; one whose file cannot be opened or
// written stays for a later start; log.txt says why each time. `given` is
// a descriptor of the file, -1, or the caller's, who holds its lock.
static void finish_copy(int folder_fd, const std::string &folder, const std::string &name, copy_target given) {
    int copy = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (copy < 0) return;
    struct stat cs = {};
    copy_read c;
    const char *broken = fstat(copy, &cs) != 0 || !S_ISREG(cs.st_mode) ? "it is not a plain file"
                         : cs.st_uid != geteuid()                     ? "another user owns it"
                         : cs.st_nlink != 1                          ? "it has other names"
                                                                      : nullptr;
    copy_kind kind = broken ? COPY_BROKEN : read_copy(copy, cs, &c);
    ::close(copy);
    if (kind != COPY_GOOD) {
        if (!broken) broken = kind == COPY_EARLIER ? "an earlier version kept it, with no check" : "it fails its check";
        set_aside(folder_fd, folder, name, cs, nullptr, broken);
        return;
    }
    int target = given.locked ? given.fd : open_target(given.fd, c);
    if (target < 0) {
        kept_for_later(folder, name, c, errno);
        return;
    }
    bool locked_here = !given.locked && lock_now(target);
    std::vector<unsigned char> file;
    struct stat st;
    int unread = 0;
    if (!given.locked && !locked_here) {
        // A live writer's copy: it is left to it.
    } else if (!still_named(folder_fd, name, cs)) {
        // Finished or replaced by another since it was read.
    } else if (!same_file(target, c)) {
        set_aside(folder_fd, folder, name, cs, &c, "the file is another one now");
    } else if (!c.old_known) {
        set_aside(folder_fd, folder, name, cs, &c, "the file could not be read as the write began");
    } else if (fstat(target, &st) != 0) {
        kept_for_later(folder, name, c, errno);
    } else if ((unsigned long long)st.st_size > std::max(c.size, c.old_size)) {
        set_aside(folder_fd, folder, name, cs, &c, "the file changed since");
    } else if ((unread = read_whole(target, (size_t)st.st_size, &file)) != 0) {
        kept_for_later(folder, name, c, unread);
    } else {
        file_state state = what_the_write_left(file, c);
        int error = state == FILE_LEFT ? finish_file(target, c) : 0;
        if (state == FILE_CHANGED)
            set_aside(folder_fd, folder, name, cs, &c, "the file changed since");
        else if (error)
            kept_for_later(folder, name, c, error);
        else
            unlinkat(folder_fd, name.c_str(), 0);
    }
    if (locked_here) flock(target, LOCK_UN);
    if (!given.locked) ::close(target);
}

// A copy of the file of status st, when its folder has one, finished (or
// set aside): true when there was one.
static bool finish_named(const struct stat &st, copy_target given) {
    std::string folder;
    int folder_fd = copy_folder_fd(false, &folder);
    if (folder_fd < 0) return false;
    std::string name = copy_name(st);
    struct stat kept;
    if (fstatat(folder_fd, name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0) return false;
    finish_copy(folder_fd, folder, name, given);
    return true;
}

bool kept_copy_finish_for(int fd, const struct stat &st) {
    return S_ISREG(st.st_mode) && finish_named(st, {fd, false});
}

// The names in the folder open on fd that begin with `prefix`.
static std::vector<std::string> names_in(int folder_fd, const char *prefix) {
    std::vector<std::string> names;
    int listed = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return names;
    }
    while (struct dirent *entry = readdir(dir))
        if (std::strncmp(entry->d_name, prefix, std::strlen(prefix)) == 0) names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// What a copy set aside, or one an earlier version kept, is of: its file's
// path, where its head can be read.
static std::string copy_of(int folder_fd, const std::string &name) {
    int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    copy_read c;
    copy_kind kind = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read_copy(fd, st, &c) : COPY_BROKEN;
    char text[MEBO_PATH_MAX + 96];
    ssize_t n = kind == COPY_EARLIER ? pread(fd, text, sizeof text - 1, 0) : 0;
    if (fd >= 0) ::close(fd);
    if (kind == COPY_GOOD) return "a write of " + c.path + " cut short by a kill (its last " + std::to_string(c.size) + " bytes)";
    // An earlier version's head: its numbers, the last of which is the
    // path's length, then the path.
    unsigned long long numbers[4];
    int used = 0;
    text[std::max<ssize_t>(n, 0)] = 0;
    const char *after = n > 0 ? text + sizeof EARLIER_MAGIC - 1 : nullptr;
    if (after && std::sscanf(after, "%llx %llx %llu %llu%n", &numbers[0], &numbers[1], &numbers[2], &numbers[3],
                             &used) == 4) {
        const char *path = std::strchr(after + used, '\n');
        if (path && (size_t)(text + n - (path + 1)) >= numbers[3])
            return "a write of " + std::string(path + 1, (size_t)numbers[3]) + " cut short by a kill (its last " +
                   std::to_string(numbers[2]) + " bytes)";
    }
    return "a write cut short by a kill";
}

void kept_copies_finish_all() {
    std::string per_user = per_user_folder();
    for (const std::string &folder : {home_copy_folder(per_user), temporary_copy_folder()}) {
        int fd = open_own_folder(folder, false);
        if (fd < 0 && errno == EACCES)
            mebo_debug_error("the folder of kept copies %s is not this user's alone: no copy in it is finished",
                             folder.c_str());
        if (fd < 0) continue;
        for (const std::string &name : names_in(fd, COPY_PREFIX)) finish_copy(fd, folder, name, {});
        for (const std::string &name : names_in(fd, SET_ASIDE_PREFIX))
            mebo_debug_error("%s/%s is the copy of %s, set aside, never to be finished: remove it once the file is "
                             "as you want it",
                             folder.c_str(), name.c_str(), copy_of(fd, name).c_str());
        ::close(fd);
    }
    // Copies earlier versions kept beside the per-user folder's files or in
    // the temporary folder: they cannot be checked and are never finished,
    // nor removed while their file may be torn.
    for (const std::string &folder : {per_user, mebo_temporary_folder()}) {
        int fd = open_own_folder(folder, false);
        if (fd < 0) continue;
        for (const std::string &name : names_in(fd, COPY_PREFIX))
            mebo_debug_error("%s/%s, kept by an earlier version, is the copy of %s: it cannot be checked and is "
                             "never finished; remove it once the file is as you want it",
                             folder.c_str(), name.c_str(), copy_of(fd, name).c_str());
        ::close(fd);
    }
}

// ---- the writer's side

// Takes the file's lock for its writer. Another player's write of the file
// holds it for as long as that write takes, so it is waited for, but only
// while no stop signal is noted (then briefly, for a write the run owes at
// its close) and never for far longer than any write takes (a program that
// keeps it): the write then fails rather than hold the player. A file
// system without locks is written unlocked.
static int lock_for_write(kept_write *w) {
    constexpr int WAITS = 5000, WAITS_ONCE_STOPPED = 100;  // of a millisecond or more
    for (int waited = 0;; waited++) {
        if (flock(w->fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) return 0;
        if (waited >= (mebo_stop_signal() ? WAITS_ONCE_STOPPED : WAITS)) return EWOULDBLOCK;
        if (waited == 0 && mebo_replace_step_hook) {
            replace_step step = {w->path.c_str(), nullptr, nullptr, 0, nullptr, 0, true};
            mebo_replace_step_hook(step);
        }
        usleep(1000);
    }
}

int kept_copy_begin(kept_write *w) {
    if (int error = lock_for_write(w)) return error;
    if (fstat(w->fd, &w->st) != 0) return errno;
    // A write of it a kill left unfinished is finished first (or set
    // aside): its copy must not later take the place of these contents.
    if (S_ISREG(w->st.st_mode) && finish_named(w->st, {w->fd, true}) && fstat(w->fd, &w->st) != 0) return errno;
    return 0;
}

namespace {
// The old bytes a writer reads, kept for the thread's next write: never
// cleared, as they are read over at once.
struct old_bytes_read {
    std::unique_ptr<unsigned char[]> data;
    size_t capacity = 0;
    unsigned char *room(size_t size) {
        if (size > capacity) {
            data.reset(new unsigned char[size]);
            capacity = size;
        }
        return data.get();
    }
};
thread_local old_bytes_read old_read;
// What it may hold once trimmed.
constexpr size_t OLD_READ_AFTER_TRIM = 1 << 20;
}  // namespace

void kept_copy_trim() {
    if (old_read.capacity > OLD_READ_AFTER_TRIM) old_read = {};
}

int kept_copy_look_at_old(kept_write *w, const unsigned char *data, size_t size) {
    size_t old_size = (size_t)w->st.st_size, alike = std::min(old_size, size);
    w->from = 0;
    w->to = size;
    if (!w->readable) return 0;
    unsigned char *old = old_read.room(alike);
    if (int error = read_from_start(w->fd, old, alike)) return error;
    size_t from = 0;
    while (from < alike) {
        size_t n = std::min(BLOCK, alike - from);
        if (std::memcmp(old + from, data + from, n) != 0) break;
        from += n;
    }
    while (from < alike && old[from] == data[from]) from++;
    size_t to = size;
    if (old_size == size) {
        while (to > from && to >= BLOCK && std::memcmp(old + to - BLOCK, data + to - BLOCK, BLOCK) == 0) to -= BLOCK;
        while (to > from && old[to - 1] == data[to - 1]) to--;
    }
    w->from = from;
    w->to = to;
    return 0;
}

// A new file in the folder for the copy, open for writing: made without a
// name where the system can (*made empty), else under the making name (in
// *made), which no finisher takes and only the holder of the file's lock
// writes.
static int make_copy_file(int folder_fd, const std::string &name, std::string *made) {
    made->clear();
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) == 0) {
        int fd = ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)) return fd;
    }
#endif
    *made = MAKING_PREFIX + name.substr(sizeof COPY_PREFIX - 1);
    return ::openat(folder_fd, made->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Gives the whole copy its name. 0, or the errno.
static int name_copy(int fd, int folder_fd, const std::string &made, const std::string &name) {
    if (!made.empty()) {
        int error = linkat(folder_fd, made.c_str(), folder_fd, name.c_str(), 0) == 0 ? 0 : errno;
        unlinkat(folder_fd, made.c_str(), 0);
        return error;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, folder_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int kept_copy_keep(kept_write *w, const unsigned char *data, size_t size, bool sync_now, replace_files &files) {
    std::string folder;
    int folder_fd = copy_folder_fd(true, &folder);
    if (folder_fd < 0) return errno ? errno : ENOENT;
    // Named so that a finisher with another current folder finds it.
    std::string path = w->path;
    if (path.empty() || path[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) return errno;
        path = std::string(here) + "/" + path;
    }
    if (path.size() >= MEBO_PATH_MAX) return ENAMETOOLONG;
    std::string name = copy_name(w->st), made, copy = folder + "/" + name;
    std::string head = copy_head(*w, size, path);
    size_t old_length = w->readable ? old_span_length(w->from, w->to, (unsigned long long)w->st.st_size) : 0;
    const unsigned char *old = old_length ? old_read.data.get() + w->from : nullptr;
    char check[CHECK_DIGITS + 1];
    std::snprintf(check, sizeof check, "%016llx",
                  (unsigned long long)copy_check(head, old, old_length, data, size));
    int fd = make_copy_file(folder_fd, name, &made);
    if (fd < 0) return errno;
    int error = replace_put_all(fd, (const unsigned char *)head.data(), head.size(), files, copy);
    if (!error) error = replace_put_all(fd, old, old_length, files, copy, (off_t)head.size());
    if (!error) error = replace_put_all(fd, data, size, files, copy, (off_t)(head.size() + old_length));
    // The check last: a copy cut short before it has none.
    if (!error) error = replace_put_all(fd, (const unsigned char *)check, CHECK_DIGITS, files, copy, CHECK_AT);
    if (!error && sync_now && fsync(fd) != 0) error = errno;
    if (!error) error = name_copy(fd, folder_fd, made, name);
    else if (!made.empty()) unlinkat(folder_fd, made.c_str(), 0);
    ::close(fd);
    if (!error && (w->folder_fd = fcntl(folder_fd, F_DUPFD_CLOEXEC, 0)) < 0) {
        error = errno;
        unlinkat(folder_fd, name.c_str(), 0);
    }
    if (error) return error;
    w->copy_name = name;
    files.copy = copy;
    return 0;
}

void kept_copy_end(kept_write *w, replace_files &files, bool written) {
    if (written && !w->copy_name.empty()) {
        unlinkat(w->folder_fd, w->copy_name.c_str(), 0);
        files.copy.clear();
        replace_stepped(files);
    }
    if (w->folder_fd >= 0) ::close(w->folder_fd);
    w->folder_fd = -1;
    w->copy_name.clear();
    flock(w->fd, LOCK_UN);
}
