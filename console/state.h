#pragma once
// The console state record `pstate`. The console machine grows it; it holds
// so far the fields the cart code reads and writes.
struct vemox_cart;

struct vemox_state {
    vemox_cart *cart;     // the cart behind console memory, or null
    int cart_load_error;  // last text cart read: 0 none, 1 future version, 2 too long
};

extern vemox_state pstate;
