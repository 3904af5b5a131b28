// Cart functions of drawing, sprites, the map, text and the displays.
#include "console/gfx_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "console/api_args.h"
#include "console/draw_text.h"
#include "console/gfx.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/present.h"
#include "console/script_services.h"
#include "console/sprite.h"
#include "console/state.h"
#include "framework/gfx.h"

namespace {

// The shared draw state held in pstate.
vemox_draw_state &ds() { return pstate.draw_state; }

// Screen coordinates: the floor of the argument less the camera.
int arg_x(lua_State *L, int i) { return arg_int(L, i) - ds().camera_x; }
int arg_y(lua_State *L, int i) { return arg_int(L, i) - ds().camera_y; }

// The colour argument at i when the call has one.
void colour_arg_at(lua_State *L, int i) {
    // An absent colour leaves the pen and the fill pattern unchanged.
    if (lua_gettop(L) >= i) gfx_colour_arg(arg_num(L, i));
}

bool has_page() { return pstate.draw_page != nullptr; }

// Lines charge less when they run along an axis.
void charge_line(int count, bool straight) { spend_cpu(straight ? count / 16 : count / 2); }

// Shapes given by two corners: x0, y0, x1 and y1, with the colour at 5. The colour is read before
// the page check, so it changes the pen even when nothing is drawn. The cost is the shape's count
// divided by divisor.
int draw_box(lua_State *L, int (*shape)(cbitmap *, int, int, int, int, int), int divisor) {
    colour_arg_at(L, 5);
    if (!has_page()) return 0;
    int count = shape(pstate.draw_page, arg_x(L, 1), arg_y(L, 2), arg_x(L, 3), arg_y(L, 4), gfx_mapped_colour());
    spend_cpu(count / divisor);
    return 0;
}

int draw_circle_box(lua_State *L, int (*shape)(cbitmap *, int, int, int, int, int), int divisor) {
    int n = lua_gettop(L);
    if (n < 2) return 0;
    // An omitted radius is 4 (4 << 16 in 16.16).
    lua_Number r = n >= 3 ? arg_num(L, 3) : 4 << 16;
    colour_arg_at(L, 4);
    int radius = r >> 16;
    if (radius < 0 || !has_page()) return 0;
    // With bit 0x2 of memory byte 0x5F36 set, a radius with a half fraction grows the box by one
    // pixel. E.g. r 2.5 at x gives the box x - 2 to x + 3, six pixels wide.
    int grow = (pstate.ram[0x5F36] & 2) && (r & 0x8000) ? 1 : 0;
    int x = arg_x(L, 1), y = arg_y(L, 2);
    // The circle is drawn as an oval inside its bounding box.
    int count =
        shape(pstate.draw_page, x - radius, y - radius, x + radius + grow, y + radius + grow, gfx_mapped_colour());
    spend_cpu(count / divisor);
    return 0;
}

}  // namespace

int vx_pset(lua_State *L) {
    if (lua_gettop(L) < 2) return 0;
    colour_arg_at(L, 3);
    // The fill pattern applies to single pixels too.
    if (has_page()) putpixel(pstate.draw_page, arg_x(L, 1), arg_y(L, 2), gfx_mapped_colour(), ds().fill_pattern);
    return 0;
}

int vx_pget(lua_State *L) {
    int v = 0;
    const cbitmap *p = pstate.draw_page;
    if (lua_gettop(L) >= 2 && p) {
        int x = arg_x(L, 1), y = arg_y(L, 2);
        // Points outside the clip rectangle, not only those outside the page, read as 0.
        if (x >= p->clip_x0 && x < p->clip_x1 && y >= p->clip_y0 && y < p->clip_y1) v = p->rows[y][x] & 15;
    }
    push_int(L, v);
    return 1;
}

int vx_line(lua_State *L) {
    vemox_draw_state &d = ds();
    int n = lua_gettop(L);
    // One argument or none only forgets the remembered end point, and may set the colour.
    if (n <= 1) {
        d.line_invalid = 1;
        colour_arg_at(L, 1);
        return 0;
    }
    int x0, y0, x1, y1;
    if (n <= 3) {
        x0 = arg_int(L, 1);
        y0 = arg_int(L, 2);
        colour_arg_at(L, 3);
        // Bit 0 of line_invalid marks that no point is remembered. The new point is stored either
        // way, so the next two-argument call draws from here.
        bool remembered = !(d.line_invalid & 1);
        // Remembered points are kept in cart coordinates, before the camera is subtracted, so a
        // camera change between calls moves the whole line.
        x1 = d.line_x;
        y1 = d.line_y;
        d.line_x = x0;
        d.line_y = y0;
        d.line_invalid = 0;
        if (!remembered) return 0;
    } else {
        x0 = arg_int(L, 1);
        y0 = arg_int(L, 2);
        x1 = arg_int(L, 3);
        y1 = arg_int(L, 4);
        d.line_x = x1;
        d.line_y = y1;
        d.line_invalid = 0;
        colour_arg_at(L, 5);
    }
    if (!has_page()) return 0;
    int count = draw_line(pstate.draw_page, x0 - d.camera_x, y0 - d.camera_y, x1 - d.camera_x, y1 - d.camera_y,
                          gfx_mapped_colour());
    // Straightness is judged on cart coordinates: horizontal and vertical lines cost count / 16,
    // others count / 2.
    charge_line(count, x0 == x1 || y0 == y1);
    return 0;
}

int vx_rect(lua_State *L) {
    colour_arg_at(L, 5);
    if (!has_page()) return 0;
    cbitmap *p = pstate.draw_page;
    int x0 = arg_x(L, 1), y0 = arg_y(L, 2), x1 = arg_x(L, 3), y1 = arg_y(L, 4), c = gfx_mapped_colour();
    // The top and bottom edges come first, the bottom only if it is a different row. The sides
    // then cover only the rows between, so corners are not drawn twice. E.g. y0 0 and y1 1 draws
    // two rows and no sides.
    int count = draw_line(p, x0, y0, x1, y0, c);
    if (y0 != y1) count += draw_line(p, x0, y1, x1, y1, c);
    int top = std::min(y0, y1), bottom = std::max(y0, y1);
    if (bottom - top >= 2) {
        count += draw_line(p, x0, top + 1, x0, bottom - 1, c);
        count += draw_line(p, x1, top + 1, x1, bottom - 1, c);
    }
    spend_cpu(count / 16);
    return 0;
}

int vx_rectfill(lua_State *L) {
    colour_arg_at(L, 5);
    if (!has_page()) return 0;
    cbitmap *p = pstate.draw_page;
    int x0 = arg_x(L, 1), y0 = arg_y(L, 2), x1 = arg_x(L, 3), y1 = arg_y(L, 4), c = gfx_mapped_colour();
    // Rows outside the clip rectangle draw nothing; skip them unvisited.
    int top = std::max(std::min(y0, y1), p->clip_y0), bottom = std::min(std::max(y0, y1), p->clip_y1 - 1);
    int sum = 0;
    // draw_hline cuts each row to the clip columns and returns the covered width, which sets the
    // cost.
    for (int y = top; y <= bottom; y++) sum += draw_hline(p, x0, x1, y, c, ds().fill_pattern);
    spend_cpu(sum / 16);
    return 0;
}

// Outlines cost half a unit per counted point, fills a sixteenth.
int vx_circ(lua_State *L) { return draw_circle_box(L, draw_oval, 2); }
int vx_circfill(lua_State *L) { return draw_circle_box(L, draw_filloval, 16); }
int vx_oval(lua_State *L) { return draw_box(L, draw_oval, 2); }
int vx_ovalfill(lua_State *L) { return draw_box(L, draw_filloval, 16); }

int vx_cls(lua_State *L) {
    // Only the low byte of the colour is kept, and clearing costs a fixed 1024.
    gfx_cls(lua_gettop(L) >= 1 ? arg_int(L, 1) & 0xFF : 0);
    spend_cpu(1024);
    return 0;
}

int vx_color(lua_State *L) {
    // With no argument the pen resets to 6; with one, gfx_colour_arg may also set the fill
    // pattern. The old pen is returned unmapped.
    int old = ds().pen;
    if (lua_gettop(L) == 0)
        ds().pen = 6;
    else
        gfx_colour_arg(arg_num(L, 1));
    push_int(L, old);
    return 1;
}

int vx_cursor(lua_State *L) {
    vemox_draw_state &d = ds();
    int old_x = d.cursor_x, old_y = d.cursor_y, old_pen = d.pen;
    d.cursor_x = arg_int(L, 1);
    d.cursor_y = arg_int(L, 2);
    colour_arg_at(L, 3);
    push_int(L, old_x);
    push_int(L, old_y);
    push_int(L, old_pen);
    return 3;
}

int vx_camera(lua_State *L) {
    int old_x = ds().camera_x, old_y = ds().camera_y;
    int x = arg_int(L, 1), y = arg_int(L, 2);
    // The camera goes into memory bytes 0x5F28 to 0x5F2B as low byte then high byte of x, then of
    // y. This function does not set camera_x or camera_y itself.
    vemox_poke(&pstate, pstate.work->cart, 0x5F28, x & 0xFF);
    vemox_poke(&pstate, pstate.work->cart, 0x5F29, (x >> 8) & 0xFF);
    vemox_poke(&pstate, pstate.work->cart, 0x5F2A, y & 0xFF);
    vemox_poke(&pstate, pstate.work->cart, 0x5F2B, (y >> 8) & 0xFF);
    push_int(L, old_x);
    push_int(L, old_y);
    return 2;
}

int vx_clip(lua_State *L) {
    vemox_draw_state &d = ds();
    int ox0 = d.clip_x0, oy0 = d.clip_y0, ox1 = d.clip_x1, oy1 = d.clip_y1;
    int n = lua_gettop(L);
    // Fewer than four arguments reset the clip to the whole 128 by 128 screen.
    int x0 = 0, y0 = 0, x1 = 128, y1 = 128;
    if (n >= 4) {
        x0 = arg_int(L, 1);
        y0 = arg_int(L, 2);
        x1 = x0 + arg_int(L, 3);
        y1 = y0 + arg_int(L, 4);
        // A true fifth argument clamps each new edge into the old rectangle, which intersects the
        // two rectangles.
        if (n >= 5 && arg_flag(L, 5)) {
            auto within = [](int v, int lo, int hi) { return std::max(std::min(v, hi), lo); };
            x0 = within(x0, ox0, ox1);
            x1 = within(x1, ox0, ox1);
            y0 = within(y0, oy0, oy1);
            y1 = within(y1, oy0, oy1);
        }
    }
    // Edges end up in 0..128; e.g. clip(10, 10, 200, 20) gives x1 = 210, cut to 128. The old clip
    // is returned as x, y, width and height.
    auto limit = [](int v) { return std::clamp(v, 0, 128); };
    gfx_set_clip(limit(x0), limit(y0), limit(x1), limit(y1));
    push_int(L, ox0);
    push_int(L, oy0);
    push_int(L, ox1 - ox0);
    push_int(L, oy1 - oy0);
    return 4;
}

int vx_fillp(lua_State *L) {
    int old = ds().fill_pattern;
    if (lua_gettop(L) == 0) {
        ds().fill_pattern = 0;
    } else {
        lua_Number p = arg_num(L, 1);
        // The integer part's low 16 bits are the pattern, and the 0x8000 fraction bit sets
        // transparency bit 0x10000; e.g. 0x5A5A.8 gives 0x5A5A | 0x10000. The old value is
        // returned in the same 16.16 form.
        ds().fill_pattern = ((p >> 16) & 0xFFFF) | ((p & 0x8000) ? 0x10000 : 0);
    }
    lua_pushnumber(L, (lua_Number)((uint32_t)(old & 0xFFFF) << 16 | ((old & 0x10000) ? 0x8000u : 0)));
    return 1;
}

int vx_spr(lua_State *L) {
    int wpx = 8, hpx = 8;
    bool flip_x = false, flip_y = false;
    if (lua_gettop(L) > 3) {
        // Sizes in sprites; a nil size is one sprite.
        wpx = (int)(((int64_t)arg_num_or(L, 4, 1 << 16) * 8) >> 16);
        hpx = (int)(((int64_t)arg_num_or(L, 5, 1 << 16) * 8) >> 16);
        flip_x = arg_flag(L, 6);
        flip_y = arg_flag(L, 7);
    }
    spend_cpu(vemox_spr(arg_int(L, 1), arg_x(L, 2), arg_y(L, 3), wpx, hpx, flip_x, flip_y));
    return 0;
}

int vx_sspr(lua_State *L) {
    int sw = arg_int(L, 3), sh = arg_int(L, 4);
    // The destination size defaults to the source size when it is nil or absent.
    int dw = lua_isnoneornil(L, 7) ? sw : arg_int(L, 7), dh = lua_isnoneornil(L, 8) ? sh : arg_int(L, 8);
    spend_cpu(vemox_sspr(arg_int(L, 1), arg_int(L, 2), sw, sh, arg_int(L, 5), arg_int(L, 6), dw, dh,
                         arg_flag(L, 9), arg_flag(L, 10)));
    return 0;
}

int vx_map(lua_State *L) {
    int cel_w = 128, cel_h = 32, layers = 0;
    // With four arguments or fewer, the map region is 128 by 32 cells and layers is 0.
    if (lua_gettop(L) > 4) {
        cel_w = arg_int(L, 5);
        cel_h = arg_int(L, 6);
        layers = arg_int(L, 7);
    }
    spend_cpu(vemox_map(arg_int(L, 1), arg_int(L, 2), arg_x(L, 3), arg_y(L, 4), cel_w, cel_h, layers));
    return 0;
}

int vx_tline(lua_State *L) {
    // A nil step is the default: 1/8 cell a pixel along x.
    int count = draw_tline(arg_x(L, 1), arg_y(L, 2), arg_x(L, 3), arg_y(L, 4), arg_num(L, 5), arg_num(L, 6),
                           arg_num_or(L, 7, 0x2000), arg_num(L, 8), arg_int(L, 9));
    // Each unit counted by draw_tline costs 2.
    spend_cpu(2 * count);
    return 0;
}

int vx_print(lua_State *L) {
    int n = lua_gettop(L);
    if (n == 0) return 0;
    char other[64];
    const char *text;
    size_t len;
    // Strings and numbers print as Lua converts them, booleans as true or false, and any other
    // value as its type name in brackets.
    switch (lua_type(L, 1)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: text = lua_tolstring(L, 1, &len); break;
    case LUA_TBOOLEAN:
        text = lua_toboolean(L, 1) ? "true" : "false";
        len = strlen(text);
        break;
    default:
        len = (size_t)snprintf(other, sizeof other, "[%s]", lua_typename(L, lua_type(L, 1)));
        text = other;
        break;
    }
    vemox_draw_state &d = ds();
    // With fewer than three arguments the text goes at the cursor and the colour, if given, is
    // argument 2. Otherwise x and y set the cursor first and the colour is argument 4.
    bool at_cursor = n < 3;
    if (!at_cursor) {
        d.cursor_x = arg_int(L, 2);
        d.cursor_y = arg_int(L, 3);
    }
    int colour_at = at_cursor ? 2 : 4;
    // Without a colour argument the raw pen is passed, not run through the draw palette.
    int colour = d.pen;
    if (n >= colour_at) {
        gfx_colour_arg(arg_num(L, colour_at));
        colour = gfx_mapped_colour();
    }
    vemox_print_text(text, len, colour, at_cursor);
    return 0;
}

int vx_sget(lua_State *L) {
    push_int(L, vemox_sget(arg_int(L, 1), arg_int(L, 2)));
    return 1;
}

int vx_sset(lua_State *L) {
    // The default colour is the pen; only its low nibble is stored.
    int colour = lua_gettop(L) >= 3 ? arg_int(L, 3) : ds().pen;
    vemox_sset(arg_int(L, 1), arg_int(L, 2), colour & 15);
    return 0;
}

int vx_mget(lua_State *L) {
    push_int(L, vemox_mget(arg_int(L, 1), arg_int(L, 2)));
    return 1;
}

int vx_mset(lua_State *L) {
    vemox_mset(arg_int(L, 1), arg_int(L, 2), arg_int(L, 3) & 0xFF);
    return 0;
}

int vx_fget(lua_State *L) {
    int n = lua_gettop(L);
    if (n == 0) return 0;
    int sprite = arg_int(L, 1), flags = vemox_fget(sprite);
    // One argument returns the whole flag byte. With a bit number, the result is false for any
    // sprite outside 0..255 or any bit outside 0..7.
    if (n == 1) {
        push_int(L, flags);
    } else {
        int f = arg_int(L, 2);
        lua_pushboolean(L, sprite >= 0 && sprite <= 255 && f >= 0 && f <= 7 && ((flags >> f) & 1));
    }
    return 1;
}

int vx_fset(lua_State *L) {
    int n = lua_gettop(L);
    if (n < 2) return 0;
    int sprite = arg_int(L, 1);
    if (sprite < 0 || sprite > 255) return 0;
    // Two arguments set the whole flag byte; three set or clear bit f alone.
    if (n == 2) {
        vemox_fset(sprite, arg_int(L, 2));
        return 0;
    }
    int f = arg_int(L, 2);
    if (f < 0 || f > 7) return 0;
    int flags = vemox_fget(sprite);
    vemox_fset(sprite, arg_flag(L, 3) ? flags | 1 << f : flags & ~(1 << f));
    return 0;
}

namespace {

// One palette entry c (0-15) of palette p to v; returns the old entry with
// its transparency bit cleared, or 0 for an unknown palette.
int set_palette_entry(int p, int c, int v) {
    // Palette 0 keeps the entry's transparency bit 0x10. Palette 1 keeps bits 0x8F, and a set 0x80
    // also calls activate_extpal_glitch. Palette 2 lives in memory from 0x5F60. Every caller keeps
    // c in 0..15 with & 15.
    vemox_draw_state &d = ds();
    int old = 0;
    switch (p) {
    case 0:
        old = d.draw_pal[c];
        d.draw_pal[c] = (v & 15) | (old & 0x10);
        break;
    case 1:
        old = d.screen_pal[c];
        d.screen_pal[c] = v & 0x8F;
        if (v & 0x80) activate_extpal_glitch();
        break;
    case 2:
        old = vemox_peek(&pstate, pstate.work->cart, 0x5F60 + c);
        vemox_poke(&pstate, pstate.work->cart, 0x5F60 + c, v & 0x8F);
        break;
    default: return 0;
    }
    return old & ~0x10;
}

int palt_mask() {
    int mask = 0;
    // Colour 0 maps to bit 15 and colour 15 to bit 0.
    for (int c = 0; c < 16; c++)
        if (ds().draw_pal[c] & 0x10) mask |= 1 << (15 - c);
    return mask;
}

}  // namespace

int vx_pal(lua_State *L) {
    int n = lua_gettop(L);
    // The table form sets each entry with a numeric key (key & 15) in palette p. Every table
    // entry, numeric or not, costs 2.
    if (lua_type(L, 1) == LUA_TTABLE) {
        int p = n >= 2 ? arg_int(L, 2) : 0;
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            if (lua_type(L, -2) == LUA_TNUMBER) set_palette_entry(p, arg_int(L, -2) & 15, arg_int(L, -1));
            spend_cpu(2);
            lua_pop(L, 1);
        }
        return 0;
    }
    // No arguments, or one argument that is not a table, reset both palettes to identity with only
    // colour 0 transparent, and return 0.
    if (n <= 1) {
        for (int c = 0; c < 16; c++) ds().draw_pal[c] = ds().screen_pal[c] = c;
        ds().draw_pal[0] = 0x10;
        push_int(L, 0);
        return 1;
    }
    // pal(c, v, p) returns the entry's old value.
    push_int(L, set_palette_entry(n >= 3 ? arg_int(L, 3) : 0, arg_int(L, 1) & 15, arg_int(L, 2)));
    return 1;
}

int vx_palt(lua_State *L) {
    int n = lua_gettop(L), old = palt_mask();
    int *pal = ds().draw_pal;
    if (n == 0) {
        for (int c = 0; c < 16; c++) pal[c] &= ~0x10;
        pal[0] |= 0x10;
    } else if (n == 1) {
        // The raw 16.16 mask puts the integer part's bit 15 - c at bit 31 - c, which matches
        // palt_mask. E.g. palt(0x8000) makes only colour 0 transparent.
        uint32_t m = (uint32_t)arg_num(L, 1);
        for (int c = 0; c < 16; c++) pal[c] = (pal[c] & ~0x10) | (((m >> (31 - c)) & 1) ? 0x10 : 0);
        spend_cpu(2);
    } else {
        int c = arg_int(L, 1) & 15;
        // With a colour and a flag, the previous transparency is returned as a boolean.
        bool was = pal[c] & 0x10;
        pal[c] = (pal[c] & ~0x10) | (arg_flag(L, 2) ? 0x10 : 0);
        lua_pushboolean(L, was);
        return 1;
    }
    push_int(L, old);
    return 1;
}

int vx_map_display(lua_State *L) {
    int n = arg_int(L, 1);
    // A nonzero display needs bit 0x1 of memory byte 0x5F36; otherwise false is returned and
    // nothing changes.
    if (n != 0 && !(pstate.ram[0x5F36] & 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // Negative displays become 0 and anything above 7 becomes 7.
    set_draw_display(n < 0 ? 0 : std::min(n, 7));
    lua_pushboolean(L, 1);
    return 1;
}

int vx_set_draw_slice(lua_State *L) { return 0; }
