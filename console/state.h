#pragma once
// The console state record `pstate`. The console machine grows it. The
// working cart's fields (the cart behind console memory, its file name,
// hashes, load errors, cart swaps, data.pod) are the cart layer's record
// wcart, which pstate.work refers to.
#include "cart/working_state.h"

struct ctext;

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

    // The 16 code tabs (made by vemox_init_code_tabs) and the current one.
    ctext *code_tab[VEMOX_CODE_TABS];
    int current_code_tab;
};

extern vemox_state pstate;
