#pragma once
// How many bytes a stream still holds after its position, so that readers
// of file formats can refuse sizes the data cannot fill before they
// allocate anything.
#include <cstdint>

#include "framework/disk.h"

// -1 when it cannot be told (a null stream, an unseekable file).
int64_t mebo_stream_bytes_left(cfile *f);
// True when n bytes (n >= 0) remain to be read.
bool mebo_stream_has(cfile *f, int64_t n);
