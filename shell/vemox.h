#pragma once
// The player application: the four functions the framework drives.

int mebo_main_init(int argc, char **argv);
void mebo_main_update();
void mebo_main_draw();
int mebo_main_exit();

// Parts of the start-up that a run without a window repeats for each cart
// (shell/headless.h): the per-user folders; loading the cart named on the
// command line as the working cart (0, or 1 after printing why not); and
// asking for it to run, with the carts data.pod carries mounted.
void make_appdata_folders();
int load_named_cart();
// Why the cart named on the command line did not load, for people.
const char *named_cart_failure();
void request_named_cart_run();
