#pragma once
// Console text: lines printed at the text cursor of the draw page, wrapped
// at 32 characters and scrolling the page; in a run without a window at the
// prompt they go to standard output instead. Every line is also handed to
// console_print_hook when one is set (console/print_hook.h).

// Prints a text on the console in its default colour 6.
void vemo_print(const char *text);
// Prints a text in a colour 0-15.
void vemo_print_col(const char *text, int colour);
// Formats two integers into a line and prints it as vemo_print.
void vemo_print_2(const char *format, int a, int b);
void vemo_print_2_col(const char *format, int a, int b, int colour);
