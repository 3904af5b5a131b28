#include "shell/fixed_arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr uint64_t ALIGNMENT = UINT64_C(1) << 32;
constexpr uint64_t USABLE = UINT64_C(1) << 31;  // far beyond what a cart may hold
void *const PLACE = nullptr;
#else
// With 32-bit addresses the whole address is hashed: the region is asked for
// at one place (the system grants it when it is free), in a smaller size
// that still holds four times what a cart may.
constexpr uint64_t ALIGNMENT = UINT64_C(1) << 28;
constexpr uint64_t USABLE = UINT64_C(1) << 28;
void *const PLACE = reinterpret_cast<void *>(static_cast<uintptr_t>(0x60000000u));
#endif
constexpr uint64_t GRANULE = 16;
// Classes of 16-byte steps up to 4 KiB, then powers of two.
constexpr int SMALL_CLASSES = 256;
constexpr int CLASSES = SMALL_CLASSES + 40;

struct block_head {
    uint64_t size_class;
    uint64_t unused;  // keeps the block 16-byte aligned
};

unsigned char *mapping = nullptr;
uint64_t mapping_size = 0;
unsigned char *base = nullptr;
uint64_t used = 0;
block_head *free_list[CLASSES];

int class_of(uint64_t size) {
    if (size <= SMALL_CLASSES * GRANULE) return static_cast<int>((size + GRANULE - 1) / GRANULE) - 1;
    int c = SMALL_CLASSES;
    for (uint64_t capacity = 2 * SMALL_CLASSES * GRANULE; capacity < size; capacity *= 2) c++;
    return c;
}

uint64_t capacity_of(int c) {
    if (c < SMALL_CLASSES) return (static_cast<uint64_t>(c) + 1) * GRANULE;
    return (2 * SMALL_CLASSES * GRANULE) << (c - SMALL_CLASSES);
}

}  // namespace

bool arena_open() {
    mapping_size = ALIGNMENT + USABLE;
    void *m = mmap(PLACE, static_cast<size_t>(mapping_size), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return false;
    mapping = static_cast<unsigned char *>(m);
    uintptr_t start = (reinterpret_cast<uintptr_t>(mapping) + static_cast<uintptr_t>(ALIGNMENT - 1)) &
                      ~static_cast<uintptr_t>(ALIGNMENT - 1);
    base = reinterpret_cast<unsigned char *>(start);
    used = 0;
    std::memset(free_list, 0, sizeof free_list);
    return true;
}

void arena_empty() {
    used = 0;
    std::memset(free_list, 0, sizeof free_list);
}

void arena_close() {
    if (mapping) munmap(mapping, static_cast<size_t>(mapping_size));
    mapping = base = nullptr;
}

void *arena_resize(void *block, int size) {
    if (size <= 0) return nullptr;
    block_head *old = block ? static_cast<block_head *>(block) - 1 : nullptr;
    int c = class_of(static_cast<uint64_t>(size));
    if (c >= CLASSES) return nullptr;
    if (old && static_cast<int>(old->size_class) == c) return block;
    block_head *head = free_list[c];
    if (head) {
        free_list[c] = *reinterpret_cast<block_head **>(head + 1);
    } else {
        uint64_t need = sizeof(block_head) + capacity_of(c);
        if (used + need > USABLE) return nullptr;
        head = reinterpret_cast<block_head *>(base + used);
        used += need;
    }
    head->size_class = static_cast<uint64_t>(c);
    void *fresh = head + 1;
    if (old) {
        uint64_t keep = capacity_of(static_cast<int>(old->size_class));
        std::memcpy(fresh, block, keep < static_cast<uint64_t>(size) ? keep : static_cast<uint64_t>(size));
        arena_release(block);
    } else {
        std::memset(fresh, 0, static_cast<size_t>(size));
    }
    return fresh;
}

void arena_release(void *block) {
    if (!block) return;
    block_head *head = static_cast<block_head *>(block) - 1;
    int c = static_cast<int>(head->size_class);
    *reinterpret_cast<block_head **>(head + 1) = free_list[c];
    free_list[c] = head;
}
