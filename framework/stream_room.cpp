/*
 * Measures the bytes left after a stream's position: memory streams from their size and position,
 * and disk files by seeking to the end and back.
 */
#include "framework/stream_room.h"

int64_t mebo_stream_bytes_left(cfile *f) {
    if (!f) return -1;
    if (f->kind == CFILE_MEMORY) return f->size > f->position ? (int64_t)f->size - f->position : 0;
    if (!f->file) return -1;
    long here = ftell(f->file);
    if (here < 0 || fseek(f->file, 0, SEEK_END) != 0) return -1;
    long end = ftell(f->file);
    // Returns to where reading was, so measuring leaves the read position unchanged.
    fseek(f->file, here, SEEK_SET);
    if (end < 0) return -1;
    return end > here ? (int64_t)end - here : 0;
}

bool mebo_stream_has(cfile *f, int64_t n) { return n >= 0 && mebo_stream_bytes_left(f) >= n; }
