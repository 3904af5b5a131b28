#include "shell/fixed_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "framework/sanitizers.h"
#ifdef MEBO_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
// The address checker is told which bytes are handed out; everything else in
// the region (heads, free blocks, the tail past a requested size, the
// uncarved rest) is poisoned. The arena's own code reads and writes heads and
// free lists there, so it is not checked itself.
#define ARENA_UNCHECKED __attribute__((no_sanitize_address))
#else
#define ARENA_UNCHECKED
#endif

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
// Free blocks are kept by capacity: classes of 16-byte steps up to 4 KiB,
// then powers of two.
constexpr int SMALL_CLASSES = 256;
constexpr int CLASSES = SMALL_CLASSES + 40;
constexpr int CLASS_WORDS = (CLASSES + 63) / 64;
// A free block's list links live in its body, so no block is smaller.
constexpr uint64_t MIN_BLOCK = 32;
// A block that would shrink by less keeps its room.
constexpr uint64_t MIN_SPLIT = 64;
// Blocks of a power-of-two class looked at before one is taken from a larger
// class, where any fits.
constexpr int FIT_SCAN = 16;
// The region's pages stay touched while blocks are in use, so that what is
// freed serves again without fresh pages. Once it is left empty (the script
// state closed: another run) those past this go back to the system: a cart
// that held much does not leave it held for the rest of a long session, and
// an ordinary cart's next run (its limit is 2 MiB) starts on touched pages.
constexpr uint64_t KEPT_WHEN_EMPTY = UINT64_C(4) << 20;

// Every block, used or free, begins with its size and its lower neighbour's,
// so that a freed block joins the free blocks beside it: what is given back
// serves any size later, and a cart that churns through sizes holds about
// what it uses at a time.
struct block_head {
    uint64_t size;       // the whole block, head included; bit 0: free
    uint64_t prev_size;  // the block just below, 0 for the first
};
struct free_links {
    block_head *next, *prev;
};

unsigned char *mapping = nullptr;
uint64_t mapping_size = 0;
unsigned char *base = nullptr;
uint64_t used = 0;       // bytes carved from the region: every block lies below
uint64_t last_size = 0;  // size of the block that ends at `used`
uint64_t live = 0;       // bytes of the blocks in use, heads included
uint64_t touched = 0;    // most bytes carved since the pages were last given back
block_head *free_list[CLASSES];
uint64_t class_bits[CLASS_WORDS];  // a bit set: that class's list is not empty

#ifdef MEBO_ASAN
// The leak checker finds heap blocks through the memory it scans, which is
// not this region: the script state keeps heap blocks of its own (run
// stacks) that it would report. It is shown what has been carved, in steps,
// never the untouched rest.
constexpr uint64_t SHOWN_STEP = UINT64_C(1) << 24;
uint64_t shown = 0;
// Bytes from the base poisoned so far; kept a step past what is carved, so
// that running off the last block is caught as well.
constexpr uint64_t POISON_STEP = UINT64_C(1) << 20;
uint64_t poisoned = 0;
#endif

// Called whenever more is carved.
void show_carved() {
    if (used > touched) touched = used;
#ifdef MEBO_ASAN
    for (; shown < used; shown += SHOWN_STEP) __lsan_register_root_region(base + shown, SHOWN_STEP);
    for (; poisoned < used + POISON_STEP && poisoned < USABLE; poisoned += POISON_STEP)
        __asan_poison_memory_region(base + poisoned, POISON_STEP);
#endif
}

void hide_region() {
#ifdef MEBO_ASAN
    for (; shown > 0; shown -= SHOWN_STEP) __lsan_unregister_root_region(base + shown - SHOWN_STEP, SHOWN_STEP);
    // The pages go back to the system: what is mapped there next starts clean.
    __asan_unpoison_memory_region(base, poisoned);
    poisoned = 0;
#endif
}

// Pages past what an empty arena keeps go back to the system: they read as
// zeros when next touched, as fresh ones do.
void give_back_pages() {
    if (touched <= KEPT_WHEN_EMPTY) return;
    madvise(base + KEPT_WHEN_EMPTY, static_cast<size_t>(touched - KEPT_WHEN_EMPTY), MADV_DONTNEED);
    touched = KEPT_WHEN_EMPTY;
}

void poison(void *start, uint64_t size) {
#ifdef MEBO_ASAN
    __asan_poison_memory_region(start, size);
#else
    (void)start, (void)size;
#endif
}

void unpoison(void *start, uint64_t size) {
#ifdef MEBO_ASAN
    __asan_unpoison_memory_region(start, size);
#else
    (void)start, (void)size;
#endif
}

ARENA_UNCHECKED uint64_t size_of(const block_head *b) { return b->size & ~UINT64_C(1); }
ARENA_UNCHECKED bool is_free(const block_head *b) { return (b->size & 1) != 0; }
ARENA_UNCHECKED free_links *links(block_head *b) { return reinterpret_cast<free_links *>(b + 1); }
ARENA_UNCHECKED unsigned char *end_of(block_head *b) { return reinterpret_cast<unsigned char *>(b) + size_of(b); }
ARENA_UNCHECKED block_head *next_of(block_head *b) { return reinterpret_cast<block_head *>(end_of(b)); }
ARENA_UNCHECKED block_head *prev_of(block_head *b) {
    return reinterpret_cast<block_head *>(reinterpret_cast<unsigned char *>(b) - b->prev_size);
}
ARENA_UNCHECKED bool is_last(block_head *b) { return end_of(b) == base + used; }

int class_of(uint64_t capacity) {
    if (capacity <= SMALL_CLASSES * GRANULE) return static_cast<int>((capacity + GRANULE - 1) / GRANULE) - 1;
    int c = SMALL_CLASSES;
    for (uint64_t low = 2 * SMALL_CLASSES * GRANULE; low <= capacity && c < CLASSES - 1; low *= 2) c++;
    return c;
}

ARENA_UNCHECKED int class_of_block(const block_head *b) { return class_of(size_of(b) - sizeof(block_head)); }

ARENA_UNCHECKED void list_insert(block_head *b) {
    int c = class_of_block(b);
    b->size |= 1;
    links(b)->prev = nullptr;
    links(b)->next = free_list[c];
    if (free_list[c]) links(free_list[c])->prev = b;
    free_list[c] = b;
    class_bits[c / 64] |= UINT64_C(1) << (c % 64);
}

ARENA_UNCHECKED void list_remove(block_head *b) {
    int c = class_of_block(b);
    free_links *l = links(b);
    if (l->prev)
        links(l->prev)->next = l->next;
    else
        free_list[c] = l->next;
    if (l->next) links(l->next)->prev = l->prev;
    if (!free_list[c]) class_bits[c / 64] &= ~(UINT64_C(1) << (c % 64));
    b->size &= ~UINT64_C(1);
}

// The first class from c up whose list is not empty, or -1.
int next_class(int c) {
    for (int w = c / 64; w < CLASS_WORDS; w++) {
        uint64_t bits = class_bits[w];
        if (w == c / 64) bits &= ~UINT64_C(0) << (c % 64);
        if (bits) return w * 64 + __builtin_ctzll(bits);
    }
    return -1;
}

// A free block of at least `size` bytes, head included, off its list; null
// when there is none.
ARENA_UNCHECKED block_head *find_free(uint64_t size) {
    int c = class_of(size - sizeof(block_head));
    if (c >= SMALL_CLASSES) {  // a power-of-two class holds mixed sizes
        int scanned = 0;
        for (block_head *b = free_list[c]; b && scanned < FIT_SCAN; b = links(b)->next, scanned++)
            if (size_of(b) >= size) {
                list_remove(b);
                return b;
            }
        c++;
    }
    c = c < CLASSES ? next_class(c) : -1;
    if (c < 0) return nullptr;
    block_head *b = free_list[c];
    list_remove(b);
    return b;
}

// Gives the block a new size; the block that then follows it learns it.
ARENA_UNCHECKED void set_size(block_head *b, uint64_t size) {
    b->size = size | (b->size & 1);
    if (is_last(b))
        last_size = size;
    else
        next_of(b)->prev_size = size;
}

// A free block joins its free neighbours and goes on a list, or back to the
// uncarved region when it is the last.
ARENA_UNCHECKED void give_back(block_head *b) {
    poison(b, size_of(b));
    if (!is_last(b)) {
        block_head *next = next_of(b);
        if (is_free(next)) {
            list_remove(next);
            set_size(b, size_of(b) + size_of(next));
        }
    }
    if (b->prev_size && is_free(prev_of(b))) {
        block_head *prev = prev_of(b);
        list_remove(prev);
        set_size(prev, size_of(prev) + size_of(b));
        b = prev;
    }
    if (is_last(b)) {
        used -= size_of(b);
        last_size = b->prev_size;
        if (used == 0) give_back_pages();
        return;
    }
    list_insert(b);
}

// Keeps `size` bytes of a block in use and gives back the rest, when worth it.
ARENA_UNCHECKED void trim(block_head *b, uint64_t size) {
    uint64_t whole = size_of(b);
    if (whole - size < MIN_SPLIT) return;
    bool last = is_last(b);
    b->size = size;
    block_head *rest = next_of(b);
    rest->size = whole - size;
    rest->prev_size = size;
    if (last)
        last_size = whole - size;
    else
        next_of(rest)->prev_size = whole - size;
    live -= whole - size;
    give_back(rest);
}

uint64_t block_size_for(int size) {
    uint64_t s = (static_cast<uint64_t>(size) + sizeof(block_head) + GRANULE - 1) & ~(GRANULE - 1);
    return s < MIN_BLOCK ? MIN_BLOCK : s;
}

// A block of `size` bytes in use: a free one, else carved from the region.
ARENA_UNCHECKED block_head *take(uint64_t size) {
    block_head *b = find_free(size);
    if (b) {
        live += size_of(b);
        trim(b, size);
        return b;
    }
    if (size > USABLE - used) return nullptr;
    b = reinterpret_cast<block_head *>(base + used);
    b->size = size;
    b->prev_size = last_size;
    used += size;
    last_size = size;
    live += size;
    show_carved();
    return b;
}

// A block's body as handed out: its first `size` bytes open, the rest of the
// block (the head, and the tail the size was rounded up by) poisoned.
ARENA_UNCHECKED void *hand_out(block_head *b, int size) {
    poison(b, size_of(b));
    unpoison(b + 1, static_cast<uint64_t>(size));
    return b + 1;
}

void forget_blocks() {
    used = last_size = live = 0;
    std::memset(free_list, 0, sizeof free_list);
    std::memset(class_bits, 0, sizeof class_bits);
}

}  // namespace

bool arena_open() {
    arena_close();
    mapping_size = ALIGNMENT + USABLE;
    void *m = mmap(PLACE, static_cast<size_t>(mapping_size), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return false;
    mapping = static_cast<unsigned char *>(m);
    uintptr_t start = (reinterpret_cast<uintptr_t>(mapping) + static_cast<uintptr_t>(ALIGNMENT - 1)) &
                      ~static_cast<uintptr_t>(ALIGNMENT - 1);
    base = reinterpret_cast<unsigned char *>(start);
    forget_blocks();
    touched = 0;
    return true;
}

void arena_empty() {
    forget_blocks();
    give_back_pages();
#ifdef MEBO_ASAN
    poison(base, poisoned);
#endif
}

void arena_close() {
    if (!mapping) return;
    hide_region();
    munmap(mapping, static_cast<size_t>(mapping_size));
    mapping = base = nullptr;
}

// Blocks are not zeroed: the script state writes what it reads, and clearing
// every fresh block costs as much as the work that asked for it.
ARENA_UNCHECKED void *arena_resize(void *block, int size) {
    if (size <= 0) return nullptr;
    uint64_t want = block_size_for(size);
    if (want > USABLE) return nullptr;
    if (!block) {
        block_head *b = take(want);
        return b ? hand_out(b, size) : nullptr;
    }
    block_head *old = static_cast<block_head *>(block) - 1;
    uint64_t have = size_of(old);
    if (want <= have) {
        trim(old, want);
        return hand_out(old, size);
    }
    // Grow in place into a free neighbour above, or into the uncarved region.
    if (is_last(old) && want - have <= USABLE - used) {
        used += want - have;
        live += want - have;
        set_size(old, want);
        show_carved();
        return hand_out(old, size);
    }
    block_head *next = next_of(old);
    if (!is_last(old) && is_free(next) && have + size_of(next) >= want) {
        list_remove(next);
        live += size_of(next);
        set_size(old, have + size_of(next));
        trim(old, want);
        return hand_out(old, size);
    }
    block_head *fresh = take(want);
    if (!fresh) return nullptr;
    // The whole old body moves (the size it was asked for is not kept); it is
    // smaller than the new size, and poisoned past the old size.
    void *moved = hand_out(fresh, size);
    unpoison(block, have - sizeof(block_head));
    std::memcpy(moved, block, have - sizeof(block_head));
    arena_release(block);
    return moved;
}

ARENA_UNCHECKED void arena_release(void *block) {
    if (!block) return;
    block_head *b = static_cast<block_head *>(block) - 1;
    live -= size_of(b);
    give_back(b);
}

uint64_t arena_carved() { return used; }
uint64_t arena_touched() { return touched; }
uint64_t arena_in_use() { return live; }

namespace {

// Gives the whole pages between start and end back to the system, at most
// `most` bytes of them: the bytes given.
uint64_t drop_pages(unsigned char *start, unsigned char *end, uint64_t most) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (to <= from || most == 0) return 0;
    uint64_t n = std::min<uint64_t>(to - from, (most + page - 1) & ~(page - 1));
    madvise(reinterpret_cast<void *>(from), static_cast<size_t>(n), MADV_DONTNEED);
    return n;
}

}  // namespace

ARENA_UNCHECKED uint64_t arena_give_back_idle(uint64_t bytes) {
    if (!base) return 0;
    uint64_t given = 0;
    if (touched > used) {
        given += drop_pages(base + used, base + touched, touched - used);
        touched = used;
    }
    // The largest free blocks first; each keeps its head and links.
    for (int c = CLASSES - 1; c >= SMALL_CLASSES && given < bytes; c--)
        for (block_head *b = free_list[c]; b && given < bytes; b = links(b)->next)
            given += drop_pages(reinterpret_cast<unsigned char *>(links(b) + 1), end_of(b), bytes - given);
    return given;
}
