#pragma once
// The shell's state record `app`: its settings, menus, messages, frame
// credit and recording state. It sits with the console because the console
// reads and writes much of it (single stepping, the performance ring, the
// button keys, the pause menu's page); the shell owns its meaning.
#include <cstdio>

struct cpod;
struct cbitmap;

constexpr int APP_CSTORE_FILES_SIZE = 0x40000;
constexpr int APP_PRINTH_FILES_SIZE = 0x10000;
constexpr int APP_PERF_RECORDS = 64;

// The pause menu's page (0 closed), item count, selection and update flag.
struct app_pause_menu {
    int page, count, selected, update_available;
};

// The one web download in flight: its state (0 none) and the result of the
// last cart load from the web service.
struct app_download {
    int state;
    int last_result;
};

struct app_state {
    // Outcome of the last PNG cart read: 0 loaded, 1 not a readable PNG,
    // 2 no stream, 3 future version refused, 4 data corrupted, 5 not 160x205.
    int png_load_error;
    // Setting: PNG carts of a newer format version are loaded anyway.
    int accept_future;
    // The resource pod and the font pod read from data.pod items 1 and 2;
    // null until the shell (or a tool) has read them.
    cpod *resource_pod;
    cpod *font_pod;
    // The message bar: its text and the time (ms) until which it shows.
    char message[256];
    int message_until;
    // Every file cstore wrote during the run, each as '|' and its path; the
    // console clears it when a program starts.
    char cstore_files[APP_CSTORE_FILES_SIZE];

    // ---- the player shell ----
    char cart_path[1024];  // the cart named on the command line
    int cart_loaded;
    int run;               // run the cart once loaded (-run, -x, -exec)
    int kiosk, kiosk_browser;
    int joystick_index;
    int allow_function_keys;
    int record_activity_log;
    int check_for_cart_updates;
    int button_keys[16];  // scancodes of the 13 buttons; 0 = default key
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
    app_download bbs_download;
    int stop_state;  // 0 running, 1 stopped, 2 stopped by the pause menu
    app_pause_menu pause_menu;
    char *paste_text;
    int single_step;  // the next flip stops the program again
    char printh_files[APP_PRINTH_FILES_SIZE];
    int printh_bytes;
    int glitch_test;
    int glitch_shots;
    int show_backup_messages;
    int host_framerate_control;
    cbitmap *video_frame;
    int draw_ms;
    int frame_credit;  // 16.16 updates owed to the console
    int held_frame;
    int last_quick_reload;
    int volume;
    char export_path[1024];
    int boot_program_running;
    int boot_program_pos;
    int tv_frame;
    int extpal_glitch_time;
    int displays_x, displays_y;
    int perf_ring[APP_PERF_RECORDS][8];
    int perf_index;
    int perf_overlay;
    int cart_has_draw;  // the program text holds " _draw"
    int resumable;      // a cart started and has not returned
    int in_slice;
    FILE *serial_in, *serial_out;

    // Test hosts: every pass of the update runs exactly one tick.
    int one_tick_per_pass;
};

extern app_state app;
