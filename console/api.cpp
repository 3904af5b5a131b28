// Registration of the cart API: which global names which binding, in the
// order they are registered.
#include "console/api.h"

#include "console/api_names.h"
#include "lua/token.h"
#include "lua/lbaselib.h"
#include "lua/lcorolib.h"
#include "lua/ldblib.h"
#include "lua/lstrlib.h"
#include "lua/ltablib.h"

namespace {

struct api_binding {
    const char *name;
    lua_CFunction binding;
    bool listed;  // also an API name for the token lexer
};

struct system_binding {
    const char *name;
    lua_CFunction binding;
};

const api_binding cart_api[API_GLOBAL_COUNT] = {
    {"deli", tremove, true},
    {"add", tinsert, true},
    {"del", tdel, true},
    {"count", tcount, true},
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
    {"sub", str_sub, true},
    {"chr", vx_chr, true},
    {"ord", vx_ord, true},
    {"split", vx_split, true},
    {"__pairs__", luaB_pairs, false},
    {"__ipairs__", luaB_ipairs, false},
    {"type", luaB_type, true},
    {"next", luaB_next, true},
    {"setmetatable", luaB_setmetatable, true},
    {"getmetatable", luaB_getmetatable, true},
    {"rawequal", luaB_rawequal, true},
    {"rawlen", luaB_rawlen, true},
    {"rawget", luaB_rawget, true},
    {"rawset", luaB_rawset, true},
    {"assert", luaB_assert, true},
    {"cocreate", luaB_cocreate, true},
    {"coresume", vx_coresume, true},
    {"yield", vx_yield, true},
    {"costatus", luaB_costatus, true},
    {"unpack", unpack, true},
    {"pack", pack, true},
    {"select", luaB_select, true},
    {"__trace", db_traceback, false},
    {"trace", db_traceback, false},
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
};

const system_binding cart_api_system[] = {
    {"__refund_cpu__", vx_refund_cpu},
    {"__pairs__", luaB_pairs},
    {"__ipairs__", luaB_ipairs},
    {"__stop", vx_stop},
    {"__print", vx_print},
    {"__printh", vx_printh},
    {"__tostr", vx_tostr},
    {"__load", vx_load},
    {"__extcmd", vx_extcmd},
    {"__tostring__", luaB_tostring},
    {"tostring", luaB_tostring},
    {"__type", luaB_type},
    {"__select", luaB_select},
    {"__coresume", vx_coresume},
    {"__yielded_to_escape_slice", vx__yielded_to_escape_slice},
    {"cd", vx_cd},
    {"mkdir", vx_mkdir},
    {"run", vx_run},
    {"ls", vx_ls},
    {"login", vx_login},
    {"load", vx_load},
    {"save", vx_save},
    {"help", vx_help},
    {"reboot", vx_reboot},
    {"reset", vx_reset},
    {"shutdown", vx_shutdown},
    {"exit", vx_shutdown},
    {"info", vx_info},
    {"export", vx_export},
    {"import", vx_import},
};

void bind(lua_State *L, const char *name, lua_CFunction binding) {
    lua_pushcclosure(L, binding, 0);
    lua_setglobal(L, name);
}

}  // namespace

const char *const short_command[SHORT_COMMANDS + 1] = {
    "help", "run",     "cls",   "folder", "reboot", "shutdown", "ls",     "dir",   "mkdir",
    "cd",   "load",    "save",  "install_demos", "install_games", "info", "export", "keyconfig",
    "trovex", "import", "login", "logout", "upload", "backup", "reset", "",
};

void add_c_functions(lua_State *L) {
    init_api_function_names();
    for (const api_binding &api : cart_api) {
        bind(L, api.name, api.binding);
        if (api.listed) add_api_function_name(api.name);
    }
}

void add_c_functions_system(lua_State *L) {
    for (const system_binding &api : cart_api_system) bind(L, api.name, api.binding);
}

// The lexer's API names come from api_globals before any state exists; both
// tables must name the same globals in the same order.
bool cart_api_matches_names() {
    for (int i = 0; i < API_GLOBAL_COUNT; i++) {
        const char *a = cart_api[i].name, *b = api_globals[i].name;
        while (*a && *a == *b) a++, b++;
        if (*a != *b || cart_api[i].listed != api_globals[i].listed) return false;
    }
    return true;
}
