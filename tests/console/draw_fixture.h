#pragma once
// A console ready to draw: a cart behind memory, the display pages, a small
// font, the draw registers at their reset values, and a script state with
// the drawing and memory functions as globals. Pictures are compared as rows
// of hexadecimal digits, one per pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cart/cart.h"
#include "console/api_table.h"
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

// A native function a test binds as a global of its own.
struct draw_api_entry {
    const char *name;
    lua_CFunction fn;
};

// The drawing and memory functions of the cart API the fixture's state gets.
inline const char *const draw_api[] = {
    "peek", "poke", "peek2", "poke2", "peek4", "poke4", "memcpy", "memset", "pset", "pget", "line", "rect",
    "rectfill", "circ", "circfill", "oval", "ovalfill", "cls", "color", "cursor", "camera", "clip", "fillp",
    "spr", "sspr", "map", "tline", "print", "sget", "sset", "mget", "mset", "fget", "fset", "pal", "palt",
    "_map_display",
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
        bind_api(draw_api);
        lua_host_work_new_update();  // whatever a test before spent of its free share
    }
    // Binds the cart API's functions of these names as the console does.
    template <class Names>
    void bind_api(const Names &names) {
        for (const char *name : names) {
            const cart_api_row *row = std::find_if(cart_api.begin(), cart_api.end(),
                                                   [&](const cart_api_row &r) { return std::strcmp(r.name, name) == 0; });
            ASSERT_NE(row, cart_api.end()) << name;
            cart_api_bind(lua.L, row, 1);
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
    // Units of host work one call asked for, free or paid.
    int64_t host_units_of(const char *name, const std::string &args) {
        int64_t before = vx_cpu.host_units;
        charge_of(name, args);
        return vx_cpu.host_units - before;
    }
    // The update's free share of host work used up, so that host work pays
    // from its first unit; and what `units` of it then cost.
    static void spend_free_host_work() {
        vx_cpu.host_free = 0;
        vx_cpu.host_owed = 0;
    }
    static int64_t paid_host_cycles(int64_t units) {
        return 2 * (units * LUA_HOST_BUDGET_CYCLES / (2 * LUA_HOST_UNITS_PER_BUDGET));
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
