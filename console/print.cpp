#include "console/print.h"

#include <cstdio>

#include "console/print_hook.h"

constexpr int VEMO_DEFAULT_COLOUR = 6;

void vemo_print(const char *text) { vemo_print_col(text, VEMO_DEFAULT_COLOUR); }

void vemo_print_col(const char *text, int colour) { console_print(text ? text : "", colour & 15); }

void vemo_print_2(const char *format, int a, int b) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b);
    vemo_print(line);
}
