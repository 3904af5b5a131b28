#include "framework/p_common.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <strings.h>

#include "framework/config.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "framework/streamcheck.h"

extern char **environ;

// ---- folders -------------------------------------------------------------

// Formats into a MEBO_PATH_MAX buffer; a result that does not fit leaves
// an empty path rather than a cut one that would name another file.
static char *format_path(char *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
static char *format_path(char *out, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out, MEBO_PATH_MAX, format, args);
    va_end(args);
    if (n < 0 || n >= MEBO_PATH_MAX) out[0] = 0;
    return out;
}

static bool setting_is_set(const char *text) { return text[0] != 0 && text[0] != ' '; }

static const char *slash_unless_ends_with_one(const char *folder) {
    size_t n = std::strlen(folder);
    return n > 0 && folder[n - 1] == '/' ? "" : "/";
}

int mebo_mkdir(const char *path) {
    const char *folder = mebo_files_inside_folder();
    return folder ? mebo_mkdir_inside(path, folder) : ::mkdir(path, 0755);
}

static bool is_folder(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int mebo_make_folders(const char *path) {
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    // The usual case, a folder that is there or whose parent is, costs one call.
    if (mebo_mkdir(path) == 0 || (errno == EEXIST && is_folder(path))) return 0;
    if (errno != ENOENT) {
        if (errno == EEXIST) errno = ENOTDIR;
        return -1;
    }
    std::string folder = path;
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
        folder[at] = 0;
        bool made = mebo_mkdir(folder.c_str()) == 0 || errno == EEXIST;
        folder[at] = '/';
        if (!made) return -1;
    }
    if (mebo_mkdir(path) == 0 || (errno == EEXIST && is_folder(path))) return 0;
    if (errno == EEXIST) errno = ENOTDIR;
    return -1;
}

// ---- paths below a folder held open -------------------------------------

namespace {

// Links followed at most, as the system does.
constexpr int LINKS_FOLLOWED_MAX = 40;

// A folder the paths a cart names must stay in, opened once and held: a
// path below it is opened relative to the descriptor, so that the folder's
// own path is never resolved again, and the kernel keeps the walk below it.
struct held_folder {
    std::string path;  // as given, without a trailing '/'
    // Resolved once, the first time a path does not name the folder by its
    // path as given: a link may name it so.
    std::string real;
    std::once_flag resolved;
    int fd = -1;
    ~held_folder() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr size_t FOLDERS_HELD = 8;
std::mutex held_lock;
std::vector<std::shared_ptr<held_folder>> held_folders;

std::string without_trailing_slashes(const char *folder) {
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

#ifdef O_PATH
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int LOOK_FLAGS = O_PATH | O_CLOEXEC;
#else
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int LOOK_FLAGS = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

// The folder held open, opened when first asked for; null (errno set) when
// it cannot be opened. A folder removed since is opened afresh.
std::shared_ptr<held_folder> hold_folder(const std::string &key, bool afresh = false) {
    std::lock_guard<std::mutex> hold(held_lock);
    for (auto it = held_folders.begin(); it != held_folders.end(); ++it) {
        if ((*it)->path != key) continue;
        if (!afresh) return *it;
        held_folders.erase(it);
        break;
    }
    auto h = std::make_shared<held_folder>();
    h->path = key;
    h->fd = ::open(key.c_str(), FOLDER_FLAGS);
    if (h->fd < 0) return nullptr;
    if (held_folders.size() >= FOLDERS_HELD) held_folders.erase(held_folders.begin());
    held_folders.push_back(h);
    return h;
}

// Whether the held folder was removed (its descriptor then leads nowhere).
bool folder_gone(const held_folder &h) {
    struct stat st;
    return fstat(h.fd, &st) == 0 && st.st_nlink == 0;
}

// The part of path below the folder, by the folder's path as given or its
// real one, without leading '/'; false when the path does not start with
// either.
bool part_below(const std::string &path, const std::string &folder, std::string *rest) {
    if (folder == ".") {
        if (path == "." || path.compare(0, 2, "./") == 0) {
            *rest = path.substr(1);
        } else if (path[0] != '/') {
            *rest = path;
        } else {
            return false;
        }
    } else {
        if (folder.empty() ? path[0] != '/' : path.compare(0, folder.size(), folder) != 0) return false;
        if (path.size() > folder.size() && path[folder.size()] != '/' && !folder.empty()) return false;
        *rest = path.substr(folder.size());
    }
    size_t from = rest->find_first_not_of('/');
    *rest = from == std::string::npos ? "" : rest->substr(from);
    return true;
}

bool below_held(const std::string &path, held_folder &h, std::string *rest) {
    if (part_below(path, h.path == "/" ? "" : h.path, rest)) return true;
    std::call_once(h.resolved, [&h] {
        char real[PATH_MAX];
        if (realpath(h.path.c_str(), real) && std::strcmp(real, "/") != 0) h.real = real;
    });
    return !h.real.empty() && part_below(path, h.real, rest);
}

// A link's text with repeated '/' merged and "." parts dropped: nothing
// else, for only the system knows where a ".." leads ("~" and "\\" are
// names like any other).
std::string link_text_cleaned(const char *to) {
    std::string out;
    for (const char *p = to; *p;) {
        const char *end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        std::string part(p, (size_t)(end - p));
        if (!part.empty() && part != ".") out += "/" + part;
        p = *end ? end + 1 : end;
    }
    if (to[0] != '/') out.erase(0, 1);
    return out.empty() && to[0] == '/' ? "/" : out;
}

void push_parts(std::vector<std::string> *todo, const std::string &path) {
    size_t end = path.size();
    while (end > 0) {
        size_t slash = path.rfind('/', end - 1);
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end > start) todo->push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        end = slash;
    }
}

// Opens rest below the held folder one part at a time, never through a
// link: a link met is read and followed by hand while it stays inside (an
// absolute one by the folder's path), as the kernel's walk below a folder
// would, so that no other file is reached. For systems without that walk,
// and for absolute links the kernel's walk refuses.
int walk_below(held_folder &h, const std::string &rest, int flags, int mode) {
    std::vector<int> folders;  // opened below the folder, innermost last
    auto top = [&] { return folders.empty() ? h.fd : folders.back(); };
    auto close_folders = [&] {
        for (int fd : folders) ::close(fd);
        folders.clear();
    };
    auto fail = [&](int error) {
        close_folders();
        errno = error;
        return -1;
    };
    auto done = [&](int fd) {
        int error = errno;
        close_folders();
        errno = error;
        return fd;
    };
    std::vector<std::string> todo;  // parts still to walk, the next last
    push_parts(&todo, rest);
    const bool follow_last = !(flags & O_NOFOLLOW);
    int links = 0;
    while (true) {
        if (todo.empty()) {
            return done(::openat(top(), ".", (flags & ~O_NOFOLLOW) | O_CLOEXEC, mode));
        }
        std::string name = todo.back();
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            if (folders.empty()) return fail(EXDEV);
            ::close(folders.back());
            folders.pop_back();
            continue;
        }
        const bool last = todo.empty();
        int fd = last ? ::openat(top(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                      : ::openat(top(), name.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
        int error = errno;
        bool link = false;
#ifdef O_PATH
        // Opened for a look, a link is opened itself.
        struct stat st;
        if (fd >= 0 && last && (flags & O_PATH) && follow_last && fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
            ::close(fd);
            fd = -1;
            link = true;
        }
#endif
        if (fd >= 0) {
            if (last) return done(fd);
            folders.push_back(fd);
            continue;
        }
        // A link is refused by O_NOFOLLOW (ELOOP) or, asked for as a
        // folder, is none (ENOTDIR).
        if (!link && error != ELOOP && error != ENOTDIR) return fail(error);
        if (last && !follow_last) return fail(ELOOP);
        char to[PATH_MAX];
        ssize_t n = readlinkat(top(), name.c_str(), to, sizeof to - 1);
        if (n <= 0) return fail(error);
        if (++links > LINKS_FOLLOWED_MAX) return fail(ELOOP);
        to[n] = 0;
        if (to[0] == '/') {
            // Its text names the folder's path, and the walk takes the rest
            // part by part as the system would: a ".." after a link climbs
            // from where the link led.
            std::string inside;
            if (!below_held(link_text_cleaned(to), h, &inside)) return fail(EXDEV);
            close_folders();
            push_parts(&todo, inside);
        } else {
            push_parts(&todo, to);
        }
    }
}

std::atomic<bool> kernel_walks_below{true};

// Opens rest below the held folder as open(2) would, never leaving it: -1
// with errno EXDEV when the path or a link on its way leads out.
int open_below(held_folder &h, const std::string &rest, int flags, int mode) {
    const char *relative = rest.empty() ? "." : rest.c_str();
#ifdef SYS_openat2
    if (kernel_walks_below) {
        struct open_how how = {};
        how.flags = (uint64_t)(flags | O_CLOEXEC);
        how.mode = flags & O_CREAT ? (uint64_t)mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        int fd = (int)syscall(SYS_openat2, h.fd, relative, &how, sizeof how);
        if (fd >= 0) return fd;
        if (errno == ENOSYS || errno == E2BIG) kernel_walks_below = false;
        // An absolute link may still lead inside; a filter that refuses
        // the call leaves the walk by hand.
        if (errno != ENOSYS && errno != E2BIG && errno != EXDEV && errno != EPERM) return -1;
    }
#endif
    return walk_below(h, rest, flags, mode);
}

bool climbs(const std::string &rest) {
    std::vector<std::string> parts;
    push_parts(&parts, rest);
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// The path with its longest existing front resolved by the system and the
// missing rest appended as written; false when that cannot be done safely.
// For a path not named below the folder's own text.
bool real_path(const char *path, std::string *out) {
    if (!path || !path[0]) return false;
    std::string front = path, rest;
    while (front.size() > 1 && front.back() == '/') front.pop_back();
    char real[PATH_MAX];
    while (!realpath(front.empty() ? "." : front.c_str(), real)) {
        struct stat st;
        // A link that points nowhere would be followed by a later open; a
        // part too long for a name cannot be there.
        if ((errno != ENOENT && errno != ENAMETOOLONG) || lstat(front.c_str(), &st) == 0) return false;
        size_t slash = front.rfind('/');
        std::string part = slash == std::string::npos ? front : front.substr(slash + 1);
        // ".." after a missing part cannot be judged without the part.
        if (part == "..") return false;
        if (!part.empty() && part != ".") rest = "/" + part + rest;
        front = slash == std::string::npos ? "" : slash == 0 ? "/" : front.substr(0, slash);
        while (front.size() > 1 && front.back() == '/') front.pop_back();
    }
    // The root is "/" alone, but nothing in front of the rest.
    if (std::strcmp(real, "/") != 0)
        *out = real + rest;
    else
        *out = rest.empty() ? std::string("/") : rest;
    return true;
}

// 0 with errno: EXDEV for a path out of the folder.
int really_inside_by_real_paths(const char *path, const char *folder) {
    std::string real, real_folder;
    if (!real_path(path, &real) || !real_path(folder, &real_folder)) return 0;
    if (real_folder == "/" || real == real_folder) return 1;
    if (real.compare(0, real_folder.size() + 1, real_folder + "/") == 0) return 1;
    errno = EXDEV;
    return 0;
}

// The part of path below the held folder: by its text, or, for a path that
// names the folder another way (through a link to it), by the real path of
// its longest existing front. That only says which names to open below the
// folder: the open itself never leaves it, whatever changed since.
bool rest_below(const char *path, held_folder &h, std::string *rest) {
    if (below_held(path, h, rest)) return true;
    std::string real;
    return real_path(path, &real) && below_held(real, h, rest);
}

// What opening a path in the folder found, for the checks below.
enum inside_result { INSIDE_OPENED, INSIDE_MISSING, INSIDE_REFUSED, INSIDE_UNKNOWN };

// Opens the path in the folder with flags: INSIDE_UNKNOWN when the folder
// cannot be opened (errno says why), INSIDE_REFUSED (EXDEV) when the path
// does not lie below it. *fd is the descriptor opened.
inside_result open_inside(const char *path, const char *folder, int flags, int mode, int *fd) {
    *fd = -1;
    if (!path || !path[0] || !folder || !folder[0]) {
        errno = ENOENT;
        return INSIDE_UNKNOWN;
    }
    std::string key = without_trailing_slashes(folder), rest;
    for (int tries = 0; tries < 2; tries++) {
        std::shared_ptr<held_folder> h = hold_folder(key, tries > 0);
        if (!h) return INSIDE_UNKNOWN;
        if (!rest_below(path, *h, &rest)) {
            errno = EXDEV;
            return INSIDE_REFUSED;
        }
        *fd = open_below(*h, rest, flags, mode);
        if (*fd >= 0) return INSIDE_OPENED;
        int error = errno;
        if (error == ENOENT && tries == 0 && folder_gone(*h)) continue;
        errno = error;
        // A missing part is taken as written, unless ".." climbs past it.
        return (error == ENOENT || error == ENAMETOOLONG) && !climbs(rest) ? INSIDE_MISSING : INSIDE_REFUSED;
    }
    return INSIDE_REFUSED;
}

// rest split at its last '/': the folder part (empty for none) and the name.
void split_last(const std::string &rest, std::string *parent, std::string *name) {
    std::string trimmed = rest;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    *name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    *parent = slash == std::string::npos ? "" : slash == 0 ? "/" : trimmed.substr(0, slash);
}

}  // namespace

void mebo_walk_paths_by_hand(bool by_hand) { kernel_walks_below = !by_hand; }

void mebo_close_place(mebo_place *place) {
    if (place->folder_fd >= 0) ::close(place->folder_fd);
    place->folder_fd = -1;
}

namespace {

// mebo_open_place's walk, below the held folder h when there is one.
bool find_place(const char *path, held_folder *h, mebo_place *place) {
    std::string rest = path, parent, name;
    if (h && !rest_below(path, *h, &rest)) {
        errno = EXDEV;
        return false;
    }
    for (int links = 0;; links++) {
        split_last(rest, &parent, &name);
        if (name.empty() || name == "." || name == ".." || name == "/") {
            errno = EISDIR;
            return false;
        }
        int fd = h ? open_below(*h, parent, FOLDER_FLAGS, 0) : ::open(parent.empty() ? "." : parent.c_str(), FOLDER_FLAGS);
        if (fd < 0) {
            if (h && errno == ENOENT && climbs(parent)) errno = EXDEV;
            return false;
        }
        bool there = fstatat(fd, name.c_str(), &place->st, AT_SYMLINK_NOFOLLOW) == 0;
        int error = errno;
        char to[PATH_MAX];
        ssize_t n = there && S_ISLNK(place->st.st_mode) ? readlinkat(fd, name.c_str(), to, sizeof to - 1) : 0;
        if ((!there && error == ENOENT) || (there && !S_ISLNK(place->st.st_mode))) {
            place->folder_fd = fd;
            place->name = name;
            place->exists = there;
            const std::string &named = h ? h->path : std::string();
            std::string folder_part = h ? (parent.empty() ? named : named + "/" + parent) : parent;
            place->path = folder_part.empty() ? name : folder_part == "/" ? "/" + name : folder_part + "/" + name;
            return true;
        }
        ::close(fd);
        if (!there) {
            errno = error;
            return false;
        }
        if (n <= 0 || links >= LINKS_FOLLOWED_MAX) {
            errno = n <= 0 ? EIO : ELOOP;
            return false;
        }
        to[n] = 0;
        // A link is followed from the folder it lies in, and stays in the
        // folder held as every part of the walk does.
        std::string target = link_text_cleaned(to);
        if (target[0] != '/') {
            rest = parent.empty() ? target : parent == "/" ? "/" + target : parent + "/" + target;
        } else if (!h) {
            rest = target;
        } else if (!below_held(target, *h, &rest)) {
            errno = EXDEV;
            return false;
        }
    }
}

}  // namespace

bool mebo_open_place(const char *path, const char *folder, mebo_place *place) {
    mebo_close_place(place);
    place->exists = false;
    if (!path || !path[0] || (folder && !folder[0])) {
        errno = ENOENT;
        return false;
    }
    if (!folder) return find_place(path, nullptr, place);
    std::string key = without_trailing_slashes(folder);
    for (int tries = 0; tries < 2; tries++) {
        std::shared_ptr<held_folder> h = hold_folder(key, tries > 0);
        if (!h) return false;
        // A folder removed and made again since it was held is opened
        // afresh: the walk finds nothing in it, or a place for a new file
        // that could never be made there.
        bool found = find_place(path, h.get(), place);
        if (found && (place->exists || tries > 0 || !folder_gone(*h))) return true;
        if (found) {
            mebo_close_place(place);
            continue;
        }
        if (errno != ENOENT || tries > 0 || !folder_gone(*h)) return false;
    }
    return false;
}

int mebo_open_inside(const char *path, const char *folder, int flags, int mode) {
    int fd;
    return open_inside(path, folder, flags, mode, &fd) == INSIDE_OPENED ? fd : -1;
}

const char *mebo_file_error_text(int error) {
    switch (error) {
        // A rename across devices is no refusal: the writers go round it.
        case EXDEV: return "link leads out of its folder";
        case ELOOP: return "link loop (too many links followed)";
        case EISDIR: return "is a folder";
        default: return std::strerror(error);
    }
}

int mebo_mkdir_inside(const char *path, const char *folder) {
    std::string parent = without_trailing_slashes(path ? path : "");
    size_t slash = parent.rfind('/');
    std::string name = slash == std::string::npos ? parent : parent.substr(slash + 1);
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    // The folder itself is there already (its parent is outside it).
    if (name.empty() || name == "." || name == ".." ||
        without_trailing_slashes(path ? path : "") == without_trailing_slashes(folder)) {
        errno = EEXIST;
        return -1;
    }
    int fd = mebo_open_inside(parent.c_str(), folder, FOLDER_FLAGS);
    if (fd < 0) return -1;
    int made = mkdirat(fd, name.c_str(), 0755);
    int error = errno;
    ::close(fd);
    errno = error;
    return made;
}

int mebo_path_really_inside(const char *path, const char *folder) {
    int fd;
    switch (open_inside(path, folder, LOOK_FLAGS, 0, &fd)) {
        case INSIDE_OPENED: ::close(fd); return 1;
        case INSIDE_MISSING: return 1;
        case INSIDE_REFUSED: return 0;
        case INSIDE_UNKNOWN: break;
    }
    return really_inside_by_real_paths(path, folder);
}

int mebo_path_writable_inside(const char *path, const char *folder, bool *exists) {
    if (exists) *exists = false;
    int fd;
    struct stat st;
    switch (open_inside(path, folder, LOOK_FLAGS, 0, &fd)) {
        case INSIDE_OPENED: {
            bool known = fstat(fd, &st) == 0;
            ::close(fd);
            if (exists) *exists = true;
            if (known && S_ISREG(st.st_mode)) return 1;
            errno = known && S_ISDIR(st.st_mode) ? EISDIR : EPERM;
            return 0;
        }
        case INSIDE_MISSING: return 1;
        case INSIDE_REFUSED: return 0;
        case INSIDE_UNKNOWN: break;
    }
    // A folder not made yet holds nothing.
    return really_inside_by_real_paths(path, folder);
}

// The home the password database gives the user's account; empty when it
// names none.
static std::string account_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? (size_t)size : 16384);
    struct passwd entry;
    struct passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return "";
    return found->pw_dir;
}

// The user's home: HOME, or else the account's (a service or a cron job
// starts without HOME); empty when neither names one.
static std::string user_home() {
    const char *home = std::getenv("HOME");
    if (home && home[0]) return home;
    // Looked up once: the database is files read afresh at every look, and
    // paths in the home are asked for every frame.
    static const std::string from_account = account_home();
    return from_account;
}

// The user's home into out when a folder is to be made in it, the setting
// that would name another being unset, and it is not there; else empty.
static char *missing_home_unless(const char *setting, char *out) {
    out[0] = 0;
    if (setting_is_set(setting)) return out;
    std::string home = user_home();
    struct stat st;
    if (!home.empty() && stat(home.c_str(), &st) != 0 && errno == ENOENT) format_path(out, "%s", home.c_str());
    return out;
}

char *mebo_missing_user_home(char *out) { return missing_home_unless(cconfig.home, out); }

char *mebo_missing_desktop_home(char *out) { return missing_home_unless(cconfig.desktop_path, out); }

// Makes the folder unless it is there: 0, or the reason it could not be.
static int make_folder(const char *path) { return mebo_mkdir(path) == 0 || errno == EEXIST ? 0 : errno; }

// The per-user folder's path, ending in '/', into folder, and the folder
// above it to be made first (empty when none is) into parent: 0, or ENOENT
// without a home, ENAMETOOLONG when a path does not fit (folder empty then).
static int appdata_folder_path(char *folder, char *parent) {
    parent[0] = 0;
    if (setting_is_set(cconfig.home))
        return format_path(folder, "%s%s", cconfig.home, slash_unless_ends_with_one(cconfig.home))[0] ? 0
                                                                                                       : ENAMETOOLONG;
    std::string home = user_home();
    folder[0] = 0;
    if (home.empty()) return ENOENT;
    if (!format_path(parent, "%s/.morvanix", home.c_str())[0] ||
        !format_path(folder, "%s/%s/", parent, mebo_state.application_title)[0]) {
        folder[0] = 0;
        return ENAMETOOLONG;
    }
    return 0;
}

int mebo_make_appdata_folder(char *folder) {
    char parent[MEBO_PATH_MAX];
    if (int error = appdata_folder_path(folder, parent)) return error;
    // Missing folders above the home option's are made too, as for the
    // desktop folder.
    if (!parent[0]) return mebo_make_folders(cconfig.home) == 0 ? 0 : errno;
    int error = make_folder(parent);
    int made = make_folder(folder);
    return error ? error : made;
}

static char *appdata_file_path(const char *folder, const char *name, char *out) {
    if (!folder[0]) {
        out[0] = 0;
        return out;
    }
    return format_path(out, "%s%s", folder, name);
}

char *mebo_prefix_with_appdata_path(const char *name, char *out) {
    char folder[MEBO_PATH_MAX];
    mebo_make_appdata_folder(folder);
    return appdata_file_path(folder, name, out);
}

char *mebo_appdata_path(const char *name, char *out) {
    char folder[MEBO_PATH_MAX], parent[MEBO_PATH_MAX];
    appdata_folder_path(folder, parent);
    return appdata_file_path(folder, name, out);
}

char *mebo_prefix_with_program_path(const char *name, char *out) {
    char exe[512];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        mebo_debug("** ERROR: mebo_prefix_with_program_path failed.\n");
        return format_path(out, "./%s", name);
    }
    exe[n] = 0;
    char *slash = std::strrchr(exe, '/');
    if (slash) slash[1] = 0;
    return format_path(out, "%s%s", exe, name);
}

int mebo_make_desktop_folder(char *folder) {
    if (setting_is_set(cconfig.desktop_path)) {
        format_path(folder, "%s%s", cconfig.desktop_path, slash_unless_ends_with_one(cconfig.desktop_path));
    } else {
        std::string home = user_home();
        if (home.empty()) {
            folder[0] = 0;
            return 0;
        }
        // Made when missing, as the configured folder is: a fresh account
        // may have none. A home that is not there is not made.
        if (!format_path(folder, "%s/Desktop/", home.c_str())[0]) return ENAMETOOLONG;
        return make_folder(folder);
    }
    if (!folder[0]) return ENAMETOOLONG;
    return mebo_make_folders(folder) == 0 ? 0 : errno;
}

char *mebo_prefix_with_desktop_path(const char *name, char *out) {
    char folder[MEBO_PATH_MAX];
    if (mebo_make_desktop_folder(folder) == ENAMETOOLONG && !folder[0]) {
        out[0] = 0;
        return out;
    }
    return format_path(out, "%s%s", folder, name);
}

char *mebo_prefix_with_current_path(const char *name, char *out) {
    char folder[MEBO_PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return format_path(out, "%s", name);
    return format_path(out, "%s/%s", folder, name);
}

// ---- directory search ----------------------------------------------------

int mebo_find_first(const char *folder, const char *filter, cfind *find, int mode_mask) {
    std::memset(find, 0, sizeof *find);
    if (!folder || std::strlen(folder) >= sizeof find->folder) return 1;
    std::strcpy(find->folder, folder);
    if (filter && filter[0] == '*' && std::strlen(filter + 1) < sizeof find->filter)
        std::strcpy(find->filter, filter + 1);
    find->filter_length = (int)std::strlen(find->filter);
    find->mode_mask = mode_mask;
    int fd = mebo_open_path(folder, O_RDONLY | O_DIRECTORY);
    find->dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (fd >= 0 && !find->dir) ::close(fd);
    return mebo_find_next(find);
}

int mebo_find_next(cfind *find) {
    if (!find || !find->dir) return 1;
    while (dirent *entry = readdir(find->dir)) {
        size_t length = std::strlen(entry->d_name);
        if (length >= sizeof find->name) continue;
        if (length < (size_t)find->filter_length) continue;
        if (find->filter_length && strcasecmp(entry->d_name + length - find->filter_length, find->filter) != 0)
            continue;
        // Looked at in the folder opened, as a link there would be followed
        // from it.
        struct stat st;
        if (fstatat(dirfd(find->dir), entry->d_name, &st, 0) != 0) continue;
        if (!((int)st.st_mode & find->mode_mask)) continue;
        std::strcpy(find->name, entry->d_name);
        find->mode = (int)st.st_mode;
        find->size = (int)st.st_size;
        find->mtime = (long long)st.st_mtime;
        return 0;
    }
    return 1;
}

int mebo_find_close(cfind *find) {
    if (find && find->dir) {
        closedir(find->dir);
        find->dir = nullptr;
    }
    return 0;
}

int mebo_directory_exists(const char *path) {
    cfind find;
    int found = mebo_find_first(path, "*", &find, MEBO_FIND_FOLDERS) == 0;
    mebo_find_close(&find);
    return found ? 1 : 0;
}

// ---- clipboard files -----------------------------------------------------

int mebo_save_clipboard_to_file(const char *path) {
    if (!mebo_has_clipboard_text()) return 1;
    cfile *f = mebo_fopen(path, "w");
    if (!f) return 1;
    char *text = mebo_get_clipboard_text();
    int length = text ? (int)std::strlen(text) : 0;
    int written = mebo_fwrite(text, 1, length, f);
    mebo_free(text);
    bool closed = mebo_close_written_file(f) == 0;
    return written == length && closed ? 0 : 1;
}

int mebo_load_clipboard_from_file(const char *path) {
    cfile *f = mebo_fopen(path, "r");
    if (!f) return 1;
    char *text = (char *)mebo_malloc(MEBO_CLIPBOARD_FILE_MAX + 1);
    if (!text) {
        mebo_fclose(f);
        return 1;
    }
    int got = mebo_fread(text, 1, MEBO_CLIPBOARD_FILE_MAX, f);
    text[got < 0 ? 0 : got] = 0;
    mebo_fclose(f);
    mebo_set_clipboard_text(text);
    mebo_free(text);
    return 0;
}

// ---- dates ---------------------------------------------------------------

void mebo_print_date(long long time, char *out) {
    time_t t = (time_t)time;
    struct tm parts;
    out[0] = 0;
    if (localtime_r(&t, &parts)) std::strftime(out, 32, "%Y-%m-%d %H:%M:%S", &parts);
}

int mebo_get_date(int *year, int *month, int *day) {
    time_t t = (time_t)mebo_get_wall_time();
    struct tm parts;
    if (!localtime_r(&t, &parts)) {
        mebo_debug("warning: mebo_get_date failed\n");
        return 0;
    }
    if (year) *year = parts.tm_year + 1900;
    if (month) *month = parts.tm_mon + 1;
    if (day) *day = parts.tm_mday;
    return (parts.tm_year + 1900) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

void mebo_get_datetime(cdatetime *dt, int local) {
    time_t t = (time_t)mebo_get_wall_time();
    struct tm parts;
    if (!(local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts))) return;
    dt->year = parts.tm_year + 1900;
    dt->month = parts.tm_mon + 1;
    dt->day = parts.tm_mday;
    dt->hour = parts.tm_hour;
    dt->minute = parts.tm_min;
    dt->second = parts.tm_sec;
}

// ---- external programs ---------------------------------------------------

// Openers left running in the background, collected once they have ended
// so that they do not linger as zombies. Only these ids are waited for: a
// download worker waits for its own downloader.
static pid_t background_ids[16];

static void collect_background_programs() {
    for (pid_t &id : background_ids) {
        if (id > 0 && waitpid(id, nullptr, WNOHANG) != 0) id = 0;
    }
}

static void note_background_program(pid_t pid) {
    collect_background_programs();
    for (pid_t &id : background_ids) {
        if (id == 0) {
            id = pid;
            return;
        }
    }
}

// Starts a program found on the search path with an argument vector. With
// wait set, returns its exit status (127 when it could not start, -1 when it
// did not exit normally); otherwise 0 once started.
static int run_program(char *const argv[], bool wait) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 127;
    if (!wait) {
        note_background_program(pid);
        return 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int mebo_remove_folder_in_background(const char *path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: a terminal's next interrupt does not stop it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    char *argv[] = {(char *)"rm", (char *)"-rf", (char *)"--", (char *)path, nullptr};
    pid_t pid;
    int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    note_background_program(pid);
    return 0;
}

// Downloaders still running, so that mebo_stop_downloads can end them. A
// listed process has exited at most, never been reaped, so its id cannot
// name another process yet.
static std::mutex downloaders_lock;
static pid_t downloaders[8];

static void list_downloader(pid_t pid, pid_t replaced) {
    std::lock_guard<std::mutex> hold(downloaders_lock);
    for (pid_t &id : downloaders)
        if (id == replaced) {
            id = pid;
            return;
        }
}

// Runs the downloader and waits for it: its exit status, 127 when it could
// not start, -1 when it did not exit normally (ended by a signal).
static int run_downloader(char *const argv[]) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 127;
    list_downloader(pid, 0);
    siginfo_t info;
    while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    list_downloader(0, pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void mebo_stop_downloads() {
    std::lock_guard<std::mutex> hold(downloaders_lock);
    for (pid_t id : downloaders)
        if (id > 0) kill(id, SIGTERM);
}

int mebo_wget(const char *url, const char *file) { return mebo_wget_ex(url, file, nullptr); }

int mebo_wget_ex(const char *url, const char *file, const char *post_file) {
    if (!url || !file) return 1;
    // The downloader's own defaults wait 15 minutes for a silent server and
    // try 20 times: it gives up within the player's time-out instead.
    char timeout[32], post[MEBO_PATH_MAX + 16];
    std::snprintf(timeout, sizeof timeout, "--timeout=%d", cconfig.timeout > 0 ? cconfig.timeout : 1);
    char *argv[] = {(char *)"wget", (char *)url,  (char *)"-q", (char *)"-O", (char *)file, timeout,
                    (char *)MEBO_WGET_TRIES,  nullptr, nullptr};
    if (post_file) {
        if (std::snprintf(post, sizeof post, "--post-file=%s", post_file) >= (int)sizeof post) return 1;
        argv[7] = post;
    }
    return run_downloader(argv);
}

static const char opener[] = "xdg-open";

void mebo_create_osx_launch_html_string(const char *url, char *out, int size) {
    if (size <= 0) return;
    // The whole command line (opener, a space, a quote, the address) stays
    // within 1020 bytes.
    int limit = 1020 - (int)(sizeof opener - 1) - 2;
    if (limit > size - 1) limit = size - 1;
    int used = 0;
    for (const unsigned char *p = (const unsigned char *)url; *p; p++) {
        bool keep = std::isalnum(*p) || std::strchr("&-./:=?_", *p);
        int need = keep ? 1 : 3;
        if (used + need > limit) break;
        if (keep) out[used++] = (char)*p;
        else used += std::snprintf(out + used, 4, "%%%02x", *p);
    }
    out[used] = 0;
}

int mebo_launch_html(const char *address) {
    char escaped[1024];
    const char *argument = address;
    if (std::strncmp(address, "http:", 5) == 0) {
        mebo_create_osx_launch_html_string(address, escaped, sizeof escaped);
        argument = escaped;
    }
    char *argv[3] = {(char *)opener, (char *)argument, nullptr};
    int result = run_program(argv, false);
    mebo_debugf("launch: [%s %s] ", opener, argument);
    mebo_debugf("result: %d\n", result);
    return result;
}
