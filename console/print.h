#pragma once
// Console text: lines printed at the text cursor of the draw page, wrapped
// where the page ends (32 characters of the console font) and scrolling the
// page; in a run without a window at the prompt they go to standard output
// instead. Every line is also handed to console_print_hook when one is set
// (console/print_hook.h).

// Prints a text on the console in its default colour 6.
void vemo_print(const char *text);
// Prints a text in a colour 0-15.
void vemo_print_col(const char *text, int colour);
// Prints as vemo_print_col does, but breaks a line too long after its last
// space that fits: an error report's words are read whole.
void vemo_print_col_at_spaces(const char *text, int colour);
// Prints as vemo_print_col does a line the user must see where the console
// page is hidden: in a run without a window while a cart runs, it goes to
// standard output as well (unless console_print_hook takes the lines).
void vemo_print_col_told(const char *text, int colour);
// Formats two integers into a line and prints it as vemo_print.
void vemo_print_2(const char *format, int a, int b);
void vemo_print_2_col(const char *format, int a, int b, int colour);
