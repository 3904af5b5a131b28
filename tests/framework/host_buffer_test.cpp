#include "framework/host_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/mem.h"

// A buffer keeps its block and its bytes as it grows; the trim gives back
// what it holds past what it keeps, never the bytes in use.
TEST(host_buffer, KeepsItsBlockUntilTrimmed) {
    static host_buffer b;
    std::string text(3 << 20, 'x');
    ASSERT_TRUE(host_buffer_append(&b, "ab", 2));
    ASSERT_TRUE(host_buffer_append(&b, text.data(), text.size()));
    EXPECT_EQ(b.size, text.size() + 2);
    EXPECT_EQ(std::string(b.bytes, 3), "abx");
    char *block = b.bytes;
    host_buffer_clear(&b);
    ASSERT_TRUE(host_buffer_append(&b, text.data(), text.size()));
    EXPECT_EQ(b.bytes, block);  // the same block serves again

    host_buffers_trim();  // all in use: nothing given back
    EXPECT_GE(b.capacity, text.size());
    host_buffer_clear(&b);
    host_buffers_trim();
    EXPECT_EQ(b.capacity, HOST_BUFFER_KEPT);
    EXPECT_EQ(mebo_block_length(b.bytes), static_cast<int>(HOST_BUFFER_KEPT));
    mebo_free(host_buffer_release(&b));
    EXPECT_EQ(b.bytes, nullptr);
    EXPECT_EQ(b.capacity, 0u);
}

// A block handed in serves without a copy and goes out again whole.
TEST(host_buffer, AdoptsAndReleasesABlock) {
    static host_buffer b;
    char *block = static_cast<char *>(mebo_malloc(100));
    host_buffer_adopt(&b, block);
    EXPECT_EQ(b.size, 0u);
    EXPECT_GE(b.capacity, 100u);
    ASSERT_TRUE(host_buffer_reserve(&b, 50));
    ASSERT_TRUE(host_buffer_append(&b, "text", 5));
    char *out = host_buffer_release(&b);
    EXPECT_EQ(out, block);
    EXPECT_STREQ(out, "text");
    mebo_free(out);
    EXPECT_FALSE(host_buffer_reserve(&b, static_cast<size_t>(MEBO_MAX_BLOCK) + 1));
    EXPECT_EQ(b.bytes, nullptr);
}

// A call made while another holds the kept buffer (parked mid-way) writes
// in a buffer of its own, and leaves the held one's bytes alone; its own
// goes with it.
TEST(host_buffer, HoldsOnePerCall) {
    static host_buffer kept;
    host_buffer_hold outer(&kept);
    EXPECT_EQ(outer.get(), &kept);
    ASSERT_TRUE(host_buffer_append(outer.get(), "outer", 5));
    {
        host_buffer_hold inner(&kept);
        EXPECT_NE(inner.get(), &kept);
        host_buffer_clear(inner.get());
        ASSERT_TRUE(host_buffer_append(inner.get(), "inner", 5));
    }
    EXPECT_EQ(std::string(kept.bytes, kept.size), "outer");
    host_buffers_trim();  // the inner call's buffer, gone, is not among those trimmed
    {
        host_buffer_hold again(&kept);
        EXPECT_NE(again.get(), &kept);  // still held by the outer call
    }
}
