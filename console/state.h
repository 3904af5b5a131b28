#pragma once
// The console state record `pstate`. The console machine grows it; it holds
// so far the fields the cart code reads and writes.
#include "console/button.h"
#include "console/draw_state.h"

struct vemox_cart;
struct cpod;
struct ctext;
struct cbitmap;

constexpr int VEMOX_PATH_SIZE = 1024;
constexpr int VEMOX_HASH_SIZE = 41;  // 40 hexadecimal digits and a NUL
constexpr int VEMOX_CODE_TABS = 16;

// Console modes and requests the cart code sets.
enum { VEMOX_MODE_PROMPT = 0 };
enum { VEMOX_REQUEST_RUN_CART = 1 };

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

    // ---- Drawing, memory registers and presentation (console/mem, gfx,
    // sprite, map, draw_text, present) ----
    vemox_draw_state draw_state;  // registers 0x5F00-0x5F3F, 0x5F5E
    cbitmap *display_pages[4];    // made by the shell at start
    cbitmap *draw_page;           // one of display_pages: drawing and 0x6000-0x7FFF
    cbitmap *screen_page;         // the presented picture (console palette indices)
    int draw_display;             // last index given to set_draw_display, unclamped
    int extpal_glitch_time;       // ms when the extended-palette glitch ends; 0 not armed
    int tv_frame;                 // the shell's tv_frame option: one display, framed
    cpod *font;                   // console font pod (data.pod item 2)
    cpod *resources;              // resource pod (data.pod item 1)
    // Audio effect registers 0x5F40-0x5F43: the low nibbles, then the high
    // ones. The mixer reads them on the audio thread: access them only
    // through std::atomic_ref.
    int audio_fx[8];
    vemox_buttons buttons;        // held flags are registers 0x5F4C-0x5F53
    // Cart data words 0x5E00-0x5EFF and their dirty flag.
    int cdata_words[64];
    int cdata_dirty;
    // Run control the memory map and presentation read.
    int reset_pending;  // above 0: writes to 0x4300-0x5EFF are dropped
    int running;        // 1 when the program started last is the cart

    // The 16 code tabs (made by vemox_init_code_tabs) and the current one.
    ctext *code_tab[VEMOX_CODE_TABS];
    int current_code_tab;
};

extern vemox_state pstate;
