#include "console/draw_text.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "console/gfx.h"
#include "console/script_services.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/text.h"

namespace {

cbitmap *glyph(cpod *font, unsigned char c) { return (cbitmap *)cpod_get_item(font, c, CPOD_BITMAP); }

int text_width(const char *text, size_t len, cpod *font) {
    int w = 0;
    for (size_t i = 0; i < len; i++) {
        cbitmap *g = glyph(font, (unsigned char)text[i]);
        w += (g ? g->width : 0) + 1;
    }
    return w - 1;
}

// The height of each byte's glyph (0 for none) and of the tallest.
struct glyph_heights {
    int of[256];
    int tallest;
};

void measure_glyphs(cpod *font, glyph_heights *h) {
    h->tallest = 0;
    for (int c = 0; c < 256; c++) {
        cbitmap *g = glyph(font, (unsigned char)c);
        h->of[c] = g ? g->height : 0;
        h->tallest = std::max(h->tallest, h->of[c]);
    }
}

// Reads on from text[i], where nothing shows, to the first line feed that
// brings the pen back above the clip's bottom edge, or to the end: only line
// feeds and each line's tallest glyph count. Returns where it stopped.
size_t pass_unseen(const char *text, size_t i, size_t len, const glyph_heights &h, int clip_y1, int *y,
                   int *line_height) {
    for (; i < len; i++) {
        unsigned char c = (unsigned char)text[i];
        if (*line_height < h.tallest) {
            *line_height = std::max(*line_height, h.of[c]);
        } else if (c != 10) {  // the line's height is known: on to its end
            const char *feed = static_cast<const char *>(std::memchr(text + i, 10, len - i));
            if (!feed) return len;
            i = static_cast<size_t>(feed - text);
            c = 10;
        }
        if (c == 10) {
            *y += *line_height + 1;
            *line_height = 0;
            if (*y < clip_y1) return i;
        }
    }
    return len;
}

// Draws the text as vemox_draw_text_ex does, or with ink false only finds
// where it ends.
int walk_text(cbitmap *page, const char *text, size_t len, cpod *font, int x, int y, int flags, int colour,
              bool ink) {
    if (!page || !text || len == 0 || !font) return y;
    // Unwrapped, only a line feed moves the pen down.
    if (!ink && !(flags & VEMOX_TEXT_WRAP) && !std::memchr(text, 10, len)) return y;
    const int x_arg = x;
    if (flags & VEMOX_TEXT_CENTRE) x -= text_width(text, len, font) / 2;
    if (flags & VEMOX_TEXT_RIGHT) x -= text_width(text, len, font);
    int line_height = 0;
    glyph_heights heights;
    heights.tallest = -1;  // measured when first needed
    for (size_t i = 0; i < len; i++) {
        // Unwrapped text past the clip's right or bottom edge shows nothing
        // until a line feed brings it back: a long text is read on at the
        // speed of a search, not glyph by glyph.
        if (!(flags & VEMOX_TEXT_WRAP) && (!ink || x >= page->clip_x1 || y >= page->clip_y1) && len - i > 256) {
            if (heights.tallest < 0) measure_glyphs(font, &heights);
            i = pass_unseen(text, i, len, heights, ink ? page->clip_y1 : INT_MIN, &y, &line_height);
            x = x_arg;
            continue;
        }
        unsigned char c = (unsigned char)text[i];
        cbitmap *g = glyph(font, c);
        int gw = 0;
        if (g) {
            gw = g->width;
            int y0 = std::max(0, page->clip_y0 - y), y1 = std::min(g->height, page->clip_y1 - y);
            int x0 = std::max(0, page->clip_x0 - x), x1 = std::min(g->width, page->clip_x1 - x);
            if (ink)
                for (int gy = y0; gy < y1; gy++)
                    for (int gx = x0; gx < x1; gx++)
                        if (g->rows[gy][gx]) gfx_write_pixel(page, x + gx, y + gy, colour);
            line_height = std::max(line_height, g->height);
        }
        bool new_line = c == 10;
        if (!new_line) {
            x += gw + 1;
            new_line = (flags & VEMOX_TEXT_WRAP) && x > page->clip_x1 - 1 - gw;
        }
        if (new_line) {
            x = x_arg;
            y += line_height + 1;
            line_height = 0;
        }
    }
    return y;
}

}  // namespace

int vemox_draw_text_ex(cbitmap *page, const char *text, size_t len, cpod *font, int x, int y, int flags, int colour) {
    return walk_text(page, text, len, font, x, y, flags, colour, true);
}

std::vector<vemox_text_line> vemox_wrap_text(const char *text, size_t len, cpod *font, int width,
                                             vemox_wrap_mode mode) {
    // A glyph the font lacks takes a console cell, as a line of 32 does.
    constexpr int CELL_GLYPH_WIDTH = 3;
    const bool at_spaces = mode == VEMOX_WRAP_AT_SPACES;
    std::vector<vemox_text_line> lines;
    bool after_break = false;
    for (size_t at = 0; at < len;) {
        if (after_break && at_spaces)
            while (at < len && text[at] == ' ') at++;  // the spaces at a break
        if (at == len) break;
        size_t end = at, last_space = 0;
        for (int w = -1; end < len && text[end] != 10; end++) {
            cbitmap *g = glyph(font, (unsigned char)text[end]);
            w += (g ? g->width : CELL_GLYPH_WIDTH) + 1;
            if (w > width) break;
            if (text[end] == ' ') last_space = end;
        }
        if (end == at && end < len && text[end] != 10) end++;  // a glyph wider than the line
        after_break = end < len && text[end] != 10;
        size_t next = end < len && !after_break ? end + 1 : end;
        if (after_break && at_spaces) {
            if (text[end] != ' ' && last_space > at) next = end = last_space;
            while (end > at && text[end - 1] == ' ') end--;
        }
        lines.push_back({at, end - at});
        at = next;
    }
    return lines;
}

void cursor_crs(int64_t n) {
    vemox_draw_state &d = pstate.draw_state;
    cbitmap *page = pstate.draw_page;
    // Each move brings up rows from at most 6 below, so after a page's
    // height of moves further ones change nothing: they are only charged.
    constexpr int MOVES_THAT_SHOW = 128 / 6 + 2;
    int64_t moves = 0;
    for (; n > 0 && d.cursor_y + 6 <= 122; n--) d.cursor_y += 6;
    for (; n > 0; n--, moves++) {
        if (!page || moves >= MOVES_THAT_SHOW) continue;
        for (int y = 0; y < 122; y++) mebo_blit(page, page, 0, y + 6, 0, y, 128, 1);
        mebo_rectfill(page, 0, 122, 127, 127, 0);  // through the clip, like the row copy
    }
    for (int64_t charge = moves * 0x10000; charge > 0; charge -= INT32_MAX)
        spend_cpu(static_cast<int>(std::min<int64_t>(charge, INT32_MAX)));
}

void cursor_cr() { cursor_crs(1); }

void cursor_print_lines(int64_t lines, const std::function<void()> &draw) {
    vemox_draw_state &d = pstate.draw_state;
    int64_t extra = std::max<int64_t>(lines, 1) - 1;
    cursor_crs(extra);
    // Far above the page nothing shows; the cursor stays a number.
    int up = static_cast<int>(std::min<int64_t>(6 * extra, INT_MAX / 2));
    d.cursor_y -= up;
    draw();
    d.cursor_y += up;
    cursor_cr();
}

void vemox_print_text(const char *text, size_t len, int colour, bool advance_cursor) {
    vemox_draw_state &d = pstate.draw_state;
    int flags = pstate.request == 2 ? 0x11 : 1;
    auto draw = [&] {
        return vemox_draw_text_ex(pstate.draw_page, text, len, font_pod(), d.cursor_x - d.camera_x,
                                  d.cursor_y - d.camera_y, flags, colour & 15);
    };
    if (!advance_cursor) {
        draw();
    } else {
        // A line down for every 6 rows the text takes, counted before it is
        // drawn so that the page scrolls first.
        int height = walk_text(pstate.draw_page, text, len, font_pod(), d.cursor_x - d.camera_x, 0, flags, 0, false);
        cursor_print_lines(std::max(height, 0) / 6 + 1, draw);
    }
    spend_cpu(8 * (int)len + 2);
}
