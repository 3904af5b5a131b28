/*
 * Defines the cart API as two compile-time arrays assembled by cart_api_join from the language
 * layer's row groups and this file's std::array literals, each group placed where it is written.
 * add_c_functions binds cart_api and collects its listed names for the lexer;
 * add_c_functions_system binds cart_api_system before each program but a resume. cart_api_system
 * repeats names also found in cart_api, such as run, load, ls and the double-underscore aliases,
 * so binding it puts those globals back without touching the name list. Rows giving only name,
 * function and flag leave the other members to cart_api_row's own initialisation.
 */
#pragma once
// The cart API: every global the console gives a cart's script state, one row
// each (name, native function, listed for the token lexer, arguments, words
// on what it does), in the order they are registered. Registration, the
// lexer's API names, the counts and README's reference of the cart functions
// all come from this table; a new cart function is one row here. The
// language layer's rows (lua/lcartlib.h) are joined in at their places.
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

// Groups in order: the language layer's table rows, then the console's drawing, memory, sound and
// maths rows, the layer's string rows, chr, ord and split, the layer's base rows, coresume and
// yield, the layer's tail rows, then internal hooks. Several rows bind one native function under
// different names, such as vx_ls as ls and dir, vx_map as mapdraw and map, vx_time as time and t,
// and vx_shutdown as shutdown and exit; each is its own global. A false listed flag keeps a name
// out of the lexer's keyword class: t and exit stay callable but uncoloured, while dir and mapdraw
// are coloured.
inline constexpr auto cart_api = cart_api_join(
    cart_lib_table_rows,
    std::to_array<cart_api_row>({
        {"flip", vx_flip, true, "", "shows the frame drawn and waits for the next"},
        {"reset", vx_reset, true, "", "sets the draw state back: palettes, clip, pen, camera, fill pattern"},
        {"camera", vx_camera, true, "[x, y]", "offsets all drawing by -x, -y; no arguments: 0, 0"},
        {"clip", vx_clip, true, "[x, y, w, h [, clip_previous]]",
         "draws only inside the rectangle; no arguments: the whole screen"},
        {"cls", vx_cls, true, "[c]", "clears the screen to colour c (0), cursor to the top left"},
        {"folder", vx_folder, true, "", "nothing"},
        {"ls", vx_ls, true, "[filter]", "a table of the cart files in cstore/ (at the prompt: lists the folder)"},
        {"dir", vx_ls, true, "[filter]"},
        {"cd", vx_cd, true, "[dir]", "changes the console's folder, where save and printh write"},
        {"mkdir", vx_mkdir, true, "[name]", "makes a folder in the console's folder"},
        {"backup", vx_backup, true, "", "nothing while a cart runs"},
        {"install_demos", vx_install_demos, true, "", "says this player has no demo carts"},
        {"install_games", vx_install_games, true, "", "says this player has no games"},
        {"keyconfig", vx_keyconfig, true, "", "opens the key configuration screen"},
        {"trovex", vx_trovex, true, "", "not in this player: says so"},
        {"pset", vx_pset, true, "x, y [, c]", "sets pixel x, y to colour c"},
        {"pget", vx_pget, true, "x, y", "the colour of pixel x, y"},
        {"color", vx_color, true, "[c]", "sets the pen colour (6 without c)"},
        {"print", vx_print, true, "text [, c] | text, x, y [, c]",
         "prints at the cursor and moves it down | prints at x, y"},
        {"printh", vx_printh, true, "value [, file [, overwrite [, desktop]]]",
         "a line to standard output, or to a file"},
        {"tostr", vx_tostr, true, "v [, hex]", "v as text; hex true: as 0x0000.0000"},
        {"__tostr", vx_tostr, false},
        {"__print", vx_print, false},
        {"__printh", vx_printh, false},
        {"cursor", vx_cursor, true, "[x, y [, c]]", "moves the print cursor, and sets the pen when c is given"},
        {"tonum", vx_tonum, true, "v", "the number text v writes (\"0x1f\", \"-2.5\"), or nothing"},
        {"spr", vx_spr, true, "n, x, y [, w, h [, flip_x [, flip_y]]]", "draws sprite n (w by h sprites) at x, y"},
        {"sspr", vx_sspr, true, "sx, sy, sw, sh, dx, dy [, dw, dh [, flip_x [, flip_y]]]",
         "draws a rectangle of the sprite sheet, stretched to dw by dh"},
        {"rect", vx_rect, true, "x0, y0, x1, y1 [, c]", "rectangle outline with corners x0, y0 and x1, y1"},
        {"rectfill", vx_rectfill, true, "x0, y0, x1, y1 [, c]", "filled rectangle"},
        {"circ", vx_circ, true, "x, y [, r [, c]]", "circle outline at x, y of radius r (4) in colour c"},
        {"circfill", vx_circfill, true, "x, y [, r [, c]]", "filled circle"},
        {"oval", vx_oval, true, "x0, y0, x1, y1 [, c]", "ellipse outline inside the box"},
        {"ovalfill", vx_ovalfill, true, "x0, y0, x1, y1 [, c]", "filled ellipse"},
        {"line", vx_line, true, " | c | x, y [, c] | x0, y0, x1, y1 [, c]",
         "forgets the end of the last line | sets the pen, forgets the end | "
         "line from the end of the last line to x, y (the first only sets it) | line from x0, y0 to x1, y1"},
        {"tline", vx_tline, true, "x0, y0, x1, y1, mx, my [, mdx, mdy [, layers]]",
         "a line whose colours come from the map, stepping mdx, mdy a pixel"},
        {"pal", vx_pal, true, " | c, v [, p] | t [, p]",
         "resets the palettes | draws colour c as v (p 1: on the screen) | a table of such pairs"},
        {"palt", vx_palt, true, " | mask | c, t",
         "colour 0 see-through, no other | bit 15 - c of mask makes colour c see-through | "
         "makes colour c see-through or not"},
        {"fillp", vx_fillp, true, "[p]", "sets the 4x4 fill pattern of later shapes; no p: solid"},
        {"mapdraw", vx_map, true, "cel_x, cel_y, sx, sy [, cel_w, cel_h [, layers]]"},
        {"map", vx_map, true, "cel_x, cel_y, sx, sy [, cel_w, cel_h [, layers]]",
         "draws the map's cells from cel_x, cel_y as sprites at sx, sy"},
        {"mget", vx_mget, true, "x, y", "the sprite number of map cell x, y"},
        {"mset", vx_mset, true, "x, y, v", "sets map cell x, y to sprite number v"},
        {"fget", vx_fget, true, "n [, f]", "flags of sprite n (a byte), or whether flag f (0-7) is set"},
        {"fset", vx_fset, true, "n, v | n, f, v",
         "sets the flags of sprite n to the byte v | sets flag f (0-7) of sprite n to v"},
        {"sget", vx_sget, true, "x, y", "the colour of sprite sheet pixel x, y"},
        {"sset", vx_sset, true, "x, y [, c]", "sets sprite sheet pixel x, y to colour c"},
        {"music", vx_music, true, "n [, fade_ms [, channel_mask]]",
         "plays the song from pattern n (-1 stops), fading in over fade_ms"},
        {"sfx", vx_sfx, true, "n [, channel [, offset [, length]]]",
         "plays sound n (-1 stops, -2 ends its loop) on channel 0-3 (-1 any)"},
        {"peek", vx_peek, true, "address", "the byte at address"},
        {"poke", vx_poke, true, "address, value", "writes the byte value at address"},
        {"serial", vx_serial, true, "channel, address, length [, repeat] | channel, text",
         "moves bytes of memory to or from a serial channel | sets a channel up"},
        {"peek2", vx_peek2, true, "address", "the 16-bit number at address"},
        {"poke2", vx_poke2, true, "address, value", "writes a 16-bit number at address"},
        {"peek4", vx_peek4, true, "address", "the number (16.16, 4 bytes) at address"},
        {"poke4", vx_poke4, true, "address, value", "writes a number (16.16, 4 bytes) at address"},
        {"memcpy", vx_memcpy, true, "dest, src, len", "copies len bytes of memory from src to dest"},
        {"memset", vx_memset, true, "dest, value, len", "sets len bytes of memory from dest to value"},
        {"reload", vx_reload, true, "[dest, src, len [, filename]]",
         "copies the cart's data (or a cart file's) back into memory"},
        {"cstore", vx_cstore, true, "[dest, src, len [, filename]]",
         "copies memory into the cart (or into a cart file in cstore/)"},
        {"rnd", vx_rnd, true, "[x] | t", "a random number from 0 up to but not x (1) | a random value of sequence t"},
        {"srand", vx_srand, true, "x", "seeds rnd: the same x, the same numbers"},
        {"flr", vx_flr, true, "x", "the nearest whole number not above x"},
        {"ceil", vx_ceil, true, "x", "the nearest whole number not below x"},
        {"sgn", vx_sgn, true, "x", "-1 for negative x, else 1"},
        {"abs", vx_abs, true, "x", "x without its sign"},
        {"min", vx_min, true, "a, b", "the smaller of a and b"},
        {"max", vx_max, true, "a, b", "the larger of a and b"},
        {"mid", vx_mid, true, "a, b, c", "the middle one of a, b and c"},
        {"cos", vx_cos, true, "t", "cosine of t in turns (1 is a whole circle)"},
        {"sin", vx_sin, true, "t", "sine of t in turns, upside down as the screen is"},
        {"sqrt", vx_sqrt, true, "x", "the square root of x"},
        {"atan2", vx_atan2, true, "dx, dy", "the angle of (dx, dy) in turns, 0 to 1 (0.25 is up)"},
        {"band", vx_band, true, "a, b", "bits set in both a and b"},
        {"bor", vx_bor, true, "a, b", "bits set in a or b"},
        {"bxor", vx_bxor, true, "a, b", "bits set in one of a and b"},
        {"bnot", vx_bnot, true, "a", "the bits of a flipped"},
        {"shl", vx_shl, true, "a, n", "the bits of a moved left n places"},
        {"shr", vx_shr, true, "a, n", "the bits of a moved right n places, the sign kept"},
        {"lshr", vx_lshr, true, "a, n", "the bits of a moved right n places, zeros coming in"},
        {"rotl", vx_rotl, true, "a, n", "the bits of a turned left n places"},
        {"rotr", vx_rotr, true, "a, n", "the bits of a turned right n places"},
        {"__load", vx_load, false},
        {"load", vx_load, true, "name [, breadcrumb label [, parameter]]",
         "starts another cart of data.pod; false when there is none"},
        {"save", vx_save, true, "[name]", "saves the cart as a file in the console's folder"},
        {"run", vx_run, true, "[parameter]", "starts the cart again; stat(6) gives the parameter"},
        {"stop", vx_stop, true, "[text [, x, y] [, colour]]",
         "stops the cart, printing text at x, y or at the text cursor (below the last print, or over it when it "
         "was given x, y)"},
        {"reboot", vx_reboot, false, "", "nothing while a cart runs"},
        {"shutdown", vx_shutdown, false, "", "nothing while a cart runs in the window; ends a -x run"},
        {"exit", vx_shutdown, false, ""},
        {"info", vx_info, false, "", "prints the cart's tokens, characters and compressed size"},
        {"export", vx_export, false, "", "nothing"},
        {"import", vx_import, false, "", "nothing"},
        {"help", vx_help, false, "", "lists the commands (at the prompt)"},
        {"time", vx_time, true, "", "seconds since the cart started"},
        {"t", vx_time, false, ""},
        {"login", vx_login, true, "", "no web service here: says so, returns nil"},
        {"logout", vx_logout, true, "", "no web service here: returns nil"},
        {"bbsreq", vx_bbsreq, true, "", "no web service here: returns nil"},
        {"scoresub", vx_scoresub, true, "", "no web service here: returns nil"},
        {"extcmd", vx_extcmd, true, "command text [, number]",
         "a player command: \"pause\", \"reset\", \"screen\", \"rec\", \"video\", \"label\", \"shutdown\", "
         "\"breadcrumb\" or \"go_back\" (back to the cart that loaded this one)"},
        {"__extcmd", vx_extcmd, false},
        {"radio", vx_radio, false, "", "no web service here: returns nil"},
        {"set_draw_slice", vx_set_draw_slice, true, "...", "nothing"},
        {"btn", vx_btn, true, " | b [, p]",
         "the buttons held as bits: 0-6 player 0's, 8-13 player 1's | "
         "whether button b (0-5) of player p (0-7) is held"},
        {"btnp", vx_btnp, true, " | b [, p]",
         "the buttons pressed this frame, as bits | whether button b of player p went down this frame, or repeats"},
        {"_menuitem", vx_menuitem, false},
        {"cartdata", vx_cartdata, true, "id", "opens the 64 kept numbers of id (a-z 0-9 _ -); true when found"},
        {"dget", vx_dget, true, "i", "kept number i (0-63)"},
        {"dset", vx_dset, true, "i, v", "sets kept number i (0-63) to v; other indexes do nothing"},
        {"stat", vx_stat, true, "n", "what the player knows: 0 memory, 1 CPU, 6 parameter, 7 frame rate, ..."},
    }),
    cart_lib_string_rows,
    std::to_array<cart_api_row>({
        {"chr", vx_chr, true, "n", "the one-character text of code n"},
        {"ord", vx_ord, true, "s [, i]", "the code of character i (1) of s"},
        {"split", vx_split, true, "s [, sep [, convert]]",
         "a table of the pieces of s between sep (\",\"), numbers as numbers"},
    }),
    cart_lib_base_rows,
    std::to_array<cart_api_row>({
        {"coresume", vx_coresume, true, "c, ...",
         "runs coroutine c until it yields or ends: true and its first value, or false and the error"},
        {"yield", vx_yield, true, "...", "hands values back to the coresume of this coroutine"},
    }),
    cart_lib_tail_rows,
    std::to_array<cart_api_row>({
        {"holdframe", vx_holdframe, false, "", "the screen shows nothing new until the next flip"},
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

// std::size counts rows, not distinct names or functions: every alias row adds one, and so does
// each row the language layer's groups bring in. For example, the four rows ls, dir, __load and
// load add 4, though only vx_ls and vx_load back them. Rows of cart_api_system never count, though
// add_c_functions_system binds them as globals too. Removing an alias such as dir lowers the count
// by one though no native function goes away. The cast turns the size_t from std::size into the
// int this constant is.
constexpr int API_GLOBAL_COUNT = static_cast<int>(std::size(cart_api));

// Sums the listed flags over the same joined array that add_c_functions walks when it hands names
// to add_api_function_name, with the same test, so the result equals the number of names that loop
// adds. Being constexpr, it runs in the compiler when API_LISTED_COUNT is initialised and costs
// nothing at run time. Turning a row's flag from true to false, as the rows for reboot, info and
// help have it, removes that name from this count and from the lexer's list together.
constexpr int cart_api_listed_count() {
    // Starts at zero, so a table with no listed row gives 0; the running sum is an int, the type
    // returned.
    int listed = 0;
    // A bool converts to 0 or 1 in the addition, so no branch is needed. Over the consecutive rows
    // tostr, __tostr, __print, __printh and cursor, flagged true, false, false, false, true, the
    // sum rises by 1, 0, 0, 0 and 1: two more for five rows. The internal hooks closing cart_api
    // are all flagged false and add nothing, however many are appended.
    for (const cart_api_row &row : cart_api) listed += row.listed;
    return listed;
}
// A constexpr variable needs a constant expression, so the rows and the function above must be
// usable at compile time, or the build fails rather than giving a wrong count. Adding a listed row
// anywhere, including in the language layer's groups, raises this by one with no edit here; adding
// an unlisted alias such as another double-underscore copy raises only API_GLOBAL_COUNT. Because
// cart_api is an inline constexpr variable in a header, every file that includes this one computes
// the same value.
constexpr int API_LISTED_COUNT = cart_api_listed_count();
