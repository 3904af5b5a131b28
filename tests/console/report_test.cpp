// Console text and error reports: the text page, line mapping over the code
// tabs, and what compile and runtime messages print.
#include "console_fixture.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <sstream>

#include "console/chunks.h"
#include "console/find_tab_line.h"
#include "console/report.h"
#include "console/script_services.h"
#include "framework/mebo.h"
#include "framework/log_capture.h"
#include "support/test_support.h"

namespace {

using ReportTest = console_test;

TEST_F(ReportTest, PrintScrollsAtTheLastLineAndChargesForIt) {
    cbitmap *page = pstate.draw_page;
    page->rows[10][0] = 9;  // moves up by a text line when the page scrolls
    pstate.draw_state.cursor_y = 120;
    lua_reset_cpu_cycles();
    vemo_print("x");
    EXPECT_EQ(pstate.draw_state.cursor_y, 120);
    EXPECT_EQ(page->rows[4][0], 9);
    EXPECT_EQ(lua_get_cpu_cycles(), 2 * 65536);
    // A 33-character text needs two lines: on the last line the page
    // scrolls once before drawing.
    pstate.draw_state.cursor_y = 120;
    lua_reset_cpu_cycles();
    vemo_print(std::string(33, 'a').c_str());
    EXPECT_EQ(pstate.draw_state.cursor_y, 120);
    EXPECT_EQ(lua_get_cpu_cycles(), 2 * 2 * 65536);
    // Above the last line the cursor moves down without charge.
    pstate.draw_state.cursor_y = 0;
    lua_reset_cpu_cycles();
    vemo_print("");
    EXPECT_EQ(pstate.draw_state.cursor_y, 6);
    EXPECT_EQ(lua_get_cpu_cycles(), 0);
}

TEST_F(ReportTest, HeadlessPromptPrintsGoToTheTapOnly) {
    pstate.headless = 1;
    pstate.draw_state.cursor_y = 0;
    vemo_print("hi");
    EXPECT_EQ(pstate.draw_state.cursor_y, 0);  // nothing drawn
    EXPECT_TRUE(printed("hi"));
}

TEST_F(ReportTest, FindTabLineOverFlattenedTabs) {
    vemox_set_code_tab_text(0, "a\nb\nc\nd\ne");  // 4 newlines: 6 program lines
    vemox_set_code_tab_text(1, "x\ny");
    struct {
        int chunk_line, line, tab;
    } cases[] = {{1, -1, 0}, {2, 0, 0}, {3, 1, 0}, {8, 6, 0}, {9, 1, 1}, {11, 3, 1}, {200, 0, 0}};
    for (auto c : cases) {
        int tab = -1;
        EXPECT_EQ(find_tab_line(c.chunk_line, &tab), c.line) << c.chunk_line;
        EXPECT_EQ(tab, c.tab) << c.chunk_line;
    }
}

TEST(SyntaxMessages, Extraction) {
    EXPECT_EQ(extract_syntax_error("x:1: '=' expected near 'y'", 0), std::string("'=' expected near 'y'"));
    EXPECT_EQ(extract_syntax_error("no colon", 0), std::string("no colon"));
    EXPECT_EQ(extract_syntax_error("ends with:", 0), std::string(""));
    EXPECT_EQ(extract_syntax_error("x:9: 'end' expected near _end_of_program", 0), nullptr);
}

TEST_F(ReportTest, UnclosedBlocksNameTheirKindAndPlace) {
    EXPECT_EQ(extract_syntax_error("x: 'end' expected (to close 'function' at line 3 (tab 1)) near 'y'", 1),
              std::string("unclosed function at line 3 (tab 1)\n"));
    EXPECT_EQ(extract_syntax_error("x: 'end' expected (to close 'if' at line 3 (tab 1)) near 'y'", 0),
              std::string("unclosed if"));
}

TEST_F(ReportTest, RuntimeMessagesWithTheChunkNameShowTheirReason) {
    vemox_assert_message("hp > 0");
    extract_runtime_error("[string \"-- vemo-x header...\"]:3: assertion failed");
    vemox_assert_message(nullptr);
    // The header's wrappers (lines 1 and 2) name their locals; a local of
    // the cart's own that is named the same stays as the cart wrote it.
    extract_runtime_error("[string \"-- vemo-x header...\"]:2: bad argument #1 to '_pairs' (table expected)");
    extract_runtime_error("[string \"-- vemo-x header...\"]:5: bad argument #1 to '_pairs' (table expected)");
    extract_runtime_error("[string \"-- vemo-x header...\"]:12: bad argument #3 to 'add' (position out of bounds)");
    // Without a line after the name nothing is taken off.
    extract_runtime_error("[string \"-- vemo-x header...\"]: odd");
    extract_runtime_error("not enough memory");
    extract_runtime_error("attempt to call a nil value");
    EXPECT_EQ(texts(), (std::vector<std::string>{"assertion failed", "hp > 0",
                                                 "bad argument #1 to 'pairs' (table expected)",
                                                 "bad argument #1 to '_pairs' (table expected)",
                                                 "bad argument #3 to 'add' (position out of bounds)",
                                                 "[string \"-- vemo-x header...\"]: odd",
                                                 "attempt to call a nil value"}));
}

// Whether the header calls a function by that name.
bool header_calls(const std::string &name) {
    std::string text = header_chunk;
    for (size_t at = text.find(name + "("); at != std::string::npos; at = text.find(name + "(", at + 1))
        if (at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) return true;
    return false;
}

TEST(HeaderCaptures, EveryLocalIsCalledByTheHeader) {
    // A local renamed in the header would leave its errors with the
    // internal name.
    for (int i = 0; i < header_capture_count; i++) EXPECT_TRUE(header_calls(header_captures[i].local)) << i;
}

// Standard error and the log, each as lines, while a program starts and
// runs a few slices.
struct told_elsewhere {
    std::vector<std::string> error_lines, log_lines;
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

template <class Run>
told_elsewhere tell_elsewhere(Run run) {
    test_temp_dir dir;
    log_capture log;
    mebo_debug_indentation = 0;
    std::fflush(stderr);
    int saved_stderr = dup(2);
    FILE *errors = std::fopen(dir.file("stderr").c_str(), "w");
    dup2(fileno(errors), 2);
    run();
    std::fflush(stderr);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    std::fclose(errors);
    return {lines_of(test_read_file(dir.file("stderr"))), lines_of(log.text())};
}

TEST_F(ReportTest, CartErrorsAreAlsoToldOnStandardErrorAndInTheLog) {
    // A syntax and a runtime error alike: every line of the report, as on
    // the screen, also one that begins as the log's indentation marks do.
    // A refused #include is reported as a syntax error is.
    for (const char *code : {"x = = 1\n", "function _update()\nlocal t=nil t.x=1\nend\n",
                             "function _update()\nsub({},1)\nend\n", "if x then\n",
                             "assert(false,'>boom')\n", "assert(false,'<b')\n", "x=1\n#include lib.lua\n"}) {
        collected_lines().clear();
        told_elsewhere told = tell_elsewhere([&] {
            start_cart(code);
            run_slices(3);
        });
        EXPECT_EQ(pstate.stopped_by_error, 1) << code;
        EXPECT_GE(texts().size(), std::strstr(code, "#include") ? 1u : 3u) << code;
        EXPECT_EQ(told.error_lines, texts()) << code;
        EXPECT_EQ(told.log_lines, texts()) << code;
    }
    // A run without a window tells standard output instead: not twice.
    pstate.headless = 1;
    collected_lines().clear();
    told_elsewhere told = tell_elsewhere([&] {
        start_cart("function _update()\nlocal t=nil t.x=1\nend\n");
        run_slices(3);
    });
    EXPECT_TRUE(told.error_lines.empty());
    EXPECT_EQ(told.log_lines, texts());
}

// A cart started again that cannot run, for a syntax error or a refused
// #include, says why from the top of a cleared page, whatever its last
// frame, cursor and clip were, and stops at the console; at start the boot's
// lines stay above the report.
TEST_F(ReportTest, ACartThatCannotStartAgainReportsOnACleanPage) {
    struct {
        const char *code;
        int lines;
    } carts[] = {{"x = = 1\n", 3}, {"x = 1\n #include lib.lua\n", 1}};
    struct {
        int mode;
        bool cleared;
    } cases[] = {{VEMOX_MODE_RUNNING, true}, {VEMOX_MODE_PROMPT, true}, {VEMOX_MODE_BOOTING, false}};
    for (const auto &cart : carts) {
        for (const auto &c : cases) {
            cbitmap *page = pstate.draw_page;
            for (int y = 0; y < 128; y++) std::memset(page->rows[y], 9, 128);
            pstate.mode = c.mode;
            pstate.draw_state.cursor_x = 40;
            pstate.draw_state.cursor_y = 96;
            mebo_set_clip(page, 0, 0, 50, 50);
            start_cart(cart.code);
            EXPECT_EQ(pstate.stopped_by_error, 1) << cart.code;
            EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT) << cart.code << " in mode " << c.mode;
            EXPECT_EQ(page->rows[127][127] == 0, c.cleared) << cart.code << " in mode " << c.mode;
            if (!c.cleared) continue;
            EXPECT_EQ(pstate.draw_state.cursor_y, 6 * cart.lines) << cart.code << ": lines from the top";
            EXPECT_EQ(pstate.draw_state.cursor_x, 0);
            EXPECT_EQ(page->clip_x1, 128);
        }
    }
}

TEST_F(ReportTest, CommandErrorsStayOnTheScreen) {
    for (const char *command : {"x = = 1", "local t=nil t.x=1"}) {
        collected_lines().clear();
        told_elsewhere told = tell_elsewhere([&] {
            run_program(command, 1);
            run_slices(3);
        });
        EXPECT_TRUE(printed("runtime error") || printed("syntax error")) << command;
        EXPECT_TRUE(told.error_lines.empty()) << command;
        EXPECT_TRUE(told.log_lines.empty()) << command;
    }
}

TEST(NthLine, PastTheEndIsEof) {
    EXPECT_STREQ(get_nth_line_ex("a\nb\nc", 2, 0), "b");
    EXPECT_STREQ(get_nth_line_ex("a\nb\nc", 5, 0), "<eof>");
    EXPECT_STREQ(get_nth_line_ex("a\nb\nc", 0, 0), "<eof>");
}

}  // namespace
