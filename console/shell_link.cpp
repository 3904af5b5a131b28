/*
 * Passes the console's requests up to the shell through the function pointers in shell_link, and
 * each wrapper does nothing, or answers 0, while its entry is null. It also builds the message-bar
 * texts for a GIF or screenshot that could not be saved.
 */
#include "console/shell_link.h"

#include <cstdio>

#include "framework/disk.h"
#include "framework/p_common.h"


// A global, so every entry starts null until the shell fills it in at start-up.
vemox_shell_link shell_link;

int shell_pause_menu_page() { return shell_link.pause_menu_page ? shell_link.pause_menu_page() : 0; }

void shell_show_message(const char *text, int ms) {
    if (shell_link.show_message) shell_link.show_message(text, ms);
}

const char *gif_not_saved_text(int result) {
    if (result == GIF_RECORDING_OFF) return "recording off: gif_len is 0";
    if (result == GIF_NOTHING_RECORDED) return "no video recorded (rec: ctrl-8)";
    return picture_not_saved_text("** failed to save video");
}

const char *picture_not_saved_text(const char *failure) {
    char home[MEBO_PATH_MAX];
    if (!mebo_missing_desktop_home(home)[0]) return failure;
    // One static buffer holds the text, so each call overwrites the text that an earlier call
    // returned.
    static char text[128];
    std::snprintf(text, sizeof text, "%s: no home folder", failure);
    return text;
}

void update_paused_menu() {
    if (shell_link.update_paused_menu) shell_link.update_paused_menu();
}

void shell_reset_editor() {
    if (shell_link.reset_editor) shell_link.reset_editor();
}

void shell_boot() {
    if (shell_link.boot) shell_link.boot();
}

void shell_update_window_title() {
    if (shell_link.update_window_title) shell_link.update_window_title();
}
