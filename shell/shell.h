#pragma once
// The player shell: the update that carries out the console's requests and
// keeps its clock, rebooting, and the steps of the shell's other screens.
struct cbitmap;

// Makes the display pages, the screen page and the scratch bitmaps.
void make_console_pages();
// Reboots the console: fresh carts, code tabs and state, then the boot.
int reboot_machine();
// Takes the characters typed in this pass while a cart runs.
void process_running_keypresses();
// One tick of the reset glitch.
void update_reset_glitch();

// Steps of other screens, given bodies in shell/stand_ins.cpp until built.
void boot_init();
void move_boot();
void keyconfig_update();
void keyconfig_close();
void trovex_update();
void update_load_download();
void process_paused_keypresses();
void process_immediate_mode_keypresses();
// Drawn by the main draw: the key configuration and browser overlays and
// the pause menu.
void keyconfig_draw(cbitmap *page);
void trovex_draw();
void draw_paused_menu(cbitmap *back);
