#pragma once
// A tap on the console's lines: when set, every line the console prints
// (vemo_print_col) is handed here as well; test hosts and tests collect or
// show them, and a run without a window then leaves standard output alone.

typedef void (*console_print_fn)(const char *text, int colour);

extern console_print_fn console_print_hook;

// Prints a text on the console in a colour 0-15 (as vemo_print_col).
void console_print(const char *text, int colour);
