/*
 * Handles keys at the stopped prompt, keeps the command history and completes file names.
 * process_immediate_mode_keypresses gives each pass to exactly one handler, in priority order: an
 * open overlay, the quit view, a listing waiting for a key, then a pending overwrite question. The
 * history is a fixed array shifted down on each store, with row 0 for the line being typed.
 * tab_completion edits prompt_line in place and leaves its cursor at the end of the text.
 */
#include "shell/prompt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/browser_link.h"
#include "console/button.h"
#include "console/commands.h"
#include "console/draw_text.h"
#include "console/print.h"
#include "console/run.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "shell/keyconfig.h"

prompt_line_record prompt_line;

namespace {

constexpr int KEY_ESC = 27, KEY_ENTER = 13;

// Rows 1 to COMMAND_HISTORY hold commands, newest first. Row 0 is cleared on each store.
char command_history[COMMAND_HISTORY + 2][COMMAND_LENGTH];
// Number of stored commands, never more than COMMAND_HISTORY.
int commands = 0;
int command_history_pos = 0;

// Typed characters go to the open overlay; when it closes, the rest are
// dropped and the buttons wait for release, so the key that closed it does
// not end the player.
void overlay_keys() {
    while (pstate.overlay != 0 && mebo_keypressed()) {
        int c = mebo_readkey();
        if (pstate.overlay == 2 && browser_link.entering_text) browser_link.entering_text();
        if (pstate.overlay == 1)
            keyconfig_keypress(c);
        else if (pstate.overlay == 2 && browser_link.keypress)
            browser_link.keypress(c);
        if (pstate.overlay == 0) {
            mebo_drop_typed_keys();
            block_buttons();
        }
    }
}

// Runs while a listing waits for a key (ls_budget 0). Each non-zero key moves the cursor up a line
// and blanks that 6-pixel strip; escape then ends the listing, and any other key allows another
// VEMOX_LS_PAGE lines.
void more_keys() {
    while (mebo_keypressed()) {
        int c = mebo_readkey();
        if (c == 0) continue;
        pstate.draw_state.cursor_y -= 6;
        if (pstate.draw_page)
            mebo_rectfill(pstate.draw_page, 0, pstate.draw_state.cursor_y, 128, pstate.draw_state.cursor_y + 5, 0);
        if (c == KEY_ESC)
            vemox_close_listing();
        else
            pstate.ls_budget = VEMOX_LS_PAGE;
    }
}

void overwrite_keys() {
    while (pstate.overwrite_pending && mebo_keypressed()) {
        int c = mebo_readkey();
        if (c == 'y' || c == KEY_ENTER) {
            // The entry after command_history_pos, clamped to 0..commands: with pos 0 and three
            // stored commands this is entry 1, the newest; with none stored it is entry 0.
            int entry = std::max(0, std::min(command_history_pos + 1, commands));
            run_program(command_history[entry], 1);
        } else if (c == 'n' || c == KEY_ESC) {
            pstate.overwrite_pending = 0;
            vemo_print("cancelled");
        }
    }
}

}  // namespace

void process_immediate_mode_keypresses() {
    if (pstate.overlay != 0) {
        overlay_keys();
        return;
    }
    if (pstate.view == 0) {
        // In view 0, any of buttons 0 to 5 of player 0 ends the player.
        for (int b = 0; b < 6; b++)
            if (button_pressed(b, 0)) mebo_quit = 1;
        return;
    }
    if (pstate.ls_state != 0 && pstate.ls_budget == 0) {
        more_keys();
        return;
    }
    if (pstate.overwrite_pending) overwrite_keys();
}

int store_command(const char *text) {
    if (!text || !text[0]) return 0;
    // A repeat of the newest command is not stored again; commands > 0 keeps text left behind by
    // clear_command_history from counting.
    if (commands > 0 && !std::strcmp(text, command_history[1])) return 0;
    // Shifts rows 1 to 255 down to 2 to 256, so a full history loses the row at 256.
    std::memmove(command_history[2], command_history[1], sizeof command_history[0] * (COMMAND_HISTORY - 1));
    std::snprintf(command_history[1], COMMAND_LENGTH, "%s", text);
    command_history[0][0] = 0;
    // Capped: at 256 this gives min(256, 255) + 1 = 256.
    commands = std::min(commands, COMMAND_HISTORY - 1) + 1;
    return commands;
}

void clear_command_history() {
    // Only the counts reset; the stored text stays in place until it is overwritten.
    commands = 0;
    command_history_pos = 0;
}

int command_count() { return commands; }

const char *command_history_entry(int index) {
    return index >= 0 && index <= COMMAND_HISTORY ? command_history[index] : "";
}

void scroll_immediate_mode_screen() {
    pstate.draw_state.cursor_y -= 6;
    cursor_cr();
}

int is_input_char(int c) { return c > 15; }

int visual_strlen(const char *text) {
    int n = 0;
    // Codes 128 and above count double: "ab" followed by byte 200 gives 4.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) n += *p >= 128 ? 2 : 1;
    return n;
}

void draw_command_string() {}

void tab_completion() {
    int length = static_cast<int>(std::strlen(prompt_line.text));
    int cursor = std::min(prompt_line.cursor, length);
    int start = cursor;
    while (start > 0 && prompt_line.text[start - 1] != ' ') start--;
    std::string word = prompt_line.text + start;
    if (word.empty()) return;
    // A word starting with / is looked up from the root, any other word from the current path
    // below it.
    std::string base = word[0] == '/' ? std::string(pstate.root_path) : std::string(pstate.root_path) + pstate.current_path;
    std::string rel = word[0] == '/' ? word.substr(1) : word;
    char folder[MEBO_PATH_MAX], name[MEBO_PATH_MAX], extension[MEBO_PATH_MAX];
    mebo_split_filename_ex(rel.c_str(), folder, name, extension, 1);
    std::string prefix = std::string(name) + extension;
    std::string search = base + folder;

    std::vector<std::string> matches;
    cfind find;
    for (int r = mebo_find_first(search.c_str(), "*", &find, MEBO_FIND_FILES | MEBO_FIND_FOLDERS); r == 0;
         r = mebo_find_next(&find))
        if (find.name[0] != '.' && !std::strncmp(find.name, prefix.c_str(), prefix.size())) matches.push_back(find.name);
    mebo_find_close(&find);
    if (matches.empty()) return;
    std::string common = matches[0];
    for (const std::string &m : matches) {
        size_t i = 0;
        while (i < common.size() && i < m.size() && common[i] == m[i]) i++;
        common.resize(i);
    }
    std::string head = std::string(prompt_line.text, static_cast<size_t>(start)) + (word[0] == '/' ? "/" : "") + folder;
    if (matches.size() == 1) {
        std::string line = head + matches[0];
        cfind sub;
        // A single match counts as a folder when it can be listed, and then gets a trailing slash.
        bool is_folder = mebo_find_first((search + matches[0] + "/").c_str(), "*", &sub, MEBO_FIND_FILES | MEBO_FIND_FOLDERS) == 0;
        mebo_find_close(&sub);
        if (is_folder) line += "/";
        std::snprintf(prompt_line.text, sizeof prompt_line.text, "%s", line.c_str());
    } else if (common.size() <= prefix.size() || prefix.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "%d files", static_cast<int>(matches.size()));
        vemo_print_col(text, 14);
        for (const std::string &m : matches) vemo_print(m.c_str());
        return;
    } else {
        std::snprintf(prompt_line.text, sizeof prompt_line.text, "%s", (head + common).c_str());
    }
    prompt_line.cursor = static_cast<int>(std::strlen(prompt_line.text));
}
