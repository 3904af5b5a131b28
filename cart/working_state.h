#pragma once
// The working-cart record of the cart layer: what the cart loaders, savers,
// reload and cstore read and write. The console's state refers to it
// (pstate.work), so the cart layer never sees the console or the shell.
struct vemox_cart;
struct cpod;

constexpr int VEMOX_PATH_SIZE = 1024;
constexpr int VEMOX_HASH_SIZE = 41;  // 40 hexadecimal digits and a NUL

struct working_cart_state {
    vemox_cart *cart;     // the cart behind console memory, or null
    int cart_load_error;  // why the last text cart read failed: TEXT_CART_* (cart/text.h)
    // Outcome of the last PNG cart read: PNG_LOAD_* (cart/png.h).
    int png_load_error;
    // Why the last load_working_cart failed, for people (cart_load_reason).
    const char *load_failure;
    // Setting: PNG carts of a newer format version are loaded anyway.
    int accept_future;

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

    // data.pod as read at start-up, and its resource and font pods (items 1
    // and 2), read by resource_pod() and font_pod() when first asked for, or
    // set by a tool; null until then.
    cpod *data_pod;
    cpod *resource_pod;
    cpod *font_pod;

    // The console's root folder and current folder, used to shorten paths
    // in messages (each ends with '/' or is empty); null for none.
    const char *root_path;
    const char *current_path;
};

extern working_cart_state wcart;

// A reboot forgets the working cart's file: its name, its hashes, the last
// cart swap and the last text cart read's error. The rest stays.
void reset_working_file();

// The resource pod (palette, title, icon, pictures) and the console font
// pod: the fields above, read from data.pod's items when still empty (a run
// without a window may never draw text nor pictures). Null without data.pod.
cpod *resource_pod();
cpod *font_pod();
// Makes pod (null: none) the data.pod, destroying the old one and the
// resource and font pods read from it: they belong to the old file.
void replace_data_pod(cpod *pod);
