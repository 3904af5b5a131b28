#pragma once
// Console text: lines printed at the text cursor of the draw page, wrapped
// at 32 characters and scrolling the page; in a run without a window at the
// prompt they go to standard output instead.

// Prints a text on the console in its default colour 6.
void vemo_print(const char *text);
// Prints a text in a colour 0-15.
void vemo_print_col(const char *text, int colour);
// Formats two integers into a line and prints it as vemo_print.
void vemo_print_2(const char *format, int a, int b);
void vemo_print_2_col(const char *format, int a, int b, int colour);
// The newline step: down one text line, or the page scrolls up by one
// (charged to the running program) when the cursor is on the last line.
void cursor_cr();

// When set, every console line is handed here too (a test host shows them);
// a headless prompt then leaves standard output alone.
extern void (*vemo_print_tap)(const char *text, int colour);

// Installs the printer as the console line hook of the lower layers.
void vemo_install_print_hook();
