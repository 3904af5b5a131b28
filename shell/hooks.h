#pragma once
// Start-up wiring of every layer below the shell: the console's hooks, and
// the shell's own services to the cart layer (the message bar, the editors'
// reset when a cart is installed). The player calls it first thing; tools
// and tests that use those layers call it too.
void vemox_install_hooks();
