#pragma once
// The shell's state record `app`: its settings, menus, messages and
// recording state. What the console reads of the shell's state lives with
// the console (pstate) or is asked through shell_link; the PNG load outcome,
// the future-version setting, the resource and font pods and the cstore file
// list are the cart layer's record wcart.
#include <cstdio>

#include "shell/message_bar.h"

struct cbitmap;
struct cthread;

constexpr int PAUSE_MENU_ITEMS = 16;

// One line of the pause menu: its text and its item type (shell/pause_menu.h).
struct paused_menu_item {
    char label[64];
    int spare;
    int type;
};

// The pause menu's page (0 closed), item count, selection, update flag and
// its lines.
struct app_pause_menu {
    int page, count, selected, update_available;
    paused_menu_item items[PAUSE_MENU_ITEMS];
};

// The one web download in flight. Its state word is pstate.download_state,
// which the console clears and the download worker sets.
struct app_bbs_download {
    cthread *thread;  // its worker; null when none
    int start_ms;
    int kind;         // 0 cart or list page, 1 update check
    char url[1024];
    char target[1024];
    char cache_copy[1024];  // where a finished first list page is kept
};
constexpr int APP_DOWNLOAD_CART = 0;
constexpr int APP_DOWNLOAD_UPDATE_CHECK = 1;

struct app_state {
    message_bar_state message_bar;

    char cart_path[1024];  // the cart named on the command line
    int cart_path_too_long;  // that name did not fit: it is refused, never cut
    int export_asked;      // -export was given without a file: the player ends, as for an export
    int cart_loaded;
    int run;               // run the cart once loaded (-run, -x, -exec)
    int kiosk, kiosk_browser;
    int allow_function_keys;
    int record_activity_log;
    int check_for_cart_updates;
    int live_notes;
    int tab_width;
    int draw_tabs;
    int screenshot_scale;
    int gif_scale;
    int cursor_snap;
    int gif_len;
    int gif_reset_mode;
    int gui_theme;
    int gpio_base;
    int enable_gpio;
    int shift_glyphs;
    int trovex_filter;
    int play_src;
    app_pause_menu pause_menu;
    char *paste_text;  // what ctrl-v took from the clipboard, in console characters
    int glitch_shots;
    int show_backup_messages;
    cbitmap *video_frame;
    int volume;
    int boot_program_running;
    int boot_program_pos;
    int displays_x, displays_y;
    int perf_overlay;
    int prompt_showing;  // the stopped prompt's keys were live on the last pass
    int in_slice;
    long long frames;           // passes of the update since the start: the run's frames
    int host_guard_said;        // standard error has said that the host-time guard ended a slice
    FILE *serial_in, *serial_out;

    app_bbs_download bbs_download;
    char pending_title[1024];  // title of a cart whose download an .nfo reply started

    // Test hosts: every pass of the update runs exactly one tick.
    int one_tick_per_pass;
};

extern app_state app;
