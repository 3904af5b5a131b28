#pragma once
// Operating-system services: folders, directory search, dates, clipboard
// files and the external downloader and opener.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Each prefix operation writes the folder and the name into out (at least
// MEBO_PATH_MAX bytes) and returns out. A result that would not fit gives
// an empty path, never a cut one.
char *mebo_prefix_with_appdata_path(const char *name, char *out);
// The same path without making the folder: for comparing paths, which
// every frame may do.
char *mebo_appdata_path(const char *name, char *out);
char *mebo_prefix_with_program_path(const char *name, char *out);
char *mebo_prefix_with_desktop_path(const char *name, char *out);
char *mebo_prefix_with_current_path(const char *name, char *out);
int mebo_mkdir(const char *path);
// Makes the folder and every missing folder above it (0755 less the umask).
// 0 when the path is a folder at the end, else -1 with errno set.
int mebo_make_folders(const char *path);
// The per-user folder, ending in '/', into folder (MEBO_PATH_MAX bytes):
// the home option's, else .morvanix/TITLE in the user's home (HOME, else
// the password database's). Made when missing: 0, or the reason it could
// not be (the folder is empty when no home is known or the path does not fit).
int mebo_make_appdata_folder(char *folder);
// The user's home (HOME, else the password database's) into out when the
// per-user folder is to be made in it and it is not there; else empty.
char *mebo_missing_user_home(char *out);
// The same for the desktop folder: the user's home when the desktop folder
// is to be made in it (no desktop_path setting) and it is not there.
char *mebo_missing_desktop_home(char *out);
// The folder for pictures the player saves, ending in '/', into folder
// (MEBO_PATH_MAX bytes): the desktop_path setting's, else Desktop in the
// user's home (empty without a home: the current folder). Made when
// missing, but never the home itself: 0, or the reason it could not be
// (ENAMETOOLONG and an empty folder when the path does not fit).
int mebo_make_desktop_folder(char *folder);

// Paths a cart names, checked on disk: every symbolic link on the way is
// followed (the folder's too), and parts that do not exist yet are taken as
// written. 1 when the path lies in the folder or is the folder, 0 when it
// lies outside, goes through a link that leads out or nowhere, climbs with
// ".." past a missing part, or cannot be resolved (errno says why: EXDEV
// for a path or a link out, ELOOP for a link loop). A path is judged below
// the folder held open (opened the first time it is asked for, its path
// resolved then only), so that the check costs a call or two however deep
// the folder lies. A check only: what a cart's call reads or writes is
// opened below the folder in the same step (mebo_open_inside,
// mebo_open_place), never by its name again.
int mebo_path_really_inside(const char *path, const char *folder);
// As mebo_path_really_inside, and the file the path leads to once links in
// the folder are followed is missing or a regular file: a write never goes
// to a folder (EISDIR), a pipe or a device (EPERM). *exists (when given)
// says whether something is there.
int mebo_path_writable_inside(const char *path, const char *folder, bool *exists = nullptr);
// Opens a path that must lie in the folder, as open(2) would with flags
// and mode (O_CLOEXEC added), relative to the folder held open and never
// leaving it: a link on the way, relative or absolute, is followed only
// while it stays inside (O_NOFOLLOW refuses one at the end). The
// descriptor, or -1 with errno: EXDEV when the path or a link on its way
// leads out.
int mebo_open_inside(const char *path, const char *folder, int flags, int mode = 0);
// Why a file could not be opened, made or written, in words for a message:
// the refusals of the calls above in their own (EXDEV: "link leads out of
// its folder", ELOOP: "link loop", EISDIR: "is a folder"), else the
// system's text of the error.
// Every message naming a failed file goes through it.
const char *mebo_file_error_text(int error);
// Makes the folder at path (mode 0755), which must lie in folder, as
// mebo_open_inside opens: 0, or -1 with errno (EEXIST for the folder
// itself).
int mebo_mkdir_inside(const char *path, const char *folder);
// Where a file that is to be written whole lies: the folder holding it,
// open (O_PATH) for every later step, and its name there, once every link
// at the path's end is followed (also one that leads to no file yet, whose
// file is then made where it leads: a link stays a link).
struct mebo_place {
    int folder_fd = -1;
    std::string name;  // the file's name in the folder
    std::string path;  // the same as a path, for messages
    bool exists = false;
    struct stat st {};  // of the file, when it exists (never a link)
    mebo_place() = default;
    mebo_place(const mebo_place &) = delete;  // one owner of the descriptor
    mebo_place &operator=(const mebo_place &) = delete;
    ~mebo_place() {
        if (folder_fd >= 0) ::close(folder_fd);
    }
};
// Finds the file a path leads to, every link followed; with a folder, the
// path and every link on its way must stay in it (EXDEV otherwise), as
// mebo_open_inside walks. False with errno.
bool mebo_open_place(const char *path, const char *folder, mebo_place *place);
void mebo_close_place(mebo_place *place);
// For tests: paths in a folder walked by hand, as where the system has no
// walk that stays below a folder, or by the system again.
void mebo_walk_paths_by_hand(bool by_hand);

// Directory search handle, owned by the caller.
struct cfind {
    char folder[256];
    char name[256];          // current entry
    int mode;
    int size;
    long long mtime;         // modification time in seconds
    char filter[256];        // extension filter; empty for none
    int filter_length;
    int mode_mask;
    DIR *dir;
};

// Mode bits for the mask: folders and plain files.
constexpr int MEBO_FIND_FOLDERS = 0x4000;
constexpr int MEBO_FIND_FILES = 0x8000;

// 0 when an entry was found, 1 when none.
int mebo_find_first(const char *folder, const char *filter, cfind *find, int mode_mask);
int mebo_find_next(cfind *find);
int mebo_find_close(cfind *find);
int mebo_directory_exists(const char *path);

// Clipboard through files: 0 on success, 1 on failure.
int mebo_save_clipboard_to_file(const char *path);
int mebo_load_clipboard_from_file(const char *path);
constexpr int MEBO_CLIPBOARD_FILE_MAX = 1048576;

// Dates.
struct cdatetime {
    int reserved0, reserved1;  // left alone
    int year, month, day, hour, minute, second;
};
void mebo_print_date(long long time, char *out);  // out: 32 bytes
int mebo_get_date(int *year, int *month, int *day);
void mebo_get_datetime(cdatetime *dt, int local);

// External programs, started without a command interpreter.
// Downloads url into file and waits: 0 when the downloader succeeded,
// non-zero when it could not start, failed or was stopped. The downloader
// gives up after the `timeout` setting's seconds without progress and after
// a bounded number of tries (MEBO_WGET_TRIES is its option).
constexpr const char *MEBO_WGET_TRIES = "--tries=2";
int mebo_wget(const char *url, const char *file);
int mebo_wget_ex(const char *url, const char *file, const char *post_file);
// Ends every downloader still running (from any thread); their calls
// return a failure.
void mebo_stop_downloads();
int mebo_launch_html(const char *address);
// Removes a folder and everything in it in a program of its own that goes
// on after this one has ended, reading and writing nothing, in a process
// group of its own: 0 once started, -1 when it could not start.
int mebo_remove_folder_in_background(const char *path);
// The address with bytes other than letters, digits and & - . / : = ? _
// written as %xx, cut before the whole command line would pass 1020 bytes.
void mebo_create_osx_launch_html_string(const char *url, char *out, int size);
