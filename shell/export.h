#pragma once
// The shell's side of exporting: the player's -export run only loads the cart
// (do_export does nothing), and the exporter's progress shows the console
// screen between its steps.

// Does nothing in the player.
void do_export(const char *path);
// Copies display page 0 to the back page, presents it and pumps events, so
// a long step shows its progress line. Nothing without a window.
void show_vemox_screen();
