// Console text and error reports: the text page, line mapping over the code
// tabs, and what compile and runtime messages print.
#include "console_fixture.h"

#include "console/find_tab_line.h"
#include "console/report.h"
#include "console/script_services.h"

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

TEST_F(ReportTest, RuntimeMessagesWithTheHeaderName) {
    vemox_assert_message("hp > 0");
    extract_runtime_error("[string \"-- vemo-x header\"]:3: assertion failed");
    extract_runtime_error("[string \"-- vemo-x header\"]:3: bad argument (position out of bounds)");
    extract_runtime_error("not enough memory");
    extract_runtime_error("attempt to call a nil value");
    EXPECT_EQ(texts(), (std::vector<std::string>{"assertion failed", "hp > 0", "position out of bounds",
                                                 "attempt to call a nil value"}));
    vemox_assert_message(nullptr);
}

TEST(NthLine, PastTheEndIsEof) {
    EXPECT_STREQ(get_nth_line_ex("a\nb\nc", 2, 0), "b");
    EXPECT_STREQ(get_nth_line_ex("a\nb\nc", 5, 0), "<eof>");
    EXPECT_STREQ(get_nth_line_ex("a\nb\nc", 0, 0), "<eof>");
}

}  // namespace
