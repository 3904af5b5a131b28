#pragma once
// The cart API: every global the console gives a cart's script state, one row
// each (name, native function, listed for the token lexer, arguments), in the
// order they are registered. Registration, the lexer's API names, the counts
// and README's reference of the cart functions all come from this table; a
// new cart function is one row here, and its words in console/api_words.h. The language layer's rows
// (lua/lcartlib.h) are joined in at their places.
#include <cstddef>
#include <iterator>

#include "console/button.h"
#include "console/cdata.h"
#include "console/commands.h"
#include "console/gfx_api.h"
#include "console/reload.h"
#include "console/run_chain.h"
#include "console/serial.h"
#include "console/slice.h"
#include "console/sound_api.h"
#include "console/stat.h"
#include "console/values.h"
#include "lua/lcartlib.h"

inline constexpr auto cart_api = cart_api_join(
    cart_lib_table_rows,
    std::to_array<cart_api_row>({
        {"flip", vx_flip, true, ""},
        {"reset", vx_reset, true, ""},
        {"camera", vx_camera, true, "[x, y]"},
        {"clip", vx_clip, true, "[x, y, w, h [, clip_previous]]"},
        {"cls", vx_cls, true, "[c]"},
        {"folder", vx_folder, true, ""},
        {"ls", vx_ls, true, "[filter]"},
        {"dir", vx_ls, true, "[filter]"},
        {"cd", vx_cd, true, "[dir]"},
        {"mkdir", vx_mkdir, true, "[name]"},
        {"backup", vx_backup, true, ""},
        {"install_demos", vx_install_demos, true, ""},
        {"install_games", vx_install_games, true, ""},
        {"keyconfig", vx_keyconfig, true, ""},
        {"trovex", vx_trovex, true, ""},
        {"pset", vx_pset, true, "x, y [, c]"},
        {"pget", vx_pget, true, "x, y"},
        {"color", vx_color, true, "[c]"},
        {"print", vx_print, true, "text [, c] | text, x, y [, c]"},
        {"printh", vx_printh, true, "value [, file [, overwrite [, desktop]]]"},
        {"tostr", vx_tostr, true, "v [, hex]"},
        {"__tostr", vx_tostr, false},
        {"__print", vx_print, false},
        {"__printh", vx_printh, false},
        {"cursor", vx_cursor, true, "[x, y [, c]]"},
        {"tonum", vx_tonum, true, "v"},
        {"spr", vx_spr, true, "n, x, y [, w, h [, flip_x [, flip_y]]]"},
        {"sspr", vx_sspr, true, "sx, sy, sw, sh, dx, dy [, dw, dh [, flip_x [, flip_y]]]"},
        {"rect", vx_rect, true, "x0, y0, x1, y1 [, c]"},
        {"rectfill", vx_rectfill, true, "x0, y0, x1, y1 [, c]"},
        {"circ", vx_circ, true, "x, y [, r [, c]]"},
        {"circfill", vx_circfill, true, "x, y [, r [, c]]"},
        {"oval", vx_oval, true, "x0, y0, x1, y1 [, c]"},
        {"ovalfill", vx_ovalfill, true, "x0, y0, x1, y1 [, c]"},
        {"line", vx_line, true, " | c | x, y [, c] | x0, y0, x1, y1 [, c]"},
        {"tline", vx_tline, true, "x0, y0, x1, y1, mx, my [, mdx, mdy [, layers]]"},
        {"pal", vx_pal, true, " | c, v [, p] | t [, p]"},
        {"palt", vx_palt, true, " | mask | c, t"},
        {"fillp", vx_fillp, true, "[p]"},
        {"mapdraw", vx_map, true, "cel_x, cel_y, sx, sy [, cel_w, cel_h [, layers]]"},
        {"map", vx_map, true, "cel_x, cel_y, sx, sy [, cel_w, cel_h [, layers]]"},
        {"mget", vx_mget, true, "x, y"},
        {"mset", vx_mset, true, "x, y, v"},
        {"fget", vx_fget, true, "n [, f]"},
        {"fset", vx_fset, true, "n, v | n, f, v"},
        {"sget", vx_sget, true, "x, y"},
        {"sset", vx_sset, true, "x, y [, c]"},
        {"music", vx_music, true, "n [, fade_ms [, channel_mask]]"},
        {"sfx", vx_sfx, true, "n [, channel [, offset [, length]]]"},
        {"peek", vx_peek, true, "address"},
        {"poke", vx_poke, true, "address, value"},
        {"serial", vx_serial, true, "channel, address, length [, repeat] | channel, text"},
        {"peek2", vx_peek2, true, "address"},
        {"poke2", vx_poke2, true, "address, value"},
        {"peek4", vx_peek4, true, "address"},
        {"poke4", vx_poke4, true, "address, value"},
        {"memcpy", vx_memcpy, true, "dest, src, len"},
        {"memset", vx_memset, true, "dest, value, len"},
        {"reload", vx_reload, true, "[dest, src, len [, filename]]"},
        {"cstore", vx_cstore, true, "[dest, src, len [, filename]]"},
        {"rnd", vx_rnd, true, "[x] | t"},
        {"srand", vx_srand, true, "x"},
        {"flr", vx_flr, true, "x"},
        {"ceil", vx_ceil, true, "x"},
        {"sgn", vx_sgn, true, "x"},
        {"abs", vx_abs, true, "x"},
        {"min", vx_min, true, "a, b"},
        {"max", vx_max, true, "a, b"},
        {"mid", vx_mid, true, "a, b, c"},
        {"cos", vx_cos, true, "t"},
        {"sin", vx_sin, true, "t"},
        {"sqrt", vx_sqrt, true, "x"},
        {"atan2", vx_atan2, true, "dx, dy"},
        {"band", vx_band, true, "a, b"},
        {"bor", vx_bor, true, "a, b"},
        {"bxor", vx_bxor, true, "a, b"},
        {"bnot", vx_bnot, true, "a"},
        {"shl", vx_shl, true, "a, n"},
        {"shr", vx_shr, true, "a, n"},
        {"lshr", vx_lshr, true, "a, n"},
        {"rotl", vx_rotl, true, "a, n"},
        {"rotr", vx_rotr, true, "a, n"},
        {"__load", vx_load, false},
        {"load", vx_load, true, "name [, breadcrumb label [, parameter]]"},
        {"save", vx_save, true, "[name]"},
        {"run", vx_run, true, "[parameter]"},
        {"stop", vx_stop, true, "[text [, x, y] [, colour]]"},
        {"reboot", vx_reboot, false, ""},
        {"shutdown", vx_shutdown, false, ""},
        {"exit", vx_shutdown, false, ""},
        {"info", vx_info, false, ""},
        {"export", vx_export, false, ""},
        {"import", vx_import, false, ""},
        {"help", vx_help, false, ""},
        {"time", vx_time, true, ""},
        {"t", vx_time, false, ""},
        {"login", vx_login, true, ""},
        {"logout", vx_logout, true, ""},
        {"bbsreq", vx_bbsreq, true, ""},
        {"scoresub", vx_scoresub, true, ""},
        {"extcmd", vx_extcmd, true, "command text [, number]"},
        {"__extcmd", vx_extcmd, false},
        {"radio", vx_radio, false, ""},
        {"set_draw_slice", vx_set_draw_slice, true, "..."},
        {"btn", vx_btn, true, " | b [, p]"},
        {"btnp", vx_btnp, true, " | b [, p]"},
        {"_menuitem", vx_menuitem, false},
        {"cartdata", vx_cartdata, true, "id"},
        {"dget", vx_dget, true, "i"},
        {"dset", vx_dset, true, "i, v"},
        {"stat", vx_stat, true, "n"},
    }),
    cart_lib_string_rows,
    std::to_array<cart_api_row>({
        {"chr", vx_chr, true, "n"},
        {"ord", vx_ord, true, "s [, i]"},
        {"split", vx_split, true, "s [, sep [, convert]]"},
    }),
    cart_lib_base_rows,
    std::to_array<cart_api_row>({
        {"coresume", vx_coresume, true, "c, ..."},
        {"yield", vx_yield, true, "..."},
    }),
    cart_lib_tail_rows,
    std::to_array<cart_api_row>({
        {"holdframe", vx_holdframe, false, ""},
        {"_startframe", vx_holdframe, false},
        {"_get_menu_item_selected", vx_get_menu_item_selected, false},
        {"_update_buttons", vx_update_buttons, false},
        {"_update_framerate", vx_update_frame_rate, false},
        {"_set_mainloop_exists", vx_set_mainloop_exists, false},
        {"_set_fps", vx_set_fps, false},
        {"_mark_cpu", vx_mark_cpu, false},
        {"_map_display", vx_map_display, false},
        {"__refund_cpu__", vx_refund_cpu, false},
    }));

// The globals registered again before every program but a resume (the header
// chunk captures and removes some of them).
inline constexpr auto cart_api_system = cart_api_join(
    std::to_array<cart_api_row>({
        {"__refund_cpu__", vx_refund_cpu, false},
    }),
    cart_lib_system_pairs_rows,
    std::to_array<cart_api_row>({
        {"__stop", vx_stop, false},
        {"__print", vx_print, false},
        {"__printh", vx_printh, false},
        {"__tostr", vx_tostr, false},
        {"__load", vx_load, false},
        {"__extcmd", vx_extcmd, false},
    }),
    cart_lib_system_base_rows,
    std::to_array<cart_api_row>({
        {"__coresume", vx_coresume, false},
        {"cd", vx_cd, false},
        {"mkdir", vx_mkdir, false},
        {"run", vx_run, false},
        {"ls", vx_ls, false},
        {"login", vx_login, false},
        {"load", vx_load, false},
        {"save", vx_save, false},
        {"help", vx_help, false},
        {"reboot", vx_reboot, false},
        {"reset", vx_reset, false},
        {"shutdown", vx_shutdown, false},
        {"exit", vx_shutdown, false},
        {"info", vx_info, false},
        {"export", vx_export, false},
        {"import", vx_import, false},
    }));

constexpr int API_GLOBAL_COUNT = static_cast<int>(std::size(cart_api));

constexpr int cart_api_listed_count() {
    int listed = 0;
    for (const cart_api_row &row : cart_api) listed += row.listed;
    return listed;
}
constexpr int API_LISTED_COUNT = cart_api_listed_count();
