#pragma once
// The stopped prompt: its keys, the command history, and the completion of
// file names that a line editor would use.

constexpr int COMMAND_HISTORY = 256;
constexpr int COMMAND_LENGTH = 256;

// The prompt's keys, each pass while the console is stopped: a button of
// player 0 ends the player; while an overlay is open, typed characters go
// to it instead.
void process_immediate_mode_keypresses();
// Adds a command to the history, newest first; returns the new count, or 0
// when nothing was added (empty, or the same as the newest).
int store_command(const char *text);
void clear_command_history();
int command_count();
// Entry 1 is the newest command; entry 0 the line being typed.
const char *command_history_entry(int index);

// The line being edited and its cursor, which completion works on.
struct prompt_line_record {
    char text[COMMAND_LENGTH];
    int cursor;
};
extern prompt_line_record prompt_line;
// Completes the word at the cursor from the files below the root.
void tab_completion();

// Moves the text cursor up one line and scrolls as a line feed does.
void scroll_immediate_mode_screen();
// Non-zero for codes above 15.
int is_input_char(int c);
// Width in 4-pixel units: 2 for codes 128 and above, else 1.
int visual_strlen(const char *text);
void draw_command_string();
