/*
 * Fills the callback tables through which the cart layer (cart_hooks) and the console (shell_link)
 * reach the shell, and sets the framework's application record. Each small static function here
 * adapts one callback to the shell's app state or to a shell service: the message bar, the pause
 * menu, the key configuration, the paste buffer, cart pictures and labels, video reset and the
 * boot. The tables are plain assignments, so installing again overwrites them.
 */
#include "shell/hooks.h"

#include <cstring>

#include "cart/hooks.h"
#include "console/hooks.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "shell/app_state.h"
#include "shell/boot.h"
#include "shell/dbmp.h"
#include "shell/editor_state.h"
#include "shell/config_command.h"
#include "shell/keyconfig.h"
#include "shell/message_bar.h"
#include "shell/pause_menu.h"
#include "shell/record.h"
#include "shell/shell.h"
#include "shell/vemox.h"
#include "framework/mebo.h"
#include "framework/mem.h"

static void reset_editor() { init_editor_state(); }

// What the console asks of the shell.
static int pause_menu_page() { return app.pause_menu.page; }
static int pause_menu_item_count() {
    build_paused_menu();  // a closed menu has no items, whatever it last showed
    return app.pause_menu.count;
}

// A page of 0 is the closed menu; the draw code treats any other page as open.
static void close_pause_menu() { app.pause_menu.page = 0; }
static void leave_kiosk() { app.kiosk = 0; }
static const char *paste_text() { return app.paste_text; }
static int command_line_cart() { return app.cart_loaded; }
static int save_cart_screenshot(int scale) { return save_cart_picture(VEMOX_CART_SCREENSHOT, scale); }
static int save_cart_gif(int scale) { return save_cart_picture(VEMOX_CART_GIF, scale); }
// The label is taken from the screen page, which keeps the last presented picture of display 0.
static int take_cart_label() { return set_cart_label(pstate.screen_page); }
static void show_cart_message(const char *text, int ms) { show_message(text, ms); }
// Takes ownership of text and frees the buffer it replaces with mebo_free, so the shell holds at
// most one paste buffer.
static void take_paste_text(char *text) {
    mebo_free(app.paste_text);
    app.paste_text = text;
}
// Hands ownership to the caller and clears the field, so a later take_paste_text does not free
// what the caller now holds.
static char *give_paste_text() {
    char *text = app.paste_text;
    app.paste_text = nullptr;
    return text;
}

void vemox_install_hooks() {
    vemox_install_console_hooks();
    cart_hooks.message = show_cart_message;
    cart_hooks.message_naming = show_message_naming;
    shell_link.show_message = show_cart_message;
    shell_link.pause_menu_page = pause_menu_page;
    shell_link.pause_menu_item_count = pause_menu_item_count;
    shell_link.open_pause_menu = open_paused_menu;
    shell_link.update_paused_menu = update_paused_menu_step;
    shell_link.open_keyconfig = keyconfig_init;
    shell_link.config_command = run_config;
    shell_link.take_paste_text = take_paste_text;
    shell_link.give_paste_text = give_paste_text;
    shell_link.close_pause_menu = close_pause_menu;
    shell_link.leave_kiosk = leave_kiosk;
    shell_link.paste_text = paste_text;
    shell_link.command_line_cart = command_line_cart;
    shell_link.save_screenshot = save_cart_screenshot;
    shell_link.save_gif = save_cart_gif;
    shell_link.cart_save_writing = cart_save_writing;
    shell_link.set_cart_label = take_cart_label;
    shell_link.reset_video = reset_video;
    shell_link.backup_gfx = backup_gfx;
    shell_link.reset_editor = reset_editor;
    shell_link.boot = boot_init;
    shell_link.update_window_title = update_window_title;
}

void vemox_install_mebo_app() { mebo_app = {mebo_main_init, mebo_main_update, mebo_main_draw, mebo_main_exit}; }
