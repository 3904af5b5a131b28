#pragma once
// A font whose every glyph shows its code, so that a test reads the text on
// a page back from its pixels: what a line shows, not what was asked.
#include <string>
#include <vector>

#include "framework/gfx.h"
#include "framework/pod.h"

// Glyphs 3x5 below code 128 and 7x5 from it, as the console font's. The
// first three columns light a mark and the code's eight bits, bit k at
// column (k + 1) % 3 of row (k + 1) / 3.
inline cpod *make_code_font() {
    cpod *font = mebo_create_pod(256);
    for (int c = 0; c < 256; c++) {
        cbitmap *g = mebo_create_bitmap(c < 128 ? 3 : 7, 5, 8);
        g->rows[0][0] = 1;
        for (int k = 0; k < 8; k++)
            if (c >> k & 1) g->rows[(k + 1) / 3][(k + 1) % 3] = 1;
        cpod_add_item(font, CPOD_BITMAP, g);
    }
    return font;
}

// The text of the line whose glyphs start at (x, y), up to the first place
// without a glyph's mark.
inline std::string page_text_at(const cbitmap *page, int x, int y) {
    std::string text;
    while (x + 2 < page->width && page->rows[y][x]) {
        int c = 0;
        for (int k = 0; k < 8; k++)
            if (page->rows[y + (k + 1) / 3][x + (k + 1) % 3]) c |= 1 << k;
        text += static_cast<char>(c);
        x += c < 128 ? 4 : 8;
    }
    return text;
}

// The page's lines of 6 rows from its top, the last ones without text left
// out.
inline std::vector<std::string> page_lines(const cbitmap *page) {
    std::vector<std::string> lines;
    for (int y = 0; y + 5 <= page->height; y += 6) lines.push_back(page_text_at(page, 0, y));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}
