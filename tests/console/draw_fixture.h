#pragma once
// A console ready to draw: a cart behind memory, the display pages, a small
// font, the draw registers at their reset values, and a script state with
// the drawing and memory functions as globals. Pictures are compared as rows
// of hexadecimal digits, one per pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cart/cart.h"
#include "console/gfx_api.h"
#include "console/mem.h"
#include "console/present.h"
#include "console/runtime_error.h"
#include "console/script_services.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "lua/lcpu.h"
#include "lua/lib_fixture.h"

struct draw_api_entry {
    const char *name;
    lua_CFunction fn;
};

inline const draw_api_entry draw_api[] = {
    {"peek", vx_peek},
    {"poke", vx_poke},
    {"peek2", vx_peek2},
    {"poke2", vx_poke2},
    {"peek4", vx_peek4},
    {"poke4", vx_poke4},
    {"memcpy", vx_memcpy},
    {"memset", vx_memset},
    {"pset", vx_pset},
    {"pget", vx_pget},
    {"line", vx_line},
    {"rect", vx_rect},
    {"rectfill", vx_rectfill},
    {"circ", vx_circ},
    {"circfill", vx_circfill},
    {"oval", vx_oval},
    {"ovalfill", vx_ovalfill},
    {"cls", vx_cls},
    {"color", vx_color},
    {"cursor", vx_cursor},
    {"camera", vx_camera},
    {"clip", vx_clip},
    {"fillp", vx_fillp},
    {"spr", vx_spr},
    {"sspr", vx_sspr},
    {"map", vx_map},
    {"tline", vx_tline},
    {"print", vx_print},
    {"sget", vx_sget},
    {"sset", vx_sset},
    {"mget", vx_mget},
    {"mset", vx_mset},
    {"fget", vx_fget},
    {"fset", vx_fset},
    {"pal", vx_pal},
    {"palt", vx_palt},
    {"_map_display", vx_map_display},
};

// The draw registers as a reset leaves them.
inline void reset_draw_registers() {
    vemox_memset(&pstate, pstate.work->cart, 0x5F00, 0, 0x80);
    for (int c = 0; c < 16; c++) {
        vemox_poke(&pstate, pstate.work->cart, 0x5F00 + c, c ? c : 0x10);
        vemox_poke(&pstate, pstate.work->cart, 0x5F10 + c, c);
    }
    vemox_poke(&pstate, pstate.work->cart, 0x5F22, 128);
    vemox_poke(&pstate, pstate.work->cart, 0x5F23, 128);
    vemox_poke(&pstate, pstate.work->cart, 0x5F25, 6);
    vemox_poke(&pstate, pstate.work->cart, 0x5F5E, 0xFF);
}

// Glyphs 3x5 below code 128 and 7x5 from it, all ink except the space; 'a'
// is the shape below, so text placement shows.
inline cpod *make_test_font() {
    static const char *a_rows[5] = {"###", "..#", "###", "#.#", "###"};
    cpod *font = mebo_create_pod(256);
    for (int c = 0; c < 256; c++) {
        cbitmap *g = mebo_create_bitmap(c < 128 ? 3 : 7, 5, 8);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < g->width; x++) g->rows[y][x] = c == ' ' ? 0 : c == 'a' ? a_rows[y][x] == '#' : 1;
        cpod_add_item(font, CPOD_BITMAP, g);
    }
    return font;
}

class draw_test : public ::testing::Test {
protected:
    lib_state lua{lib_state::cart_only};
    vemox_state *saved = new vemox_state(pstate);
    vemox_cart *cart = mebo_create_vemox_cart();

    void SetUp() override {
        std::memset(pstate.ram, 0, sizeof pstate.ram);
        pstate.work->cart = cart;
        pstate.request = 0;
        pstate.reset_pending = 0;
        pstate.running = 1;
        pstate.mode = 1;
        pstate.extpal_glitch_time = 0;
        // Pages of the test's own, freed with it.
        for (cbitmap *&p : pstate.display_pages) p = mebo_create_bitmap(128, 128, 8);
        pstate.screen_page = mebo_create_bitmap(128, 128, 8);
        pstate.draw_page = pstate.display_pages[0];
        pstate.draw_display = 0;
        pstate.work->font_pod = make_test_font();
        vemox_install_num_hooks();
        reset_draw_registers();
        for (const draw_api_entry &e : draw_api) {
            lua_pushcclosure(lua.L, e.fn, 0);
            lua_setglobal(lua.L, e.name);
        }
    }
    void TearDown() override {
        mebo_destroy_pod(pstate.work->font_pod);
        pstate.work->font_pod = nullptr;
        pstate.work->cart = nullptr;
        mebo_destroy_vemox_cart(cart);
        for (cbitmap *p : pstate.display_pages) mebo_destroy_bitmap(p);
        mebo_destroy_bitmap(pstate.screen_page);
        pstate = *saved;
        delete saved;
        lua_cpu_prepare_for_resume();
    }

    std::string run(const std::string &code) { return lua.run(code); }
    // Cycles one call charged beyond what a call of a function that charges
    // nothing costs.
    int64_t charge_of(const char *name, const std::string &args) {
        int64_t cycles = 0, base = 0;
        lua.call("sget", "0, 0", &base);
        lua.call(name, args, &cycles);
        return cycles - base;
    }
    static int px(int x, int y, int page = 0) { return pstate.display_pages[page]->rows[y][x]; }
    // Rows y0..y1 of columns x0..x1 of a bitmap, one hexadecimal digit per
    // pixel (low nibble), rows separated by '|'.
    static std::string picture(const cbitmap *b, int x0, int y0, int x1, int y1) {
        std::string s;
        for (int y = y0; y <= y1; y++) {
            if (y > y0) s += '|';
            for (int x = x0; x <= x1; x++) s += "0123456789abcdef"[b->rows[y][x] & 15];
        }
        return s;
    }
    static std::string page_picture(int x0, int y0, int x1, int y1) {
        return picture(pstate.display_pages[0], x0, y0, x1, y1);
    }
    // Fills sprite n with colour c.
    void fill_sprite(int n, int c) {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) cart->gfx->rows[(n >> 4) * 8 + y][(n & 15) * 8 + x] = (uint8_t)c;
    }
};
