#pragma once
// The native functions carts reach as globals (bindings), and their
// registration. Every binding reads its arguments from the script stack and
// pushes its results; each returns its result count.
#include "lua/lua.h"

// Registers the cart API's 149 globals in order into the state's globals and
// refills the API name list with the 120 listed names.
void add_c_functions(lua_State *L);
// Registers the 30 system globals again (the header chunk captures and
// removes some of them); run before every program but a resume.
void add_c_functions_system(lua_State *L);

// The prompt commands typed without parentheses, in order, ended by "".
constexpr int SHORT_COMMANDS = 24;
extern const char *const short_command[SHORT_COMMANDS + 1];

// Program control and the run chain.
int vx_flip(lua_State *L);
int vx_reset(lua_State *L);
int vx_load(lua_State *L);
int vx_run(lua_State *L);
int vx_stop(lua_State *L);
int vx_reboot(lua_State *L);
int vx_shutdown(lua_State *L);
int vx_extcmd(lua_State *L);
int vx_menuitem(lua_State *L);
int vx_get_menu_item_selected(lua_State *L);

// Frame pacing and the CPU budget.
int vx_holdframe(lua_State *L);
int vx_set_fps(lua_State *L);
int vx_set_mainloop_exists(lua_State *L);
int vx_mark_cpu(lua_State *L);
int vx_update_frame_rate(lua_State *L);
int vx_refund_cpu(lua_State *L);
int vx__yielded_to_escape_slice(lua_State *L);
int vx_yield(lua_State *L);
int vx_coresume(lua_State *L);

// Draw state and primitives.
int vx_camera(lua_State *L);
int vx_clip(lua_State *L);
int vx_cls(lua_State *L);
int vx_pset(lua_State *L);
int vx_pget(lua_State *L);
int vx_color(lua_State *L);
int vx_cursor(lua_State *L);
int vx_rect(lua_State *L);
int vx_rectfill(lua_State *L);
int vx_circ(lua_State *L);
int vx_circfill(lua_State *L);
int vx_oval(lua_State *L);
int vx_ovalfill(lua_State *L);
int vx_line(lua_State *L);
int vx_fillp(lua_State *L);

// Sprites, map, tline, text and palettes.
int vx_print(lua_State *L);
int vx_spr(lua_State *L);
int vx_sspr(lua_State *L);
int vx_tline(lua_State *L);
int vx_pal(lua_State *L);
int vx_palt(lua_State *L);
int vx_map(lua_State *L);
int vx_mget(lua_State *L);
int vx_mset(lua_State *L);
int vx_fget(lua_State *L);
int vx_fset(lua_State *L);
int vx_sget(lua_State *L);
int vx_sset(lua_State *L);

// Screen presentation.
int vx_set_draw_slice(lua_State *L);
int vx_map_display(lua_State *L);

// Memory.
int vx_peek(lua_State *L);
int vx_poke(lua_State *L);
int vx_peek2(lua_State *L);
int vx_poke2(lua_State *L);
int vx_peek4(lua_State *L);
int vx_poke4(lua_State *L);
int vx_memcpy(lua_State *L);
int vx_memset(lua_State *L);
int vx_reload(lua_State *L);
int vx_cstore(lua_State *L);

// Values, maths and sound.
int vx_tostr(lua_State *L);
int vx_tonum(lua_State *L);
int vx_rnd(lua_State *L);
int vx_srand(lua_State *L);
int vx_flr(lua_State *L);
int vx_ceil(lua_State *L);
int vx_sgn(lua_State *L);
int vx_abs(lua_State *L);
int vx_min(lua_State *L);
int vx_max(lua_State *L);
int vx_mid(lua_State *L);
int vx_cos(lua_State *L);
int vx_sin(lua_State *L);
int vx_sqrt(lua_State *L);
int vx_atan2(lua_State *L);
int vx_band(lua_State *L);
int vx_bor(lua_State *L);
int vx_bxor(lua_State *L);
int vx_bnot(lua_State *L);
int vx_shl(lua_State *L);
int vx_shr(lua_State *L);
int vx_lshr(lua_State *L);
int vx_rotl(lua_State *L);
int vx_rotr(lua_State *L);
int vx_time(lua_State *L);
int vx_chr(lua_State *L);
int vx_ord(lua_State *L);
int vx_split(lua_State *L);
int vx_music(lua_State *L);
int vx_sfx(lua_State *L);

// Buttons, stat and cart data.
int vx_btn(lua_State *L);
int vx_btnp(lua_State *L);
int vx_update_buttons(lua_State *L);
int vx_stat(lua_State *L);
int vx_cartdata(lua_State *L);
int vx_dget(lua_State *L);
int vx_dset(lua_State *L);

// Serial channels.
int vx_serial(lua_State *L);

// Prompt commands and files.
int vx_folder(lua_State *L);
int vx_ls(lua_State *L);
int vx_cd(lua_State *L);
int vx_mkdir(lua_State *L);
int vx_backup(lua_State *L);
int vx_install_demos(lua_State *L);
int vx_install_games(lua_State *L);
int vx_keyconfig(lua_State *L);
int vx_trovex(lua_State *L);
int vx_printh(lua_State *L);
int vx_save(lua_State *L);
int vx_info(lua_State *L);
int vx_export(lua_State *L);
int vx_import(lua_State *L);
int vx_help(lua_State *L);
int vx_login(lua_State *L);
int vx_logout(lua_State *L);
int vx_bbsreq(lua_State *L);
int vx_scoresub(lua_State *L);
int vx_radio(lua_State *L);
// Whether the registration names the same globals, listed alike, in the same
// order as the API name table the token lexer reads.
bool cart_api_matches_names();
