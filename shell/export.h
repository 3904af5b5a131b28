#pragma once
// The shell's side of exporting: the exporter's progress shows the console
// screen between its steps (the player itself exports nothing).

// Copies display page 0 to the back page, presents it and pumps events, so
// a long step shows its progress line. Nothing without a window.
void show_vemox_screen();
