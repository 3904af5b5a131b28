#pragma once
// The pod file format: a sequence of chunks holding one pod with its items,
// or a set of 256 pods. LZ4 blocks carry the compressed forms.
#include <cstdint>

#include "framework/disk.h"
#include "framework/pod.h"

// Chunk ids as their four bytes read little-endian.
constexpr uint32_t mebo_chunk_id(const char (&text)[5]) {
    return (uint32_t)(uint8_t)text[0] | (uint32_t)(uint8_t)text[1] << 8 | (uint32_t)(uint8_t)text[2] << 16 |
           (uint32_t)(uint8_t)text[3] << 24;
}

// The most that all the items of one pod may hold together: pixels,
// voxels, samples, memory files, vertices and states, and the records over
// them (row pointers, slices, polygons, channels), however few bytes their
// chunks take. A 4096-square picture of 32-bit pixels fits with its
// records. The reader refuses a pod that would make more from its chunks'
// sizes alone, before making anything; the writer refuses to write one.
// A nested pod is a memory file here: it counts by its bytes, and is held
// to the ceiling again when read.
constexpr long long MEBO_POD_MAX_BYTES = 65ll << 20;
// The ceiling reader and writer hold pods to: MEBO_POD_MAX_BYTES, which
// tests lower to show its edges with small pods.
extern long long mebo_pod_ceiling;

// Offered every chunk the reader does not know; returns 0 when it read the
// chunk's payload itself.
typedef int (*mebo_load_item_func_t)(cfile *f, cpod *pod, uint32_t id);
// Asked to write the item of a slot whose type is 100 or more.
typedef void (*mebo_save_item_func_t)(cfile *f, cpod *pod, int slot);
void mebo_set_load_item_func(mebo_load_item_func_t func);
void mebo_set_save_item_func(mebo_save_item_func_t func);

// Reads one pod from the stream's position and leaves the position after
// it. Null for a stream that holds no pod there, and for broken data
// (truncated chunks, impossible sizes, bad LZ4 blocks), which is logged.
cpod *mebo_load_pod_file(const char *name, cfile *f);
// The pod's first `items` (1 or more) items only, the stream left after the
// last: a caller that needs a few leading items reads no more.
cpod *mebo_load_pod_file_head(cfile *f, int items);
// The file is taken whole first; null also for one cut while it was read
// (it ended before the size it had when opened: logged, naming it), never
// a pod of what was left of it.
cpod *mebo_load_pod(const char *path);
// mebo_load_pod whose memory files (streams) refer to the file's bytes,
// kept until the pod is destroyed, instead of copies of them. Writes to
// such a stream change no file. Falls back to mebo_load_pod where the file
// cannot be read whole.
cpod *mebo_load_pod_in_place(const char *path);
// 0 when read; 1 when the file could not be opened or was cut while read.
int mebo_load_pod_set(const char *path, cpod_set set);
int mebo_load_pod_set_from_memory(const void *data, int length, cpod_set set);
int mebo_load_pod_set_from_text_file(const char *path, cpod_set set);

// 0 when written; 1 for a null stream, a file that could not be created, a
// write that failed, or a pod whose items hold more than the ceiling
// (logged; nothing is written, and an existing file is left as it was).
int mebo_save_pod_file(const char *name, cpod *pod, cfile *f);
int mebo_save_pod(const char *path, cpod *pod);
int mebo_save_pod_set(const char *path, cpod_set set);

// Writes length bytes as an LZ4 block (compressed length, then the bytes);
// returns the compressed length, or -1 when it could not be written.
int mebo_fwrite_lz4(const void *src, int length, cfile *f);
// Reads an LZ4 block into dst, which must come out exactly length bytes
// long. 0 when it did; -1 (logged) for a truncated or corrupt block.
int mebo_fread_lz4(void *dst, int length, cfile *f);
