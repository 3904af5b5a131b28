// Console text output hook.
#include "console/print_hook.h"

#include <cstdio>

console_print_fn console_print_hook = nullptr;

void console_print(const char *text, int colour) {
    if (console_print_hook) {
        console_print_hook(text, colour);
        return;
    }
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}
