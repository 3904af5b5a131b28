/*
 * Fills the hook slots through which the sound engine, the cart layer, the interpreter and the
 * token lexer reach the console, pointing them at console state and at the small adapters defined
 * here. The peek and poke adapters bind console memory to the global console state and the working
 * cart, so cart-layer reads and writes pass through the same register, screen and image routing
 * that carts get.
 */
#include "console/hooks.h"

#include "cart/cart.h"
#include "cart/hooks.h"
#include "cart/working_state.h"
#include "console/api_table.h"
#include "console/find_tab_line.h"
#include "console/host_work.h"
#include "console/include.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/run.h"
#include "console/script_services.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "console/tabs.h"
#include "lua/lcpu.h"
#include "lua/ldebug.h"
#include "lua/lmem.h"
#include "lua/token.h"
#include "sound/audio.h"

static int console_peek(int address) { return vemox_peek(&pstate, wcart.cart, address); }

static void console_poke(int address, int value) { vemox_poke(&pstate, wcart.cart, address, value); }

// A newly installed cart starts at code tab 0 with empty undo histories,
// the shell's editors over and its window title showing the cart.
static void cart_installed() {
    shell_reset_editor();
    pstate.current_code_tab = 0;
    clear_code_tab_undo();
    shell_update_window_title();
}

// Only sets prompt mode with a pending run request rather than running here, so the cart starts
// wherever that request is acted on.
static void run_at_boot() {
    pstate.mode = VEMOX_MODE_PROMPT;
    pstate.request = VEMOX_REQUEST_RUN_CART;
}

// Each API row marked listed becomes a TOKEN_API keyword for the lexer; unlisted rows stay plain
// names.
static void add_listed_api_names() {
    for (const cart_api_row &row : cart_api)
        if (row.listed) add_to_keyword_hash_table(row.name, TOKEN_API);
}

void vemox_install_console_hooks() {
    sound_install_hooks();
    // The sound engine's console view points at the shared effect values, the RAM bytes from
    // 0x5F54 and the music mask, so it reads live console state rather than copies.
    mebo_sound_console = {pstate.audio_fx, pstate.ram + 0x5F54, &pstate.music_mask};
    // The working cart takes its root and current paths from the console state.
    wcart.root_path = pstate.root_path;
    wcart.current_path = pstate.current_path;
    cart_hooks.print = vemo_print_col;
    cart_hooks.flatten = vemox_flatten_includes_or_say;
    cart_hooks.code_to_tabs = split_code_to_tabs;
    cart_hooks.code_from_tabs = merge_code_from_tabs;
    cart_hooks.installed = cart_installed;
    cart_hooks.run_at_boot = run_at_boot;
    cart_hooks.peek = console_peek;
    cart_hooks.poke = console_poke;
    host_cart_work_install();
    lua_tab_line_hook = find_tab_line;
    token_api_names_hook = add_listed_api_names;
    lua_spend_cpu_hook = spend_cpu;
    lua_memory_refused_hook = vemox_lua_refuses;
    vemox_install_num_hooks();
}
