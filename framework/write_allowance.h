#pragma once
// One allowance for what a cart makes on disk in a run: every file and
// folder it makes and every byte by which it grows a file count against it,
// whichever call writes them (mkdir, save, cstore, printh, the screenshots
// and GIFs it asks for), so that no loop of any of them fills the disk. A
// write that no longer fits is refused, the way its call reports a
// failure; the first refusal of a run is logged. What the user saves with a
// key, and cart data (one small file a cart id), never pass here.
#include <cstdint>

#include "framework/once_notice.h"

constexpr int WRITE_ALLOWANCE_FILES = 1000;
constexpr int64_t WRITE_ALLOWANCE_BYTES = int64_t(64) << 20;
// The bytes of a write whose writer cannot tell them beforehand.
constexpr int64_t WRITE_SIZE_UNKNOWN = -1;

struct write_allowance_state {
    int files;      // files and folders made this run
    int64_t bytes;  // bytes they and the files grown hold more than before
    once_notice spent_told;
};
extern write_allowance_state write_allowance;

// A path as it was before a write: whether it was there, and its size.
struct write_mark {
    bool existed;
    int64_t size;
};

// The run starts over: nothing spent.
void write_allowance_reset();
// Whether a write that makes `files` files or folders and adds `bytes`
// (WRITE_SIZE_UNKNOWN: some) still fits. A write known to add nothing
// always fits; one of unknown size fits while any bytes are left.
bool write_allowance_allows(int files, int64_t bytes);
void write_allowance_spend(int files, int64_t bytes);
// The bytes still left: a writer that cannot tell its size beforehand
// stops there.
int64_t write_allowance_bytes_left();

// The path now, for write_allowance_spend_write after the write.
write_mark write_allowance_mark(const char *path);
// For a write that puts `bytes` into path (WRITE_SIZE_UNKNOWN when the
// writer cannot tell), replacing its content or appended to it: whether it
// fits, from the path as *before found it.
bool write_allowance_allows_write(const char *path, int64_t bytes, bool append, write_mark *before);
// Spends what a write of path made: the file or folder, when it was not
// there before, and the bytes it grew by.
void write_allowance_spend_write(const char *path, const write_mark &before);
