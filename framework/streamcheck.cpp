/*
 * Counts the bytes left from the size and position a stream keeps, and writes through
 * checked_writer, whose failed flag drops every write after the first failure so the writer needs
 * only one check at the end. mebo_close_written_file then reports whether the flush or the close
 * lost anything.
 */
#include "framework/streamcheck.h"

int64_t mebo_stream_bytes_left(cfile *f) {
    if (!f || (f->kind == CFILE_DISK && !f->file)) return -1;
    return f->size > f->position ? (int64_t)f->size - f->position : 0;
}

bool mebo_stream_has(cfile *f, int64_t n) { return n >= 0 && mebo_stream_bytes_left(f) >= n; }

void checked_put(checked_writer &w, const void *p, int64_t n) {
    if (n <= 0 || w.failed) return;
    // mebo_fwrite takes an int count, so larger blocks are refused outright.
    if (!w.f || n > INT32_MAX || mebo_fwrite(p, 1, (int)n, w.f) != (int)n) w.failed = true;
}

void checked_put_u8(checked_writer &w, int v) {
    uint8_t b = (uint8_t)v;
    checked_put(w, &b, 1);
}

void checked_put_u16(checked_writer &w, int v) {
    // Little-endian: e.g. 0x1234 writes 34 and then 12.
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    checked_put(w, b, 2);
}

void checked_put_u32(checked_writer &w, uint32_t v) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    checked_put(w, b, 4);
}

int mebo_close_written_file(cfile *f) {
    // A null file counts as a failure.
    if (!f) return 1;
    int failed = 0;
    if (f->kind == CFILE_DISK && f->file) {
        if (fflush(f->file) != 0 || ferror(f->file)) failed = 1;
        // The last buffered bytes may only fail to reach the disk here.
        if (fclose(f->file) != 0) failed = 1;
        f->file = nullptr;
    }
    mebo_fclose(f);
    return failed;
}
