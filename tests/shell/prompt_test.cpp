// The stopped prompt: its keys, the listing it pages, the command history,
// the key configuration screen and the config command.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/commands.h"
#include "framework/disk.h"
#include "shell/config_command.h"
#include "shell/keyconfig.h"
#include "shell/pause_menu.h"
#include "shell/player_fixture.h"
#include "shell/prompt.h"
#include "shell/record.h"
#include "shell/settings.h"
#include "shell/ui_draw.h"

namespace {

using lines = std::vector<std::string>;

// Every test starts at the stopped prompt rather than in a cart, with helpers that run a typed
// command and look up the colour of a printed line.
struct PromptTest : player_test {
    void SetUp() override {
        player_test::SetUp();
        pstate.mode = VEMOX_MODE_PROMPT;
        // One pass lets the switch to prompt mode take effect before a test types or presses
        // anything.
        pass();
    }
    void TearDown() override {
        vemox_close_listing();
        // Bindings set by a test go back to 0, which the key tests read as the default key.
        std::memset(pstate.button_settings.button_keys, 0, sizeof pstate.button_settings.button_keys);
        player_test::TearDown();
    }
    // A command typed at the prompt, run to its end.
    lines type(const std::string &text) {
        // The collected lines are cleared first, so texts() returns only this command's output.
        collected_lines().clear();
        run_program(text.c_str(), 1);
        // A command may leave the mode at VEMOX_MODE_RUNNING; at most ten passes let it finish, so
        // one that never stops ends the loop rather than hanging the test.
        for (int i = 0; i < 10 && pstate.mode == VEMOX_MODE_RUNNING; i++) pass();
        return texts();
    }
    int colour_of(const std::string &text) {
        // Returns the colour of the first collected line whose text matches exactly, or -1 when
        // none does.
        for (const console_line &l : collected_lines())
            if (l.text == text) return l.colour;
        return -1;
    }
};

TEST_F(PromptTest, ButtonsOfPlayerZeroEndThePlayerOtherKeysDoNothing) {
    // Keys not bound to a player-0 button, Enter and Escape among them, leave mebo_quit at 0.
    for (int key : {4 /* a */, int(KEY_ENTER), int(KEY_ESCAPE), 44 /* space */}) {
        press(key);
        EXPECT_EQ(mebo_quit, 0) << key;
    }
    for (int key : {int(KEY_LEFT), int(KEY_RIGHT), int(KEY_UP), int(KEY_DOWN), int(KEY_Z), int(KEY_X)}) {
        // mebo_quit is reset before each press, so each of the six default buttons is shown to end
        // the player on its own.
        mebo_quit = 0;
        press(key);
        EXPECT_EQ(mebo_quit, 1) << key;
    }
}

TEST_F(PromptTest, LsPagesAndWaitsAtMore) {
    // Twenty empty carts give more lines than one page holds, so ls stops at --more--.
    for (int i = 0; i < 20; i++) test_write_file(std::string(pstate.root_path) + "c" + std::to_string(i) + ".vx", "");
    type("ls");
    // Twenty more passes with no key show the listing does not go on by itself: eighteen lines and
    // the marker, with ls_state still nonzero.
    for (int i = 0; i < 20; i++) pass();
    lines shown = texts();
    ASSERT_EQ(shown.size(), 19u);
    EXPECT_EQ(shown.back(), "--more--");
    EXPECT_NE(pstate.ls_state, 0);
}

TEST_F(PromptTest, PrinthToTheClipboardIsThePasteText) {
    // printh to '@clip' sets app.paste_text, which TearDown frees.
    type("printh('hi', '@clip')");
    ASSERT_NE(app.paste_text, nullptr);
    EXPECT_STREQ(app.paste_text, "hi");
}

TEST_F(PromptTest, TabCompletesFileNames) {
    std::string root = pstate.root_path;
    test_write_file(root + "game1.vx", "");
    test_write_file(root + "game2.vx", "");
    test_write_file(root + ".hidden", "");
    // A folder completes with a trailing slash, as the second step shows, while .hidden is never
    // offered even for a matching prefix.
    mkdir((root + "gold").c_str(), 0755);
    test_write_file(root + "gold/x.vx", "");
    struct step {
        const char *line, *completed;
        lines printed;
    } steps[] = {
        {"load ga", "load game", {}},
        {"load go", "load gold/", {}},
        {"load /gold/", "load /gold/x.vx", {}},
        {"load game", "load game", {"2 files", "game1.vx", "game2.vx"}},
        {"load zz", "load zz", {}},
        {"load .h", "load .h", {}},
    };
    for (const step &s : steps) {
        // The cursor goes to the end of the line, as if the text had just been typed.
        std::snprintf(prompt_line.text, sizeof prompt_line.text, "%s", s.line);
        prompt_line.cursor = static_cast<int>(std::strlen(prompt_line.text));
        collected_lines().clear();
        tab_completion();
        EXPECT_STREQ(prompt_line.text, s.completed) << s.line;
        lines printed = texts();
        // The first printed line is the count; only the names after it are sorted, so the check
        // does not depend on listing order.
        std::sort(printed.begin() + (printed.empty() ? 0 : 1), printed.end());
        EXPECT_EQ(printed, s.printed) << s.line;
    }
}

TEST_F(PromptTest, HistoryStoresARepeatedCommandOnce) {
    clear_command_history();
    // store_command returns the new count when it keeps a command and 0 when it skips one, either
    // a repeat of the newest entry or an empty line; entry 1 is the newest.
    EXPECT_EQ(store_command("ls"), 1);
    EXPECT_EQ(store_command("ls"), 0);
    EXPECT_EQ(store_command(""), 0);
    EXPECT_EQ(store_command("cd .."), 2);
    EXPECT_STREQ(command_history_entry(1), "cd ..");
    EXPECT_STREQ(command_history_entry(2), "ls");
    // A 300-character command is kept cut to 255 characters.
    EXPECT_EQ(store_command(std::string(300, 'x').c_str()), 3);
    EXPECT_EQ(std::string(command_history_entry(1)).size(), 255u);
    // After 300 more commands the history is full at COMMAND_HISTORY entries, the oldest dropped
    // and "299" at entry 1.
    for (int i = 0; i < 300; i++) store_command(std::to_string(i).c_str());
    EXPECT_EQ(command_count(), COMMAND_HISTORY);
    EXPECT_STREQ(command_history_entry(1), "299");
}

TEST_F(PromptTest, OverwriteAnswersInAnEditorView) {
    test_write_file(std::string(pstate.root_path) + "game.vx", "old");
    store_command("save('game')");
    // The answer keys of an editor view (which the player never shows).
    auto answer = [this](int c) {
        collected_lines().clear();
        type_char(c);
        // The character is processed with pstate.view set to 1, an editor view, and view goes back
        // to 0 before the passes that print the result.
        pstate.view = 1;
        process_immediate_mode_keypresses();
        pstate.view = 0;
        for (int i = 0; i < 5; i++) pass();
        return texts();
    };
    // Saving over an existing file asks first; 'n' cancels and clears overwrite_pending, and 'y'
    // after a second save writes the file, so it no longer reads "old".
    EXPECT_EQ(type("save('game')"), (lines{"file already exists", "overwrite? [y/n]"}));
    EXPECT_EQ(answer('n'), lines{"cancelled"});
    EXPECT_EQ(pstate.overwrite_pending, 0);
    type("save('game')");
    EXPECT_EQ(answer('y'), lines{"saved game.vx"});
    EXPECT_NE(test_read_file(std::string(pstate.root_path) + "game.vx"), "old");
}

struct KeyconfigTest : PromptTest {
    void open() {
        type("keyconfig");
        // Overlay 1 is the key screen the later steps answer.
        ASSERT_EQ(pstate.overlay, 1);
    }
    // A key held for one pass and then let go: the screen's answer.
    void answer(int key) {
        // Each answer is one pass with the key held followed by two passes with none.
        pass({key});
        pass();
        pass();
    }
};

TEST_F(KeyconfigTest, AnswersFillTheSlotsInTurnWithoutEndingThePlayer) {
    // Slot 5 starts at 99 so its later value of 6 shows the answers reached it.
    pstate.button_settings.button_keys[5] = 99;
    // Key 20 held before and while the screen opens is not taken as an answer, so the index stays
    // at 0.
    pass({20});  // held while the screen opens: not an answer
    open();
    pass({20});
    pass({20});
    EXPECT_EQ(keyconfig_key_index(), 0);
    pass();
    pass();
    answer(KEY_Z);  // bound to a button: the overlay takes it, the player goes on
    EXPECT_EQ(mebo_quit, 0);
    EXPECT_EQ(pstate.button_settings.button_keys[0], KEY_Z);
    // Delete clears slot 1 to 0; after the backspace the next key lands in slot 3, so keys 4 to 13
    // fill slots 3 to 12, slot 5 gets 6, slot 12 gets 13, and the index ends at 13.
    answer(76);  // delete: the default key
    EXPECT_EQ(pstate.button_settings.button_keys[1], 0);
    answer(42);  // backspace
    for (int key = 4; key < 14; key++) answer(key);
    EXPECT_EQ(keyconfig_key_index(), 13);
    EXPECT_EQ(pstate.button_settings.button_keys[5], 6);
    EXPECT_EQ(pstate.button_settings.button_keys[12], 13);
    EXPECT_EQ(mebo_quit, 0);
    // Typing 'q' closes the overlay; one pass later the prompt's own keys are read again.
    type_char('q');
    pass();
    EXPECT_EQ(pstate.overlay, 0);
    EXPECT_EQ(pstate.draw_state.cursor_y, 120);
    pass();
    press(6);  // the prompt's keys are back: X is now scancode 6
    EXPECT_EQ(mebo_quit, 1);
}

TEST_F(KeyconfigTest, EscapeAfterThreeAnswersRestoresAll) {
    // Slots 0 and 2 hold 4 and 7 before the screen opens; three answers overwrite slots 0 to 2,
    // and Escape, typed as character 27 and held as the key, puts all three back, slot 1 to 0.
    pstate.button_settings.button_keys[0] = 4;
    pstate.button_settings.button_keys[2] = 7;
    open();
    pass();
    pass();
    for (int key : {20, 21, 22}) answer(key);
    EXPECT_EQ(pstate.button_settings.button_keys[2], 22);
    type_char(27);
    pass({KEY_ESCAPE});
    pass();
    EXPECT_EQ(pstate.overlay, 0);
    EXPECT_EQ(pstate.button_settings.button_keys[0], 4);
    EXPECT_EQ(pstate.button_settings.button_keys[1], 0);
    EXPECT_EQ(pstate.button_settings.button_keys[2], 7);
    EXPECT_EQ(mebo_quit, 0);
}

TEST_F(KeyconfigTest, ThePausePageUndoesOnEscape) {
    pstate.button_settings.button_keys[0] = 4;
    // Between keyconfig_init and keyconfig_close a change to slot 0 is undone.
    keyconfig_init();
    pstate.button_settings.button_keys[0] = 9;
    keyconfig_close();
    EXPECT_EQ(pstate.button_settings.button_keys[0], 4);
}

TEST_F(KeyconfigTest, RowsNameTheKeysInLowerCase) {
    // Rows drawn in colour 5 (the current one in 1 over a bar of 14); the
    // same text drawn alone must match the page.
    pstate.button_settings.button_keys[1] = 300;  // above 255: the name of 255
    // Slot 1 holds 300, above 255, and its row is expected to name key 255.
    pstate.button_settings.button_keys[2] = KEY_Z;
    keyconfig_init();
    cbitmap *page = mebo_create_bitmap(128, 128, 8);
    cbitmap *row = mebo_create_bitmap(128, 128, 8);
    // row_matches draws the text alone in colour 5 at x 10 and y 44 + 6 × slot, then checks the
    // five pixel rows: a pixel is lit there exactly where the page has colour 5, so slot 2 covers
    // rows 56 to 60.
    auto row_matches = [&](int slot, const std::string &text) {
        mebo_clear_bitmap(row);
        draw_console_text(row, text.c_str(), 10, 44 + 6 * slot, 5);
        for (int y = 44 + 6 * slot; y < 49 + 6 * slot; y++)
            for (int x = 0; x < 128; x++)
                if ((row->rows[y][x] != 0) != (page->rows[y][x] == 5)) return false;
        return true;
    };
    keyconfig_draw(page);
    EXPECT_TRUE(row_matches(2, "p1 up       : z"));
    std::string high = mebo_get_key_name(255);
    // The key name is lowered to match the page's lower-case rows.
    for (char &c : high) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(row_matches(1, "p1 right    : " + high));
    EXPECT_TRUE(row_matches(3, "p1 down     : down"));
    // Pixel (7, 43) lies on the colour-14 bar behind the current row, slot 0 at y 44.
    EXPECT_EQ(page->rows[43][7], 14);  // the bar of the current row
    mebo_destroy_bitmap(row);
    mebo_destroy_bitmap(page);
}

TEST_F(PromptTest, ConfigShowsAndSetsSettings) {
    struct step {
        const char *command;
        lines printed;
    } steps[] = {
        {"config volume 1000", {"set volume: 256"}},
        {"config volume x", {"set volume: 8"}},
        {"config volume", {"config volume [val]", "val: 8 quiet .. 256 loud", "current volume: 8"}},
        {"config gif_len 0", {"set gif_len: 1"}},
        {"config gif_scale 9", {"set gif_scale: 8"}},
        {"config gif_reset_mode 5", {"set gif_reset_mode: 1"}},
        {"config screenshot_scale -3", {"set screenshot_scale: 1"}},
        {"config tab_width 4", {"set tab_width: 4"}},
        {"config theme blue", {"set theme to blue"}},
        {"config theme pink", {"config theme [value]", "", "available themes:", "auto", "blue", "classic", ""}},
        {"config theme", {"config theme [value]", "", "available themes:", "auto", "blue", "classic", ""}},
        {"config trovex_filter 1", {"filter on"}},
        {"config trovex_filter",
         {"config filter [on | off]", "", "when on, cartridges tagged as", "mature will not be downloaded.", "",
          "filter is currently: on", ""}},
        {"config enable_gpio 1",
         {"config [setting]", "", "available settings:", "volume", "theme", "gif_len", "gif_reset_mode", "gif_scale",
          "screenshot_scale", "trovex_filter", "tab_width", ""}},
    };
    // Out-of-range values are clamped and echoed: volume 1000 sets 256, gif_scale 9 sets 8,
    // screenshot_scale -3 sets 1; an unknown theme prints the theme list, and an unknown setting
    // such as enable_gpio prints the settings list and changes nothing.
    for (const step &s : steps) {
        bool gif_len = std::string(s.command) == "config gif_len 0";
        // The gif_len step sets video_clip_index to 40 first, so an index below 10 afterwards
        // shows the ring started over, with only the frames of the command's own passes.
        if (gif_len) video_clip_index = 40;  // a recording under way
        EXPECT_EQ(type(s.command), s.printed) << s.command;
        // The new length restarts the recording (the passes since add a few frames).
        if (gif_len) {
            EXPECT_LT(video_clip_index, 10);
        }
    }
    EXPECT_EQ(app.enable_gpio, 0);
    type("config volume 1000");
    // The echo of a value set is printed in colour 14.
    EXPECT_EQ(colour_of("set volume: 256"), 14);
    EXPECT_EQ(app.volume, 256);
    EXPECT_EQ(app.gif_len, 1);
    EXPECT_EQ(app.gui_theme, 1);

    // What config.txt keeps at exit.
    cbuffer *b = mebo_create_buffer(8192);
    // Each expected line is searched with a newline on both sides, so a prefix such as "volume 25"
    // cannot match a longer line.
    vemox_save_config(b);
    std::string written(reinterpret_cast<const char *>(b->data), static_cast<size_t>(b->size));
    mebo_destroy_buffer(b);
    for (const char *line : {"\nvolume 256\n", "\ngif_len 1\n", "\ngif_scale 8\n", "\ntrovex_filter 1\n",
                             "\ngui_theme 1\n", "\ntab_width 4\n", "\nscreenshot_scale 1\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
}

}  // namespace
