#pragma once
// The cart API: every global the console gives a cart's script state, one row
// each (name, native function, listed for the token lexer), in the order they
// are registered. Registration, the lexer's API names and the counts all come
// from this table; a new cart function is one row here. The language
// layer's rows (lua/lcartlib.h) are joined in at their places.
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
        {"flip", vx_flip, true},
        {"reset", vx_reset, true},
        {"camera", vx_camera, true},
        {"clip", vx_clip, true},
        {"cls", vx_cls, true},
        {"folder", vx_folder, true},
        {"ls", vx_ls, true},
        {"dir", vx_ls, true},
        {"cd", vx_cd, true},
        {"mkdir", vx_mkdir, true},
        {"backup", vx_backup, true},
        {"install_demos", vx_install_demos, true},
        {"install_games", vx_install_games, true},
        {"keyconfig", vx_keyconfig, true},
        {"trovex", vx_trovex, true},
        {"pset", vx_pset, true},
        {"pget", vx_pget, true},
        {"color", vx_color, true},
        {"print", vx_print, true},
        {"printh", vx_printh, true},
        {"tostr", vx_tostr, true},
        {"__tostr", vx_tostr, false},
        {"__print", vx_print, false},
        {"__printh", vx_printh, false},
        {"cursor", vx_cursor, true},
        {"tonum", vx_tonum, true},
        {"spr", vx_spr, true},
        {"sspr", vx_sspr, true},
        {"rect", vx_rect, true},
        {"rectfill", vx_rectfill, true},
        {"circ", vx_circ, true},
        {"circfill", vx_circfill, true},
        {"oval", vx_oval, true},
        {"ovalfill", vx_ovalfill, true},
        {"line", vx_line, true},
        {"tline", vx_tline, true},
        {"pal", vx_pal, true},
        {"palt", vx_palt, true},
        {"fillp", vx_fillp, true},
        {"mapdraw", vx_map, true},
        {"map", vx_map, true},
        {"mget", vx_mget, true},
        {"mset", vx_mset, true},
        {"fget", vx_fget, true},
        {"fset", vx_fset, true},
        {"sget", vx_sget, true},
        {"sset", vx_sset, true},
        {"music", vx_music, true},
        {"sfx", vx_sfx, true},
        {"peek", vx_peek, true},
        {"poke", vx_poke, true},
        {"serial", vx_serial, true},
        {"peek2", vx_peek2, true},
        {"poke2", vx_poke2, true},
        {"peek4", vx_peek4, true},
        {"poke4", vx_poke4, true},
        {"memcpy", vx_memcpy, true},
        {"memset", vx_memset, true},
        {"reload", vx_reload, true},
        {"cstore", vx_cstore, true},
        {"rnd", vx_rnd, true},
        {"srand", vx_srand, true},
        {"flr", vx_flr, true},
        {"ceil", vx_ceil, true},
        {"sgn", vx_sgn, true},
        {"abs", vx_abs, true},
        {"min", vx_min, true},
        {"max", vx_max, true},
        {"mid", vx_mid, true},
        {"cos", vx_cos, true},
        {"sin", vx_sin, true},
        {"sqrt", vx_sqrt, true},
        {"atan2", vx_atan2, true},
        {"band", vx_band, true},
        {"bor", vx_bor, true},
        {"bxor", vx_bxor, true},
        {"bnot", vx_bnot, true},
        {"shl", vx_shl, true},
        {"shr", vx_shr, true},
        {"lshr", vx_lshr, true},
        {"rotl", vx_rotl, true},
        {"rotr", vx_rotr, true},
        {"__load", vx_load, false},
        {"load", vx_load, true},
        {"save", vx_save, true},
        {"run", vx_run, true},
        {"stop", vx_stop, true},
        {"reboot", vx_reboot, false},
        {"shutdown", vx_shutdown, false},
        {"exit", vx_shutdown, false},
        {"info", vx_info, false},
        {"export", vx_export, false},
        {"import", vx_import, false},
        {"help", vx_help, false},
        {"time", vx_time, true},
        {"t", vx_time, false},
        {"login", vx_login, true},
        {"logout", vx_logout, true},
        {"bbsreq", vx_bbsreq, true},
        {"scoresub", vx_scoresub, true},
        {"extcmd", vx_extcmd, true},
        {"__extcmd", vx_extcmd, false},
        {"radio", vx_radio, false},
        {"set_draw_slice", vx_set_draw_slice, true},
        {"btn", vx_btn, true},
        {"btnp", vx_btnp, true},
        {"_menuitem", vx_menuitem, false},
        {"cartdata", vx_cartdata, true},
        {"dget", vx_dget, true},
        {"dset", vx_dset, true},
        {"stat", vx_stat, true},
    }),
    cart_lib_string_rows,
    std::to_array<cart_api_row>({
        {"chr", vx_chr, true},
        {"ord", vx_ord, true},
        {"split", vx_split, true},
    }),
    cart_lib_base_rows,
    std::to_array<cart_api_row>({
        {"coresume", vx_coresume, true},
        {"yield", vx_yield, true},
    }),
    cart_lib_tail_rows,
    std::to_array<cart_api_row>({
        {"holdframe", vx_holdframe, false},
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
