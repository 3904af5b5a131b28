// Calls whose work grows with their arguments: each does bounded work or is
// charged as it goes, so that the frame's budget stops a cart that repeats
// them, and no single call holds the player past its frame.
#include "console_fixture.h"

#include "console/draw_text.h"
#include "console/print.h"
#include "console/slice.h"

namespace {

struct WorstCallTest : console_test {
    // Runs the setup, which ends with flip(), then one slice of what follows.
    void run_after_setup(const std::string &setup, const std::string &calls) {
        start_cart(setup + " ready=1 flip() " + calls + " done=1\n");
        for (int i = 0; i < 40 && global_int("ready") == 0 && pstate.mode == VEMOX_MODE_RUNNING; i++) run_slice();
        ASSERT_EQ(global_int("ready"), 1) << setup;
        cycles_before = lua_get_cpu_cycles();
        run_slice();
    }
    int64_t cycles_of_slice() const { return lua_get_cpu_cycles() - cycles_before; }
    int64_t cycles_before = 0;
};

// A long string, as cheap to make by doubling as it is costly to use.
const char *const long_strings = "s='x' for i=1,23 do s=s..s end s2=sub(s,1)";

TEST_F(WorstCallTest, RepeatedCallsOnLongStringsAreStoppedByTheBudget) {
    // Each call touches 8 MiB; a thousand of them in one frame would take
    // the player many seconds.
    const char *loops[] = {
        "for i=1,1000 do t=sub(s,2) n=i end",
        "for i=1,1000 do t=s..'y' n=i end",
        "for i=1,1000 do e=s==s2 n=i end",
        "for i=1,1000 do e=s<s2 n=i end",
        "for i=1,1000 do e=s<=s2 n=i end",
        "for i=1,1000 do t=split(s,'',false) n=i end",
    };
    for (const char *loop : loops) {
        run_after_setup(long_strings, loop);
        EXPECT_EQ(global_int("done"), 0) << loop;
        EXPECT_LE(global_int("n"), 2) << loop;
        // The next calls come in later frames, as the charge allows.
        int first = global_int("n"), slices = 0;
        for (; slices < 400 && global_int("n") == first; slices++) run_slice();
        EXPECT_LE(global_int("n"), first + 2) << loop;
        EXPECT_GT(global_int("n"), first) << loop << " " << testing::PrintToString(texts());
    }
}

TEST_F(WorstCallTest, SerialRepeatsStopWhereTheBudgetRunsOut) {
    // Loop-back, GPIO stream and sound queue channels, 32 KiB a time,
    // repeated 32,767 times: about a billion bytes if nothing stopped it.
    const char *calls[] = {
        "n=serial(0x100,0x4300,0x7fff,0x7fff)",
        "n=serial(0x101,0,0x7fff,0x7fff)",
        "n=serial(0,0x4300,0x7fff,0x7fff)",
        "n=serial(0x808,0x4300,0x7fff,0x7fff)",
    };
    int64_t budget = frame_budget_cycles(30);
    for (const char *call : calls) {
        run_after_setup("n=-1", call);
        // One repeat of 32 KiB is charged 8,190 cycles: the call stops within
        // one repeat of the budget, and the cart goes on in the next frame.
        EXPECT_GE(global_int("n"), 0) << call;
        EXPECT_LE(cycles_of_slice(), budget + 2 * 8190) << call;
        EXPECT_LE(global_int("n"), (budget / 8190 + 2) * 0x7fff) << call;
        run_slice();
        EXPECT_EQ(global_int("done"), 1) << call;
    }
    // Short repeats still run whole.
    run_after_setup("", "n=serial(0x100,0x4300,16,100)");
    EXPECT_EQ(global_int("n"), 1600);
}

TEST_F(WorstCallTest, AVeryLongConsoleLineScrollsAPageAtMostAndKeepsItsCharge) {
    // A hundred thousand lines' worth of text at the bottom of the screen
    // (an error message, say): it returns at once, charged as every scroll
    // always was.
    run_after_setup("cursor(0,120)", "");
    int64_t before = lua_get_cpu_cycles();
    vemo_print_col(std::string(32 * 100000, 'x').c_str(), 7);
    EXPECT_EQ(pstate.draw_state.cursor_y, 120);
    EXPECT_EQ(lua_get_cpu_cycles() - before, int64_t{2} * 0x10000 * 100000);
}

TEST_F(WorstCallTest, ManyLineFeedsLeaveThePageAsOneAtATimeDoes) {
    // With and without a clip rectangle, and for counts around the page's
    // height, where the bounded page work must already have settled.
    for (const char *clip : {"", "clip(8,20,50,70)"}) {
        for (int n : {1, 5, 21, 22, 23, 24, 30, 200}) {
            std::string draw = std::string("for y=0,127 do line(0,y,127,y,y%15+1) end cursor(0,100) ") + clip;
            run_after_setup(draw, "");
            for (int i = 0; i < n; i++) cursor_cr();
            std::vector<uint8_t> one_by_one(pstate.draw_page->pixels, pstate.draw_page->pixels + 128 * 128);
            int cursor = pstate.draw_state.cursor_y;
            run_after_setup(draw, "");
            cursor_crs(n);
            std::vector<uint8_t> together(pstate.draw_page->pixels, pstate.draw_page->pixels + 128 * 128);
            EXPECT_EQ(together, one_by_one) << clip << " " << n;
            EXPECT_EQ(pstate.draw_state.cursor_y, cursor) << clip << " " << n;
        }
    }
}

}  // namespace
