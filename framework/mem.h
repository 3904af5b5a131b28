#pragma once
// Tracked memory: every framework block carries a checked header, is
// zero-filled, counted, and overwritten when freed. Also the growable
// memory stream `cbuffer`.
#include <atomic>
#include <cstddef>

// Header words in front of every tracked block.
constexpr unsigned MEBO_BLOCK_MAGIC = 0x7E3A91C5u;
constexpr unsigned MEBO_FREED_MAGIC = 0x00ABBA00u;
constexpr unsigned MEBO_FREED_LENGTH = 0x00CDDC00u;
// Largest data area (slack included) a request may ask for.
constexpr long long MEBO_MAX_BLOCK = 0x40000000LL;
// Bytes of zeroed slack behind every mebo_malloc block.
constexpr int MEBO_MALLOC_SLACK = 16;

// Counters. Worker threads allocate too, so they are atomic.
extern std::atomic<int> mebo_total_deallocs;  // frees that reached the magic check
extern std::atomic<int> mebo_total_malloced;  // bytes handed out, by header length
// Live framework objects: constructors add 1, destructors take 1.
extern std::atomic<int> mebo_items_created;

// n + 16 zeroed bytes; null when n + 16 is 0 or outside 0..1 GiB, or when
// the system allocator fails.
void *mebo_malloc(int n);
// n zeroed bytes, no slack; null when n is 0 or outside 0..1 GiB.
void *mebo_calloc(int n);
// n bytes of undefined contents, no slack; null when n is not in 1..1 GiB.
void *mebo_malloc_(int n);
// Null p: as mebo_malloc(n). Otherwise resizes to exactly n bytes without
// clearing the new part; null (the old block left alone) when that fails.
void *mebo_realloc(void *p, int n);
// Checks the magic word, overwrites and releases the block; a foreign
// pointer is reported and left alone. Does nothing while the
// deferred_dealloc setting is on.
void mebo_free(void *p);
// The same whatever deferred_dealloc says, reading no setting: for a block
// a thread lets go of as it ends, while the main thread may be setting them.
void mebo_free_now(void *p);
// As mebo_realloc for count records of size bytes each; null (the old block
// left alone) when the count is negative or the bytes pass the largest block.
void *mebo_realloc_array(void *p, long long count, long long size);
// Bytes for count records of size bytes, plus more bytes, counted without
// overflow from sizes read from a file: a term or result past every block
// and ceiling counts as MEBO_BYTES_PAST_ALL (terms below 0 as 0), so a
// count can be multiplied again, or a few of them added, and compared with
// a ceiling.
constexpr long long MEBO_BYTES_PAST_ALL = 0x7FFFFFFFFFFFFFFFLL / 4;
long long mebo_count_bytes(long long count, long long size, long long more = 0);
void *mebo_memset(void *p, int value, int n);
// Copies src into dest (size bytes, at least 1), cut to fit and always
// ended; a null src gives an empty text.
void mebo_copy_text(char *dest, size_t size, const char *src);
// Data length recorded in a live block's header (0 for null).
int mebo_block_length(const void *p);

// A growable memory stream owning its zeroed block. The record is a
// `cfile` (framework/disk.h holds its fields).
struct cfile;
typedef cfile cbuffer;

// Size 0, position 0, capacity max(n, 4); null when n is above 1 GiB or
// allocation fails.
cbuffer *mebo_create_buffer(int n);
// Makes the capacity at least n (doubling past it). 0, or -1 when the block
// could not grow (the buffer is left as it was).
int mebo_allocate_buffer_size(cbuffer *b, int n);
void mebo_destroy_buffer(cbuffer *b);
void mebo_clear_buffer(cbuffer *b);
// Makes the whole pages of a large block about to be filled in one call:
// faulted in one by one under the writes that fill it, they cost about
// twice as much or more (data.pod's 312 KB at every start: 0.8 ms against
// 0.4). A block under 64 KiB is left as it is.
void mebo_make_pages(void *block, size_t size);
// Writes n bytes (zeros for a null source) at the position; returns where
// they now lie (valid until the next growing write), null on failure.
void *cbuffer_add_data(cbuffer *b, const void *src, int n);
unsigned char *cbuffer_add_uint8(cbuffer *b, int v);
int cbuffer_get_uint8(cbuffer *b);
char *cbuffer_add_string(cbuffer *b, const char *text);
