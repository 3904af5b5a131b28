#pragma once
// What the console asks of the shell above it: the pause menu, the message
// bar and the shell's own state that carts can read. The shell sets these at
// start-up; a null entry answers as a player with no shell would (menu
// closed, no message bar, nothing pasted).
struct vemox_shell_link {
    int (*pause_menu_page)();     // 0 while the pause menu is closed
    // Rebuilds the items of the open pause-menu page and returns their count.
    int (*pause_menu_item_count)();
    void (*open_pause_menu)();
    // Opens the menu on a pause press of a running cart (once per tick).
    void (*update_paused_menu)();
    void (*close_pause_menu)();
    void (*show_message)(const char *text, int ms);
    const char *(*paste_text)();  // what ctrl-v or printh("@clip") left
    int (*command_line_cart)();   // a cart file was named on the command line
    // Pictures, taken from the screen page (the console has just presented
    // the display page there).
    // Results as the recorder gives them: 0 saved (or being written);
    // save_gif GIF_NOTHING_RECORDED or GIF_RECORDING_OFF; anything else a
    // failure (also once the run's write allowance is spent). What the
    // two save counts against the allowance.
    int (*set_cart_label)();
    int (*save_screenshot)(int scale);
    int (*save_gif)(int scale);
    // Whether the cart's last save of a kind (VEMOX_CART_SCREENSHOT,
    // VEMOX_CART_GIF) is still being written; null: never.
    bool (*cart_save_writing)(int kind);
    void (*reset_video)();
    void (*leave_kiosk)();  // a reboot leaves the kiosk mode
    // Prompt commands served above the console: the key configuration
    // screen, the config command and the paste text printh("@clip") sets.
    void (*open_keyconfig)();
    void (*config_command)(const char *argument);
    // Takes the block (from mebo_malloc) as the paste text.
    void (*take_paste_text)(char *text);
    // Gives out the paste text's block (null when none), leaving none: the
    // next paste text is made in it.
    char *(*give_paste_text)();
    // Keeps the sprite sheet (an undo state and a backup copy) before a
    // dropped picture may replace it.
    void (*backup_gfx)();
    // A reboot and a newly installed cart: the editors start over, the boot
    // sequence begins (it draws on the fresh cart's sprite sheet, before
    // the saved hash is taken), the window title follows the cart. Without a
    // shell there are no editors nor title, and a reboot leaves the console
    // at its fresh machine state, never booting.
    void (*reset_editor)();
    void (*boot)();
    void (*update_window_title)();
};
extern vemox_shell_link shell_link;

enum { GIF_RECORDING_OFF = 8, GIF_NOTHING_RECORDED = 9 };
// What the message bar says when save_gif saved nothing (result not 0).
const char *gif_not_saved_text(int result);
// What it says when a screenshot or GIF could not be saved: the failure,
// with the reason where the user can mend it (no home folder to save in).
const char *picture_not_saved_text(const char *failure);

// The pause menu's per-frame step while a cart runs (none without a shell).
void update_paused_menu();
int shell_pause_menu_page();
void shell_show_message(const char *text, int ms);
void shell_reset_editor();
void shell_boot();
void shell_update_window_title();
