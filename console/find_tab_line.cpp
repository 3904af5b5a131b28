// Placing a line of the compiled program in the cart's code tabs.
#include "console/find_tab_line.h"

const char *vemox_code_tab_text[VEMOX_CODE_TABS];

static int count_newlines(const char *text) {
    int k = 0;
    if (text)
        for (; *text; text++)
            if (*text == '\n') k++;
    return k;
}

int find_tab_line(int chunk_line, int *tab) {
    int a = chunk_line - 2;  // the lines of the header chunk
    for (int i = 0; i < VEMOX_CODE_TABS; i++) {
        int k = count_newlines(vemox_code_tab_text[i]);
        if (a <= k + 2) {
            if (tab) *tab = i;
            return a;
        }
        a -= k + 2;
    }
    if (tab) *tab = 0;
    return 0;
}
