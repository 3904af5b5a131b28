// The run's allowance of files, folders and bytes a cart makes on disk.
#include "framework/write_allowance.h"

#include <sys/stat.h>

#include "framework/mebo.h"

write_allowance_state write_allowance;

void write_allowance_reset() { write_allowance = {}; }

bool write_allowance_allows(int files, int64_t bytes) {
    if (files == 0 && bytes == 0) return true;
    bool fits = write_allowance.files + files <= WRITE_ALLOWANCE_FILES &&
                (bytes < 0 ? write_allowance.bytes < WRITE_ALLOWANCE_BYTES
                           : write_allowance.bytes + bytes <= WRITE_ALLOWANCE_BYTES);
    if (!fits)
        once_notice_log(&write_allowance.spent_told,
                        "writes: the cart made %d files and folders and %lld bytes this run, near its allowance of "
                        "%d and %lld: what it writes next is refused\n",
                        write_allowance.files, (long long)write_allowance.bytes, WRITE_ALLOWANCE_FILES,
                        (long long)WRITE_ALLOWANCE_BYTES);
    return fits;
}

void write_allowance_spend(int files, int64_t bytes) {
    write_allowance.files += files;
    if (bytes > 0) write_allowance.bytes += bytes;
}

int64_t write_allowance_bytes_left() {
    return write_allowance.bytes < WRITE_ALLOWANCE_BYTES ? WRITE_ALLOWANCE_BYTES - write_allowance.bytes : 0;
}

write_mark write_allowance_mark(const char *path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0) return {false, 0};
    return {true, static_cast<int64_t>(st.st_size)};
}

bool write_allowance_allows_write(const char *path, int64_t bytes, bool append, write_mark *before) {
    *before = write_allowance_mark(path);
    int64_t grows = bytes;
    if (bytes >= 0 && !append) grows = bytes > before->size ? bytes - before->size : 0;
    return write_allowance_allows(before->existed ? 0 : 1, grows);
}

void write_allowance_spend_write(const char *path, const write_mark &before) {
    write_mark after = write_allowance_mark(path);
    if (!after.existed) return;
    write_allowance_spend(before.existed ? 0 : 1, after.size - (before.existed ? before.size : 0));
}
