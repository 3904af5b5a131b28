// Speed of a cart's drawing frame at 60 fps: the whole map, 256 sprites,
// 64 filled circles, 64 lines and a screen of text, called from the cart
// language through the cart functions; then the presentation of the page.
// Prints microseconds per frame for each and the cycles the frame charges
// against its budget. Run by hand on a release build.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "cart/working_state.h"
#include "console/gfx_api.h"
#include "console/hooks.h"
#include "console/present.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/lcpu.h"
#include "lua/lua.h"

namespace {

const char *frame_code = R"(
function _draw()
  cls(1)
  map(0, 0, 0, 0)
  for i = 0, 255 do spr(i, (i * 13) % 136 - 8, (i * 7) % 136 - 8) end
  for i = 0, 63 do circfill((i * 17) % 128, (i * 29) % 128, 6, i % 16) end
  for i = 0, 63 do line(i * 2, 0, 127 - i * 2, 127, i % 16) end
  for r = 0, 20 do print("the quick brown fox jumps 012345", 0, r * 6, 7) end
end
)";

const struct {
    const char *name;
    lua_CFunction fn;
} functions[] = {{"cls", vx_cls},   {"map", vx_map},   {"spr", vx_spr}, {"circfill", vx_circfill},
                 {"line", vx_line}, {"print", vx_print}, {"pal", vx_pal}, {"palt", vx_palt}, {"poke", vx_poke}};

cpod *make_font() {
    cpod *font = mebo_create_pod(256);
    for (int c = 0; c < 256; c++) {
        cbitmap *g = mebo_create_bitmap(c < 128 ? 3 : 7, 5, 8);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < g->width; x++) g->rows[y][x] = (uint8_t)((x + y + c) % 3 == 0);
        cpod_add_item(font, CPOD_BITMAP, g);
    }
    return font;
}

template <typename F>
double microseconds_each(int count, F step) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) step();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
}

}  // namespace

int main() {
    vemox_install_console_hooks();
    vemox_cart *cart = mebo_create_vemox_cart();
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) cart->gfx->rows[y][x] = (uint8_t)((x * 3 + y) % 16);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 128; x++) cart->map->rows[y][x] = (uint8_t)((x + y * 5) & 0xFF);
    wcart.cart = cart;
    wcart.font_pod = make_font();
    vemox_create_display_pages();
    pstate.running = 1;
    pstate.mode = 1;
    for (int c = 0; c < 16; c++) pstate.draw_state.draw_pal[c] = pstate.draw_state.screen_pal[c] = c;
    pstate.draw_state.draw_pal[0] = 0x10;
    pstate.draw_state.clip_x1 = pstate.draw_state.clip_y1 = 128;
    pstate.draw_state.pen = 6;
    pstate.draw_state.plane_mask = 0xFF;
    pstate.draw_state.write_mask = pstate.draw_state.read_mask = 15;

    lua_State *L = luaL_newstate();
    vemox_add_cart_lib_globals(L);
    for (const auto &f : functions) {
        lua_pushcclosure(L, f.fn, 0);
        lua_setglobal(L, f.name);
    }
    lua_set_cpu_cycles_slice_max(INT64_MAX);
    if (luaL_loadstring(L, frame_code) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }
    auto draw = [&] {
        lua_getglobal(L, "_draw");
        lua_call(L, 0, 0);
    };
    lua_reset_cpu_cycles();
    draw();
    long long cycles = lua_get_cpu_cycles();

    const int frames = 2000;
    double drawing = microseconds_each(frames, draw);
    double presenting = microseconds_each(frames, [] { blit_vemox_back_page_to_vemox_screen(0); });
    pstate.draw_state.screen_mode = 3;
    std::memset(&pstate.ram[0x5F70], 0x55, 16);
    pstate.ram[0x5F5F] = 0x3C;
    double presenting_modes = microseconds_each(frames, [] { blit_vemox_back_page_to_vemox_screen(0); });

    std::printf("drawing frame (map, 256 spr, 64 circfill, 64 line, 21 lines of text)  %8.1f us\n", drawing);
    std::printf("presentation, screen palette                                         %8.1f us\n", presenting);
    std::printf("presentation, row gradient and screen mode 3                         %8.1f us\n", presenting_modes);
    std::printf("whole frame                                                          %8.1f us (target 500)\n",
                drawing + presenting);
    std::printf("cycles charged by one frame: %lld of a 60 fps budget of %d\n", cycles, 0x800000 / 60);
    lua_close(L);
    return 0;
}
