#pragma once
// Code compression: the `pxa` format that the program writes and reads, and
// the older byte-code format that it only reads.
//
// Both decompressors take the size of their input and the capacity of their
// output and never read or write outside them; a stream that would make them
// do so (or that names bytes that cannot exist) is refused with -1, which the
// cart loaders treat as a load error.
#include <cstdint>

// Longest text the `pxa` writer takes: positions in its match index are 16-bit.
constexpr int PXA_MAX_TEXT = 65535;

// 0 for no header, 1 for the older format (':', 'c', ':', 0), 2 for `pxa`
// (0, 'p', 'x', 'a'). Fewer than 4 bytes give 0.
int is_compressed_format_header(const uint8_t *bytes, int size);

// Writes `length` bytes of text (no byte 0) as a `pxa` block into `out` and
// returns its size. When the block would be longer than the text, the text
// itself is copied to `out` and its length returned: callers store it plain
// and the readers know it by the missing header. The same happens for texts
// longer than PXA_MAX_TEXT, which no code area can hold. `out` needs room for
// the larger of `length` and the block (callers give 0x40000 bytes). The
// writer reports its progress through cart_work_progress (cart/hooks.h),
// where its caller may wait for a later slice; it keeps the last long text's
// block, and writes that text again as a copy, with no step.
int compress_mini(const char *text, uint8_t *out, int length);

// Work `compress_mini` has done since the program started, in steps of
// about 1 ns of a release build here (0.5-2 ns by the text): the bytes of
// its texts, the literals it wrote and its match search's work (the starts
// and bytes it looked at, or the suffix array where that serves). Whatever
// the text, the writer takes at most about 250 ns a byte (16 ms for the
// longest).
int64_t compress_steps_taken();

// Reads either compressed format from `in` (`in_size` bytes) into `out`
// (`capacity` bytes). Results: `pxa` 0; the older format the text length, or
// 1 when the capacity is below the stored length; 0 for a stream with neither
// header; -1 for a malformed stream.
int decompress_mini(const uint8_t *in, int in_size, char *out, int capacity);

// The `pxa` reader: 0, or -1 for a malformed stream. A stored length above
// the capacity stops at the capacity (result 0). The output is NUL-terminated
// whenever the capacity leaves a byte after it.
int pxa_decompress(const uint8_t *in, int in_size, char *out, int capacity);

// Appends one bit to the writer's output (module state of `compress_mini`).
void putbit(int bit);

// The older format's match search over a window of 3,120 bytes, through the
// table of last positions that `compress_mini` keeps up to date. Returns the
// match length (0 without a candidate) and sets the distance.
int find_repeatable_block(const uint8_t *text, int pos, int length, int *distance);
