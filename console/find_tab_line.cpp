// Placing a line of the compiled program in the cart's code tabs.
#include "console/find_tab_line.h"

#include "console/state.h"
#include "framework/ctext.h"

static int count_newlines(const ctext *tab) {
    int k = 0;
    if (tab && tab->text)
        for (const char *c = tab->text; *c; c++)
            if (*c == '\n') k++;
    return k;
}

int find_tab_line(int chunk_line, int *tab) {
    int a = chunk_line - 2;  // the lines of the header chunk
    for (int i = 0; i < VEMOX_CODE_TABS; i++) {
        int k = count_newlines(pstate.code_tab[i]);
        if (a <= k + 2) {
            if (tab) *tab = i;
            return a;
        }
        a -= k + 2;
    }
    if (tab) *tab = 0;
    return 0;
}
