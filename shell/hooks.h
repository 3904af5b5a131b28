#pragma once
// Start-up wiring of every layer below the shell: the console's hooks, and
// the shell's own services to the cart layer and the console (the message
// bar, the editors, the boot). The player calls it first thing; tools and
// tests that use those layers call it too.
void vemox_install_hooks();

// The framework's application record (mebo_app): the player's init, update,
// draw and exit. Set by the program's entry and by a run without a window.
void vemox_install_mebo_app();
