// Placing a line of the compiled program in the cart's code tabs.
#include "console/find_tab_line.h"

#include <cstdio>
#include <vector>

#include "console/include.h"
#include "console/print.h"
#include "console/state.h"
#include "framework/ctext.h"

namespace {

int count_newlines(const char *text) {
    int k = 0;
    for (const char *c = text; *c; c++)
        if (*c == '\n') k++;
    return k;
}

// A line inside an included file is reported there and mapped to its
// include line; files before it shift the line.
int adjust_for_includes(int result, int a) {
    for (int j = 0; j < last_included_files(); j++) {
        int start = included_start(j), end = included_end(j);
        if (start < a && a <= end) {
            char text[512];
            std::snprintf(text, sizeof text, "%s line %d\n", included_name(j), a - start);
            vemo_print_col(text, 9);
            return result + start - a + 1;
        }
        if (end < a) result += start - end + 1;
    }
    return result;
}

}  // namespace

int find_tab_line(int chunk_line, int *tab) {
    int a = chunk_line - 2;  // the lines of the header chunk
    static std::vector<char> flat(VEMOX_FLATTEN_SIZE);  // kept: every error report comes here
    for (int i = 0; i < VEMOX_CODE_TABS; i++) {
        const ctext *code = pstate.code_tab[i];
        flat[0] = 0;
        if (code && code->text) vemox_flatten_includes(code->text, flat.data(), flat.size());
        int k = count_newlines(flat.data());
        if (a <= k + 2) {
            if (tab) *tab = i;
            return adjust_for_includes(a, a);
        }
        a -= k + 2;
    }
    if (tab) *tab = 0;
    return 0;
}
