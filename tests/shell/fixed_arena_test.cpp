// The test host's block arena: freed blocks serve other sizes, so a run that
// churns through sizes holds about what it uses; blocks keep their bytes
// when they move; the same requests give the same addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/sanitizers.h"
#include "shell/fixed_arena.h"
#ifdef MEBO_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct FixedArena : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(arena_open()); }
    void TearDown() override { arena_close(); }
};

TEST_F(FixedArena, ChurningThroughSizesStaysNearWhatIsInUse) {
    // Rounds of 2,000 blocks, each round's size another class (rising, then
    // from the start again), the previous round freed as the next is made.
    std::vector<void *> held(2000, nullptr);
    uint64_t most_in_use = 0;
    for (int round = 0; round < 600; round++) {
        int size = 41 + (round % 300) * 16 + (round / 300) * 5000;
        for (void *&b : held) {
            arena_release(b);
            b = arena_resize(nullptr, size);
            ASSERT_NE(b, nullptr) << round;
            std::memset(b, round, static_cast<size_t>(size));
        }
        most_in_use = std::max(most_in_use, arena_in_use());
    }
    EXPECT_LE(arena_carved(), 2 * most_in_use);
    for (void *b : held) arena_release(b);
    EXPECT_EQ(arena_in_use(), 0u);
    EXPECT_EQ(arena_carved(), 0u);  // everything joined and went back
}

TEST_F(FixedArena, ResizingKeepsTheBytesAndGrowsOrShrinksInPlaceWhereItCan) {
    struct step {
        int size;
        bool same_place;
    } steps[] = {{100, true}, {40, true}, {5000, true}, {70000, true}, {16, true}, {300000, true}};
    unsigned char *b = static_cast<unsigned char *>(arena_resize(nullptr, 64));
    std::memset(b, 7, 64);
    int kept = 64;
    for (const step &s : steps) {
        // The last block grows into the uncarved region; nothing moves it.
        unsigned char *r = static_cast<unsigned char *>(arena_resize(b, s.size));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r == b, s.same_place) << s.size;
        int check = std::min(kept, s.size);
        for (int i = 0; i < check; i++) ASSERT_EQ(r[i], 7) << s.size << " " << i;
        std::memset(r, 7, static_cast<size_t>(s.size));
        kept = s.size;
        b = r;
    }
    // A block with a neighbour in use moves to grow, and keeps its bytes.
    unsigned char *wall = static_cast<unsigned char *>(arena_resize(nullptr, 32));
    unsigned char *moved = static_cast<unsigned char *>(arena_resize(b, 400000));
    EXPECT_NE(moved, b);
    for (int i = 0; i < kept; i++) ASSERT_EQ(moved[i], 7) << i;
    // The room it left serves a smaller block.
    EXPECT_EQ(arena_resize(nullptr, 1000), b);
    arena_release(wall);
}

TEST_F(FixedArena, TheSameRequestsGiveTheSameAddresses) {
    auto run = [] {
        std::vector<uintptr_t> addresses;
        std::vector<void *> held;
        for (int i = 0; i < 3000; i++) {
            held.push_back(arena_resize(nullptr, 16 + (i * 7919) % 9000));
            addresses.push_back(reinterpret_cast<uintptr_t>(held.back()));
            if (i % 3 == 0) {
                arena_release(held[static_cast<size_t>(i / 2)]);
                held[static_cast<size_t>(i / 2)] = nullptr;
            }
        }
        arena_empty();
        return addresses;
    };
    EXPECT_EQ(run(), run());
}

// While blocks are in use the arena keeps every page it touched; once it is
// left empty (every block released, or the arena emptied) it keeps its first
// 4 MiB and gives the rest back, which then reads as fresh zeros.
TEST_F(FixedArena, AnArenaLeftEmptyKeepsItsFirstPagesAndGivesBackTheRest) {
    constexpr int MIB = 1 << 20;
    for (bool emptied : {false, true}) {
        auto *low = static_cast<unsigned char *>(arena_resize(nullptr, 64));
        auto *big = static_cast<unsigned char *>(arena_resize(nullptr, 20 * MIB));
        ASSERT_NE(big, nullptr);
        std::memset(big, 0xAB, 20 * MIB);
        uint64_t touched = arena_touched();
        EXPECT_GE(touched, static_cast<uint64_t>(20 * MIB));
        arena_release(big);  // not left empty: the pages stay
        EXPECT_EQ(arena_touched(), touched);
        if (emptied)
            arena_empty();
        else
            arena_release(low);
        EXPECT_EQ(arena_touched(), static_cast<uint64_t>(4 * MIB)) << emptied;
        auto *again = static_cast<unsigned char *>(arena_resize(nullptr, 20 * MIB));
        ASSERT_EQ(again, low);  // the first block's place, as in a fresh region
        EXPECT_EQ(again[2 * MIB], 0xAB) << emptied;  // kept
        EXPECT_EQ(again[10 * MIB], 0) << emptied;    // given back
        EXPECT_EQ(again[20 * MIB - 1], 0) << emptied;
        arena_release(again);
    }
}

// Pages no block uses go back when asked, the largest free blocks' first:
// past the last block, then inside free blocks, whose joining with their
// neighbours still works; blocks in use keep every byte.
TEST_F(FixedArena, IdlePagesGoBackWhenAskedAndTheBlocksStayWhole) {
    constexpr int MIB = 1 << 20;
    auto *low = static_cast<unsigned char *>(arena_resize(nullptr, 3 * MIB));
    auto *free_one = static_cast<unsigned char *>(arena_resize(nullptr, 8 * MIB));
    auto *high = static_cast<unsigned char *>(arena_resize(nullptr, 2 * MIB));
    auto *top = static_cast<unsigned char *>(arena_resize(nullptr, 4 * MIB));
    std::memset(low, 0xAB, 3 * MIB);
    std::memset(free_one, 0xAB, 8 * MIB);
    std::memset(high, 0xCD, 2 * MIB);
    std::memset(top, 0xAB, 4 * MIB);
    arena_release(top);       // past the last block
    arena_release(free_one);  // a free block between two in use
    // The 4 MiB past the last block, then 2 of the free block's.
    uint64_t given = arena_give_back_idle(6 * MIB);
    EXPECT_GE(given, static_cast<uint64_t>(6 * MIB - 8192));
    EXPECT_LE(given, static_cast<uint64_t>(6 * MIB + 8192));
    EXPECT_EQ(arena_touched(), arena_carved());
    EXPECT_EQ(low[3 * MIB - 1], 0xAB);
    EXPECT_EQ(high[0], 0xCD);
    EXPECT_EQ(high[2 * MIB - 1], 0xCD);
    // The free block serves again, as zeros where it was given back, and
    // joins.
    auto *again = static_cast<unsigned char *>(arena_resize(nullptr, 8 * MIB));
    EXPECT_EQ(again, free_one);
    EXPECT_EQ(again[MIB], 0);
    EXPECT_EQ(again[6 * MIB], 0xAB);
    arena_release(again);
    arena_release(high);
    arena_release(low);
    EXPECT_EQ(arena_carved(), 0u);
}

// The address checker sees the arena as it sees the heap: a byte past what
// was asked for (also where the size was rounded up, or past the last block)
// and a block given back are poisoned.
TEST_F(FixedArena, TheAddressCheckerCatchesOverrunsAndReadsAfterRelease) {
#ifndef MEBO_ASAN
    GTEST_SKIP() << "built without the address checker";
#else
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct wrong_access {
        const char *what;
        bool write;
        unsigned char *(*make)();  // the bad address; the rest stays in use
    } cases[] = {
        {"a byte past a 64-byte block", true,
         [] {
             auto *b = static_cast<unsigned char *>(arena_resize(nullptr, 64));
             arena_resize(nullptr, 64);  // a neighbour above: its head follows
             return b + 64;
         }},
        {"a byte past a size rounded up", true,
         [] {
             auto *b = static_cast<unsigned char *>(arena_resize(nullptr, 61));
             arena_resize(nullptr, 64);
             return b + 61;
         }},
        {"a byte past the last block", true,
         [] { return static_cast<unsigned char *>(arena_resize(nullptr, 100)) + 100; }},
        {"a byte past a block shrunk in place", true,
         [] {
             auto *b = static_cast<unsigned char *>(arena_resize(nullptr, 300));
             arena_resize(nullptr, 64);
             return static_cast<unsigned char *>(arena_resize(b, 40)) + 40;
         }},
        {"a released block", false,
         [] {
             auto *b = static_cast<unsigned char *>(arena_resize(nullptr, 64));
             arena_resize(nullptr, 64);
             arena_release(b);
             return b;
         }},
        {"the old place of a block that moved to grow", false,
         [] {
             auto *b = static_cast<unsigned char *>(arena_resize(nullptr, 64));
             arena_resize(nullptr, 64);
             arena_resize(b, 5000);
             return b + 8;
         }},
        {"a block forgotten when the arena was emptied", false,
         [] {
             auto *b = static_cast<unsigned char *>(arena_resize(nullptr, 64));
             arena_empty();
             return b;
         }},
    };
    for (const wrong_access &c : cases) {
        unsigned char *bad = c.make();
        volatile unsigned char *at = bad;
        if (c.write) {
            EXPECT_DEATH(*at = 1, "use-after-poison") << c.what;
        } else {
            EXPECT_DEATH((void)*at, "use-after-poison") << c.what;
        }
        arena_empty();
    }
#endif
}

#ifdef MEBO_ASAN
// Stores a fresh heap block in *slot, leaving no copy in the caller's frame.
__attribute__((noinline)) void store_heap_block(void **slot) { *slot = std::malloc(64); }

// The script state keeps heap blocks only it points to (run stacks): the
// leak checker must find them through the arena, also past its first step,
// and again once the arena is opened anew (the old region given up).
TEST_F(FixedArena, TheLeakCheckerSeesPointersInTheArena) {
    for (int opening = 0; opening < 2; opening++) {
        if (opening > 0) {
            ASSERT_TRUE(arena_open());
        }
        void *far = arena_resize(nullptr, 20 << 20);
        void **slot = static_cast<void **>(arena_resize(nullptr, 64));
        ASSERT_NE(far, nullptr);
        ASSERT_NE(slot, nullptr);
        store_heap_block(slot);
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << opening;
        std::free(*slot);
    }
}
#endif

}  // namespace
