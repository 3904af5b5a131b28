/*
 * Holds the line tap, unset at start, and a plain print entry.
 */
#include "console/print_hook.h"

#include "console/print.h"

console_print_fn console_print_hook = nullptr;

void console_print(const char *text, int colour) { vemo_print_col(text, colour); }
