#pragma once
// Start-up wiring of the whole program: every layer's hooks below the
// browser (vemox_install_hooks), then the browser's services to the console
// and the shell. The player calls it first thing; tests of the browser call
// it too.
void app_install_hooks();
