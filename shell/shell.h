#pragma once
// The player shell: the update that carries out the console's requests and
// keeps its clock, rebooting, and the steps of the shell's other screens.
struct cbitmap;

// Reads data.pod: the boot cart (item 0), the resource pod (1) and the font
// pod (2). 0, or 1 when the file cannot be read.
int load_data_pod(const char *path);
// Makes the display pages, the screen page and the scratch bitmaps.
void make_console_pages();
// Reboots the console: fresh carts, code tabs and state, then the boot.
int reboot_machine();
// Takes the characters typed in this pass while a cart runs.
void process_running_keypresses();
// One tick of the reset glitch.
void update_reset_glitch();

// The browser's steps through browser_link (shell/browser_steps.cpp); each
// does nothing while the browser is absent.
void shell_browser_update();
void shell_browser_download_step();
void shell_browser_draw();
