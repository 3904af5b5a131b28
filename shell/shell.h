#pragma once
// The player shell: the update that carries out the console's requests
// (a reboot among them) and keeps its clock, and the steps of the shell's
// other screens.
#include "console/reboot.h"

struct cbitmap;

// Reads data.pod: the resource pod (item 1) and the font pod (2). 0, or 1
// when the file cannot be read.
int load_data_pod(const char *path);
// The boot cart (data.pod's item 0), read the first time it is asked for:
// a run without a window never boots. Null when data.pod holds none.
struct vemox_cart;
vemox_cart *boot_cart();
// Makes the display pages, the screen page and the scratch bitmaps.
void make_console_pages();
// Carries out a pending stop with a runtime error now, as the next update
// would: the error is reported and the cart stops. A run that ends before
// that update (a run without a window out of frames or ended by a signal)
// would otherwise end with the error untold.
void report_pending_runtime_error();
// Ends a run without a window (out of frames or ended by a signal): a call
// parked inside a write it owes makes it now, and a failure of that write,
// as a runtime error raised in the last frame, is reported and fails the run.
void end_run_without_window();
// Takes the characters typed in this pass while a cart runs.
void process_running_keypresses();
// One tick of the reset glitch.
void update_reset_glitch();

// The browser's steps through browser_link (shell/browser_steps.cpp); each
// does nothing while the browser is absent.
void shell_browser_update();
void shell_browser_download_step();
void shell_browser_draw();
