// Calls whose work grows with their arguments: each does bounded work or is
// charged as it goes, so that the frame's budget stops a cart that repeats
// them, and no single call holds the player past its frame.
#include <sys/stat.h>

#include "console_fixture.h"

#include "cart/compress.h"
#include "cart/png.h"
#include "console/commands.h"
#include "console/draw_text.h"
#include "console/host_work.h"
#include "console/print.h"
#include "console/slice.h"
#include "console/shell_link.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/glyph_escape.h"
#include "framework/mem.h"
#include "lua/lcut.h"
#include "support/colliding_texts.h"
#include "support/test_support.h"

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
        // The old table is let go first: a split that spans frames shows
        // its table to the memory limit at each of them.
        "for i=1,1000 do t=nil t=split(s,'',false) n=i end",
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

TEST_F(WorstCallTest, ErrorsCaughtByCoresumePayForTheirUnwinding) {
    // 20,000 coroutines that fail: each error pays what unwinding it costs
    // the host, so the frame ends once its free share and budget of host
    // work are spent. As many that return run in one frame.
    int64_t each = host_work_units[HOST_ERROR_CAUGHT];
    struct {
        const char *body;
        int count, done;
    } cases[] = {
        {"assert(false)", 20000, 0},
        {"local t={} return t..'x'", 20000, 0},
        {"return 1", 2000, 1},
    };
    for (const auto &c : cases) {
        int64_t units = vx_cpu.host_units;
        run_after_setup(std::string("function g() ") + c.body + " end",
                        "for i=1," + std::to_string(c.count) + " do coresume(cocreate(g)) n=i end");
        EXPECT_EQ(global_int("done"), c.done) << c.body;
        if (!c.done) {
            // (The last error's coroutine may have paid before the cut.)
            EXPECT_GE(vx_cpu.host_units - units, global_int("n") * each) << c.body;
            EXPECT_LE(vx_cpu.host_units - units, (global_int("n") + 1) * each) << c.body;
            EXPECT_LE(global_int("n"), (LUA_HOST_FREE_UNITS + LUA_HOST_UNITS_PER_BUDGET) / each + 3) << c.body;
            EXPECT_GE(global_int("n"), LUA_HOST_FREE_UNITS / each) << c.body;
        }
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

TEST_F(WorstCallTest, TextArgumentsAreReadAsFarAsKeptOrPaidForByTheirBytes) {
    // Each call with texts of 1,000 and 2,000 bytes, and where the call
    // takes the same way with it, a short ordinary text: what a call costs
    // past its texts' charge is the same for all. A label or a message
    // keeps a few bytes of its text, and a name past the longest is
    // refused, without reading on: no charge, and tens of thousands of
    // calls on 8 MiB take a few frames, not minutes. A name or a parameter
    // text read whole pays its bytes, 2 cycles per 64 as long texts made
    // do; printed texts pay what they always did, printh the bytes it makes
    // (host work: free within an update's share).
    struct text_form {
        const char *call;      // T is replaced by the text
        const char *ordinary;  // a short text, or null
        int64_t (*units)(int64_t bytes);
        bool reads_whole = false;  // the call reads all of its text
    } forms[] = {
        {"menuitem(1,T)", "'pause'", [](int64_t) { return int64_t{0}; }},
        {"extcmd(T)", "'nothing'", [](int64_t) { return int64_t{0}; }},
        {"cd(T)", nullptr, [](int64_t) { return int64_t{0}; }},
        {"mkdir(T)", nullptr, [](int64_t) { return int64_t{0}; }},
        {"reload(0,0,1,T)", nullptr, [](int64_t n) { return n / 64; }, true},
        {"cstore(0,0,1,T)", nullptr, [](int64_t n) { return n / 64; }, true},
        {"serial(9,T)", "'freq:1000 leds:30'", [](int64_t n) { return n / 64; }, true},
        {"printh(T)", "'hello'", [](int64_t) { return int64_t{0}; }, true},
        {"print(T,0,0)", "'hello'", [](int64_t n) { return 8 * n + 2; }, true},
    };
    auto with = [](std::string call, const char *text) { return call.replace(call.find('T'), 1, text); };
    testing::internal::CaptureStdout();
    for (const text_form &form : forms) {
        struct {
            const char *text;
            int64_t bytes;
        } texts[] = {{"a", 1000}, {"b", 2000}, {form.ordinary, form.ordinary ? (int64_t)std::strlen(form.ordinary) - 2 : 0}};
        int64_t beyond[3];
        for (int k = 0; k < (form.ordinary ? 3 : 2); k++) {
            run_after_setup(std::string(long_strings) + " a=sub(s,1,1000) b=sub(s,1,2000)", with(form.call, texts[k].text));
            ASSERT_EQ(global_int("done"), 1) << form.call;
            beyond[k] = cycles_of_slice() - 2 * form.units(texts[k].bytes);
            if (k > 0) {
                EXPECT_EQ(beyond[k], beyond[0]) << form.call << " " << texts[k].text;
            }
        }
        if (form.reads_whole) continue;
        // A request to the player pays its host work: 30,000 of them take
        // about a hundred frames, and a few seconds of processor time at most
        // (read whole, the text would take hours), however busy the machine.
        test_cost cost = test_measure([&] {
            run_after_setup(long_strings, "for i=1,30000 do " + with(form.call, "s") + " end");
            for (int i = 0; i < 400 && global_int("done") == 0; i++) run_slice();
        });
        EXPECT_EQ(global_int("done"), 1) << form.call;
        EXPECT_LT(cost.cpu_seconds, 10) << form.call;
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, std::string(1000, 'x') + "\n" + std::string(2000, 'x') + "\nhello\n");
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

TEST_F(WorstCallTest, ValuesMovedInNumbersTheCodeDoesNotFixAreChargedEach) {
    // The same call with 1, 16,000 and 32,000 values: what each value adds is
    // the same, at least the cost of moving one (as a table element moved).
    const char *calls[] = {
        "unpack(t)",
        "n=select('#',unpack(t))",
        "n=select(2,unpack(t))",
        "p=pack(unpack(t))",
        "p={unpack(t)}",
        "s=chr(unpack(t))",
        "poke(0x4300,unpack(t))",
        "n=count_args(unpack(t))",
        "n=pass_on(unpack(t))",
        "n=tail(unpack(t))",
    };
    const char *functions =
        "function count_args(...) return select('#',...) end "
        "function pass_on(...) return ... end "
        "function tail(...) return count_args(...) end ";
    for (const char *call : calls) {
        int64_t cycles[3];
        int sizes[3] = {1, 16000, 32000};
        for (int k = 0; k < 3; k++) {
            std::string setup = std::string(functions) + "t={} for i=1," + std::to_string(sizes[k]) + " do t[i]=65 end";
            run_after_setup(setup, call);
            for (int i = 0; i < 4 && global_int("done") == 0; i++) run_slice();  // cut, then on
            ASSERT_EQ(global_int("done"), 1) << call << " " << sizes[k];
            cycles[k] = cycles_of_slice();
        }
        int64_t half = cycles[1] - cycles[0], whole = cycles[2] - cycles[0];
        EXPECT_GE(whole, int64_t{LUA_CYCLES_PER_VALUE} * 31999) << call;
        // In proportion: twice the values, twice the charge (to a few
        // instructions: the largest calls are cut once).
        EXPECT_NEAR(static_cast<double>(whole), 2.0 * static_cast<double>(half), 32.0) << call;
    }
}

TEST_F(WorstCallTest, ScansAreChargedByTheBytesAndSlotsTheyGoThrough) {
    // Each form at three evenly spaced sizes: the work the host does grows
    // with the size, and so must the charge, at its rate and no faster (a
    // scan repeated for every value would show as a charge that grows with
    // the square of the size).
    // blanks(n): n KiB of blanks.
    const char *blanks =
        "function blanks(n) local s,b='',' ' for i=1,10 do b=b..b end "
        "while n>0 do if n%2==1 then s=s..b end b=b..b n=n\\2 end return s end ";
    struct scan_form {
        const char *setup;  // N is replaced by the size
        const char *call;
        int sizes[3];
        double cycles_each;  // at least, for each unit of size
    } forms[] = {
        // Text read as a number: arithmetic, tonum, a native's number
        // argument, a for loop's limit. 2 cycles per 64 bytes (32 a KiB).
        {"s=blanks(N)..'1'", "n=s-1", {64, 128, 192}, 32.0},
        {"s=blanks(N)..'1'", "n=tonum(s)", {64, 128, 192}, 32.0},
        {"s=blanks(N)..'1'", "n=abs(s)", {64, 128, 192}, 32.0},
        {"s=blanks(N)..'1'", "for i=1,s do end", {64, 128, 192}, 32.0},
        // next from the start of an array part empty but for its last
        // slot: 2 cycles per 4 slots passed, once the first steps have spent
        // the credit the table earned as it filled.
        {"t={} for i=1,N do t[i]=1 end for i=1,N-1 do t[i]=nil end for j=1,3 do next(t) end", "k=next(t)",
         {8000, 16000, 24000}, 2.0 / 4},
        // next from a key before the same empty run, a walk that neither
        // starts nor ends: what its steps pass is charged all the same, the
        // steps of two calls at a time.
        {"t={} for i=1,N do t[i]=1 end for i=2,N-1 do t[i]=nil end for j=1,2 do next(t,1) end",
         "for j=1,4 do k=next(t,1) end", {8000, 16000, 24000}, 4 * 2.0 / 4},
        // nil stored under new keys of a table whose array part is empty
        // and whose hash part holds field n: each key makes the table
        // rehash without growing, counting every slot (2 cycles per 4).
        {"e={} t=pack(unpack(e,1,N))", "for j=1,20 do t[-j]=nil end", {8000, 16000, 24000}, 19 * 2.0 / 4},
        // pack of a range of nils wider than 32767 values: the values moved,
        // into and out of the stack. The keys past 32767 wrap to negative
        // numbers, keys of the hash part, but nils add none. (Made keys,
        // every one would rehash when the table's field n holds the node
        // they all hash to, as it does with the headless runs' seed.)
        {"e={} k=N", "p=pack(unpack(e,-k,k))", {16000, 24000, 32000}, 2 * 2 * 2.0},
    };
    lua_fixed_hash_seed = 0x5EED2026u;
    for (const scan_form &form : forms) {
        int64_t cycles[3];
        for (int k = 0; k < 3; k++) {
            std::string setup = form.setup;
            for (size_t at; (at = setup.find('N')) != std::string::npos;)
                setup.replace(at, 1, std::to_string(form.sizes[k]));
            run_after_setup(blanks + setup, form.call);
            for (int i = 0; i < 4 && global_int("done") == 0; i++) run_slice();  // cut, then on
            ASSERT_EQ(global_int("done"), 1) << form.call << " " << form.sizes[k];
            cycles[k] = cycles_of_slice();
        }
        int64_t half = cycles[1] - cycles[0], whole = cycles[2] - cycles[0];
        // (Less a few cycles: charges are whole units, rounded down.)
        EXPECT_GE(static_cast<double>(whole) + 8, form.cycles_each * (form.sizes[2] - form.sizes[0])) << form.call;
        EXPECT_NEAR(static_cast<double>(whole), 2.0 * static_cast<double>(half), 32.0 + whole / 100.0) << form.call;
    }
    lua_fixed_hash_seed = 0;
}

TEST_F(WorstCallTest, EachCallAsksForItsHostWork) {
    // What one call asks for, free within the update's share or paid past
    // it: each kind's units, and nothing for a call that does no host work.
    test_temp_dir dir;
    std::snprintf(cconfig.home, sizeof cconfig.home, "%s", dir.path.c_str());
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s/", dir.path.c_str());
    auto units = [](host_work_kind kind) { return int64_t{host_work_units[kind]}; };
    // A log's line: made, then written.
    const int64_t line = host_text_made_units(2) + host_log_written_units(2);
    struct {
        const char *setup, *call;
        int64_t units;
    } cases[] = {
        {"", "mkdir('x')", units(HOST_FOLDER_MADE) + units(HOST_PATH_PART)},
        // A path pays each part it walks, the current folder's too.
        {"", "mkdir('a/b//c/')", units(HOST_FOLDER_MADE) + 3 * units(HOST_PATH_PART)},
        {"mkdir('x') mkdir('x/y') cd('x')", "mkdir('y/z')", units(HOST_FOLDER_MADE) + 3 * units(HOST_PATH_PART)},
        {"mkdir('x')", "cd('/x')", units(HOST_FOLDER_ENTERED) + units(HOST_PATH_PART)},
        {"mkdir('x') mkdir('x/y')", "cd('/x/y')", units(HOST_FOLDER_ENTERED) + 2 * units(HOST_PATH_PART)},
        {"cstore(0,0,16,'a.vx')", "ls()", units(HOST_FOLDER_LISTED) + 3 * units(HOST_ENTRY_LISTED)},  // and . and ..
        {"", "printh('x','log')", units(HOST_LOG_APPENDED) + units(HOST_PATH_PART) + line},
        {"mkdir('x')", "printh('x','x/log')", units(HOST_LOG_APPENDED) + 2 * units(HOST_PATH_PART) + line},
        {"", "printh('x','log',true)",
         units(HOST_LOG_APPENDED) + units(HOST_PATH_PART) + units(HOST_FILE_REPLACED) + line},
        {"", "printh('x')", units(HOST_OUTPUT_WRITTEN) + host_text_made_units(2) + host_terminal_text_units(2)},
        {"", "extcmd('label')", units(HOST_SCREEN_COPIED)},
        {"", "extcmd('nothing')", units(HOST_REQUEST)},
        {"", "reload(0,0,16,'none.vx')", units(HOST_FILE_FOUND)},
        {"", "serial(1,'a:1 b:2')", 2 * units(HOST_PARAMETER_READ)},
        {"function g() error('x') end", "coresume(cocreate(g))", units(HOST_ERROR_CAUGHT)},
        {"function g() end", "coresume(cocreate(g))", 0},
        {"", "print('x')", 0},
    };
    std::vector<int64_t> asked;
    testing::internal::CaptureStdout();  // printh's line
    for (const auto &c : cases) {
        pstate.current_path[0] = 0;
        run_after_setup(c.setup, "");  // what the set-up makes is there for both runs
        for (const char *call : {c.call, ""}) {
            pstate.current_path[0] = 0;  // a cd of the set-up's goes as far each time
            int64_t before = vx_cpu.host_units;
            run_after_setup(c.setup, call);
            asked.push_back(global_int("done") == 1 ? vx_cpu.host_units - before : -1);
        }
    }
    testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(asked[2 * i] - asked[2 * i + 1], cases[i].units) << cases[i].call;
    cconfig.home[0] = 0;
    pstate.root_path[0] = 0;
}

TEST_F(WorstCallTest, EachUpdateHasItsFreeShareOfHostWorkFlipOrNot) {
    // A loop that never flips: each update (a slice) gets the whole free
    // share again, so each ends after as many rounds as the first.
    run_after_setup("n=0", "while true do extcmd('label') n+=1 end");
    std::vector<int> rounds = {global_int("n")};
    for (int total = rounds[0], i = 0; i < 3; i++) {
        run_slice();
        rounds.push_back(global_int("n") - total);
        total = global_int("n");
    }
    EXPECT_GE(rounds[0], LUA_HOST_FREE_UNITS / host_work_units[HOST_SCREEN_COPIED]);
    for (int r : rounds) EXPECT_NEAR(r, rounds[0], 2) << testing::PrintToString(rounds);
}

TEST_F(WorstCallTest, AFinalizerListWalkIsHostWorkByTheObjectsItPasses) {
    // A metatable with __gc moves its table from the collector's list of
    // all objects, walked from the newest: behind N newer tables the walk
    // passes them all, 2 units each; a table made last is found at once.
    auto units_of = [&](const std::string &setup, const char *call) {
        int64_t before = vx_cpu.host_units;
        run_after_setup("gc={__gc=function() end} " + setup, call);
        EXPECT_EQ(global_int("done"), 1) << setup << call;
        return vx_cpu.host_units - before;
    };
    for (int n : {4000, 8000}) {
        std::string tables = "new={} for k=1," + std::to_string(n) + " do new[k]={} end ";
        int64_t behind = units_of("t={} " + tables, "setmetatable(t,gc)") - units_of("t={} " + tables, "");
        EXPECT_GE(behind, 2 * (n - 16)) << n;
        EXPECT_LE(behind, 2 * (n + 64)) << n;
        EXPECT_EQ(units_of(tables + "t={}", "setmetatable(t,gc)"), units_of(tables + "t={}", "")) << n;
    }
}

TEST_F(WorstCallTest, HostileTableWorkIsChargedByItsStepsAndOrdinaryWorkIsNot) {
    // Each hostile form at three sizes, beside the same operation on a
    // well-formed table or a plain text at the same sizes. The hostile
    // charge grows with the steps the host takes, at its rate and no
    // faster; the ordinary one does not grow (or grows by the bytes alone).
    // key(k): 33-byte texts that all share one hash under the run's seed,
    // as a cart that had learned the seed could make them (see
    // colliding_texts.h); okey(k): 40-byte texts that differ in a few bytes.
    lua_fixed_hash_seed = 0x5EED2026u;
    colliding_blocks blocks = find_colliding_blocks(lua_fixed_hash_seed, 11);
    std::string block_lists[2];
    for (auto &pair : blocks.pairs) {
        for (int b = 0; b < 2; b++) block_lists[b] += script_literal(pair[static_cast<size_t>(b)]) + ",";
    }
    const std::string helpers =
        "gc={__gc=function() end} "
        "ka={" + block_lists[0] + "} kb={" + block_lists[1] + "} "
        "function key(k) local s='' for j=1,#ka do s=s..(k%2==1 and kb[j] or ka[j]) k=k\\2 end return s end "
        "rest='yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy' "
        "function okey(k) return 'x'..chr(97+k%26)..'x'..chr(97+k\\26%26)..'x'..chr(97+k\\676%26)..rest end "
        // fill(c,n): n KiB of the byte c.
        "function fill(c,n) local s,b='',c for i=1,10 do b=b..b end "
        "while n>0 do if n%2==1 then s=s..b end b=b..b n=n\\2 end return s end "
        // border_keys(t,n): with t's array part 1..n full, the keys that lead
        // #t's search past every doubling to its linear walk: from n+1, each
        // doubled as an index wraps, up to 0.
        "function border_keys(t,n) for i=1,33 do t['k'..i]=1 end for i=1,33 do t['k'..i]=nil end "
        "local k=n+1 while k~=0 do t[k]=1 k=k<<1 end end ";
    struct hostile_form {
        const char *hostile;   // N is replaced by the size
        const char *ordinary;  // the same sizes, well formed
        const char *call;
        int sizes[3];
        double hostile_each;   // cycles at least, for each unit of size
        double ordinary_each;  // cycles, for each unit of size
    } forms[] = {
        // Numbers that all fall in one chain of a table of 4,096 nodes
        // (their raw values are multiples of 4,095): a missing key walks it
        // all, 2 cycles per 4 steps. Negative whole numbers spread.
        {"t={} for k=1,N do t[k*0x0.0fff]=k end miss=(N+1)*0x0.0fff",
         "t={} for k=1,N do t[-k]=k end miss=-(N+1)", "v=t[miss]", {2400, 3200, 4000}, 0.5, 0},
        {"t={} for k=1,N do t[k*0x0.0fff]=k end miss=(N+1)*0x0.0fff",
         "t={} for k=1,N do t[-k]=k end miss=-(N+1)", "v=rawget(t,miss)", {2400, 3200, 4000}, 0.5, 0},
        {"t={} for k=1,N do t[k*0x0.0fff]=k end miss=(N+1)*0x0.0fff",
         "t={} for k=1,N do t[-k]=k end miss=-(N+1)", "t[miss]=1", {2400, 3200, 4000}, 0.5, 0},
        // Texts with one hash in a table of 2,048 nodes, and in the string
        // table: a lookup walks the one, a new text the other.
        {"t={} for k=1,N do t[key(k)]=k end miss=key(N+1)", "t={} for k=1,N do t[okey(k)]=k end miss=okey(N+1)",
         "v=t[miss]", {1200, 1600, 2000}, 0.5, 0},
        {"t={} for k=1,N do t[key(k)]=k end miss=key(N+1)", "t={} for k=1,N do t[okey(k)]=k end miss=okey(N+1)",
         "t[miss]=1", {1200, 1600, 2000}, 0.5, 0},
        {"keep={} for k=1,N do keep[k]=key(k) end", "keep={} for k=1,N do keep[k]=okey(k) end", "s=key(N+7)",
         {1200, 1600, 2000}, 0.5, 0},
        // #t's linear walk, 2 cycles per 4 indices, by every way there.
        {"t={} for i=1,N do t[i]=i end border_keys(t,N) t[0]=1", "t={} for i=1,N do t[i]=i end border_keys(t,N)",
         "n=#t", {4096, 8192, 16384}, 0.5, 0},
        {"t={} for i=1,N do t[i]=i end border_keys(t,N) t[0]=1", "t={} for i=1,N do t[i]=i end border_keys(t,N)",
         "n=count(t)", {4096, 8192, 16384}, 0.5, 0},
        {"t={} for i=1,N do t[i]=i end border_keys(t,N) t[0]=1", "t={} for i=1,N do t[i]=i end border_keys(t,N)",
         "add(t,1)", {4096, 8192, 16384}, 0.5, 0},
        {"t={} for i=1,N do t[i]=i end border_keys(t,N) t[0]=1", "t={} for i=1,N do t[i]=i end border_keys(t,N)",
         "for v in all(t) do break end", {4096, 8192, 16384}, 2 * 0.5, 0},
        // Texts of N KiB of zero bytes compared piece by piece, each piece a
        // slot; a plain text pays its bytes, 2 cycles per 64 (32 a KiB).
        {"s=fill('\\0',N) s2=sub(s,1)", "s=fill(' ',N) s2=sub(s,1)", "e=s<=s2", {64, 128, 192}, 512 + 32, 32},
        {"s=fill('\\0',N) s2=sub(s,1)", "s=fill(' ',N) s2=sub(s,1)", "e=s<s2", {64, 128, 192}, 512 + 32, 32},
    };
    auto cycles_at = [&](const char *setup, const char *call, int size) {
        std::string code = helpers + setup + " ready=1 flip() " + call + " done=1\n";
        for (size_t at; (at = code.find('N')) != std::string::npos;) code.replace(at, 1, std::to_string(size));
        start_cart(code);
        for (int i = 0; i < 40 && global_int("ready") == 0 && pstate.mode == VEMOX_MODE_RUNNING; i++) run_slice();
        EXPECT_EQ(global_int("ready"), 1) << setup << " " << size;
        int64_t before = lua_get_cpu_cycles();
        for (int i = 0; i < 4 && global_int("done") == 0; i++) run_slice();  // cut, then on
        EXPECT_EQ(global_int("done"), 1) << call << " " << size;
        return lua_get_cpu_cycles() - before;
    };
    for (const hostile_form &form : forms) {
        int64_t hostile[3], ordinary[3];
        for (int k = 0; k < 3; k++) {
            hostile[k] = cycles_at(form.hostile, form.call, form.sizes[k]);
            ordinary[k] = cycles_at(form.ordinary, form.call, form.sizes[k]);
        }
        double span = form.sizes[2] - form.sizes[0], ratio = span / (form.sizes[1] - form.sizes[0]);
        int64_t half = hostile[1] - hostile[0], whole = hostile[2] - hostile[0];
        // (Less a few cycles: charges are whole units, rounded down.)
        EXPECT_GE(static_cast<double>(whole) + 8, form.hostile_each * span) << form.call;
        EXPECT_NEAR(static_cast<double>(whole), ratio * static_cast<double>(half), 32.0 + whole / 100.0) << form.call;
        EXPECT_NEAR(static_cast<double>(ordinary[2] - ordinary[0]), form.ordinary_each * span, 8.0) << form.call;
        EXPECT_NEAR(static_cast<double>(ordinary[1] - ordinary[0]), form.ordinary_each * span / ratio, 8.0)
            << form.call;
    }
    lua_fixed_hash_seed = 0;
}

TEST_F(WorstCallTest, GrowingVarargTailCallsAreCutEveryFrame) {
    // Each call copies one value more; the budget stops the frame after a
    // number of calls that falls as the values grow.
    start_cart("function f(...) n=select('#',...) return f(1,...) end f()\n");
    int previous = 0, gain_early = 0;
    for (int frame = 0; frame < 40 && pstate.mode == VEMOX_MODE_RUNNING; frame++) {
        run_slice();
        int n = global_int("n");
        EXPECT_GT(n, previous) << frame;
        if (frame == 1) gain_early = n - previous;
        if (frame == 39) {
            EXPECT_LT(n - previous, gain_early);
        }
        previous = n;
    }
    EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
}

TEST_F(WorstCallTest, SerialRepeatsStopWhenTheGpioStreamOverflows) {
    static int messages;
    messages = 0;
    shell_link.show_message = [](const char *, int) { messages++; };
    // The stream fills on the first calls; every repeat after that would move
    // nothing.
    run_after_setup("", "for i=1,200 do n=serial(5,0,0x7fff,0x7fff) end");
    shell_link.show_message = nullptr;
    EXPECT_EQ(global_int("done"), 1);
    EXPECT_EQ(global_int("n"), 0);
    EXPECT_GT(messages, 0);
    EXPECT_LE(messages, 200);  // once a call, not once a repeat
}

// The cart's memory filled to just below the soft limit with live tables;
// what follows allocates garbage, each table passing the limit.
struct CollectorTest : WorstCallTest {
    void run_near_limit(bool near, const std::string &calls) {
        start_cart(std::string(near ? "c={} local k=0 while stat(0)<2047.5 do k+=1 c[k]={} end" : "") +
                   " ready=1 flip() " + calls + " done=1\n");
        for (int i = 0; i < 40 && global_int("ready") == 0; i++) run_slice();
        ASSERT_EQ(global_int("ready"), 1);
        collections = pstate.vemox_full_collections;
        cycles_before = lua_get_cpu_cycles();
        run_slice();
        collections = pstate.vemox_full_collections - collections;
    }
    int64_t collections = 0;
};

TEST_F(CollectorTest, NearTheLimitGarbageIsCollectedOnceAShareAndCharged) {
    // Each collection frees the one table and no more: the next waits until
    // the cart has allocated a fair share again, so 2,000 tables run in a
    // frame with the slice's own collection and at most one more.
    run_near_limit(true, "for i=1,2000 do local x={} end");
    EXPECT_EQ(global_int("done"), 1);
    EXPECT_LE(collections, 2);

    // 20,000 tables (over half a megabyte of charge): a few collections for
    // the cart, each charged by the bytes it went through.
    run_near_limit(false, "for i=1,20000 do local x={} end");
    int64_t far_cycles = cycles_of_slice(), far_collections = collections;
    run_near_limit(true, "for i=1,20000 do local x={} end");
    int64_t made = collections - far_collections;
    EXPECT_GE(made, 2);
    EXPECT_LE(made, 8);
    int64_t per_collection = 2 * (0x200000 / 64);  // at least the 2 MiB held, per unit of 64 bytes
    EXPECT_GE(cycles_of_slice() - far_cycles, made * per_collection) << made;
}

TEST_F(WorstCallTest, ALongCallGoesOnInLaterFramesWithItsResult) {
    // Calls whose work, charged as it goes, passes a frame's budget several
    // times (64 compares of 512 KiB texts, 330,000 bytes split, 6 MiB of
    // glyphs' UTF-8 made for the clipboard): the call parks where the budget runs
    // out, so that the first slice is charged its budget and little more,
    // and the next slices take it up where it stopped, to the same result.
    const std::string setup =
        "s='x' for i=1,19 do s=s..s end t={} for i=1,64 do t[i]=sub(s,1) end"
        " p='' for i=1,30 do p..='xxxxxxxxxx,' end q='' for i=1,1000 do q..=p end";
    struct {
        const char *call;
        int result;
    } cases[] = {
        {"n=count(t,s)", 64},
        {"del(t,sub(s,2)..'y') n=#t", 64},  // equal to none: every element compared
        {"n=#split(q,',',false)", 30001},
        {"g=chr(135) for i=1,21 do g..=g end printh(g,'@clip') n=1", 1},
    };
    int64_t budget = frame_budget_cycles(30);
    for (const auto &c : cases) {
        run_after_setup(setup, c.call);
        EXPECT_EQ(global_int("done"), 0) << c.call;
        EXPECT_LE(cycles_of_slice(), budget + 40000) << c.call;
        int slices = 1;
        for (; slices < 400 && global_int("done") == 0; slices++) run_slice();
        EXPECT_EQ(global_int("done"), 1) << c.call;
        EXPECT_EQ(global_int("n"), c.result) << c.call;
        EXPECT_GE(slices, 2) << c.call;
    }
}

TEST_F(WorstCallTest, AListingOfManyEntriesPaysForEachAndGoesOnInLaterFrames) {
    test_temp_dir dir;
    std::snprintf(cconfig.home, sizeof cconfig.home, "%s", dir.path.c_str());
    std::string folder = dir.file("cstore/");
    mkdir(folder.c_str(), 0755);
    const int entries = 6000;
    for (int i = 0; i < entries; i++) test_write_file(folder + "c" + std::to_string(i) + ".vx", "");
    // Each entry costs a look at the file: the listing takes more than its
    // frame's free share and budget of host work, so it goes on in the next
    // frames, and lists them all.
    int64_t units = vx_cpu.host_units;
    run_after_setup("", "n=#ls()");
    EXPECT_EQ(global_int("done"), 0);
    EXPECT_LE(cycles_of_slice(), frame_budget_cycles(30) + 4000);
    int slices = 1;
    for (; slices < 400 && global_int("done") == 0; slices++) run_slice();
    EXPECT_EQ(global_int("n"), entries);
    // (Its "." and ".." are entries read too.)
    EXPECT_EQ(vx_cpu.host_units - units,
              host_work_units[HOST_FOLDER_LISTED] + (entries + 2) * host_work_units[HOST_ENTRY_LISTED]);
    EXPECT_GE(slices, 2);
    cconfig.home[0] = 0;
}

// 62 KB of letters a and b in no order: the code writer's dearest kind of
// text, after the cart's code as a comment.
std::string hostile_code(const std::string &code) {
    std::string text = code + "\n--";
    for (uint32_t seed = 1; text.size() < 62000;) {
        seed = seed * 1103515245 + 12345;
        text += (seed >> 16) & 1 ? 'a' : 'b';
    }
    return text;
}

struct CartWorkTest : WorstCallTest {
    test_temp_dir dir;
    void SetUp() override {
        WorstCallTest::SetUp();
        std::snprintf(cconfig.home, sizeof cconfig.home, "%s", dir.path.c_str());
        std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s/", dir.path.c_str());
        mkdir(dir.file("cstore").c_str(), 0755);
        pstate.headless = 1;  // a running cart saves only in a run without a window
    }
    void TearDown() override {
        cconfig.home[0] = 0;
        pstate.root_path[0] = 0;
        WorstCallTest::TearDown();
    }
    // Starts a cart of 62 KB whose frame makes folders until its budget is
    // nearly spent, then makes the call; runs the first frame. The host work
    // of that frame, less its folders'.
    int64_t start_after_a_full_frame(const std::string &call) {
        // A picture cart of other code for cstore to write over, and another
        // text written last: each call writes its code afresh.
        start_cart(hostile_code("y=2"));
        EXPECT_EQ(save_vemox_cart_png(working_cart(), dir.file("cstore/p.vx.png").c_str()), 0);
        std::string other = hostile_code("z=3");
        std::vector<uint8_t> block(0x40000);
        compress_mini(other.c_str(), block.data(), static_cast<int>(other.size()));
        start_cart(hostile_code("ready=1 flip() n=0 while stat(1)<0.97 do mkdir('d') n+=1 end " + call + " done=1"));
        for (int i = 0; i < 40 && global_int("ready") == 0 && pstate.mode == VEMOX_MODE_RUNNING; i++) run_slice();
        int64_t units = vx_cpu.host_units;
        run_slice();
        return vx_cpu.host_units - units -
               global_int("n") * int64_t{host_work_units[HOST_FOLDER_MADE] + host_work_units[HOST_PATH_PART]};
    }
};

TEST_F(CartWorkTest, ADearCartWriteGoesOnInLaterFramesPieceByPiece) {
    // The code writer over 62 KB of hostile code, and for a picture cart its
    // picture made and encoded, each dearer than a third of a frame here:
    // called once the frame's budget is nearly spent, the call pays the
    // first piece and waits for the next frame; the later frames each take
    // a frame's budget of it and one piece at most, and it ends with what
    // one call would have written.
    const int64_t frame_units = LUA_HOST_FREE_UNITS + LUA_HOST_UNITS_PER_BUDGET;
    const int64_t dearest_piece = host_work_units[HOST_PICTURE_ENCODED];
    struct {
        const char *call;
        const char *file;  // what it writes, and the start of the code it holds
        const char *code;
    } cases[] = {
        {"save('sv.vx.png')", "sv.vx.png", "read"},
        {"cstore(0,0,0x4300,'p.vx.png')", "cstore/p.vx.png", "y=2\n"},
        {"info()", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        collected_lines().clear();
        EXPECT_LT(start_after_a_full_frame(c.call), frame_units / 3) << c.call;
        EXPECT_EQ(global_int("done"), 0) << c.call << testing::PrintToString(texts());
        int slices = 1;
        for (; slices < 40 && global_int("done") == 0 && pstate.mode == VEMOX_MODE_RUNNING; slices++) {
            int64_t units = vx_cpu.host_units;
            run_slice();
            EXPECT_LE(vx_cpu.host_units - units, frame_units + dearest_piece) << c.call;
        }
        EXPECT_EQ(global_int("done"), 1) << c.call << " " << testing::PrintToString(texts());
        EXPECT_GE(slices, 2) << c.call;
        if (c.file) {
            vemox_cart *written = load_vemox_cart_any_format(dir.file(c.file).c_str());
            ASSERT_NE(written, nullptr) << c.call;
            EXPECT_EQ(std::string(written->code).substr(0, 4), c.code) << c.call;
            mebo_destroy_vemox_cart(written);
        } else {
            std::vector<std::string> lines = texts();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [](const std::string &t) { return t.find("compressed:") == 0; }))
                << testing::PrintToString(lines);
        }
    }
}

TEST_F(CartWorkTest, ACallLeftWaitingInTheCodeWriterIsEndedWhenAnotherNeedsIt) {
    // A stopped cart's save waits in the code writer; a command at the
    // prompt that writes code meanwhile would find the writer's state and
    // kept buffers changed under the waiting call, which is ended first.
    // The command's own writing is as if nothing waited.
    std::string text = hostile_code("x=1");
    std::vector<uint8_t> alone(0x40000), meanwhile(0x40000);
    int size = compress_mini(text.c_str(), alone.data(), static_cast<int>(text.size()));
    start_after_a_full_frame("save('sv.vx.png')");
    ASSERT_EQ(global_int("done"), 0);
    ASSERT_TRUE(lua_cut_parked(pstate.L0_cart));
    EXPECT_EQ(compress_mini(text.c_str(), meanwhile.data(), static_cast<int>(text.size())), size);
    EXPECT_EQ(alone, meanwhile);
    EXPECT_FALSE(lua_cut_parked(pstate.L0_cart));
    run_slices(4);
    EXPECT_EQ(global_int("done"), 0) << "the save never ends";
    EXPECT_EQ(mebo_file_exists(dir.file("sv.vx.png").c_str()), 0);

    // A cart closed while its save waits: the save is under way and ends
    // first (what a cart asked to write is written as the player ends),
    // gives back what it held (the sanitizer's leak check sees it), and the
    // writer serves the next.
    start_after_a_full_frame("save('sv.vx.png')");
    ASSERT_TRUE(lua_cut_parked(pstate.L0_cart));
    reset_lua_machine();
    EXPECT_EQ(mebo_file_exists(dir.file("sv.vx.png").c_str()), 1);
    std::fill(meanwhile.begin(), meanwhile.end(), 0);
    EXPECT_EQ(compress_mini(text.c_str(), meanwhile.data(), static_cast<int>(text.size())), size);
    EXPECT_EQ(alone, meanwhile);
}

TEST_F(CartWorkTest, AStoreWaitingForItsPriceBindsOnlyItselfAndEndsWhenTheCartIsClosed) {
    // While the store waits for a later frame, the host's own files on the
    // cart's thread are free of the cart's folder; resumed, the store is
    // bound to it again: a link put in its file's place meanwhile, leading
    // out of the folder, is not written through.
    const std::string outside = dir.file("outside.vx.png"), file = dir.file("cstore/p.vx.png");
    const std::string store = "poke(0x3000,90) cstore(0,0,0x4300,'p.vx.png')";  // sprite 0's flags
    start_after_a_full_frame(store);
    ASSERT_TRUE(lua_cut_parked(pstate.L0_cart));
    EXPECT_EQ(mebo_files_inside_folder(), nullptr);
    ASSERT_EQ(rename(file.c_str(), outside.c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), file.c_str()), 0);
    const std::string before = test_read_file(outside);
    for (int i = 0; i < 40 && global_int("done") == 0 && pstate.mode == VEMOX_MODE_RUNNING; i++) run_slice();
    EXPECT_EQ(test_read_file(outside), before);
    EXPECT_EQ(mebo_files_inside_folder(), nullptr);

    // Closed while it waits, the store ends first: the file holds it.
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(rename(outside.c_str(), file.c_str()), 0);
    start_after_a_full_frame(store);
    ASSERT_TRUE(lua_cut_parked(pstate.L0_cart));
    reset_lua_machine();
    EXPECT_EQ(mebo_files_inside_folder(), nullptr);
    vemox_cart *written = load_vemox_cart_any_format(file.c_str());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->gff[0], 90);
    mebo_destroy_vemox_cart(written);
}

// Charges made on a run's own stack, through the budget's hook: the work a
// parked call does once it is resumed (the host's own, such as the sweep of
// a closing state, is not counted).
int64_t charged_on_runs = 0;
void (*console_charges)(int) = nullptr;
void count_run_charges(int n) {
    if (lua_cut_running_thread()) charged_on_runs += n;
    console_charges(n);
}

// Closes the cart's state as a stop, a reset or the player's end does, with
// the update's free host work spent: all a resumed call does is charged.
// What the close charged on the run.
int64_t close_counting_charges() {
    vx_cpu.host_free = 0;
    charged_on_runs = 0;
    console_charges = lua_spend_cpu_hook;
    lua_spend_cpu_hook = count_run_charges;
    reset_lua_machine();
    lua_spend_cpu_hook = console_charges;
    return charged_on_runs;
}

TEST_F(CartWorkTest, AClosedRunEndsACallParkedInItsWorkWithNoneOfTheRest) {
    // Each call has many frames of work, paid as it goes. Parked after its
    // first, the cart is closed: the close returns with nothing more done,
    // and nothing the call was to make is made.
    for (int i = 0; i < 6000; i++) test_write_file(dir.file("cstore/c" + std::to_string(i) + ".vx"), "");
    const std::string long_texts = "s='x' for i=1,19 do s..=s end t={} for i=1,256 do t[i]=s end";  // 256 of 512 KiB
    const std::string big = "b='x' for i=1,23 do b..=b end";  // 8 MiB
    struct {
        const char *name;
        std::string setup;
        const char *call;
    } cases[] = {
        {"count", long_texts, "n=count(t,sub(s,1))"},
        {"del", long_texts, "del(t,sub(s,2)..'y')"},
        {"count under tostr's __tostring", long_texts,
         "tostr(setmetatable({},{__tostring=function() return count(t,sub(s,1)) end}))"},
        {"split by a separator", "q='xxxxxxxxx,' for i=1,17 do q..=q end", "n=#split(q,',',false)"},
        {"split into characters", "q='x' for i=1,19 do q..=q end", "n=#split(q,'',false)"},
        {"printh to a log", big, "printh(b,'log')"},
        {"printh written over a log", big, "printh(b,'log',true)"},
        {"printh to the clipboard", big, "printh(b,'@clip')"},
        {"printh to standard output", big, "printh(b)"},
        {"ls", "", "n=#ls()"},
        {"serial's parameter words", "w='a:1' for i=1,21 do w..=w end", "serial(22,w)"},
    };
    const std::string log = dir.file("log.vxl");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();  // failures are told there too: checked after
        run_after_setup(c.setup, c.call);
        bool parked = lua_cut_parked(pstate.L0_cart);
        int64_t charged = close_counting_charges();
        size_t printed = testing::internal::GetCapturedStdout().size();
        ASSERT_TRUE(parked);
        EXPECT_EQ(charged, 0);
        EXPECT_LT(printed, size_t{8} << 20);
        EXPECT_EQ(mebo_file_exists(log.c_str()), 0);
        unlink(log.c_str());
    }

    // The code writer for info(), which writes nothing, takes no step more.
    start_after_a_full_frame("info()");
    ASSERT_TRUE(lua_cut_parked(pstate.L0_cart));
    int64_t steps = compress_steps_taken();
    EXPECT_EQ(close_counting_charges(), 0);
    EXPECT_EQ(compress_steps_taken(), steps);
}

TEST_F(CartWorkTest, AClosedRunMakesTheWriteItsParkedCallOwes) {
    // A store of 0x2000 bytes waiting for its price, before its write: the
    // file holds it once the cart is closed.
    const std::string stored = dir.file("cstore/s.vx");
    start_after_a_full_frame("poke(0,0x5a) cstore(0,0,0x2000,'s.vx')");
    ASSERT_TRUE(lua_cut_parked(pstate.L0_cart));
    EXPECT_EQ(mebo_file_exists(stored.c_str()), 0);
    reset_lua_machine();
    vemox_cart *written = load_vemox_cart_any_format(stored.c_str());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(cart_image_read(written, 0), 0x5a);
    mebo_destroy_vemox_cart(written);

    // A log written over with a line of 8 MiB, waiting for the price of its
    // write once the line is made: closed then, it holds the line whole.
    // (Parked while the line is made, the line is dropped: see above.) A
    // line as long made first leaves the buffer lines are made in warm, so
    // that making this one costs its bytes alone (a rewrite trades that
    // buffer away: the old text is written before).
    const std::string log = dir.file("log.vxl");
    start_cart("b='x' for i=1,23 do b..=b end b=sub(b,2) printh('old','log',true) printh(b,'warm') ready=1 flip() "
               "printh(b,'log',true) done=1\n");
    for (int i = 0; i < 40 && global_int("ready") == 0 && pstate.mode == VEMOX_MODE_RUNNING; i++) run_slice();
    const int64_t made = host_work_units[HOST_LOG_APPENDED] + host_work_units[HOST_PATH_PART] +
                         host_work_units[HOST_FILE_REPLACED] + host_text_made_units(int64_t{8} << 20);
    // Slices until some of the write's price is paid.
    const int64_t start = vx_cpu.host_units;
    for (int i = 0; i < 40 && global_int("done") == 0 && vx_cpu.host_units - start <= made; i++) run_slice();
    ASSERT_TRUE(lua_cut_parked(pstate.L0_cart));
    EXPECT_EQ(test_read_file(log), "old\n");
    reset_lua_machine();
    const std::string line = test_read_file(log);
    EXPECT_EQ(line.size(), size_t{8} << 20);
    EXPECT_EQ(line.find_first_not_of('x'), line.size() - 1);
}

// Records the largest block taken or grown to: a block the limit refuses
// is never asked for.
struct LargestBlock {
    static inline int largest = 0;
    static void *resize(void *block, int size) {
        largest = std::max(largest, size);
        return mebo_realloc(block, size);
    }
};

struct LongResultTest : WorstCallTest {
    // Runs the setup, then the call, watching the blocks the call takes.
    void run_watching_blocks(const std::string &setup, const std::string &call) {
        start_cart(setup + " ready=1 flip() " + call + " done=1\n");
        for (int i = 0; i < 40 && global_int("ready") == 0 && pstate.mode == VEMOX_MODE_RUNNING; i++) run_slice();
        ASSERT_EQ(global_int("ready"), 1) << setup;
        vemox_block_source kept = vemox_blocks;
        LargestBlock::largest = 0;
        vemox_blocks = {LargestBlock::resize, mebo_free};
        for (int i = 0; i < 8 && global_int("done") == 0 && pstate.mode == VEMOX_MODE_RUNNING; i++) run_slice();
        vemox_blocks = kept;
    }
};

TEST_F(LongResultTest, AConcatenationThatWillFailFailsBeforeBuildingAnything) {
    // 1 MiB texts joined below a table: the join would be built whole and
    // then fail on the table. It fails first, with the same message; one
    // whose table has __concat is built and handed to it as ever.
    const char *setup =
        "big='x' for i=1,20 do big=big..big end tb={} "
        "cat=setmetatable({},{__concat=function(a,b) return 'built' end}) "
        "function try(f) local ok,e=coresume(cocreate(f)) r=e end";
    struct {
        const char *join;
        const char *result;
        int largest_kib;  // the largest block taken, at most
    } cases[] = {
        {"tb..big..big..big", "attempt to concatenate global 'tb' (a table value)", 64},
        {"big..tb..big..big", "attempt to concatenate global 'tb' (a table value)", 64},
        {"tb..5 ..big", "attempt to concatenate global 'tb' (a table value)", 64},
        {"cat..big..big..big", "built", 2 * 3 * 1024 + 64},
    };
    for (const auto &c : cases) {
        run_watching_blocks(setup, std::string("try(function() return ") + c.join + " end)");
        EXPECT_EQ(global_int("done"), 1) << c.join;
        std::string result = global_text("r");
        EXPECT_NE(result.find(c.result), std::string::npos) << c.join << ": " << result;
        EXPECT_LE(LargestBlock::largest, c.largest_kib * 1024) << c.join;
    }
}

TEST_F(LongResultTest, OnePastTheMemoryLimitIsRefusedBeforeItIsBuilt) {
    // 48 MiB held: a result of 8 MiB and a concatenation's buffer as large,
    // or one of 24 MiB, pass the 64 MiB limit. The cart stops out of
    // memory, as when a block is refused, and no block of that size is
    // taken first.
    const char *setup = "s='x' for i=1,23 do s=s..s end y=s..s..s h={sub(s,2),sub(s,2)}";
    for (const char *call : {"x=s..'y'", "x='y'..s..'y'", "x=sub(y,2)"}) {
        run_watching_blocks(setup, call);
        EXPECT_LT(LargestBlock::largest, 8 << 20) << call;
        EXPECT_TRUE(printed("host allocation error")) << call << testing::PrintToString(texts());
        EXPECT_TRUE(printed("out of memory")) << call << testing::PrintToString(texts());
        EXPECT_NE(pstate.mode, VEMOX_MODE_RUNNING) << call;
    }
}

// What printh converts for the clipboard, a file or standard output, and
// each line it writes there.
TEST_F(WorstCallTest, PrinthPaysEachByteItMakesAndEachLineItWrites) {
    struct {
        const char *setup;
        int64_t made;  // bytes of UTF-8
    } clips[] = {
        {"s=chr(135) for i=1,17 do s..=s end", 3 << 17},  // a glyph is three bytes
        {"s='a' for i=1,17 do s..=s end", 1 << 17},
    };
    // Made where the clipboard's kept block has its pages (the first call
    // may also pay for the pages of a block grown for it).
    for (bool warm : {false, true})
        for (const auto &c : clips) {
            int64_t units = vx_cpu.host_units;
            run_after_setup(c.setup, "printh(s,'@clip')");
            for (int i = 0; i < 400 && global_int("done") == 0; i++) run_slice();
            ASSERT_EQ(global_int("done"), 1) << c.setup;
            if (warm) EXPECT_EQ(vx_cpu.host_units - units, host_text_made_units(c.made)) << c.setup;
            else EXPECT_GE(vx_cpu.host_units - units, host_text_made_units(c.made)) << c.setup;
        }
    // A line to standard output is a write: 30,000 of them take several
    // frames, each its free share and budget of host work.
    testing::internal::CaptureStdout();
    int64_t units = vx_cpu.host_units;
    run_after_setup("", "for i=1,30000 do printh('x') end");
    int slices = 1;
    for (; slices < 400 && global_int("done") == 0; slices++) run_slice();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(global_int("done"), 1);
    EXPECT_EQ(printed.size(), 60000u);
    int64_t lines = 30000 * host_work_units[HOST_OUTPUT_WRITTEN];
    // Its UTF-8 is made, then looked through for the terminal.
    EXPECT_EQ(vx_cpu.host_units - units, lines + 30000 * (host_text_made_units(2) + host_terminal_text_units(2)));
    EXPECT_GE(slices, lines / (LUA_HOST_FREE_UNITS + LUA_HOST_UNITS_PER_BUDGET));
    // A long line goes out a write each 16 KiB.
    testing::internal::CaptureStdout();
    units = vx_cpu.host_units;
    run_after_setup("s='a' for i=1,16 do s..=s end", "printh(s)");
    for (int i = 0; i < 400 && global_int("done") == 0; i++) run_slice();
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.size(), 65537u);
    EXPECT_EQ(vx_cpu.host_units - units,
              4 * host_work_units[HOST_OUTPUT_WRITTEN] + host_text_made_units(65537) + host_terminal_text_units(65537));
}

// The clipboard keeps what a print log would, in whole glyphs, as UTF-8;
// the block it is made in is held beside the cart's memory, to its limit.
TEST_F(WorstCallTest, TheClipKeepsWholeGlyphsUpToItsBoundWithinTheMemoryLimit) {
    static std::string clip;
    auto kept_hook = shell_link.take_paste_text;
    shell_link.take_paste_text = [](char *text) {
        clip = text;
        mebo_free(text);
    };
    // 6 MiB of a glyph of three bytes: 18 MiB of UTF-8 whole.
    run_after_setup("s=chr(135) for i=1,21 do s..=s end s=s..s..s", "printh(s,'@clip')");
    for (int i = 0; i < 1000 && global_int("done") == 0; i++) run_slice();
    EXPECT_EQ(global_int("done"), 1);
    char bytes[GLYPH_ESCAPED_MAX];
    std::string glyph(bytes, glyph_escape_span("\x87", 1, bytes, 1));
    ASSERT_EQ(glyph.size(), 3u);
    EXPECT_EQ(clip.size(), VEMOX_PRINTH_MAX_FILE_BYTES / 3 * 3);
    EXPECT_EQ(clip.substr(clip.size() - 6), glyph + glyph);

    // With less room left than the clip could take, the cart is out of
    // memory before it is made.
    clip.clear();
    start_cart("s=chr(135) for i=1,17 do s..=s end ready=1 flip() printh(s,'@clip') done=1\n");
    for (int i = 0; i < 40 && global_int("ready") == 0; i++) run_slice();
    int64_t most = (int64_t{1} << 17) * GLYPH_ESCAPED_MAX;
    int64_t taken = VEMOX_HARD_MEMORY_LIMIT - pstate.alloc_real - most / 2;
    pstate.alloc_real += taken;
    run_slice();
    pstate.alloc_real -= taken;
    EXPECT_EQ(global_int("done"), 0);
    EXPECT_EQ(clip, "");
    EXPECT_TRUE(printed("out of memory")) << testing::PrintToString(texts());
    shell_link.take_paste_text = kept_hook;
}

struct RefusingBlocks {
    // Gives `left` new blocks, refuses the next two (the request and its
    // retry after a collection), then gives again.
    static inline int left = 0;
    static void *resize(void *block, int size) {
        if (!block && --left < 0 && left >= -2) return nullptr;
        return mebo_realloc(block, size);
    }
};

TEST_F(WorstCallTest, ABlockTheHostRefusesBelowTheLimitStopsTheCartOutOfMemory) {
    start_cart("t={} flip() for i=1,100 do t[i]={} end done=1\n");
    run_slice();
    vemox_block_source kept = vemox_blocks;
    RefusingBlocks::left = 50;
    vemox_blocks = {RefusingBlocks::resize, mebo_free};
    run_slices(5);
    vemox_blocks = kept;
    EXPECT_NE(pstate.mode, VEMOX_MODE_RUNNING);
    EXPECT_LT(RefusingBlocks::left, 0);
    EXPECT_EQ(pstate.stopped_by_error, 1);
    EXPECT_TRUE(printed("out of memory")) << testing::PrintToString(texts());
}

}  // namespace
