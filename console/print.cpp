/*
 * Routes every console line: first to the print hook when one is set, then to standard output or
 * onto the draw page at the text cursor, wrapped to the width left of the cursor. The public
 * variants differ only in colour, wrap mode and the told flag. The two-integer ones format into
 * one shared static buffer of 4096 bytes.
 */
#include "console/print.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/draw_text.h"
#include "console/print_hook.h"
#include "console/script_services.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/mebo.h"

namespace {

constexpr int DEFAULT_COLOUR = 6;
constexpr int LINE_HEIGHT = 6;
constexpr int PAGE_WIDTH = 128;

char global_str[4096];

// Without a window at the prompt, or without a text page at all, lines go
// to standard output (unless the hook took them); a told line, without a
// window, also while a cart runs (on its hidden page too).
void print_wrapped(const char *text, int colour, vemox_wrap_mode mode, bool told = false) {
    // Null prints as an empty line, which still takes a line on the page.
    if (!text) text = "";
    if (console_print_hook) console_print_hook(text, colour);
    bool to_output = (pstate.headless && (pstate.mode == VEMOX_MODE_PROMPT || pstate.export_path[0])) ||
                     !pstate.draw_page;
    // The hook, when set, gets the line instead of standard output.
    if ((to_output || (told && pstate.headless)) && !console_print_hook) mebo_write_text(stdout, "%s\n", text);
    if (to_output) return;
    vemox_draw_state &d = pstate.draw_state;
    std::vector<vemox_text_line> wrapped = vemox_wrap_text(
        text, std::strlen(text), font_pod(), PAGE_WIDTH - std::clamp(d.cursor_x, 0, PAGE_WIDTH - 1), mode);
    // An empty text still takes one line.
    int lines = std::max<int>(static_cast<int>(wrapped.size()), 1);
    cursor_print_lines(lines, [&] {
        cbitmap *page = pstate.draw_page;
        // Clears a full-width band six rows a line at cursor_y in colour 0, so older text under
        // the new lines does not show.
        mebo_rectfill(page, 0, d.cursor_y, 127, d.cursor_y + LINE_HEIGHT * lines - 1, 0);
        for (int i = 0; i < static_cast<int>(wrapped.size()); i++)
            vemox_draw_text_ex(page, text + wrapped[i].start, wrapped[i].len, font_pod(), d.cursor_x,
                               d.cursor_y + LINE_HEIGHT * i, 0, colour);
    });
}

}  // namespace

void vemo_print_col(const char *text, int colour) { print_wrapped(text, colour, VEMOX_WRAP_AT_EDGE); }

void vemo_print_col_at_spaces(const char *text, int colour) { print_wrapped(text, colour, VEMOX_WRAP_AT_SPACES); }

void vemo_print_col_told(const char *text, int colour) { print_wrapped(text, colour, VEMOX_WRAP_AT_EDGE, true); }

void vemo_print(const char *text) { vemo_print_col(text, DEFAULT_COLOUR); }

void vemo_print_2_col(const char *format, int a, int b, int colour) {
    // snprintf cuts the result at 4095 characters.
    std::snprintf(global_str, sizeof global_str, format, a, b);
    vemo_print_col(global_str, colour);
}

void vemo_print_2(const char *format, int a, int b) { vemo_print_2_col(format, a, b, DEFAULT_COLOUR); }
