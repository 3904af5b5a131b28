#include "shell/frame_pool.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/gfx.h"
#include "shell/record.h"

namespace {

constexpr size_t CHUNK_BYTES = size_t{2} << 20;

struct pooled_frame {
    cbitmap bitmap;  // first: a frame's bitmap is its record
    uint8_t *rows[VIDEO_FRAME_SIDE];
    pooled_frame *next_free;
    alignas(64) uint8_t pixels[VIDEO_FRAME_SIDE * VIDEO_FRAME_SIDE];
};

struct chunk_head {
    chunk_head *next;
};

// The frames follow the head; whatever is left at the end is unused.
constexpr size_t FIRST_FRAME_OFFSET = (sizeof(chunk_head) + alignof(pooled_frame) - 1) / alignof(pooled_frame) *
                                      alignof(pooled_frame);
constexpr int FRAMES_PER_CHUNK = (int)((CHUNK_BYTES - FIRST_FRAME_OFFSET) / sizeof(pooled_frame));
static_assert(FRAMES_PER_CHUNK >= 100);

struct frame_pool_state {
    chunk_head *chunks;       // newest first
    int never_taken;          // frames of the newest chunk not handed out yet
    pooled_frame *free_list;  // frames given back
};
frame_pool_state pool;

pooled_frame *frame_at(chunk_head *chunk, int index) {
    return reinterpret_cast<pooled_frame *>(reinterpret_cast<uint8_t *>(chunk) + FIRST_FRAME_OFFSET) + index;
}

// A chunk aligned to its size, so that it can be one large page. Its pages
// are touched only as frames are handed out: a short recording never pays
// for the whole chunk.
chunk_head *map_chunk() {
    void *raw = mmap(nullptr, CHUNK_BYTES * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start + CHUNK_BYTES - 1) & ~(uintptr_t)(CHUNK_BYTES - 1);
    if (aligned > start) munmap(raw, aligned - start);
    uintptr_t tail = start + CHUNK_BYTES * 2 - (aligned + CHUNK_BYTES);
    if (tail > 0) munmap(reinterpret_cast<void *>(aligned + CHUNK_BYTES), tail);
    void *chunk = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(chunk, CHUNK_BYTES, MADV_HUGEPAGE);  // a hint: small pages do too
#endif
    return static_cast<chunk_head *>(chunk);
}

pooled_frame *next_frame() {
    if (pooled_frame *f = pool.free_list) {
        pool.free_list = f->next_free;
        std::memset(f->pixels, 0, sizeof f->pixels);
        return f;
    }
    if (pool.never_taken == 0) {
        chunk_head *chunk = map_chunk();
        if (!chunk) return nullptr;
        chunk->next = pool.chunks;
        pool.chunks = chunk;
        pool.never_taken = FRAMES_PER_CHUNK;
    }
    // Fresh mapped memory reads as zero.
    return frame_at(pool.chunks, FRAMES_PER_CHUNK - pool.never_taken--);
}

}  // namespace

cbitmap *frame_pool_take() {
    pooled_frame *f = next_frame();
    if (!f) return nullptr;
    cbitmap *b = &f->bitmap;
    b->width = b->height = VIDEO_FRAME_SIDE;
    b->depth = 8;
    b->pixels = f->pixels;
    b->rows = f->rows;
    for (int r = 0; r < VIDEO_FRAME_SIDE; r++) f->rows[r] = f->pixels + r * VIDEO_FRAME_SIDE;
    b->user = 0;
    mebo_reset_clip(b);
    f->next_free = nullptr;
    return b;
}

void frame_pool_give(cbitmap *frame) {
    if (!frame) return;
    pooled_frame *f = reinterpret_cast<pooled_frame *>(frame);
    f->next_free = pool.free_list;
    pool.free_list = f;
}

void frame_pool_release() {
    while (chunk_head *chunk = pool.chunks) {
        pool.chunks = chunk->next;
        munmap(chunk, CHUNK_BYTES);
    }
    pool = {};
}
