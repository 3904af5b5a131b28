#pragma once
// Console text output for the modules built before the console's text page.
// The console's own printer installs itself in console_print_hook; until then
// (and in tests that install a collector) console_print sends text there, or
// to standard output when no hook is set.

typedef void (*console_print_fn)(const char *text, int colour);

extern console_print_fn console_print_hook;

// Prints a text on the console in a colour 0-15.
void console_print(const char *text, int colour);
