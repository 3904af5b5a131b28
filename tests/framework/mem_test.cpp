#include <gtest/gtest.h>

#include <cstring>

#include "framework/config.h"
#include "framework/disk.h"
#include "framework/mem.h"

static bool all_zero(const void *p, int n) {
    const unsigned char *b = (const unsigned char *)p;
    for (int i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

TEST(Allocator, SizesSlackAndZeroFill) {
    unsigned char *p = (unsigned char *)mebo_malloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mebo_block_length(p), 16);
    EXPECT_TRUE(all_zero(p, 16));
    mebo_free(p);

    EXPECT_EQ(mebo_calloc(0), nullptr);
    void *c = mebo_calloc(10);
    EXPECT_EQ(mebo_block_length(c), 10);
    EXPECT_TRUE(all_zero(c, 10));
    mebo_free(c);

    // Refused sizes: negative, above 1 GiB (slack included), and 0 for the raw form.
    EXPECT_EQ(mebo_malloc(-17), nullptr);
    EXPECT_EQ(mebo_malloc(0x40000000 - 15), nullptr);
    EXPECT_EQ(mebo_calloc(-1), nullptr);
    EXPECT_EQ(mebo_calloc(0x40000001), nullptr);
    EXPECT_EQ(mebo_malloc_(0), nullptr);
    EXPECT_EQ(mebo_realloc(nullptr, -20), nullptr);
}

TEST(Allocator, ReallocKeepsDataWithoutSlack) {
    // From null it is mebo_malloc: slack and zeros.
    unsigned char *p = (unsigned char *)mebo_realloc(nullptr, 8);
    EXPECT_EQ(mebo_block_length(p), 24);
    EXPECT_TRUE(all_zero(p, 24));
    std::memcpy(p, "abcdefgh", 8);
    int before = mebo_total_malloced;
    p = (unsigned char *)mebo_realloc(p, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mebo_block_length(p), 100);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    EXPECT_EQ(mebo_total_malloced - before, 100 - 24);
    mebo_free(p);
    EXPECT_EQ(mebo_total_malloced, before - 24);
}

// Large blocks (their own pages in a release build): zeroed, slack
// included, resized either way with their contents kept, counted, freed; and
// made again after one was freed (from the heap then), zeroed as well.
TEST(Allocator, LargeBlocksZeroedResizedAndFreed) {
    int before = mebo_total_malloced;
    for (int round = 0; round < 2; round++)
        for (int n : {20000, 70000, 300000}) {
            unsigned char *p = (unsigned char *)mebo_malloc(n);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(mebo_block_length(p), n + MEBO_MALLOC_SLACK);
            EXPECT_TRUE(all_zero(p, n + MEBO_MALLOC_SLACK)) << n;
            std::memset(p, 0x5A, (size_t)n + MEBO_MALLOC_SLACK);
            p = (unsigned char *)mebo_realloc(p, 3 * n);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(mebo_block_length(p), 3 * n);
            EXPECT_EQ(p[0], 0x5A);
            EXPECT_EQ(p[n + MEBO_MALLOC_SLACK - 1], 0x5A);
            p = (unsigned char *)mebo_realloc(p, 10);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(mebo_block_length(p), 10);
            EXPECT_EQ(p[9], 0x5A);
            mebo_free(p);
            EXPECT_EQ(mebo_total_malloced, before) << n;
        }
}

TEST(Allocator, FreeChecksMagicAndCounts) {
    int deallocs = mebo_total_deallocs;
    unsigned *p = (unsigned *)mebo_malloc(4);
    unsigned saved = p[-2];
    p[-2] = 0x12345678;  // a damaged header is reported and the block kept
    testing::internal::CaptureStdout();
    mebo_free(p);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "mebo_free fail 12345678 14\n");
    EXPECT_EQ(mebo_total_deallocs, deallocs + 1);
    p[-2] = saved;
    mebo_free(p);
    EXPECT_EQ(mebo_total_deallocs, deallocs + 2);

    // With deferred_dealloc freeing does nothing at all.
    unsigned *q = (unsigned *)mebo_malloc(4);
    q[-2] = 0;
    cconfig.deferred_dealloc = 1;
    testing::internal::CaptureStdout();
    mebo_free(q);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(mebo_total_deallocs, deallocs + 2);
    cconfig.deferred_dealloc = 0;
    q[-2] = MEBO_BLOCK_MAGIC;
    mebo_free(q);
}

// Counts of sizes read from a file never overflow: a term or result past
// every ceiling counts as the most there is, and can be multiplied or added
// again; exact counts below it are exact.
TEST(Allocator, ByteCountsSaturateInsteadOfOverflowing) {
    const long long most = MEBO_BYTES_PAST_ALL, big = 0x7FFFFFFF;
    struct count_case {
        long long count, size, more, bytes;
    };
    const count_case cases[] = {
        {3, 4, 5, 17},
        {0, most, 7, 7},
        {-5, 4, -2, 0},
        {big, big, 0, big * big < most ? big * big : most},
        {most / 3, 3, 0, most / 3 * 3},
        {most / 3 + 1, 3, 0, most},
        {1ll << 40, 1ll << 40, 1, most},
        {most, most, most, most},
        {1, most - 1, 1, most},
        {1, most - 1, 0, most - 1},
        {0x7FFFFFFFFFFFFFFFll, 1, 0x7FFFFFFFFFFFFFFFll, most},
    };
    for (const count_case &c : cases)
        EXPECT_EQ(mebo_count_bytes(c.count, c.size, c.more), c.bytes) << c.count << " * " << c.size << " + " << c.more;
    // A count past every ceiling multiplied again stays the most there is.
    EXPECT_EQ(mebo_count_bytes(mebo_count_bytes(big, big), big, mebo_count_bytes(big, big)), most);
}

TEST(Buffer, CapacityGrowth) {
    for (int n : {0, 2}) {
        cbuffer *b = mebo_create_buffer(n);
        EXPECT_EQ(b->capacity, 4);
        EXPECT_EQ(b->kind, CFILE_MEMORY);
        mebo_destroy_buffer(b);
    }
    EXPECT_EQ(mebo_create_buffer(0x40000001), nullptr);

    cbuffer *b = mebo_create_buffer(4);
    EXPECT_EQ(mebo_fwrite("0123456789", 1, 10, b), 10);
    EXPECT_EQ(b->capacity, 20);
    EXPECT_TRUE(all_zero(b->data + 10, 10));
    mebo_destroy_buffer(b);

    b = mebo_create_buffer(4);
    for (int i = 0; i < 4; i++) cbuffer_add_uint8(b, 'a' + i);
    EXPECT_EQ(b->capacity, 4);
    cbuffer_add_uint8(b, 'e');
    EXPECT_EQ(b->capacity, 10);
    EXPECT_EQ(b->size, 5);
    EXPECT_EQ(std::memcmp(b->data, "abcde", 5), 0);

    // Clearing keeps the block; the next write starts over.
    mebo_clear_buffer(b);
    char *s = cbuffer_add_string(b, "xy");
    EXPECT_STREQ(s, "xy");
    EXPECT_EQ(b->size, 3);
    b->position = 0;
    EXPECT_EQ(cbuffer_get_uint8(b), 'x');
    unsigned char *z = (unsigned char *)cbuffer_add_data(b, nullptr, 6);
    EXPECT_TRUE(all_zero(z, 6));
    EXPECT_EQ(b->size, 7);
    mebo_destroy_buffer(b);
}
