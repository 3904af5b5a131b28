/*
 * Runs the key configuration screen as a small state machine over key_index and ready.
 * keyconfig_init saves a copy of the key slots and starts at the first button. Each
 * keyconfig_update first waits for a tick in which no key is down, then gives the key found down
 * to the current button and moves on. keyconfig_keypress cancels with Esc by restoring the copy,
 * or closes once every button is set, and keyconfig_close restores the copy if the run was cut
 * short. keyconfig_draw shows the prompt and each button's key.
 */
#include "shell/keyconfig.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/button.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/keys0.h"
#include "shell/ui_draw.h"

namespace {

// The copies move sizeof button_keys_backup bytes both ways, so this size sets how many slots are
// saved and restored.
constexpr int SLOTS = 16;
constexpr int KEY_ESC = 27;
constexpr int PICTURE_DONE = 168, PICTURE_BUTTONS = 169, PICTURE_PAUSE = 175;

int button_keys_backup[SLOTS];
int key_index = 0;
// 0 while waiting for every key to be released, and 1 once a tick saw all keys up; this stops one
// held key from answering several buttons.
int ready = 0;

// Row labels, padded to 11 characters; glyphs 142 and 151 are the O and X
// buttons.
const char *const button_name[VEMOX_BUTTON_KEYS] = {
    "p1 left    ", "p1 right   ", "p1 up      ", "p1 down    ", "p1 \x8e      ", "p1 \x97      ",
    "p2 left    ", "p2 right   ", "p2 up      ", "p2 down    ", "p2 \x8e      ", "p2 \x97      ",
    "pause      "};
const char *const default_key_name[VEMOX_BUTTON_KEYS] = {
    "left", "right", "up", "down", "z / c / n", "x / v / m", "s", "f", "e", "d", "tab", "q", "p / enter"};

void restore_keys() { std::memcpy(pstate.button_settings.button_keys, button_keys_backup, sizeof button_keys_backup); }

std::string key_name(int slot) {
    int scancode = pstate.button_settings.button_keys[slot];
    // Scancode 0 stands for the default keys, which the update stores when Delete or Backspace is
    // pressed.
    if (scancode == 0) return default_key_name[slot];
    // Scancodes above 255 are looked up as 255, and a null name shows as empty.
    const char *name = mebo_get_key_name(scancode > 255 ? 255 : scancode);
    std::string lower = name ? name : "";
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

void keyconfig_init() {
    std::memcpy(button_keys_backup, pstate.button_settings.button_keys, sizeof button_keys_backup);
    key_index = 0;
    ready = 0;
}

int keyconfig_key_index() { return key_index; }

void keyconfig_update() {
    if (!ready) {
        ready = 1;
        for (int k = 0; k < MEBO_NUM_KEYS; k++)
            if (mebo_get_key_state(k) != MEBO_KEY_UP) ready = 0;
        // Once all buttons are set, ready stays 0, so no further key is taken.
        if (key_index > VEMOX_BUTTON_KEY_PAUSE) ready = 0;
        return;
    }
    // The loop goes on after an answer, so several keys down in one tick answer several buttons in
    // turn, until pause is set.
    for (int k = 0; k < MEBO_NUM_KEYS && key_index <= VEMOX_BUTTON_KEY_PAUSE; k++) {
        if (mebo_get_key_state(k) == MEBO_KEY_UP) continue;
        pstate.button_settings.button_keys[key_index] = k == MEBO_SCANCODE_DELETE || k == MEBO_SCANCODE_BACKSPACE ? 0 : k;
        ready = 0;
        // After the last button, queued characters are drained so the keys just pressed are not
        // taken as the keypress that closes the screen.
        if (++key_index > VEMOX_BUTTON_KEY_PAUSE)
            while (mebo_keypressed()) mebo_readkey();
    }
}

void keyconfig_keypress(int c) {
    // Esc before the end puts back the saved keys, redraws with them and closes the overlay; once
    // all are set, any character closes it and puts the cursor at row 120.
    if (c == KEY_ESC && key_index <= VEMOX_BUTTON_KEY_PAUSE) {
        restore_keys();
        keyconfig_draw(pstate.draw_page);
        pstate.overlay = 0;
    } else if (key_index > VEMOX_BUTTON_KEY_PAUSE) {
        pstate.overlay = 0;
        pstate.draw_state.cursor_y = 120;
    }
}

void keyconfig_close() {
    if (key_index <= VEMOX_BUTTON_KEY_PAUSE) restore_keys();
}

void keyconfig_draw(cbitmap *page) {
    if (!page) return;
    mebo_rectfill(page, 0, 0, page->width - 1, page->height - 1, 1);
    mebo_rectfill(page, 4, 41, 123, 124, 6);
    mebo_rectfill(page, 0, 0, 127, 6, 7);
    draw_console_text(page, "player key config", 6, 1, 12);
    // The six button pictures repeat for each player: key_index 10 (p2 O) gives 169 + 10 % 6 =
    // 173.
    int picture = key_index == VEMOX_BUTTON_KEY_PAUSE ? PICTURE_PAUSE
                  : key_index > VEMOX_BUTTON_KEY_PAUSE ? PICTURE_DONE
                                                       : PICTURE_BUTTONS + key_index % 6;
    draw_resource_picture(page, picture, 6, 8);
    if (key_index <= VEMOX_BUTTON_KEY_PAUSE) {
        draw_console_text(page, "press key for:", 60, 12, 6);
        draw_console_text(page, button_name[key_index], 60, 19, 7);
        draw_console_text(page, "del for default", 60, 26, 13);
        draw_console_text(page, "esc to cancel", 60, 33, 13);
    } else {
        draw_console_text(page, "saved config.", 60, 12, 11);
        draw_console_text(page, "press escape", 60, 22, 12);
        draw_console_text(page, "to continue", 60, 29, 12);
    }
    for (int slot = 0; slot < VEMOX_BUTTON_KEYS; slot++) {
        // Rows sit 6 pixels apart from 44, so the thirteenth row, pause, is at y 116.
        int y = 44 + 6 * slot;
        std::string row = std::string(button_name[slot]) + " : " + key_name(slot);
        int colour = 5;
        if (slot == key_index) {
            mebo_rectfill(page, 7, y - 1, 120, y + 5, 14);
            colour = 1;
        }
        draw_console_text(page, row.c_str(), 10, y, colour);
    }
}
