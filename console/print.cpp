#include "console/print.h"

#include <cstdio>
#include <cstring>

#include "console/app.h"
#include "console/print_hook.h"
#include "console/script_services.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/text.h"

void (*vemo_print_tap)(const char *text, int colour) = nullptr;

namespace {

constexpr int DEFAULT_COLOUR = 6;
constexpr int LINE_HEIGHT = 6;
constexpr int LINE_CHARS = 32;
constexpr int LAST_TEXT_ROW = 122;
constexpr int SCROLL_COST = 0x10000;

char global_str[4096];

}  // namespace

void cursor_cr() {
    vemox_draw_state &d = pstate.draw_state;
    if (d.cursor_y + LINE_HEIGHT <= LAST_TEXT_ROW) {
        d.cursor_y += LINE_HEIGHT;
        return;
    }
    if (cbitmap *page = pstate.draw_page) {
        for (int r = 0; r + LINE_HEIGHT < page->height && r < LAST_TEXT_ROW; r++)
            std::memcpy(page->rows[r], page->rows[r + LINE_HEIGHT], static_cast<size_t>(page->width));
        for (int r = LAST_TEXT_ROW; r < page->height; r++) std::memset(page->rows[r], 0, static_cast<size_t>(page->width));
    }
    spend_cpu(SCROLL_COST);
}

void vemo_print_col(const char *text, int colour) {
    if (!text) text = "";
    if (vemo_print_tap) vemo_print_tap(text, colour);
    if (pstate.headless && (pstate.mode == VEMOX_MODE_PROMPT || app.export_path[0])) {
        if (!vemo_print_tap) std::printf("%s\n", text);
        return;
    }
    vemox_draw_state &d = pstate.draw_state;
    int n = static_cast<int>(std::strlen(text));
    int lines = n > 0 ? (n + LINE_CHARS - 1) / LINE_CHARS : 1;
    int extra = lines - 1;
    for (int i = 0; i < extra; i++) cursor_cr();
    d.cursor_y -= LINE_HEIGHT * extra;
    if (cbitmap *page = pstate.draw_page) {
        mebo_rectfill(page, 0, d.cursor_y, 127, d.cursor_y + LINE_HEIGHT * lines - 1, 0);
        mebo_draw_text_ex(page, text, app.font_pod, d.cursor_x, d.cursor_y, MEBO_TEXT_ONE_COLOUR | MEBO_TEXT_WRAP,
                          static_cast<uint32_t>(colour));
    }
    d.cursor_y += LINE_HEIGHT * extra;
    cursor_cr();
}

void vemo_print(const char *text) { vemo_print_col(text, DEFAULT_COLOUR); }

void vemo_print_2_col(const char *format, int a, int b, int colour) {
    std::snprintf(global_str, sizeof global_str, format, a, b);
    vemo_print_col(global_str, colour);
}

void vemo_print_2(const char *format, int a, int b) { vemo_print_2_col(format, a, b, DEFAULT_COLOUR); }

void vemo_install_print_hook() { console_print_hook = vemo_print_col; }
