// The player's start (the window's, `vemox -x`'s and vxrun's alike) gives the
// cart's script state the arena's blocks: what a cart frees serves it again
// on pages already touched, so frames that make and drop large texts touch
// no new memory once warm; the player's end gives the system allocator back.
// The build with the address checker gives the checker's heap instead, which
// holds freed blocks back: a late read of one is caught.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/run.h"
#include "console/state.h"
#include "framework/mem.h"
#include "framework/sanitizers.h"
#include "lua/lua.h"
#include "shell/fixed_arena.h"
#include "shell/headless.h"
#include "shell/headless_fixture.h"
#include "support/test_support.h"

namespace {

long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// A global of the cart's that holds a whole number.
long global_whole(const char *name) {
    lua_State *L = pstate.L0;
    lua_getglobal(L, name);
    long v = lua_isnumber(L, -1) ? static_cast<long>(lua_tonumber(L, -1) >> 16) : -1;
    lua_pop(L, 1);
    return v;
}

// Pages the process holds resident.
long resident_pages() {
    long size = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident;
}

struct player_blocks : headless_test {
    test_temp_dir dir;
    // Starts the player on a cart of the code, for one cart only.
    void start(const std::string &code) {
        std::string cart = dir.file("cart.vx");
        test_write_file(cart, test_cart_text(code));
        headless_run_options options = {cart.c_str(), nullptr};
        options.restartable = false;
        ASSERT_EQ(headless_run_start(options), 0);
    }
};

}  // namespace

TEST_F(player_blocks, FramesOfLargeTextsTouchNoNewMemoryOnceWarm) {
#ifdef MEBO_ASAN
    GTEST_SKIP() << "the address checker's heap holds freed blocks back by design";
#endif
#ifdef MEBO_TSAN
    GTEST_SKIP() << "the thread checker's heap gives a block made again fresh shadow pages";
#endif
    // Six texts of 1 MiB made and dropped a frame, in the draw and in the
    // update.
    start("s='x' for i=1,20 do s=s..s end "
          "function _update() local t=sub(s,2) end "
          "function _draw() for i=1,5 do local t=sub(s,2) end end");
    EXPECT_EQ(vemox_blocks.resize, arena_resize);
    for (int f = 0; f < 20; f++) headless_run_frame(0);
    uint64_t warm = arena_touched();
    EXPECT_GT(warm, UINT64_C(2) << 20);  // the text and its copies are there
    constexpr int FRAMES = 60;
    long faults = page_faults();
    for (int f = 0; f < FRAMES; f++) headless_run_frame(0);
    faults = page_faults() - faults;
    EXPECT_FALSE(headless_run_ended());
    EXPECT_EQ(arena_touched(), warm);
    // Fresh pages for the texts would be some 1,500 faults a frame.
    EXPECT_LT(faults, 10 * FRAMES);
    headless_run_finish();
    EXPECT_EQ(vemox_blocks.resize, mebo_realloc);
}

// What the host makes for a cart's call (a log line, the clipboard's text,
// the paste text read back) it makes in blocks it keeps, as the arena does:
// loops of the calls touch no new memory once warm.
TEST_F(player_blocks, HostBuffersTouchNoNewMemoryOnceWarm) {
#ifdef MEBO_TSAN
    GTEST_SKIP() << "the thread checker's heap gives a block made again fresh shadow pages";
#endif
    struct loop {
        const char *what;
        const char *code;  // counts its calls in n
        bool makes_cart_texts;  // a cart text a call: fresh pages on the address checker's heap
    };
    // Texts of 256 KiB and 1 MiB: a fresh block a call would be 64 and 256
    // faults a call.
    const loop loops[] = {
        {"log lines", "n=0 s='abcdefgh' for i=1,15 do s=s..s end "
                      "function _update() for i=1,4 do printh(s,'big') n+=1 end end", false},
        {"clipboard", "n=0 s='abcdefgh' for i=1,17 do s=s..s end function _update() printh(s,'@clip') n+=1 end", false},
        {"paste text read", "n=0 s='abcdefgh' for i=1,17 do s=s..s end printh(s,'@clip') "
                            "function _update() for i=1,4 do t=stat(4) n+=1 end end", true},
    };
    for (const loop &l : loops) {
        SCOPED_TRACE(l.what);
#ifdef MEBO_ASAN
        if (l.makes_cart_texts) continue;
#endif
        start(l.code);
        for (int f = 0; f < 20; f++) headless_run_frame(0);
        long calls = global_whole("n");
        long faults = page_faults();
        for (int f = 0; f < 30; f++) headless_run_frame(0);
        faults = page_faults() - faults;
        calls = global_whole("n") - calls;
        EXPECT_FALSE(headless_run_ended());
        EXPECT_GE(calls, 10);
        // The file each log line opens takes a few under the address checker.
        EXPECT_LT(faults, 8 * calls);
        headless_run_finish();
    }
}

// A long text the host makes for a call takes pages the arena holds free
// (here those of 8 MiB of texts made and dropped) before fresh ones: the
// player holds the run's pages once, not the arena's and the text's.
TEST_F(player_blocks, ALongHostTextTakesPagesTheArenaHoldsFree) {
#ifdef MEBO_ASAN
    GTEST_SKIP() << "the address checker's heap holds freed blocks back by design";
#endif
    start("t='abcdefgh' for i=1,20 do t=t..t end t=nil "
          "s='abcdefgh' for i=1,18 do s=s..s end ready=1 flip() "
          "printh(s,'@clip') done=1");
    for (int f = 0; f < 100 && global_whole("ready") != 1; f++) headless_run_frame(0);
    ASSERT_EQ(global_whole("ready"), 1);
    long before = resident_pages();
    for (int f = 0; f < 100 && global_whole("done") != 1; f++) headless_run_frame(0);
    ASSERT_EQ(global_whole("done"), 1);
    long grown = resident_pages() - before;
    // The clipboard's 2 MiB are 512 pages.
    EXPECT_LT(grown, 128);
    headless_run_finish();
}

// A block the cart's state gave back, read after the state asked for
// another of its size and ran frames that make and drop thousands of small
// blocks: the checker reports it, where a block served again at once would
// read as the cart's.
TEST_F(player_blocks, ALateReadOfAFreedCartBlockIsCaughtByTheCheckedBuild) {
#ifndef MEBO_ASAN
    GTEST_SKIP() << "built without the address checker";
#else
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    start("function _update() local t={} for i=1,2000 do t[i]={i,sub('abcdefghijklmnopqrstuvwxyz',i%26)} end end");
    EXPECT_EQ(vemox_blocks.resize, mebo_realloc);
    headless_run_frame(0);
    auto *freed = static_cast<unsigned char *>(vemox_blocks.resize(nullptr, 40));
    ASSERT_NE(freed, nullptr);
    vemox_blocks.release(freed);
    void *next = vemox_blocks.resize(nullptr, 40);
    for (int f = 0; f < 5; f++) headless_run_frame(0);
    EXPECT_FALSE(headless_run_ended());
    volatile unsigned char *late = freed;
    EXPECT_DEATH((void)*late, "heap-use-after-free");
    vemox_blocks.release(next);
    headless_run_finish();
#endif
}
