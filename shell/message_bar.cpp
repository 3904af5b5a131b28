/*
 * Keeps the shell's single message in app.message_bar and draws it at the bottom of the screen.
 * show_message and its variants format text into the fixed buffer and set a start and an end time
 * 400 ms past the asked duration, which draw_message_bar reads each frame to show and slide the
 * bar. lay_out_message wraps the text at spaces to the bar's width and keeps at most
 * MESSAGE_BAR_LINES lines. While no message is up, a hover line is drawn instead, and
 * show_message_naming shortens a name until its message fits.
 */
#include "shell/message_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cart/working_state.h"
#include "console/draw_text.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/sdl2.h"
#include "framework/text.h"
#include "shell/app_state.h"
#include "shell/ui_draw.h"

namespace {

constexpr int MESSAGE_EXTRA_MS = 400;
constexpr int MESSAGE_COLOUR = 15;
constexpr int RESOURCE_MOUSE_ICON = 226;
constexpr int RESOURCE_KEYBOARD_ICON = 227;
constexpr int MESSAGE_X = 1;
constexpr int MESSAGE_WIDTH = 128 - MESSAGE_X;
constexpr int MESSAGE_LINE_HEIGHT = 6;

// Rows the bar sits below its place: it rises over its first 200 ms and
// sinks over its last, a row per 20 ms.
int slide_offset(const message_bar_state &m, int now) {
    // A start of 0 means no message has been set, so there is no slide.
    if (m.start == 0) return 0;
    int off = 0;
    // With the 200 ms slide, 50 ms after the start the offset is (200 - 50) / 20 = 7 rows, and 30
    // ms before the end it is (200 - 30) / 20 = 8; the closing test comes second, so it wins when
    // both hold.
    if (now - m.start <= MESSAGE_SLIDE_MS - 1) off = (MESSAGE_SLIDE_MS - (now - m.start)) / 20;
    if (m.end - now <= MESSAGE_SLIDE_MS - 1) off = (MESSAGE_SLIDE_MS - (m.end - now)) / 20;
    return off;
}

std::vector<vemox_text_line> message_lines(const char *text, size_t len) {
    return vemox_wrap_text(text, len, font_pod(), MESSAGE_WIDTH, VEMOX_WRAP_AT_SPACES);
}

// Whether the bar shows all of the text.
bool message_fits(const std::string &text) {
    // Text at or past the buffer size would be cut by snprintf, and lines past the limit are
    // dropped by the layout, so both bounds count.
    return text.size() < MESSAGE_TEXT_SIZE && message_lines(text.data(), text.size()).size() <= MESSAGE_BAR_LINES;
}

}  // namespace

int show_message(const char *text, int ms) {
    message_bar_state &m = app.message_bar;
    snprintf(m.text, sizeof m.text, "%s", text ? text : "");
    m.start = mebo_get_time();
    // The end time is returned so a caller can tell when this message will be gone.
    m.end = m.start + ms + MESSAGE_EXTRA_MS;
    m.colour = MESSAGE_COLOUR;
    return m.end;
}

int show_message_ex(const char *text, int ms) { return show_message(text, ms); }

void show_message_2(const char *format, int ms, int a, int b) {
    char text[MESSAGE_TEXT_SIZE];
    snprintf(text, sizeof text, format, a, b);
    show_message(text, ms);
}

void show_message_2_ex(const char *format, int ms, int a, int b) { show_message_2(format, ms, a, b); }

void show_message_hover(const char *format, int a, int b) {
    // While a timed message has more than 10 ms left, the hover text is not replaced.
    if (app.message_bar.end > mebo_get_time() + 10) return;
    snprintf(app.message_bar.hover, sizeof app.message_bar.hover, format, a, b);
}

void show_message_naming(const char *before, const char *name, const char *after, int ms) {
    // A cut name ends in the console's ellipsis glyph, or ".." in a font
    // without it, so that it does not read as the whole name.
    constexpr unsigned char ELLIPSIS = 144;
    const char *mark = cpod_get_item(font_pod(), ELLIPSIS, CPOD_BITMAP) ? "\x90" : "..";
    size_t length = std::strlen(name);
    std::string text = std::string(before) + name + after;
    // Cuts one character of the name per pass until the message fits: a 30-character name shows as
    // 29, then 28 and so on, plus the mark. If even the mark alone does not fit, name and mark are
    // both dropped, and that text is shown whether it fits or not.
    for (size_t kept = length; !message_fits(text);) {
        if (kept-- == 0) {
            text = std::string(before) + after;
            break;
        }
        text = std::string(before) + std::string(name, kept) + mark + after;
    }
    show_message(text.c_str(), ms);
}

message_bar_lines lay_out_message(const char *text) {
    message_bar_lines lines = {};
    for (const vemox_text_line &line : message_lines(text, std::strlen(text))) {
        // Lines past MESSAGE_BAR_LINES are dropped, and snprintf cuts each line to the buffer
        // size.
        if (lines.count == MESSAGE_BAR_LINES) break;
        snprintf(lines.line[lines.count++], MESSAGE_TEXT_SIZE, "%.*s", static_cast<int>(line.len), text + line.start);
    }
    return lines;
}

void draw_message_bar(cbitmap *page) {
    if (!page) return;
    const message_bar_state &m = app.message_bar;
    int now = mebo_get_time();
    if (now < m.end) {
        int off = slide_offset(m, now);
        // The two devkit notices are matched by their exact text and get their own box and icon;
        // any other text uses the wrapped layout.
        if (!strcmp(m.text, "devkit mouse enabled")) {
            mebo_rect(page, 0, 119 + off, 101, 127 + off, 0);
            mebo_rectfill(page, 1, 120 + off, 100, 126 + off, 6);
            draw_console_text(page, m.text, 16, 121 + off, 1);
            // The icon's y moves two rows per slide row, so it sinks twice as fast as the box.
            draw_resource_picture(page, RESOURCE_MOUSE_ICON, 2, 112 + 2 * off);
        } else if (!strcmp(m.text, "devkit keyboard enabled")) {
            mebo_rect(page, 0, 119 + off, 101, 127 + off, 0);
            mebo_rectfill(page, 1, 120 + off, 127, 126 + off, 6);
            draw_console_text(page, m.text, 16, 121 + off, 1);
            draw_resource_picture(page, RESOURCE_KEYBOARD_ICON, 109, 112 + 2 * off);
        } else {
            message_bar_lines lines = lay_out_message(m.text);
            // The bar grows upward by 6 rows per line, with at least one line: two lines give a
            // top of 128 - 12 - 1 = 115.
            int top = 128 - MESSAGE_LINE_HEIGHT * std::max(lines.count, 1) - 1;
            mebo_rectfill(page, 0, top + off, 128, 127 + off, 8);
            for (int i = 0; i < lines.count; i++)
                draw_console_text(page, lines.line[i], MESSAGE_X, top + 1 + MESSAGE_LINE_HEIGHT * i + off, m.colour);
        }
    } else if (m.hover[0]) {
        mebo_rectfill(page, 0, 121, 128, 127, 8);
        draw_console_text(page, m.hover, 1, 122, 2);
    }
}
