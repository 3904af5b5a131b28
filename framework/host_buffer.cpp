// Host buffers: blocks kept from call to call, trimmed when idle.
#include "framework/host_buffer.h"

#include <algorithm>

#include "framework/mem.h"

namespace {

// The buffers that have taken a block, for the trim. A buffer past these
// keeps its block untrimmed.
constexpr int LISTED_MAX = 32;
host_buffer *listed[LISTED_MAX];
int listed_count;

void list(host_buffer *b) {
    for (int i = 0; i < listed_count; i++)
        if (listed[i] == b) return;
    // A buffer already listed is not added twice, so repeated growth costs one scan and no extra
    // entry.
    if (listed_count < LISTED_MAX) listed[listed_count++] = b;
}

// A buffer that ends (a call's own) leaves the list.
void unlist(host_buffer *b) {
    for (int i = 0; i < listed_count; i++)
        if (listed[i] == b) {
            // Moves the last entry into the gap, so the order of the list is not kept.
            listed[i] = listed[--listed_count];
            return;
        }
}

}  // namespace

void (*host_buffer_room_hook)(size_t bytes) = nullptr;

bool host_buffer_reserve(host_buffer *b, size_t n) {
    if (n <= b->capacity) return true;
    if (n > static_cast<size_t>(MEBO_MAX_BLOCK)) return false;
    // Grows at least twofold, capped at the largest block: with 1000 bytes held, asking 1500 gives
    // 2000.
    size_t capacity = std::min(std::max(n, b->capacity * 2), static_cast<size_t>(MEBO_MAX_BLOCK));
    // Only the growth is asked for: going from 1 MiB to 2 MiB asks for 1 MiB.
    if (capacity >= HOST_BUFFER_KEPT && host_buffer_room_hook) host_buffer_room_hook(capacity - b->capacity);
    // With nothing in use the old bytes need no copy.
    char *bytes;
    if (b->bytes && b->size > 0) {
        bytes = static_cast<char *>(mebo_realloc(b->bytes, static_cast<int>(capacity)));
    } else {
        bytes = static_cast<char *>(mebo_malloc_(static_cast<int>(capacity)));
        // The old block is freed only once the new one is had, so a failure leaves the buffer as
        // it was.
        if (bytes) mebo_free(b->bytes);
    }
    if (!bytes) return false;
    b->bytes = bytes;
    b->capacity = capacity;
    list(b);
    return true;
}

bool host_buffer_append(host_buffer *b, const void *bytes, size_t n) {
    if (n == 0) return true;
    // Compares against spare room, which size never exceeds.
    if (n > b->capacity - b->size && !host_buffer_reserve(b, b->size + n)) return false;
    std::copy_n(static_cast<const char *>(bytes), n, b->bytes + b->size);
    b->size += n;
    return true;
}

void host_buffer_adopt(host_buffer *b, char *block) {
    mebo_free(b->bytes);
    b->bytes = block;
    b->size = 0;
    b->capacity = block ? static_cast<size_t>(mebo_block_length(block)) : 0;
    if (block) list(b);
}

char *host_buffer_release(host_buffer *b) {
    char *block = b->bytes;
    b->bytes = nullptr;
    b->size = b->capacity = 0;
    return block;
}

void host_buffers_trim() {
    for (int i = 0; i < listed_count; i++) {
        host_buffer *b = listed[i];
        // Never cuts below the bytes in use: with 3 MiB in use, a 4 MiB block shrinks to 3 MiB.
        size_t keep = std::max(HOST_BUFFER_KEPT, b->size);
        if (!b->bytes || b->capacity <= keep) continue;
        if (char *bytes = static_cast<char *>(mebo_realloc(b->bytes, static_cast<int>(keep)))) {
            b->bytes = bytes;
            b->capacity = keep;
        }
    }
}

// A hold on a buffer already held takes the empty own buffer, which lists itself once it takes a
// block.
host_buffer_hold::host_buffer_hold(host_buffer *kept) : used(kept->held ? &own : kept) { used->held = true; }

host_buffer_hold::~host_buffer_hold() {
    used->held = false;
    // The kept buffer keeps its block for the next call; only the own one is unlisted and freed.
    if (used != &own) return;
    unlist(&own);
    mebo_free(own.bytes);
}
