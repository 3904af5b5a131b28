// Stand-ins for the cart API bindings and console services whose modules are
// not built yet. A stand-in changes and charges nothing and gives a zero of
// its kind (no value, 0, false or ""). A module that builds one deletes its
// line here. A few are built out (tostr, stop, one-argument printh, stat 7
// and 11, _map_display, _update_buttons) because the runner and the header
// chunk need them; their modules take them over.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/api.h"
#include "console/button.h"
#include "console/mem.h"
#include "console/script_services.h"
#include "console/services.h"
#include "console/state.h"
#include "framework/glyph_escape.h"
#include "framework/mem.h"
#include "lua/lcpu.h"
#include "lua/lua.h"

#define STAND_IN_NONE(name) \
    int vx_##name(lua_State *) { return 0; }
#define STAND_IN_ZERO(name)       \
    int vx_##name(lua_State *L) { \
        lua_pushnumber(L, 0);     \
        return 1;                 \
    }
#define STAND_IN_FALSE(name)      \
    int vx_##name(lua_State *L) { \
        lua_pushboolean(L, 0);    \
        return 1;                 \
    }
#define STAND_IN_TEXT(name)       \
    int vx_##name(lua_State *L) { \
        lua_pushstring(L, "");    \
        return 1;                 \
    }

// ---- program control and the run chain ----
STAND_IN_NONE(reset)
STAND_IN_NONE(load)
STAND_IN_NONE(run)
STAND_IN_NONE(reboot)
STAND_IN_NONE(shutdown)
STAND_IN_NONE(extcmd)
STAND_IN_NONE(menuitem)
STAND_IN_FALSE(get_menu_item_selected)

int vx_stop(lua_State *L) {
    if (pstate.reset_pending > 0) return 0;
    pstate.request = VEMOX_REQUEST_STOP;
    pstate.draw_state.camera_x = pstate.draw_state.camera_y = 0;
    if (lua_gettop(L) > 0) vx_print(L);
    lua_cpu_superyield();
    return 0;
}

// ---- draw state and primitives ----
STAND_IN_ZERO(camera)
STAND_IN_ZERO(clip)
STAND_IN_NONE(cls)
STAND_IN_NONE(pset)
STAND_IN_ZERO(pget)
STAND_IN_ZERO(color)
STAND_IN_ZERO(cursor)
STAND_IN_NONE(rect)
STAND_IN_NONE(rectfill)
STAND_IN_NONE(circ)
STAND_IN_NONE(circfill)
STAND_IN_NONE(oval)
STAND_IN_NONE(ovalfill)
STAND_IN_NONE(line)
STAND_IN_ZERO(fillp)

// ---- sprites, map, tline, text and palettes ----
STAND_IN_NONE(print)
STAND_IN_NONE(spr)
STAND_IN_NONE(sspr)
STAND_IN_NONE(tline)
STAND_IN_NONE(pal)
STAND_IN_NONE(palt)
STAND_IN_NONE(map)
STAND_IN_ZERO(mget)
STAND_IN_NONE(mset)
STAND_IN_FALSE(fget)
STAND_IN_NONE(fset)
STAND_IN_ZERO(sget)
STAND_IN_NONE(sset)

// ---- screen presentation ----
STAND_IN_NONE(set_draw_slice)

int vx_map_display(lua_State *L) {
    int n = lua_tonumberx(L, 1, nullptr) >> 16;
    int index = n < 0 ? 0 : std::min(n, 7);
    if (n != 0 && !(vemox_peek(&pstate, pstate.cart, 0x5F36) & 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    set_draw_display(index);
    lua_pushboolean(L, 1);
    return 1;
}

void set_draw_display(int i) {
    pstate.draw_display = i;
    if (pstate.cart) pstate.draw_page = pstate.display_pages[std::max(0, std::min(i, VEMOX_DISPLAY_PAGES - 1))];
}

void draw_tinted_rect_adaptive(cbitmap *, int, int, int, int, int) {}

// ---- memory ----
STAND_IN_ZERO(peek)
STAND_IN_NONE(poke)
STAND_IN_ZERO(peek2)
STAND_IN_NONE(poke2)
STAND_IN_ZERO(peek4)
STAND_IN_NONE(poke4)
STAND_IN_NONE(memcpy)
STAND_IN_NONE(memset)
STAND_IN_ZERO(reload)
STAND_IN_ZERO(cstore)

// ---- values, maths and sound ----
// The text of a value as carts see it: numbers in decimal, "[type]" for
// values without a text of their own.
static void push_value_text(lua_State *L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            lua_pushvalue(L, index);
            lua_tolstring(L, -1, nullptr);
            break;
        case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, index) ? "true" : "false"); break;
        default: lua_pushfstring(L, "[%s]", lua_typename(L, lua_type(L, index))); break;
    }
}

int vx_tostr(lua_State *L) {
    spend_cpu(2);
    if (lua_gettop(L) == 0) return 0;
    if (lua_type(L, 1) == LUA_TNUMBER && lua_gettop(L) >= 2 && lua_toboolean(L, 2)) {
        uint32_t raw = static_cast<uint32_t>(lua_tonumberx(L, 1, nullptr));
        char text[16];
        std::snprintf(text, sizeof text, "0x%04x.%04x", raw >> 16, raw & 0xFFFF);
        lua_pushstring(L, text);
        return 1;
    }
    push_value_text(L, 1);
    return 1;
}

STAND_IN_ZERO(tonum)
STAND_IN_ZERO(rnd)
STAND_IN_NONE(srand)
STAND_IN_ZERO(flr)
STAND_IN_ZERO(ceil)
STAND_IN_ZERO(sgn)
STAND_IN_ZERO(abs)
STAND_IN_ZERO(min)
STAND_IN_ZERO(max)
STAND_IN_ZERO(mid)
STAND_IN_ZERO(cos)
STAND_IN_ZERO(sin)
STAND_IN_ZERO(sqrt)
STAND_IN_ZERO(atan2)
STAND_IN_ZERO(band)
STAND_IN_ZERO(bor)
STAND_IN_ZERO(bxor)
STAND_IN_ZERO(bnot)
STAND_IN_ZERO(shl)
STAND_IN_ZERO(shr)
STAND_IN_ZERO(lshr)
STAND_IN_ZERO(rotl)
STAND_IN_ZERO(rotr)
STAND_IN_ZERO(time)
STAND_IN_TEXT(chr)
STAND_IN_ZERO(ord)
STAND_IN_NONE(split)
STAND_IN_NONE(music)
STAND_IN_NONE(sfx)

void mebo_stop_all_sounds() {}

// ---- buttons, stat and cart data ----
STAND_IN_FALSE(btn)
STAND_IN_FALSE(btnp)

int vx_update_buttons(lua_State *L) {
    pstate.ticks += lua_tonumberx(L, 1, nullptr) >> 16;
    update_buttons();
    return 0;
}

void read_buttons() {}
void update_buttons() {}
void block_buttons() {}
int button_pressed(int, int) { return 0; }

// stat: 7 the frame rate and 11 the number of displays, which the main loop
// reads; every other code 0.
int vx_stat(lua_State *L) {
    spend_cpu(16);
    int code = lua_tonumberx(L, 1, nullptr) >> 16;
    int value = code == 7 ? pstate.target_fps : code == 11 ? 1 : 0;
    lua_pushnumber(L, value << 16);
    return 1;
}

STAND_IN_FALSE(cartdata)
STAND_IN_ZERO(dget)
STAND_IN_NONE(dset)

void save_cdata() {}

// ---- serial channels and GPIO ----
STAND_IN_ZERO(serial)

void gpio_open() {}
void serial_init_runtime() {}
void serial_end_frame() {}
void reset_serial_file_buffers() {}

// ---- prompt commands and files ----
STAND_IN_NONE(folder)
STAND_IN_NONE(ls)
STAND_IN_NONE(cd)
STAND_IN_NONE(mkdir)
STAND_IN_NONE(backup)
STAND_IN_NONE(install_demos)
STAND_IN_NONE(install_games)
STAND_IN_NONE(keyconfig)
STAND_IN_NONE(trovex)
STAND_IN_NONE(save)
STAND_IN_NONE(info)
STAND_IN_NONE(export)
STAND_IN_NONE(import)
STAND_IN_NONE(help)
STAND_IN_NONE(login)
STAND_IN_NONE(logout)
STAND_IN_NONE(bbsreq)
STAND_IN_NONE(scoresub)
STAND_IN_NONE(radio)

// printh with one argument writes the text as UTF-8 to standard output; the
// log file forms come with the prompt's file commands.
int vx_printh(lua_State *L) {
    if (lua_gettop(L) == 0) return 0;
    push_value_text(L, 1);
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (lua_gettop(L) > 1) return 0;
    char *utf8 = convert_glyphs_to_escaped_ex(text.c_str(), nullptr, 1);
    if (utf8) {
        std::fputs(utf8, stdout);
        mebo_free(utf8);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}

void vemox_config_command(const char *) {}

// ---- the run chain, the pause menu and the browser ----
void get_lid_from_filename(const char *, char *out) { out[0] = 0; }
void update_paused_menu() {}
void reset_trovex_animation() {}
