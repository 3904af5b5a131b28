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

// Steps of other screens, given bodies in shell/stand_ins.cpp until built.
int load_splash_bmp();
void do_export(const char *path);
void gpio_close();
void handle_dropped_file();
void trovex_update();
void update_load_download();
void record_video_frame();
int save_png_screenshot(cbitmap *bitmap, int scale);
void reset_video();
int save_gif(int scale);
int get_current_gif_len();
// Drawn by the main draw: the key configuration and browser overlays and
// the pause menu.
void trovex_draw();
