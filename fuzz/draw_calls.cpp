// Fuzz target for the console's drawing: the input is a list of calls, each
// an operation byte and six signed 16-bit arguments, drawn with a camera,
// clip rectangle, fill pattern, plane masks and palettes the input also
// sets, and pokes into the draw registers and the screen. No call may write
// outside the draw page's clip rectangle; presentation and the screen
// effects run over whatever the page then holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cart/cart.h"
#include "cart/working_state.h"
#include "console/draw_text.h"
#include "console/gfx.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/present.h"
#include "console/sprite.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/pod.h"

namespace {

constexpr uint8_t OUTSIDE = 0xEE;  // a page value no draw writes

cpod *make_font() {
    cpod *font = mebo_create_pod(256);
    for (int c = 0; c < 256; c++) {
        cbitmap *g = mebo_create_bitmap(c < 128 ? 3 : 7, 5, 8);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < g->width; x++) g->rows[y][x] = (uint8_t)((x + y + c) & 1);
        cpod_add_item(font, CPOD_BITMAP, g);
    }
    return font;
}

void set_up_once() {
    static bool ready;
    if (ready) return;
    ready = true;
    wcart.cart = mebo_create_vemox_cart();
    wcart.font_pod = make_font();
    vemox_create_display_pages();
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) wcart.cart->gfx->rows[y][x] = (uint8_t)((x * 7 + y) & 15);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++) wcart.cart->map->rows[y][x] = (uint8_t)(x + y * 3);
}

int16_t arg(const uint8_t *p, int i) { return (int16_t)(p[2 * i] | p[2 * i + 1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8 || size > 4096) return 0;
    set_up_once();
    pstate.running = 1;
    pstate.mode = 1;
    pstate.request = 0;
    pstate.reset_pending = 0;
    std::memset(&pstate.ram[0x5F00], 0, 0x80);
    vemox_state &s = pstate;
    vemox_draw_state &d = s.draw_state;
    for (int c = 0; c < 16; c++) d.draw_pal[c] = d.screen_pal[c] = c;
    d.write_mask = d.read_mask = 15;
    d.camera_x = d.camera_y = d.fill_pattern = 0;

    // The clip rectangle and the page outside it.
    cbitmap *page = s.draw_page = s.display_pages[0];
    gfx_set_clip(data[0] & 127, data[1] & 127, data[2], data[3]);
    for (int y = 0; y < 128; y++) std::memset(page->rows[y], OUTSIDE, 128);
    d.fill_pattern = data[4] | data[5] << 8 | (data[6] & 1) << 16;
    d.write_mask = data[7] & 15;
    d.read_mask = data[7] >> 4;

    for (size_t at = 8; at + 13 <= size; at += 13) {
        const uint8_t op = data[at];
        const uint8_t *p = data + at + 1;
        int a = arg(p, 0), b = arg(p, 1), c = arg(p, 2), e = arg(p, 3), f = arg(p, 4), g = arg(p, 5);
        int colour = g & 0xFF;
        switch (op % 16) {
        case 0: putpixel(page, a, b, colour, d.fill_pattern); break;
        case 1: draw_hline(page, a, b, c, colour, d.fill_pattern); break;
        case 2: draw_line(page, a, b, c, e, colour); break;
        case 3: draw_oval(page, a, b, c, e, colour); break;
        case 4: draw_filloval(page, a, b, c, e, colour); break;
        case 5: draw_circle_even(page, a, b, c & 1023, colour); break;
        case 6: vemox_spr(a & 511, b, c, e & 255, f & 255, g & 1, g & 2); break;
        case 7: vemox_sspr(a, b, c & 255, e & 255, f, g, (int8_t)(a >> 8) * 4, (int8_t)b * 4, c & 256, e & 256); break;
        case 8: vemox_map(a, b, c, e, f & 255, g & 255, (g >> 8) & 255); break;
        case 9: draw_tline(a, b, c, e, f << 13, g << 13, a << 10, b << 10, (c >> 8) & 255); break;
        case 10: vemox_draw_text_ex(page, (const char *)p, 12, wcart.font_pod, a, b, c & 0x16, colour); break;
        case 11: d.camera_x = a, d.camera_y = b; break;
        case 12: d.draw_pal[a & 15] = b & 0xFF; break;
        case 13:  // the registers and the screen, never the clip or the upper half
            if ((a & 0xFFFF) < 0x5F20 || (a & 0xFFFF) > 0x5F23) vemox_poke(&s, wcart.cart, (a & 0x7FFF) | 0x4000, b);
            break;
        case 14: vemox_sset(a, b, c); break;
        default: vemox_mset(a, b, c); break;
        }
        // The sheet and map change by sset, mset and pokes; the page only
        // inside its clip rectangle (pokes to the screen bypass the clip).
        if (op % 16 == 13) {
            for (int y = 0; y < 128; y++) std::memset(page->rows[y], OUTSIDE, 128);
            continue;
        }
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                bool inside = x >= page->clip_x0 && x < page->clip_x1 && y >= page->clip_y0 && y < page->clip_y1;
                if (!inside && page->rows[y][x] != OUTSIDE) std::abort();
            }
    }
    s.ram[0x5F5F] = data[5];
    blit_vemox_back_page_to_vemox_screen(data[6] & 3);
    apply_draw_mode(s.screen_page, data[4]);
    draw_extpal_glitch(s.screen_page);
    draw_tinted_rect_adaptive(s.screen_page, arg(data, 0), arg(data, 1), arg(data, 2), arg(data, 3), data[7] & 1);
    return 0;
}
