#pragma once
// The console printer's entry points. The console's text page grows behind
// them; until then they print through console_print.

// Prints a text on the console in its default colour 6.
void vemo_print(const char *text);
// Prints a text in a colour 0-15.
void vemo_print_col(const char *text, int colour);
// Formats two integers into a line and prints it as vemo_print.
void vemo_print_2(const char *format, int a, int b);
