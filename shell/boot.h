#pragma once
// The boot sequence: a few frames of noise, the boot cart's chime, the logo
// and version line, loading the cart named on the command line, then running
// that cart, or the head cart of data.pod when none was loaded. Also the small boot program the player carries.

constexpr int BOOT_PROGRAM_SIZE = 256;

// Enters boot mode with the counter at -15.
void boot_init();
// One boot step, by the boot counter (the update calls it once a tick in
// boot mode).
void move_boot();
// Loads the boot program and rewinds it.
void run_bios_program();
// Runs the boot program until its next wait or its end.
void update_bios_program();
// 0-9 for '0'..'9', 10-15 for 'a'..'f', else 0.
int boot_read_hex(int c);
// In splash mode a key or button of player 0 starts the boot.
void move_splash();
