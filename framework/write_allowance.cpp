// The run's allowance of files, folders and bytes a cart makes on disk, and
// the one function that writes for a cart against it.
#include "framework/write_allowance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/streamcheck.h"

write_allowance_state write_allowance;

void write_allowance_reset() {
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

// The stream's writer over the file opened in place with the mode, then
// the stream flushed and closed: 0, or 1 with errno saying why.
static int write_in_place(const char *path, const char *mode, const std::function<bool(cfile *f)> &write) {
    errno = 0;
    cfile *f = mebo_fopen(path, mode);
    if (!f) return 1;
    int error = write(f) ? 0 : errno ? errno : EIO;
    if (mebo_close_written_file(f) != 0 && !error) error = errno ? errno : EIO;
    errno = error;
    return error ? 1 : 0;
}

// Bytes of empty lines written to the stream.
static bool put_empty_lines(FILE *file, long long bytes) {
    char lines[4096];
    std::memset(lines, '\n', sizeof lines);
    for (; bytes > 0; bytes -= (long long)sizeof lines) {
        size_t n = (size_t)std::min<long long>(bytes, (long long)sizeof lines);
        if (std::fwrite(lines, 1, n, file) != n) return false;
    }
    return true;
}

// The file written over from its start and cut where the writer stopped,
// when it was longer: never cut to nothing first, which some file systems
// take for a file being replaced and flush to the disk as it is closed, so
// that a file rewritten often would wait for the disk each time. Before the
// cut, what is left of the old text is written over with empty lines, with
// the new text, so that a run killed in between leaves none of it.
static int overwrite_in_place(const char *path, const std::function<bool(cfile *f)> &write) {
    struct stat st;
    const char *mode = ::stat(path, &st) == 0 && S_ISREG(st.st_mode) ? "r+b" : "wb";
    return write_in_place(path, mode, [&](cfile *f) {
        long long was = f->size;
        if (!write(f)) return false;
        long end = std::ftell(f->file);
        if (end < 0 || !put_empty_lines(f->file, was - end) || std::fflush(f->file) != 0) return false;
        if (end >= was) return true;
        if (mebo_replace_step_hook) mebo_replace_step_hook(path);
        return ftruncate(fileno(f->file), end) == 0;
    });
}

static int write_as(const char *path, write_how how, const std::function<bool(cfile *f)> &write,
                    const replace_padding &pad) {
    switch (how) {
        case WRITE_REPLACE: return mebo_replace_file(path, write, pad);
        case WRITE_OVERWRITE: return overwrite_in_place(path, write);
        case WRITE_APPEND: return write_in_place(path, "ab", write);
        case WRITE_FOLDER: return mebo_mkdir(path) != 0;
    }
    return 1;
}

int write_allowance_write(const char *path, write_how how, int64_t size, const std::function<bool(cfile *f)> &write,
                          const replace_padding &pad) {
    write_mark before = mark_of(path);
    int files = before.existed ? 0 : 1;
    // A folder's size is the file system's, known once it is made: one is
    // made while any bytes are left.
    int64_t grows = how == WRITE_FOLDER   ? (before.existed ? 0 : WRITE_SIZE_UNKNOWN)
                    : how == WRITE_APPEND ? size
                                          : std::max<int64_t>(size - before.size, 0);
    if (!write_allowance_take(files, grows)) return WRITE_REFUSED;
    int failed = write_as(path, how, write, pad);
    // What the write made and grew by is counted: a failed one gives back
    // what was taken, a folder spends its size.
    int error = errno;
    write_mark after = mark_of(path);
    int made = !before.existed && after.existed ? 1 : 0;
    int64_t grew = after.existed ? std::max<int64_t>(after.size - before.size, 0) : 0;
    write_allowance.files += made - files;
    write_allowance.bytes += grew - std::max<int64_t>(grows, 0);
    errno = error;
    return failed ? WRITE_FAILED : WRITE_DONE;
}
