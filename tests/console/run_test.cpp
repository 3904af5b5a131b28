// The runner: limits, compile errors, the allocator's charges, stopping and
// the run's starting state.
#include "console_fixture.h"

#include "console/mem.h"
#include "console/report.h"
#include "console/script_services.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "lua/lrandom.h"

namespace {

// A program text of exactly n characters.
std::string text_of_length(int n) {
    std::string s = "x=1\n";
    s.append(static_cast<size_t>(n) - s.size(), '-');
    return s;
}

using RunnerTest = console_test;

TEST_F(RunnerTest, CharacterLimitCountsTheFlattenedText) {
    run_program(text_of_length(65536).c_str(), 0);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    collected_lines().clear();
    pstate.mode = VEMOX_MODE_PROMPT;
    run_program(text_of_length(65537).c_str(), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"program exceeds char limit", "65537 / 65536 chars\n"}));
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    // Past what flattening holds, the count is of the text as given.
    collected_lines().clear();
    run_program(text_of_length(300000).c_str(), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"program exceeds char limit", "300000 / 65536 chars\n"}));
}

TEST_F(RunnerTest, TokenLimit) {
    // "x=1" is three tokens; a closing "x" makes the count exact.
    auto program = [](int tokens) {
        std::string s;
        for (int i = 0; i < tokens / 3; i++) s += "x=1\n";
        for (int i = 0; i < tokens % 3; i++) s += "x ";
        return s;
    };
    run_program(program(8190).c_str(), 0);  // 8,190 tokens compile
    EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    EXPECT_EQ(pstate.token_overhead, 12 * 8190);
    pstate.mode = VEMOX_MODE_PROMPT;
    collected_lines().clear();
    run_program(program(8193).c_str(), 0);
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[0], "program too large");
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
}

TEST_F(RunnerTest, SyntaxErrorsNameTheLineAndTab) {
    struct {
        std::string code;
        std::vector<std::string> lines;
    } cases[] = {
        {"a=1\nb = = 2\n", {"syntax error line 2 (tab 0)", "b = = 2", "unexpected symbol near '='"}},
        {"a=1\n-->8\nx=1\ny=(\n", {"syntax error line 2 (tab 1)", "y=(", "unclosed ("}},
        // The 'end' the parser met lies on the next line: the statement's
        // own line ended too early.
        {"x = 1 +\nend\n", {"syntax error line 1 (tab 0)", "x = 1 +", "unexpected end of line"}},
        {"if x then\ny = 1 +\nend", {"syntax error line 2 (tab 0)", "y = 1 +", "unexpected end of line"}},
        {"x = 1 + end\n", {"syntax error line 1 (tab 0)", "x = 1 + end", "unexpected symbol near 'end'"}},
    };
    for (auto &c : cases) {
        collected_lines().clear();
        // Started by the boot sequence, the cart still ends at the prompt,
        // and its error is told on standard error too.
        pstate.mode = VEMOX_MODE_BOOTING;
        ::testing::internal::CaptureStderr();
        start_cart(c.code);
        std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(texts(), c.lines) << c.code;
        EXPECT_EQ(told, c.lines[0] + "\n" + c.lines[1] + "\n" + c.lines[2] + "\n");
        EXPECT_EQ(collected_lines()[0].colour, 14);
        EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
        EXPECT_EQ(pstate.stopped_by_error, 1);
    }
    // Standard error shows the source line's control bytes as text; the
    // console draws them as its glyphs.
    collected_lines().clear();
    pstate.mode = VEMOX_MODE_BOOTING;
    ::testing::internal::CaptureStderr();
    start_cart("x = = \"\x1b]0;T\x07\x1b[2J\"\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "syntax error line 1 (tab 0)\nx = = \"\u2022]0;T\u2077\u2022[2J\"\nunexpected symbol near '='\n");
    ASSERT_EQ(texts().size(), 3u);
    EXPECT_EQ(texts()[1], "x = = \"\x1b]0;T\x07\x1b[2J\"");
    // A typed command's error is the prompt's own business.
    ::testing::internal::CaptureStderr();
    run_program("x = = 1", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(RunnerTest, AnUnclosedBlockIsNamed) {
    // The main-loop chunk parses as the function's body, so the error lies
    // past the program's last line.
    start_cart("function f()\nx=1\n");
    EXPECT_EQ(texts(), (std::vector<std::string>{"syntax error line 4 (tab 0)", "<eof>", "unclosed function"}));
}

TEST_F(RunnerTest, CommandsRunInTheCartsGlobals) {
    start_cart("n=41\nfunction bump() n=n+1 end\n");
    run_slices(2);  // the program ends after its first pass
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    run_program("bump()", 1);
    EXPECT_EQ(pstate.L0, pstate.L0_command);
    run_slices(2);
    EXPECT_EQ(global_int("n"), 42);
    EXPECT_EQ(pstate.running, 0);
    // Nothing to resume: the cart's program returned.
    collected_lines().clear();
    run_program("resume", 1);
    EXPECT_EQ(texts(), std::vector<std::string>{"nothing to resume"});
}

TEST_F(RunnerTest, ResumeContinuesAStoppedCart) {
    start_cart("n=0\nfunction _update() n+=1 end\n");
    run_slices(3);
    int before = global_int("n");
    suspend_program();
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    run_program("r", 1);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    EXPECT_EQ(pstate.L0, pstate.L0_cart);
    run_slices(2);
    EXPECT_EQ(global_int("n"), before + 2);
}

TEST_F(RunnerTest, CommandWordsBecomeCalls) {
    // A typed word calls the function of that name; the argument is quoted.
    // folder and dir are registered with the cart only, so a cart's own
    // versions stay for typed commands.
    start_cart("");
    run_slices(1);
    run_program("function folder(d) seen=d end function dir() seen='listed' end", 1);
    run_slices(1);
    run_program("folder games", 1);
    run_slices(1);
    lua_getglobal(pstate.L0_cart, "seen");
    EXPECT_STREQ(lua_tostring(pstate.L0_cart, -1), "games");
    lua_pop(pstate.L0_cart, 1);
    run_program("dir", 1);
    run_slices(1);
    lua_getglobal(pstate.L0_cart, "seen");
    EXPECT_STREQ(lua_tostring(pstate.L0_cart, -1), "listed");
    lua_pop(pstate.L0_cart, 1);
    // "s" alone is the browser, called without the header.
    run_program("function trovex() seen='browser' end", 1);
    run_slices(1);
    run_program("s", 1);
    run_slices(1);
    lua_getglobal(pstate.L0_cart, "seen");
    EXPECT_STREQ(lua_tostring(pstate.L0_cart, -1), "browser");
    lua_pop(pstate.L0_cart, 1);
}

// A block source that fails on demand.
bool fail_next = false;
void *failing_resize(void *block, int size) { return fail_next ? nullptr : mebo_realloc(block, size); }

TEST_F(RunnerTest, AllocatorChargesByKindAndFailuresChangeNothing) {
    int64_t start = pstate.alloc_total;
    struct {
        size_t kind;
        size_t size;
        int64_t charge;
    } cases[] = {{0, 100, 50}, {5, 64, 32}, {2, 64, 0}, {4, 40, 32}, {8, 200, 32}, {20, 500, 0}, {38, 40, 0}};
    std::vector<void *> blocks;
    int64_t expected = start;
    for (auto &c : cases) {
        blocks.push_back(vemox_lua_alloc(nullptr, nullptr, c.kind, c.size));
        expected += c.charge;
        EXPECT_EQ(pstate.alloc_total, expected) << "kind " << c.kind;
    }
    pstate.compiling = 1;
    void *code = vemox_lua_alloc(nullptr, nullptr, 0, 1000);
    pstate.compiling = 0;
    EXPECT_EQ(pstate.alloc_total, expected);
    // A half-charged block stays half-charged when it grows; a zero-charged
    // one stays free.
    blocks[0] = vemox_lua_alloc(nullptr, blocks[0], 100, 300);
    EXPECT_EQ(pstate.alloc_total, expected + 100);
    code = vemox_lua_alloc(nullptr, code, 1000, 5000);
    EXPECT_EQ(pstate.alloc_total, expected + 100);

    vemox_block_source saved = vemox_blocks;
    vemox_blocks.resize = failing_resize;
    fail_next = true;
    int64_t before = pstate.alloc_total;
    EXPECT_EQ(vemox_lua_alloc(nullptr, nullptr, 5, 64), nullptr);
    EXPECT_EQ(vemox_lua_alloc(nullptr, blocks[1], 64, 4096), nullptr);
    EXPECT_EQ(pstate.alloc_total, before);
    fail_next = false;
    vemox_blocks = saved;

    for (void *b : blocks) vemox_lua_alloc(nullptr, b, 0, 0);
    vemox_lua_alloc(nullptr, code, 0, 0);
    EXPECT_EQ(pstate.alloc_total, start);
}

TEST_F(RunnerTest, RunStartsFromACleanStateButKeepsCursorYAndTheKeptByte) {
    vemox_draw_state &d = pstate.draw_state;
    d.cursor_x = 40;
    d.cursor_y = 30;
    d.pen = 3;
    d.camera_x = 9;
    for (int &c : d.screen_pal) c = 1;
    vemox_poke(&pstate, wcart.cart, 0x5F37, 0x5A);
    set_rand_seed(0, 1234);
    set_rand_seed(1, 5678);
    reset_runtime_state();
    EXPECT_EQ(d.cursor_x, 0);
    EXPECT_EQ(d.cursor_y, 30);
    EXPECT_EQ(d.pen, 6);
    EXPECT_EQ(d.camera_x, 0);
    EXPECT_EQ(d.draw_pal[0], 0x10);  // colour 0 transparent
    EXPECT_EQ(d.screen_pal[5], 5);
    EXPECT_EQ(d.clip_x1, 128);
    EXPECT_EQ(vemox_peek(&pstate, wcart.cart, 0x5F37), 0x5A);
    EXPECT_EQ(get_rand_seed(0), 1234u);
    EXPECT_EQ(get_rand_seed(1), 5678u);
}

TEST_F(RunnerTest, StopKeepsPalettesAndEffectsWhenAsked) {
    start_cart("function _update() end\n");
    run_slices(1);
    for (int &c : pstate.draw_state.screen_pal) c = 3;
    pstate.audio_fx[5] = 7;
    vemox_poke(&pstate, wcart.cart, 0x5F2E, 1 | 4);
    suspend_program();
    EXPECT_EQ(pstate.draw_state.screen_pal[0], 3);
    EXPECT_EQ(pstate.audio_fx[5], 7);
    run_program("r", 1);
    vemox_poke(&pstate, wcart.cart, 0x5F2E, 0);
    suspend_program();
    EXPECT_EQ(pstate.draw_state.screen_pal[0], 0);
    EXPECT_EQ(pstate.audio_fx[5], 0);
}

TEST_F(RunnerTest, ReloadCopiesTheWorkingCartIntoConsoleMemory) {
    vemox_cart *working = working_cart();
    cart_image_write(working, 0x0000, 0x21);
    cart_image_write(working, 0x2000, 0x42);
    start_cart("x=1\n");
    EXPECT_EQ(vemox_peek(&pstate, wcart.cart, 0x0000), 0x21);
    EXPECT_EQ(vemox_peek(&pstate, wcart.cart, 0x2000), 0x42);
    // A reload after another cart file was used stalls the cart and starts
    // the cooldown; one of more than 32,767 bytes does nothing at all.
    std::snprintf(wcart.last_cart_path, sizeof wcart.last_cart_path, "other.vx");
    wcart.cart_swap_cooldown = 10;
    vemox_reload(&pstate, wcart.cart, 0x4300, 0, 32768);
    EXPECT_EQ(wcart.busy_ticks, 0);
    vemox_reload(&pstate, wcart.cart, 0x4300, 0, 1);
    EXPECT_EQ(vemox_peek(&pstate, wcart.cart, 0x4300), 0x21);
    EXPECT_EQ(wcart.busy_ticks, 20);
    EXPECT_EQ(wcart.cart_swap_cooldown, 28);
    EXPECT_STREQ(wcart.last_cart_path, "");
}

TEST_F(RunnerTest, RefundsAreOffWhenTheTextNamesTheHook) {
    start_cart("x=1\n");
    EXPECT_EQ(pstate.refunds_enabled, 1);
    start_cart("-- __refund_cpu__\n");
    EXPECT_EQ(pstate.refunds_enabled, 0);
}

TEST_F(RunnerTest, AHeadlessRunEndsAtItsFirstStop) {
    pstate.headless = 1;
    mebo_quit = 0;
    start_cart("x=1\n");
    run_slices(2);
    EXPECT_EQ(mebo_quit, 1);
    mebo_quit = 0;
}

}  // namespace
