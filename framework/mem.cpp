#include "framework/mem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/config.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/sanitizers.h"

// Calls that passed the size check.
static std::atomic<int> mebo_total_mallocs{0};
std::atomic<int> mebo_total_deallocs{0};
std::atomic<int> mebo_total_malloced{0};
std::atomic<int> mebo_items_created{0};

namespace {

struct block_header {
    unsigned magic;
    int length;
};
static_assert(sizeof(block_header) == 8);

block_header *header_of(const void *p) {
    return (block_header *)((unsigned char *)p - sizeof(block_header));
}

bool size_allowed(long long n) { return n >= 0 && n <= MEBO_MAX_BLOCK; }

// Blocks from this size up are fresh pages of their own mapping: a page a
// block's user never writes is never touched (touching pages is much of a
// short run's start, and a cart's 64 KiB code block holds a few lines), and
// freeing one unmaps it, which marks it better than overwriting it would.
// Unmapping costs about what a few page faults do, so smaller blocks stay
// on the heap. Each block freed so raises the size to past its own: blocks
// made and freed over and over come from the heap, whose pages stay
// touched.
#ifdef MEBO_ASAN
// The address sanitizer watches heap blocks only: all come from there.
constexpr size_t FIRST_MAPPED_BLOCK_SIZE = SIZE_MAX;
#else
constexpr size_t FIRST_MAPPED_BLOCK_SIZE = 64 * 1024;
#endif
std::atomic<size_t> mapped_block_size{FIRST_MAPPED_BLOCK_SIZE};
// Header word of a mapped block.
constexpr unsigned MAPPED_BLOCK_MAGIC = 0x7E3A91C6u;

size_t mapped_total(const block_header *h) { return sizeof(block_header) + (size_t)h->length; }

// A fresh block of n data bytes; zeroed unless asked otherwise. Null when
// the system allocator fails.
void *new_block(int n, bool zero) {
    size_t total = sizeof(block_header) + (size_t)n;
    block_header *h = nullptr;
    if (total >= mapped_block_size.load(std::memory_order_relaxed)) {
        void *pages = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages != MAP_FAILED) {
            h = (block_header *)pages;
            h->magic = MAPPED_BLOCK_MAGIC;
            h->length = n;
            mebo_total_malloced += n;
            return h + 1;
        }
    }
    h = (block_header *)(zero ? std::calloc(1, total) : std::malloc(total));
    if (!h) return nullptr;
    h->magic = MEBO_BLOCK_MAGIC;
    h->length = n;
    mebo_total_malloced += n;
    return h + 1;
}

// Marks the words of a freed block: a few by hand, then copies of what is
// done, doubling.
void fill_freed(void *p, int words) {
    unsigned *w = (unsigned *)p;
    int done = std::min(words, 16);
    for (int i = 0; i < done; i++) w[i] = 0xDEADBEEFu;
    for (; done < words; done *= 2) std::memcpy(w + done, w, sizeof *w * (size_t)std::min(done, words - done));
}

} // namespace

void *mebo_malloc(int n) {
    long long total = (long long)n + MEBO_MALLOC_SLACK;
    if (!size_allowed(total)) return nullptr;
    mebo_total_mallocs++;
    if (total == 0) return nullptr;
    return new_block((int)total, true);
}

void *mebo_calloc(int n) {
    if (!size_allowed(n)) return nullptr;
    mebo_total_mallocs++;
    if (n == 0) return nullptr;
    return new_block(n, true);
}

void *mebo_malloc_(int n) {
    if (!size_allowed(n)) return nullptr;
    mebo_total_mallocs++;
    if (n == 0) return nullptr;
    return new_block(n, false);
}

void *mebo_realloc(void *p, int n) {
    if (!p) return mebo_malloc(n);
    if (n < 0) return nullptr;
    block_header *h = header_of(p);
    int old_length = h->length;
    block_header *moved;
    if (h->magic == MAPPED_BLOCK_MAGIC) {
        void *pages = mremap(h, mapped_total(h), sizeof(block_header) + (size_t)n, MREMAP_MAYMOVE);
        moved = pages == MAP_FAILED ? nullptr : (block_header *)pages;
    } else {
        moved = (block_header *)std::realloc(h, sizeof(block_header) + (size_t)n);
    }
    if (!moved) return nullptr;
    moved->length = n;
    mebo_total_malloced += n - old_length;
    return moved + 1;
}

void *mebo_realloc_array(void *p, long long count, long long size) {
    if (count < 0 || size <= 0 || count > (MEBO_MAX_BLOCK - MEBO_MALLOC_SLACK) / size) return nullptr;
    return mebo_realloc(p, (int)(count * size));
}

long long mebo_count_bytes(long long count, long long size, long long more) {
    count = std::clamp(count, 0LL, MEBO_BYTES_PAST_ALL);
    size = std::clamp(size, 0LL, MEBO_BYTES_PAST_ALL);
    more = std::clamp(more, 0LL, MEBO_BYTES_PAST_ALL);
    long long product = size > 0 && count > MEBO_BYTES_PAST_ALL / size ? MEBO_BYTES_PAST_ALL : count * size;
    return std::min(product + more, MEBO_BYTES_PAST_ALL);
}

void mebo_free(void *p) {
    if (!cconfig.deferred_dealloc) mebo_free_now(p);
}

void mebo_free_now(void *p) {
    if (!p) return;
    mebo_total_deallocs++;
    block_header *h = header_of(p);
    if (h->magic == MAPPED_BLOCK_MAGIC) {
        size_t total = mapped_total(h);
        size_t size = mapped_block_size.load(std::memory_order_relaxed);
        while (size <= total && !mapped_block_size.compare_exchange_weak(size, total + 1, std::memory_order_relaxed)) {
        }
        mebo_total_malloced -= h->length;
        munmap(h, total);
        return;
    }
    if (h->magic != MEBO_BLOCK_MAGIC) {
        std::printf("mebo_free fail %x %x\n", h->magic, (unsigned)h->length);
        std::fflush(stdout);
        mebo_debugf("mebo_free fail %x %x\n", h->magic, (unsigned)h->length);
        return;
    }
    fill_freed(p, h->length / 4);
    mebo_total_malloced -= h->length;
    h->magic = MEBO_FREED_MAGIC;
    h->length = (int)MEBO_FREED_LENGTH;
    std::free(h);
}

void mebo_copy_text(char *dest, size_t size, const char *src) {
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) std::memcpy(dest, src, n);
    dest[n] = '\0';
}

void *mebo_memset(void *p, int value, int n) {
    if (!p || n <= 0) return p;
    return std::memset(p, value, (size_t)n);
}

int mebo_block_length(const void *p) { return p ? header_of(p)->length : 0; }

cbuffer *mebo_create_buffer(int n) {
    int capacity = n < 4 ? 4 : n;
    if (!size_allowed(capacity)) return nullptr;
    cbuffer *b = (cbuffer *)mebo_malloc(sizeof(cbuffer));
    if (!b) return nullptr;
    b->kind = CFILE_MEMORY;
    b->data = (unsigned char *)mebo_calloc(capacity);
    if (!b->data) {
        mebo_free(b);
        return nullptr;
    }
    b->capacity = capacity;
    return b;
}

void mebo_make_pages(void *block, size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (size < ((size_t)64 << 10)) return;
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t start = ((uintptr_t)block + page - 1) & ~(page - 1), end = ((uintptr_t)block + size) & ~(page - 1);
    if (end <= start) return;
#ifdef MADV_HUGEPAGE
    // Made in large pages where the system has them: a 16 MiB block's
    // 4,096 small ones took 35 ms of processor here, against 20-25.
    if (end - start >= ((size_t)4 << 20)) madvise((void *)start, end - start, MADV_HUGEPAGE);
#endif
    madvise((void *)start, end - start, MADV_POPULATE_WRITE);  // a hint: failure changes nothing
#else
    (void)block;
    (void)size;
#endif
}

// Grows an owned block to new_capacity bytes and zeroes the new part.
static int grow_buffer(cbuffer *b, long long new_capacity) {
    if (new_capacity > MEBO_MAX_BLOCK) return -1;
    unsigned char *data = b->data ? (unsigned char *)mebo_realloc(b->data, (int)new_capacity)
                                  : (unsigned char *)mebo_malloc((int)new_capacity);
    if (!data) return -1;
    mebo_make_pages(data + b->capacity, (size_t)(new_capacity - b->capacity));
    std::memset(data + b->capacity, 0, (size_t)(new_capacity - b->capacity));
    b->data = data;
    b->capacity = (int)new_capacity;
    return 0;
}

int mebo_allocate_buffer_size(cbuffer *b, int n) {
    if (b->capacity >= n) return 0;
    return grow_buffer(b, 2LL * n);
}

void mebo_destroy_buffer(cbuffer *b) { mebo_fclose(b); }

void mebo_clear_buffer(cbuffer *b) {
    if (!b) return;
    b->size = 0;
    b->position = 0;
}

void *cbuffer_add_data(cbuffer *b, const void *src, int n) {
    int at = b->position;
    if (n < 0 || mebo_fwrite(src, 1, n, b) != n) return nullptr;
    return b->data + at;
}

unsigned char *cbuffer_add_uint8(cbuffer *b, int v) {
    if (b->capacity < b->position + 1 && grow_buffer(b, 2LL * b->position + 2) != 0) return nullptr;
    unsigned char *at = b->data + b->position;
    *at = (unsigned char)v;
    b->position++;
    if (b->size < b->position) b->size = b->position;
    return at;
}

int cbuffer_get_uint8(cbuffer *b) {
    if (b->position >= b->size) return 0;  // callers read below the size; stay inside anyway
    return b->data[b->position++];
}

char *cbuffer_add_string(cbuffer *b, const char *text) {
    return (char *)cbuffer_add_data(b, text, (int)std::strlen(text) + 1);
}
