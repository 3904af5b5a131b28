#pragma once
// The console state record `pstate`. The console machine grows it. The
// working cart's fields (the cart behind console memory, its file name,
// hashes, load errors, cart swaps, data.pod) are the cart layer's record
// wcart, which pstate.work refers to.
#include "cart/working_state.h"
#include "console/button.h"
#include "console/draw_state.h"

struct cpod;
struct ctext;
struct cbitmap;

constexpr int VEMOX_CODE_TABS = 16;

// Console modes and requests.
enum { VEMOX_MODE_PROMPT = 0 };
enum { VEMOX_REQUEST_RUN_CART = 1 };

struct vemox_state {
    working_cart_state *work = &wcart;

    int mode;     // VEMOX_MODE_PROMPT, ...
    int request;  // pending request, VEMOX_REQUEST_RUN_CART, ...

    // The console's root folder and current folder, used to shorten paths in
    // messages; both end with '/' or are empty.
    char root_path[VEMOX_PATH_SIZE];
    char current_path[VEMOX_PATH_SIZE];

    // The console's 64 KiB of memory. Addresses 0x0000-0x42FF stand for
    // the cart behind it (work->cart); the rest is the console's own.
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
