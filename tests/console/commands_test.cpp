// The console's commands, typed at the prompt (run as commands) or called by
// a running cart: folders kept inside the root, saving, info, help, print
// logs and the paged listing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/commands.h"
#include "console/console_fixture.h"
#include "console/page_text.h"
#include "console/runtime_error.h"
#include "console/shell_link.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/glyph_escape.h"
#include "framework/log_capture.h"
#include "framework/mem.h"
#include "framework/write_allowance.h"
#include "support/test_support.h"

namespace {

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct CommandsTest : console_test {
    test_temp_dir dir;
    std::string root;
    void SetUp() override {
        console_test::SetUp();
        std::snprintf(cconfig.home, sizeof cconfig.home, "%s", dir.path.c_str());
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s/desk/", dir.path.c_str());
        root = dir.file("a/carts/");
        mkdir(dir.file("a").c_str(), 0755);
        mkdir(root.c_str(), 0755);
        mkdir((root + "sub").c_str(), 0755);
        test_write_file(root + "sub/x.vx", "");
        mkdir(dir.file("a/carts2").c_str(), 0755);
        test_write_file(dir.file("a/carts2/y.vx"), "");
        std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s", root.c_str());
    }
    void TearDown() override {
        vemox_close_listing();
        cconfig.home[0] = cconfig.desktop_path[0] = 0;
        console_test::TearDown();
    }
    // Runs a typed command to its end; returns what it printed.
    std::vector<std::string> type(const std::string &text) {
        collected_lines().clear();
        run_program(text.c_str(), 1);
        run_slices(20);
        pstate.request = VEMOX_REQUEST_NONE;
        return texts();
    }
    int colour_of(const std::string &text) {
        for (const console_line &l : collected_lines())
            if (l.text == text) return l.colour;
        return -1;
    }
};

using lines = std::vector<std::string>;

TEST_F(CommandsTest, CdMovesBelowTheRootAndNeverAbove) {
    struct step {
        const char *command;
        lines printed;
        const char *current;
    } steps[] = {
        {"cd('..')", {"cd: failed"}, ""},
        {"cd('sub')", {"/sub/"}, "sub/"},
        {"cd", {"directory: /sub/"}, "sub/"},
        {"cd('nothere')", {"directory not found"}, "sub/"},
        {"cd('../../carts2')", {"cd: failed"}, "sub/"},  // a sibling whose name starts like the root
        {"cd('/../carts2')", {"cd: failed"}, "sub/"},
        {"cd('/~')", {"directory not found"}, "sub/"},  // "~" is a name, not the home
        {"cd('..')", {"/"}, ""},
        {"cd('/sub')", {"/sub/"}, "sub/"},
        {"cd('/')", {"/"}, ""},
    };
    for (const step &s : steps) {
        EXPECT_EQ(type(s.command), s.printed) << s.command;
        EXPECT_STREQ(pstate.current_path, s.current) << s.command;
    }
    EXPECT_EQ(colour_of("/"), 12);
}

TEST_F(CommandsTest, ARootStartingWithADotIsConfinedToo) {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.file("a").c_str()), 0);
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "./carts/");
    EXPECT_EQ(type("cd('sub')"), lines{"/sub/"});
    EXPECT_EQ(type("cd('../../carts2')"), lines{"cd: failed"});
    EXPECT_EQ(type("mkdir('../../made')"), lines{});
    EXPECT_FALSE(exists(dir.file("a/made")));
    EXPECT_EQ(type("cd('..')"), lines{"/"});
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(CommandsTest, MkdirMakesFoldersOnlyInsideTheRoot) {
    EXPECT_EQ(type("mkdir"), lines{"mkdir [name]"});
    type("mkdir('new')");
    EXPECT_TRUE(exists(root + "new"));
    type("mkdir('../carts2/evil')");
    EXPECT_FALSE(exists(dir.file("a/carts2/evil")));
    type("mkdir('/../../out')");
    EXPECT_FALSE(exists(dir.file("out")));
}

TEST_F(CommandsTest, SaveAsksBeforeOverwritingAndStaysInTheRoot) {
    EXPECT_EQ(type("save('game')"), lines{"saved game.vx"});
    EXPECT_TRUE(exists(root + "game.vx"));
    EXPECT_EQ(type("save('game')"), (lines{"file already exists", "overwrite? [y/n]"}));
    EXPECT_EQ(colour_of("overwrite? [y/n]"), 14);
    EXPECT_EQ(pstate.overwrite_pending, 1);
    EXPECT_EQ(type("save('game')"), lines{"saved game.vx"});  // the answer y runs it again
    EXPECT_EQ(pstate.overwrite_pending, 0);

    wcart.working_filename[0] = 0;
    EXPECT_EQ(type("save(5)"), lines{"please speficy a filename"});  // a quick save
    EXPECT_FALSE(exists(root + "5.vx"));
    EXPECT_EQ(type("save('" + std::string(512, 'a') + "')"), lines{"filename too long"});
    EXPECT_EQ(type("save('../../escaped')"), lines{"save: outside the root folder"});
    EXPECT_FALSE(exists(dir.file("escaped.vx")));
}

TEST_F(CommandsTest, SaveToTheClipboardWarnsOfABlankLabel) {
    lines printed = type("save('@clip')");
    ASSERT_GE(printed.size(), 3u);
    EXPECT_EQ(printed[0], "warning: label is blank");
    EXPECT_EQ(colour_of("warning: label is blank"), 9);
    EXPECT_EQ(printed[1], "run cart and ctrl-7 to capture");
    EXPECT_EQ(colour_of("run cart and ctrl-7 to capture"), 10);
    char png[MEBO_PATH_MAX], hex[MEBO_PATH_MAX];
    mebo_prefix_with_appdata_path("_clip.vx.png", png);
    mebo_prefix_with_appdata_path("_clip.vx.png.hex", hex);
    EXPECT_TRUE(exists(png));
    EXPECT_EQ(test_read_file(hex).substr(0, 6), "[cart]");
}

TEST_F(CommandsTest, ACartCannotSaveUnlessHeadlessAndThenOnlyInsideTheRoot) {
    start_cart("save('run') _g=1");
    run_slices(5);
    EXPECT_TRUE(printed("can not save while running"));
    EXPECT_FALSE(exists(root + "run.vx"));

    pstate.headless = 1;
    collected_lines().clear();
    start_cart("poke(0, 0x77) save('../../../../escaped') save('kept')");
    run_slices(5);
    EXPECT_TRUE(printed("save: outside the root folder"));
    EXPECT_FALSE(exists(dir.file("escaped.vx")));
    ASSERT_TRUE(exists(root + "kept.vx"));
    // The console's memory went into the saved cart.
    EXPECT_NE(test_read_file(root + "kept.vx").find("__gfx__\n77"), std::string::npos);

    // Code with a line that would read back as a section is not saved, and
    // the cart is told why.
    collected_lines().clear();
    start_cart("x=1\n__gfx__=0x77 save('cut')");
    run_slices(5);
    EXPECT_TRUE(printed("code line 2 reads as a section header: __gfx__"));
    EXPECT_FALSE(printed("saved cut.vx"));
    EXPECT_FALSE(exists(root + "cut.vx"));
}

TEST_F(CommandsTest, InfoReportsTheLimits) {
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%sgame", root.c_str());
    start_cart("x=1\n");
    pstate.mode = VEMOX_MODE_PROMPT;
    pstate.running = 0;
    lines printed = type("info");
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[0], "file: game.vx");
    EXPECT_EQ(printed[1], "tokens:         3 /  8192");
    EXPECT_EQ(printed[2], "chars:          4 / 65535");
    EXPECT_EQ(printed[3].substr(0, 12), "compressed: ");
    EXPECT_EQ(printed[3].substr(printed[3].size() - 8), " / 15616");
}

// Console lines break where the page ends, 32 characters to a line, words or
// not: info of a long-named cart takes five lines, not six with "file:"
// alone; so do a long name in a listing and the message of a cart's stop.
// Only an error report breaks after the last space that fits. Each line as
// the page shows it.
TEST_F(CommandsTest, ConsoleLinesBreakEvery32CharactersAndErrorReportsAtSpaces) {
    wcart.font_pod = make_code_font();
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%sabcdefghijklmnopqrstuvwxyz01234567",
                  root.c_str());
    test_write_file(root + "the quick brown fox jumps over it.vx", "");
    start_cart("x=1\n");  // the draw registers as a cart has them
    run_slices(5);
    struct {
        const char *command;  // typed at the prompt; a cart when it starts with "cart:"
        lines shown;          // the first lines of the page
        size_t line_count;
        int cursor_y;
    } cases[] = {
        {"info", {"file: abcdefghijklmnopqrstuvwxyz", "01234567.vx", "tokens:         3 /  8192"}, 5, 30},
        {"ls", {"directory: /", "sub", "the quick brown fox jumps over i", "t.vx"}, 4, 24},
        {"cart:stop('the quick brown fox jumps over it')", {"the quick brown fox jumps over i", "t"}, 2, 12},
        {"local t=nil t.x=1", {"runtime error", "attempt to index local 't' (a", "nil value)"}, 3, 18},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        pstate.mode = VEMOX_MODE_PROMPT;
        pstate.running = 0;
        mebo_clear_bitmap(pstate.draw_page);
        pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = 0;
        if (std::string(c.command).rfind("cart:", 0) == 0) {
            start_cart(c.command + 5);
            run_slices(5);
        } else {
            type(c.command);
            for (int i = 0; i < 100 && pstate.ls_state != 0; i++) vemox_list_files();
        }
        lines page = page_lines(pstate.draw_page);
        EXPECT_EQ(page.size(), c.line_count) << ::testing::PrintToString(page);
        page.resize(std::min(page.size(), c.shown.size()));
        EXPECT_EQ(page, c.shown);
        EXPECT_EQ(pstate.draw_state.cursor_y, c.cursor_y);
    }
    mebo_destroy_pod(wcart.font_pod);
    wcart.font_pod = nullptr;
}

// On a full page every print that takes several lines scrolls the page
// first and then draws, so none of its lines is cut by the page's end: the
// page reads the 20 lines before it and then the print whole, the cursor on
// the last line.
TEST_F(CommandsTest, PrintsAtThePageEndScrollBeforeTheyDraw) {
    wcart.font_pod = make_code_font();
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%sabcdefghijklmnopqrstuvwxyz01234567",
                  root.c_str());
    mkdir((root + "the_quick_brown_fox_jumps_over_it").c_str(), 0755);
    start_cart("x=1\n");
    run_slices(5);
    const char *fill = "cls() for i=1,20 do print('line '..i) end ";
    struct {
        const char *command;  // typed at the prompt on a full page; a cart when it starts with "cart:"
        lines printed;        // what the page shows after the lines before it
    } cases[] = {
        {"info",
         {"file: abcdefghijklmnopqrstuvwxyz", "01234567.vx", "tokens:         3 /  8192", "chars:          4 / 65535",
          "compressed:     4 / 15616"}},
        {"cd('the_quick_brown_fox_jumps_over_it')", {"/the_quick_brown_fox_jumps_over_", "it/"}},
        {"local t=nil t.x=1", {"runtime error", "attempt to index local 't' (a", "nil value)"}},
        {"cart:stop('the quick brown fox jumps over it and on')", {"the quick brown fox jumps over i", "t and on"}},
        {"cart:print('one\\ntwo\\nthree')", {"one\n", "two\n", "three"}},  // a line feed's glyph is drawn
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        pstate.mode = VEMOX_MODE_PROMPT;
        pstate.running = 0;
        pstate.current_path[0] = 0;
        lines expected;
        for (int i = 1; i <= 20; i++) expected.push_back("line " + std::to_string(i));
        if (std::string(c.command).rfind("cart:", 0) == 0) {
            start_cart(fill + std::string(c.command + 5));
            run_slices(5);
        } else {
            mebo_clear_bitmap(pstate.draw_page);
            pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = 0;
            for (const std::string &line : expected) vemo_print(line.c_str());
            type(c.command);
        }
        expected.insert(expected.end(), c.printed.begin(), c.printed.end());
        expected.erase(expected.begin(), expected.end() - 20);
        EXPECT_EQ(page_lines(pstate.draw_page), expected);
        EXPECT_EQ(pstate.draw_state.cursor_y, 120);
    }
    mebo_destroy_pod(wcart.font_pod);
    wcart.font_pod = nullptr;
}

TEST_F(CommandsTest, HelpOnlyWhenStopped) {
    lines printed = type("help");
    ASSERT_EQ(printed.size(), 19u);
    EXPECT_EQ(printed[1], "commands");
    EXPECT_EQ(colour_of("trovex     to explore cartridges"), 14);
    EXPECT_EQ(printed[17], std::string("or visit: ") + cconfig.cart_header_url);
    collected_lines().clear();
    start_cart("help() _g=1");
    run_slices(5);
    EXPECT_TRUE(texts().empty());
}

TEST_F(CommandsTest, PrinthWritesLogFilesByName) {
    start_cart(
        "printh('hi', 'log') printh('again', 'log')"
        " printh('one', 'log.txt', true) printh('two', 'log.txt', true)"
        " printh('d', 'log', false, true) printh('t', 'notes.txt', false, true)"
        " printh(12, 'sub/n')");
    run_slices(5);
    EXPECT_EQ(test_read_file(root + "log.vxl"), "hi\nagain\n");
    EXPECT_EQ(test_read_file(root + "log.txt"), "two\n");
    EXPECT_EQ(test_read_file(dir.file("desk/log.vxl")), "d\n");
    EXPECT_EQ(test_read_file(root + "notes.txt"), "t\n");
    EXPECT_EQ(test_read_file(root + "sub/n.vxl"), "12\n");
}

TEST_F(CommandsTest, PrinthRefusesBadNamesAndFilesPastTheAllowance) {
    for (const char *name : {"Log", "../x", "/tmp/x", "a-b", "sub/../../x"}) {
        start_cart(std::string("printh('hi', '") + name + "')");
        run_slices(5);
        EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUNTIME_ERROR) << name;
        EXPECT_STREQ(pstate.vemox_error_string, "printh: bad log file name") << name;
        pstate.request = VEMOX_REQUEST_NONE;
    }
    // The run has room for three more files: a fourth stops the cart, while
    // the files made still take lines.
    start_cart(
        "for i=1,3 do printh(i, 'f'..i) end printh('more', 'f1') done=1"
        " printh('x', 'f4')");
    write_allowance.files = WRITE_ALLOWANCE_FILES - 3;
    run_slices(10);
    EXPECT_EQ(global_int("done"), 1);
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUNTIME_ERROR);
    EXPECT_STREQ(pstate.vemox_error_string, "printh: too much written to disk this run");
    EXPECT_EQ(test_read_file(root + "f1.vxl"), "1\nmore\n");
    EXPECT_FALSE(exists(root + "f4.vxl"));
}

// The allowance takes a write that ends on its last byte, whichever writer
// makes it, a log appended to or rewritten; one byte more is refused, the
// earlier write taken.
TEST_F(CommandsTest, TheAllowanceTakesAWriteToItsLastByte) {
    const std::string fill = "for a=0,255 do poke(a,a*7) end s='" + std::string(99, 'x') + "' ";
    start_cart(fill + "cstore(0,0,0x100,'first.vx') done=1");
    run_slices(20);
    const int64_t cart = (int64_t)test_read_file(dir.file("cstore/first.vx")).size(), line = 100;
    ASSERT_GT(cart, 0);
    const std::string store = "n=cstore(0,0,0x100,'last.vx') ";
    for (const char *log : {"printh(s,'log') ", "printh(s,'log',true) "})
        for (bool log_last : {false, true})
            for (int64_t past : {0, 1}) {
                SCOPED_TRACE(std::string(log) + (log_last ? "the log" : "the cart") + " last, past by " + std::to_string(past));
                std::remove(dir.file("cstore/last.vx").c_str());
                std::remove((root + "log.vxl").c_str());
                start_cart(fill + (log_last ? store + log : log + store) + "done=1");
                write_allowance.bytes = WRITE_ALLOWANCE_BYTES - cart - line + past;
                run_slices(20);
                bool taken = past == 0;
                EXPECT_EQ(exists(dir.file("cstore/last.vx")), taken || log_last);
                EXPECT_EQ(global_int("n"), taken || log_last ? 0x100 : 0);
                EXPECT_EQ(exists(root + "log.vxl"), taken || !log_last);
                EXPECT_EQ(pstate.request == VEMOX_REQUEST_RUNTIME_ERROR, !taken && log_last)
                    << "a refused log line stops the cart";
                EXPECT_EQ(write_allowance.bytes.load(), taken ? WRITE_ALLOWANCE_BYTES
                                                              : WRITE_ALLOWANCE_BYTES + past - (log_last ? line : cart));
                pstate.request = VEMOX_REQUEST_NONE;
            }
}

TEST_F(CommandsTest, PrinthWritesLongTextsWholeAsUtf8) {
    // 9,000 bytes, a third of them a glyph of several bytes in UTF-8.
    std::string text;
    for (int i = 0; i < 3000; i++) text += std::string("a") + char(130) + "B";
    char *utf8 = convert_glyphs_to_escaped_ex(text.c_str(), nullptr, 1);
    std::string want = std::string(utf8) + "\n";
    mebo_free(utf8);
    testing::internal::CaptureStdout();
    start_cart("s='' for i=1,3000 do s=s..'a'..chr(130)..'B' end printh(s, 'long') printh(s) done=1");
    run_slices(10);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(global_int("done"), 1);
    EXPECT_EQ(test_read_file(root + "long.vxl"), want);
    EXPECT_EQ(out, want);
}

// Standard output is a terminal's: a carriage return there shows as text,
// as in every cart text a terminal gets. A print log file keeps the byte.
TEST_F(CommandsTest, PrinthShowsACarriageReturnAsTextOnStandardOutputOnly) {
    testing::internal::CaptureStdout();
    start_cart("printh('a\\rb\\tc') printh('a\\rb', 'cr') done=1");
    run_slices(5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(global_int("done"), 1);
    EXPECT_EQ(out, "a\\rb\tc\n");
    EXPECT_EQ(test_read_file(root + "cr.vxl"), "a\rb\n");
}

// A print log file that earlier runs filled takes no more lines: they are
// dropped without stopping the cart, the log says so once, and a file asked
// to start over takes lines again.
TEST_F(CommandsTest, PrinthFilesStopAtTheirSizeBound) {
    std::string big = root + "big.vxl", small = root + "small.vxl";
    test_write_file(small, "");
    test_write_file(big, "old\n");
    ASSERT_EQ(truncate(big.c_str(), VEMOX_PRINTH_MAX_FILE_BYTES - 4), 0);
    log_capture log;
    start_cart(
        "printh('abc', 'big') printh('d', 'big') printh('e', 'big') printh('f', 'small') done=1");
    run_slices(5);
    EXPECT_EQ(global_int("done"), 1);
    EXPECT_NE(pstate.request, VEMOX_REQUEST_RUNTIME_ERROR);
    struct stat st;
    ASSERT_EQ(stat(big.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, VEMOX_PRINTH_MAX_FILE_BYTES) << "the line that fits exactly is written";
    std::string text = test_read_file(big);
    EXPECT_EQ(text.substr(text.size() - 4), "abc\n");
    EXPECT_EQ(test_read_file(small), "f\n");
    std::string said = log.text();
    size_t line = said.find("printh: " + big + " is full");
    EXPECT_NE(line, std::string::npos) << said;
    EXPECT_EQ(said.find("printh:", line + 1), std::string::npos) << said;

    start_cart("printh('new', 'big', true) printh('more', 'big')");
    run_slices(5);
    EXPECT_EQ(test_read_file(big), "new\nmore\n");
}

TEST_F(CommandsTest, LsPagesFoldersThenCartsThenOtherFiles) {
    for (int i = 0; i < 20; i++) test_write_file(root + "c" + std::to_string(i) + ".vx", "");
    test_write_file(root + "notes.txt", "");
    mkdir((root + "zdir").c_str(), 0755);
    auto list_all = [this](const std::string &command) {
        type(command);
        for (int i = 0; i < 100 && pstate.ls_state != 0 && pstate.ls_budget > 0; i++) vemox_list_files();
        return collected_lines();
    };
    std::vector<console_line> shown = list_all("ls");
    ASSERT_EQ(shown.size(), 19u);  // the heading, 17 entries, "--more--"
    EXPECT_EQ(shown[0].text, "directory: /");
    EXPECT_EQ(shown[18].text, "--more--");
    EXPECT_EQ(shown[1].colour, 14);
    EXPECT_EQ(shown[2].colour, 14);
    for (int i = 3; i < 18; i++) EXPECT_EQ(shown[i].colour, 6) << shown[i].text;
    EXPECT_NE(pstate.ls_state, 0);  // waits at --more--
    // The rest of the listing: carts only, without the '*' filter.
    pstate.ls_budget = 100;
    while (pstate.ls_state != 0) vemox_list_files();
    EXPECT_FALSE(printed("notes.txt"));
    EXPECT_TRUE(printed("zdir"));

    vemox_close_listing();
    std::vector<console_line> all = list_all("ls('*')");
    all.erase(all.begin());  // the heading
    pstate.ls_budget = 100;
    while (pstate.ls_state != 0) {
        collected_lines().clear();
        vemox_list_files();
        for (const console_line &l : collected_lines()) all.push_back(l);
    }
    auto found = std::find_if(all.begin(), all.end(), [](const console_line &l) { return l.text == "notes.txt"; });
    ASSERT_NE(found, all.end());
    EXPECT_EQ(found->colour, 5);
}

TEST_F(CommandsTest, LsInACartListsTheCstoreCarts) {
    char folder[MEBO_PATH_MAX];
    mebo_prefix_with_appdata_path("cstore/", folder);
    mebo_mkdir(folder);
    for (const char *name : {"a.vx", "b.vx.png", "c.txt", "d.vx~"}) test_write_file(std::string(folder) + name, "");
    start_cart("t=ls() n=#t s='' for v in all(t) do s=s..v..',' end ok=(s=='a.vx,b.vx.png,' or s=='b.vx.png,a.vx,')");
    run_slices(5);
    EXPECT_EQ(global_int("n"), 2);
    lua_getglobal(pstate.L0_cart, "ok");
    EXPECT_TRUE(lua_toboolean(pstate.L0_cart, -1));
    lua_pop(pstate.L0_cart, 1);
}

TEST_F(CommandsTest, WebCommandsSayTheyAreUnavailableOnce) {
    static std::vector<std::string> messages;
    messages.clear();
    shell_link.show_message = [](const char *text, int) { messages.push_back(text); };
    EXPECT_EQ(type("login()"), (lines{"login unavailable.", "please update vemo-x!"}));
    start_cart("a,b=scoresub() scoresub() c=bbsreq() bbsreq() d,e=radio() n=(a==nil and b==0 and c==nil and e==0) "
               "n=n and tostr(logout())==tostr(nil)");
    run_slices(5);
    EXPECT_EQ(messages, (lines{"can not connect to scores host", "can not connect to bbsreq host"}));
    lua_getglobal(pstate.L0_cart, "n");
    EXPECT_TRUE(lua_toboolean(pstate.L0_cart, -1));
    lua_pop(pstate.L0_cart, 1);
    shell_link.show_message = nullptr;
    EXPECT_EQ(type("trovex()"), lines{"sorry, trovex is not available"});
}

TEST_F(CommandsTest, InstallersWithoutCartsSaySo) {
    EXPECT_EQ(type("install_demos"), lines{"no demo carts in this player"});
    EXPECT_EQ(type("install_games"), (lines{"installing games to /games/", "no games in this player"}));
}

}  // namespace

// Links inside the root may point anywhere: what a command writes, makes or
// enters is judged by its real path, and no file is written through a link.
TEST_F(CommandsTest, LinksInsideTheRootLeadNowhereOutside) {
    std::string outside = dir.file("outside/");
    mkdir(outside.c_str(), 0755);
    test_write_file(outside + "file.txt", "kept\n");
    ASSERT_EQ(symlink(outside.c_str(), (root + "away").c_str()), 0);
    ASSERT_EQ(symlink((outside + "file.txt").c_str(), (root + "log.txt").c_str()), 0);
    ASSERT_EQ(symlink((outside + "file.txt").c_str(), (root + "game.vx").c_str()), 0);
    ASSERT_EQ(symlink((outside + "missing.txt").c_str(), (root + "dangling.txt").c_str()), 0);
    ASSERT_EQ(symlink((root + "sub").c_str(), (root + "near").c_str()), 0);

    EXPECT_EQ(type("cd('away')"), lines{"cd: failed"});
    EXPECT_STREQ(pstate.current_path, "");
    EXPECT_EQ(type("cd('near')"), lines{"/near/"}) << "a link that stays inside is a folder like any";
    type("cd('/')");
    type("mkdir('away/made')");
    EXPECT_FALSE(exists(outside + "made"));
    EXPECT_EQ(type("save('away/game')"), lines{"save: outside the root folder"});
    EXPECT_EQ(type("save('game')"), lines{"save: outside the root folder"});
    EXPECT_FALSE(exists(outside + "game.vx"));

    for (const char *name : {"away/log", "away/log.txt", "log.txt", "dangling.txt"}) {
        start_cart(std::string("printh('hi', '") + name + "')");
        run_slices(5);
        EXPECT_STREQ(pstate.vemox_error_string, "printh: log file link leads out of its folder") << name;
        pstate.request = VEMOX_REQUEST_NONE;
    }
    EXPECT_EQ(test_read_file(outside + "file.txt"), "kept\n");
    EXPECT_FALSE(exists(outside + "log.vxl"));
    EXPECT_FALSE(exists(outside + "missing.txt"));
}

// Whatever a link's text holds (an absolute path through a link and then
// "..", "~", "\\", ".", repeated '/', a link to a link), the system follows
// it, and so does every check: no command reads, writes, makes or enters
// anything outside the root through it. A link that stays inside leads
// where it points, and a file reached through one is written, the link kept.
TEST_F(CommandsTest, NoLinkTextLeadsOutOfTheRoot) {
    std::string outside = dir.file("outside/");
    mkdir(outside.c_str(), 0755);
    mkdir((outside + "odir").c_str(), 0755);
    test_write_file(outside + "log.vxl", "kept\n");
    test_write_file(outside + "odir/game.vx", "kept\n");
    mkdir((root + "a").c_str(), 0755);
    ASSERT_EQ(symlink("../../outside/odir", (root + "a/up").c_str()), 0);
    std::string abs_root = root.substr(0, root.size() - 1);
    struct {
        const char *name;
        std::string text;
    } links[] = {
        {"absolute, through a link then ..", abs_root + "/a/up/.."},
        {"absolute, dots and repeated slashes", abs_root + "//a/./up/.."},
        {"a link to such a link", "evil0"},
        {"relative, through a link then ..", "a/up/.."},
        {"tilde", "~/../outside"},
        {"backslash", "..\\..\\outside"},
    };
    for (size_t i = 0; i < std::size(links); i++) {
        std::string name = "evil" + std::to_string(i);
        ASSERT_EQ(symlink(links[i].text.c_str(), (root + name).c_str()), 0);
    }
    for (size_t i = 0; i < std::size(links); i++) {
        SCOPED_TRACE(links[i].name);
        std::string name = "evil" + std::to_string(i);
        for (const char *call : {"printh('x', '%s/log', true)", "printh('x', '%s/log2')", "printh('x', '%s/odir/log')"}) {
            char code[256];
            std::snprintf(code, sizeof code, call, name.c_str());
            pstate.vemox_error_string[0] = 0;
            start_cart(code);
            run_slices(5);
            EXPECT_NE(pstate.vemox_error_string[0], 0) << code << ": refused";
            EXPECT_STRNE(pstate.vemox_error_string, "printh: bad log file name") << code;
            pstate.request = VEMOX_REQUEST_NONE;
            pstate.mode = VEMOX_MODE_PROMPT;
            pstate.running = 0;
        }
        type("save('" + name + "/odir/game')");
        type("mkdir('" + name + "/made')");
        type("cd('" + name + "')");
        EXPECT_STREQ(pstate.current_path, "");
    }
    // The desktop folder's logs alike.
    std::string desk = dir.file("desk/");
    mkdir(desk.c_str(), 0755);
    mkdir((desk + "a").c_str(), 0755);
    ASSERT_EQ(symlink("../../outside/odir", (desk + "a/up").c_str()), 0);
    ASSERT_EQ(symlink((desk + "a/up/..").c_str(), (desk + "evil").c_str()), 0);
    for (const char *code : {"printh('x', 'evil/log', true, true)", "printh('x', 'evil/log2', false, true)"}) {
        pstate.vemox_error_string[0] = 0;
        start_cart(code);
        run_slices(5);
        EXPECT_NE(pstate.vemox_error_string[0], 0) << code << ": refused";
        pstate.request = VEMOX_REQUEST_NONE;
        pstate.mode = VEMOX_MODE_PROMPT;
        pstate.running = 0;
    }
    EXPECT_EQ(test_read_file(outside + "log.vxl"), "kept\n");
    EXPECT_EQ(test_read_file(outside + "odir/game.vx"), "kept\n");
    EXPECT_FALSE(exists(outside + "log2.vxl"));
    EXPECT_FALSE(exists(outside + "odir/log.vxl"));
    EXPECT_FALSE(exists(outside + "made"));
    EXPECT_FALSE(exists(root + "a/log2.vxl")) << "another file than the path names";

    // A link that stays inside: the file it leads to is written.
    test_write_file(root + "sub/real.txt", "old\n");
    ASSERT_EQ(symlink("sub/real.txt", (root + "near.txt").c_str()), 0);
    ASSERT_EQ(symlink((root + "sub").c_str(), (root + "near_folder").c_str()), 0);
    pstate.vemox_error_string[0] = 0;
    start_cart("printh('new', 'near.txt', true) printh('more', 'near_folder/real.txt')");
    run_slices(5);
    EXPECT_STREQ(pstate.vemox_error_string, "");
    EXPECT_EQ(test_read_file(root + "sub/real.txt"), "new\nmore\n");
    struct stat st;
    ASSERT_EQ(lstat((root + "near.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
}

// A log rewritten past the size the program may write is a clean failure
// that says so: the old log whole, nothing left beside it, a file of the
// user's holding the copy's name untouched.
TEST_F(CommandsTest, ALogPastTheFileSizeLimitFailsCleanly) {
    const std::string old(3000, 'o');
    test_write_file(root + "lim.vxl", old);
    test_write_file(root + "lim.vxl.new", "mine");
    pstate.vemox_error_string[0] = 0;
    {
        test_full_disk full(2048);
        start_cart("s='abcdefgh' for i=1,9 do s=s..s end printh(s, 'lim', true)");
        run_slices(5);
    }
    EXPECT_STREQ(pstate.vemox_error_string, "printh: log file too big to write");
    EXPECT_EQ(test_read_file(root + "lim.vxl"), old);
    EXPECT_EQ(test_read_file(root + "lim.vxl.new"), "mine");
    EXPECT_FALSE(exists(root + "lim.vxl.new.1"));
    pstate.request = VEMOX_REQUEST_NONE;
}

// Every write of a cart's that a link refuses, or that fails, is told in
// the log with its file and the real cause: a link out of its folder, a
// link loop, a path out of the root; the call still fails as it did.
TEST_F(CommandsTest, RefusedWritesAreLoggedWithTheirFileAndCause) {
    std::string outside = dir.file("outside/");
    mkdir(outside.c_str(), 0755);
    test_write_file(outside + "file.txt", "kept\n");
    ASSERT_EQ(symlink((outside + "file.txt").c_str(), (root + "out.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "away").c_str()), 0);
    ASSERT_EQ(symlink("loop2.txt", (root + "loop.txt").c_str()), 0);
    ASSERT_EQ(symlink("loop.txt", (root + "loop2.txt").c_str()), 0);
    ASSERT_EQ(symlink("loop", (root + "loop").c_str()), 0);
    ASSERT_EQ(symlink("loop.vx", (root + "loop.vx").c_str()), 0);
    ASSERT_EQ(symlink((outside + "file.txt").c_str(), (root + "game.vx").c_str()), 0);
    const std::string out = ": link leads out of its folder", loop = ": link loop (too many links followed)";
    struct {
        const char *name;
        std::string code;
        bool typed;         // a command typed at the prompt, else a cart's call
        std::string line;   // in the log
        std::string error;  // what stops the cart
    } cases[] = {
        {"a log through a link out", "printh('x', 'out.txt')", false,
         "printh: could not write " + root + "out.txt" + out, "printh: log file link leads out of its folder"},
        {"a log through a link loop", "printh('x', 'loop.txt')", false,
         "printh: could not write " + root + "loop.txt" + loop, "printh: log file" + loop.substr(1)},
        {"a log written over through a link loop", "printh('x', 'loop.txt', true)", false,
         "printh: could not write " + root + "loop.txt" + loop, "printh: log file" + loop.substr(1)},
        {"a folder through a link out", "mkdir('away/made')", true,
         "mkdir: could not make " + root + "away/made/" + out, ""},
        {"a folder through a link loop", "mkdir('loop/made')", true,
         "mkdir: could not make " + root + "loop/made/" + loop, ""},
        {"a folder out of the root", "mkdir('../../made')", true,
         "mkdir: could not make " + dir.file("made/") + ": outside the root folder", ""},
        {"a cart through a link out", "save('game')", true, "save: could not write " + root + "game.vx" + out, ""},
        {"a cart through a link loop", "save('loop')", true, "save: could not write " + root + "loop.vx" + loop, ""},
        {"a cart onto a folder", "save('shelf.vx')", true, "save: could not write " + root + "shelf.vx: is a folder", ""},
        {"a cart named with a zero byte", "save('game\\0.png')", true,
         "save: could not write " + root + "game\\0.png: a zero byte in the name", ""},
        {"a folder named with a zero byte", "mkdir('new\\0')", true,
         "mkdir: could not make " + root + "new\\0: a zero byte in the name", ""},
    };
    mkdir((root + "shelf.vx").c_str(), 0755);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log_capture log;
        pstate.vemox_error_string[0] = 0;
        if (c.typed) {
            type(c.code);
        } else {
            start_cart(c.code);
            run_slices(5);
        }
        EXPECT_TRUE(log.has(c.line + "\n")) << log.text();
        EXPECT_EQ(log.text().find("cross-device"), std::string::npos) << log.text();
        EXPECT_EQ(pstate.vemox_error_string, c.error);
        pstate.request = VEMOX_REQUEST_NONE;
        pstate.mode = VEMOX_MODE_PROMPT;
        pstate.running = 0;
    }
    EXPECT_EQ(test_read_file(outside + "file.txt"), "kept\n");
    EXPECT_FALSE(exists(outside + "made"));
    EXPECT_FALSE(exists(dir.file("made")));
    // The console says the cause too, where the name lies inside the root.
    EXPECT_EQ(type("save('shelf.vx')"), lines{"save: is a folder"});
    EXPECT_EQ(type("save('game')"), lines{"save: outside the root folder"});

    // The folder itself is there already: no failure. "~" is a name like
    // any other, in the root.
    log_capture log;
    type("mkdir('.')");
    type("mkdir('~')");
    type("mkdir('~/in')");
    EXPECT_EQ(log.text().find("mkdir:"), std::string::npos) << log.text();
    EXPECT_TRUE(exists(root + "~/in"));
}

// A line appended to a print log past the size the program may write is
// refused before any of it is written: the file holds whole lines only,
// the cart stops with the cause and the log names the file. A line that
// ends on the limit is written.
TEST_F(CommandsTest, ALineAppendedPastTheFileSizeLimitIsWrittenWholeOrNotAtAll) {
    const std::string old(2000, 'o'), file = root + "lim.vxl";
    struct {
        size_t length;  // the line's, with its line feed
        bool written;
    } cases[] = {{49, false}, {48, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        test_write_file(file, old);
        log_capture log;
        pstate.vemox_error_string[0] = 0;
        {
            test_full_disk full(2048);
            start_cart("printh('" + std::string(c.length - 1, 'n') + "', 'lim')");
            run_slices(5);
        }
        EXPECT_EQ(test_read_file(file), c.written ? old + std::string(c.length - 1, 'n') + "\n" : old);
        EXPECT_STREQ(pstate.vemox_error_string, c.written ? "" : "printh: log file too big to write");
        EXPECT_EQ(log.has("printh: could not write " + file + ": File too large\n"), !c.written) << log.text();
        pstate.request = VEMOX_REQUEST_NONE;
        pstate.mode = VEMOX_MODE_PROMPT;
        pstate.running = 0;
    }
}

// A text cut for the clipboard is told once a program the user starts,
// with the length of the cart's text and what was kept of it, in whole
// glyphs.
TEST_F(CommandsTest, TheClipboardsLineTellsTheCartsTextAndWhatWasKept) {
    struct {
        const char *name;
        std::string code;  // makes s
        std::string line;
    } cases[] = {
        {"24 MiB of letters", "t='abcdefgh' for i=1,20 do t=t..t end s=t..t..t",
         "clipboard: a text of 25165824 bytes was cut to its first 16777216 (16777216 bytes as UTF-8)"},
        {"glyphs of 6 bytes", "s=chr(131) for i=1,22 do s=s..s end",
         "clipboard: a text of 4194304 bytes was cut to its first 2796202 (16777212 bytes as UTF-8)"},
        {"a text that fits", "s='abc'", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log_capture log;
        start_cart(c.code + " printh(s, '@clip') printh(s, '@clip') done=1");
        run_slices(200);
        EXPECT_EQ(global_int("done"), 1) << pstate.vemox_error_string;
        std::string said = log.text();
        size_t at = said.find("clipboard: ");
        if (c.line.empty()) {
            EXPECT_EQ(at, std::string::npos) << said;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.substr(at, c.line.size()), c.line) << said;
        EXPECT_EQ(said.find("clipboard: ", at + 1), std::string::npos) << "once: " << said;
    }
}

// A zero byte would cut the name short and name another file: refused.
TEST_F(CommandsTest, NamesHoldingAZeroByteAreRefused) {
    start_cart("printh('hi', 'log\\0.txt')");
    run_slices(5);
    EXPECT_STREQ(pstate.vemox_error_string, "printh: bad log file name");
    EXPECT_FALSE(exists(root + "log.vxl"));
    pstate.request = VEMOX_REQUEST_NONE;
    pstate.mode = VEMOX_MODE_PROMPT;
    pstate.running = 0;
    EXPECT_EQ(type("save('game\\0.png')"), lines{"save: bad file name"});
    EXPECT_FALSE(exists(root + "game.vx"));
    EXPECT_EQ(type("cd('sub\\0/../..')"), lines{"cd: failed"});
    type("mkdir('new\\0')");
    EXPECT_FALSE(exists(root + "new"));
}
