#pragma once
// The console state record `pstate`. The console machine grows it; it holds
// so far the fields the cart code reads and writes.
#include <cstddef>
#include <cstdint>

#include "console/button.h"
#include "console/draw_state.h"

struct vemox_cart;
struct cpod;
struct ctext;
struct cbitmap;

constexpr int VEMOX_PATH_SIZE = 1024;
constexpr int VEMOX_HASH_SIZE = 41;  // 40 hexadecimal digits and a NUL
constexpr int VEMOX_CODE_TABS = 16;

// Console modes (pstate.mode).
enum { VEMOX_MODE_PROMPT = 0, VEMOX_MODE_RUNNING = 1, VEMOX_MODE_BOOTING = 2, VEMOX_MODE_SPLASH = 3 };
// Pending requests (pstate.request), carried out by the shell's next update.
enum {
    VEMOX_REQUEST_NONE = 0,
    VEMOX_REQUEST_RUN_CART = 1,
    VEMOX_REQUEST_STOP = 2,
    VEMOX_REQUEST_REBOOT = 3,
    VEMOX_REQUEST_RUNTIME_ERROR = 4,
    VEMOX_REQUEST_REBOOT_THEN_RESET = 5,
    VEMOX_REQUEST_RESET_LUA = 6,
};

constexpr int VEMOX_DISPLAY_PAGES = 4;
constexpr int VEMOX_PARAM_SIZE = 1025;
constexpr int VEMOX_MENU_ITEMS = 6;  // entries 1-5 used
constexpr int VEMOX_MENU_LABEL_SIZE = 64;
constexpr int VEMOX_FPS_HISTORY = 30;
constexpr int VEMOX_KEY_QUEUE_SIZE = 256;

// The frame-rate governor's record.
struct vemox_frame_budget {
    int skip_level;      // 0-5, raised by repeated drops from 60 fps
    int last_drop_time;  // ms
    int cpu_current, cpu_previous;  // 16.16 fractions of a frame's budget
    int fps_history[VEMOX_FPS_HISTORY];  // newest last
    int64_t mark_cycles[3];
    int mark_times[3];
};

// Cart data: an id chosen by the cart and 64 words.
struct vemox_cdata {
    char id[65];  // empty: no cart data open
    int words[64];
    int dirty;
    int last_save_time;  // ms
};

// Characters typed while a cart runs, for the cart to read.
struct vemox_key_queue {
    int count;
    int keys[VEMOX_KEY_QUEUE_SIZE];
};

struct vemox_state {
    vemox_cart *cart;     // the cart behind console memory, or null
    int cart_load_error;  // last text cart read: 0 none, 1 future version, 2 too long

    // The working cart's file and its hashes when it was installed (loaded)
    // and when it was last installed or saved (saved).
    char working_filename[VEMOX_PATH_SIZE];
    char loaded_hash[VEMOX_HASH_SIZE];
    char saved_hash[VEMOX_HASH_SIZE];

    // Cart swaps by reload and cstore: the last cart file used, the updates
    // the shell holds the cart for, and a cooldown counted down per update.
    char last_cart_path[VEMOX_PATH_SIZE];
    int busy_ticks;
    int cart_swap_cooldown;

    int mode;     // VEMOX_MODE_PROMPT, ...
    int request;  // pending request, VEMOX_REQUEST_RUN_CART, ...

    // The console's root folder and current folder, used to shorten paths in
    // messages; both end with '/' or are empty.
    char root_path[VEMOX_PATH_SIZE];
    char current_path[VEMOX_PATH_SIZE];

    // data.pod as read at start-up; its resource and font pods are
    // app.resource_pod and app.font_pod.
    cpod *data_pod;

    // The console's 64 KiB of memory. Addresses 0x0000-0x42FF stand for
    // the cart behind it (cart); the rest is the console's own.
    unsigned char ram[0x10000];

    // The 16 code tabs (made by vemox_init_code_tabs) and the current one.
    ctext *code_tab[VEMOX_CODE_TABS];
    int current_code_tab;

    // ---- the console machine ----
    int boot_counter;
    int ticks;  // 1/60 s units since the run started

    // Whether refunds work, and cycles of skipped frames. (The cycles charged
    // by console work are vemox_system_cycles of the script services.)
    int refunds_enabled;
    int skipped_frame_cycles;

    // The four display pages, the one drawing goes to, the page the frame is
    // presented into, and the display index last selected.
    cbitmap *display_pages[VEMOX_DISPLAY_PAGES];
    cbitmap *draw_page;
    cbitmap *screen_page;
    int draw_display;
    cbitmap *scratch_1x1, *scratch_8x8;

    int hold_frame;     // the program holds the frame until its next flip
    int reset_pending;  // above 0: a reset glitch runs; stops and errors wait
    int headless;       // no window: stopping a program ends the application

    vemox_cart *boot_cart;
    char cdata_path[VEMOX_PATH_SIZE];
    char run_hash[VEMOX_HASH_SIZE];  // the working cart's hash when it started
    vemox_cdata cdata;
    char cart_id[VEMOX_PATH_SIZE];  // from the working file's name
    char path_below_root[VEMOX_PATH_SIZE];

    int view;     // editor view; always 0 in the player
    int running;  // the program started last is the cart (1) or a command (0)

    vemox_draw_state draw_state;
    int mouse_change_bits;

    // Bytes charged to the running program and bytes it really holds.
    int64_t alloc_total;
    int64_t alloc_real;

    vemox_buttons buttons;
    int mainloop_kind;  // 0 none, 1 the cart's own _mainloop, 2 the generated loop
    int music_mask;
    int audio_fx[8];    // low nibbles of 0x5F40-0x5F43, then their high nibbles

    char param_str[VEMOX_PARAM_SIZE];
    char pending_param[VEMOX_PARAM_SIZE];
    char menu_labels[VEMOX_MENU_ITEMS][VEMOX_MENU_LABEL_SIZE];
    unsigned char menu_selected[VEMOX_MENU_ITEMS];

    int compiling;       // a chunk is being compiled: its arrays cost nothing
    int token_overhead;  // 12 bytes per token of the cart program

    vemox_frame_budget frame_budget;
    int target_fps;   // the rate the program runs at: 60, 30 or 15
    int fps_setting;  // the rate the cart asked for

    int alloc_escape;  // the allocator passed its soft limit: collect and retry
    // The allocator refused a block because the state's real bytes passed
    // the hard limit: the slice treats the error as running out of memory.
    int real_memory_exceeded;
    int no_traceback;  // the next error report prints no traceback

    int overlay;
    int spinner_frames;
    vemox_key_queue key_queue;

    // The last program stop came from a syntax or runtime error or from
    // running out of memory (a run without a window then fails).
    int stopped_by_error;
};

extern vemox_state pstate;
