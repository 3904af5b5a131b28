// The run's allowance of files, folders and bytes a cart makes on disk, and
// the one function that writes for a cart against it.
#include "framework/write_allowance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/replace_file.h"
#include "framework/p_common.h"
#include "framework/streamcheck.h"

write_allowance_state write_allowance;

void write_allowance_reset() {
    // The log's count of the run's refused writes ends with it.
    mebo_debug_refusals_end();
    std::lock_guard<std::mutex> hold(write_allowance.lock);
    write_allowance.ended_bytes = write_allowance.bytes.load();
    write_allowance.program++;
    write_allowance.files = 0;
    write_allowance.bytes = 0;
    write_allowance.spent_told = {};
}

void write_allowance_tell_spent() {
    once_notice_log(&write_allowance.spent_told,
                    "writes: the cart made %d files and folders and %lld bytes this run, near its allowance of "
                    "%d and %lld: what it writes next is refused\n",
                    write_allowance.files, (long long)write_allowance.bytes.load(), WRITE_ALLOWANCE_FILES,
                    (long long)WRITE_ALLOWANCE_BYTES);
}

// Takes the bytes from what the program's count leaves, to its last byte.
static bool take_from(std::atomic<int64_t> &spent_bytes, int64_t bytes) {
    int64_t spent = spent_bytes.load();
    do {
        if (spent + bytes > WRITE_ALLOWANCE_BYTES) return false;
    } while (!spent_bytes.compare_exchange_weak(spent, spent + bytes));
    return true;
}

bool write_allowance_take_bytes(int program, int64_t bytes) {
    if (bytes <= 0) return true;
    std::lock_guard<std::mutex> hold(write_allowance.lock);
    if (program == write_allowance.program) return take_from(write_allowance.bytes, bytes);
    if (program != write_allowance.program - 1 || write_allowance.ended_bytes + bytes > WRITE_ALLOWANCE_BYTES)
        return false;
    write_allowance.ended_bytes += bytes;
    return true;
}

void write_allowance_give_back(int program, int files, int64_t bytes) {
    std::lock_guard<std::mutex> hold(write_allowance.lock);
    if (program == write_allowance.program) {
        write_allowance.files -= files;
        write_allowance.bytes -= bytes;
    } else if (program == write_allowance.program - 1) {
        write_allowance.ended_bytes -= bytes;
    }
}

bool write_allowance_take(int files, int64_t bytes) {
    if (files == 0 && bytes == 0) return true;
    bool fits = write_allowance.files + files <= WRITE_ALLOWANCE_FILES &&
                (bytes < 0 ? write_allowance.bytes.load() < WRITE_ALLOWANCE_BYTES
                           : bytes == 0 || take_from(write_allowance.bytes, bytes));
    if (!fits) {
        write_allowance_tell_spent();
        return false;
    }
    write_allowance.files += files;
    return true;
}

// A path as it is: whether it is there, and its size.
struct write_mark {
    bool existed;
    int64_t size;
};

static write_mark mark_of(const char *path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0) return {false, 0};
    return {true, static_cast<int64_t>(st.st_size)};
}

// The stream's writer over the file opened for appending `size` bytes,
// then the stream flushed and closed: the bytes go in whole or not at all.
// Bytes past the size the program may write are refused before any is
// written (EFBIG); a write the disk takes only part of (a full disk) is cut
// back to where it began. 0, or 1 with errno saying why. *after is the file
// as a write that went through left it, when the stream can tell (else
// untouched).
static int append_to(const char *path, int64_t size, const std::function<bool(cfile *f)> &write,
                     const char *folder, write_mark *after) {
    errno = 0;
    cfile *f = folder ? mebo_fopen_inside(path, "ab", folder) : mebo_fopen(path, "ab");
    if (!f) return 1;
    // The stream's size stops at INT_MAX: a larger file is asked.
    struct stat st;
    const bool sized = f->size < INT_MAX || fstat(fileno(f->file), &st) != 0;
    const off_t start = sized ? f->size : st.st_size;
    int error = size > 0 ? mebo_size_limit_error((long long)start + size) : 0;
    if (!error && !write(f)) error = errno ? errno : EIO;
    if (!error && std::fflush(f->file) != 0) error = errno ? errno : EIO;
    if (error) mebo_cut_back(f->file, start);
    if (!error && sized && f->size < INT_MAX) *after = {true, f->size};
    if (mebo_close_written_file(f) != 0 && !error) error = errno ? errno : EIO;
    errno = error;
    return error ? 1 : 0;
}

// *after: as append_to gives it.
static int write_as(const char *path, write_how how, int64_t size, const std::function<bool(cfile *f)> &write,
                    const char *folder, write_mark *after) {
    switch (how) {
        case WRITE_REPLACE: return mebo_replace_file(path, write, folder, REPLACE_SYNC_LATER);
        // A log written over keeps its other links, as any file the user keeps.
        case WRITE_OVERWRITE: return mebo_replace_file(path, write, folder, REPLACE_SYNC_NONE);
        case WRITE_APPEND: return append_to(path, size, write, folder, after);
        case WRITE_FOLDER: return (folder ? mebo_mkdir_inside(path, folder) : mebo_mkdir(path)) != 0;
    }
    return 1;
}

int write_allowance_write(const char *path, write_how how, int64_t size, const std::function<bool(cfile *f)> &write,
                          const char *folder) {
    write_mark before = mark_of(path);
    int files = before.existed ? 0 : 1;
    // A folder's size is the file system's, known once it is made: one is
    // made while any bytes are left.
    int64_t grows = how == WRITE_FOLDER   ? (before.existed ? 0 : WRITE_SIZE_UNKNOWN)
                    : how == WRITE_APPEND ? size
                                          : std::max<int64_t>(size - before.size, 0);
    if (!write_allowance_take(files, grows)) return WRITE_REFUSED;
    // What the write made and grew by is counted: a failed one gives back
    // what was taken, a folder spends its size. An append's stream tells
    // what it left, and the file is not looked at again.
    write_mark after = {false, -1};
    int failed = write_as(path, how, size, write, folder, &after);
    int error = errno;
    if (after.size < 0) after = mark_of(path);
    int made = !before.existed && after.existed ? 1 : 0;
    int64_t grew = after.existed ? std::max<int64_t>(after.size - before.size, 0) : 0;
    write_allowance.files += made - files;
    write_allowance.bytes += grew - std::max<int64_t>(grows, 0);
    errno = error;
    return failed ? WRITE_FAILED : WRITE_DONE;
}
