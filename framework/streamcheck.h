#pragma once
// Checks for readers and writers of file formats: how many bytes a stream
// still holds (so that sizes the data cannot fill are refused before
// anything is allocated for them), and writes that remember a failure.
#include <cstdint>

#include "framework/disk.h"

// Bytes after the stream's position, from the size and position the stream
// keeps (no seek); -1 for a null stream.
int64_t mebo_stream_bytes_left(cfile *f);
// True when n bytes (n >= 0) remain to be read.
bool mebo_stream_has(cfile *f, int64_t n);

// A stream being written; `failed` turns true at the first write that did
// not go through, and later writes are dropped.
struct checked_writer {
    cfile *f;
    bool failed;
};
void checked_put(checked_writer &w, const void *p, int64_t n);
void checked_put_u8(checked_writer &w, int v);
void checked_put_u16(checked_writer &w, int v);
void checked_put_u32(checked_writer &w, uint32_t v);
// Flushes and closes a file that was written; non-zero when anything was
// lost on the way to the disk.
int mebo_close_written_file(cfile *f);
