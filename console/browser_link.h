#pragma once
// What the console and the shell ask of the cart browser above them. The
// browser sets these at start-up; while an entry is null the browser is
// absent: nothing is drawn or updated, and no download is ever in flight.
struct vemox_browser_link {
    void (*start)();                 // the player starts, its per-user folders made
    void (*reset_animation)();       // a running program stopped
    void (*update)();                // each tick while the browser is open
    void (*draw)();                  // each draw while the browser is open
    void (*update_load_download)();  // each tick while a cart runs and a download is in flight
    void (*enter)();                 // a kiosk boot opens the browser
    // Typed characters while the browser is the prompt's overlay; whether it
    // takes text (asked before each character).
    void (*keypress)(int c);
    int (*entering_text)();
    // The installers of the carts data.pod carries (the install_demos and
    // install_games commands).
    void (*install_demo_carts)();
    void (*install_games)();
    // The running cart as a favourite (the pause menu's favourite item),
    // by its cart id and its path below the root folder.
    void (*toggle_favourite)(const char *lid, const char *path);
    int (*is_favourite)(const char *lid, const char *path);
};
extern vemox_browser_link browser_link;

// Restarts the browser's label animation (a running program stopped).
void reset_trovex_animation();
