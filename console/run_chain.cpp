#include "console/run_chain.h"

#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "cart/embedded.h"
#include "cart/save.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/api_args.h"
#include "console/gfx_api.h"
#include "console/host_work.h"
#include "console/mem.h"
#include "console/present.h"
#include "console/print.h"
#include "console/cdata.h"
#include "console/run.h"
#include "console/script_services.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "framework/ctext.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/sdl2.h"
#include "lua/lcpu.h"
#include "lua/lua.h"

static char glff_buffer[1024];

// Texts longer than the entry's fields are cut to fit (file names to 255
// characters).
void add_run_chain_item(const char *file, const char *label, int pending) {
    if (pstate.run_chain_items >= RUN_CHAIN_SIZE - 1) return;
    run_chain_entry &e = pstate.run_chain_item[pstate.run_chain_items++];
    mebo_copy_text(e.file, sizeof e.file, file);
    mebo_copy_text(e.label, sizeof e.label, label);
    mebo_copy_text(e.parameter, sizeof e.parameter, pstate.param_str);
    e.pending = pending;
}

void reset_run_chain() {
    pstate.run_chain_items = 0;
    pstate.devkit_message_shown = 0;
}

int pop_run_chain() {
    if (pstate.run_chain_items > 0) pstate.run_chain_items--;
    return pstate.run_chain_items;
}

static run_chain_entry *top() { return pstate.run_chain_items > 0 ? &pstate.run_chain_item[pstate.run_chain_items - 1] : nullptr; }

const char *get_run_chain_label() { return top() ? top()->label : nullptr; }
const char *get_run_chain_filename() { return top() ? top()->file : nullptr; }
const char *get_run_chain_param_str() { return top() ? top()->parameter : nullptr; }

void run_chain_cancel_pending() {
    if (top() && top()->pending) pstate.run_chain_items--;
}

void run_chain_confirm_pending() {
    if (top()) top()->pending = 0;
}

// Why the last load failed, by the cart reader's error, which it clears.
static const char *load_failure_text() {
    int error = wcart.cart_load_error;
    wcart.cart_load_error = TEXT_CART_NO_ERROR;
    switch (error) {
    case TEXT_CART_FUTURE: return "could not load: future version";
    case TEXT_CART_CODE_TOO_LONG:
    case LUA_IMPORT_CODE_TOO_LONG: return "could not load: code size > 64k";
    case TEXT_CART_LINE_TOO_LONG: return "could not load: line too long";
    case TEXT_CART_TOO_BIG:
    case LUA_IMPORT_TOO_BIG: return "could not load: file too big";
    default: return "could not load";
    }
}

// Why the last load failed, as the cart loader says it: on standard error,
// in the log with the cart's name, and at the prompt also on the console
// under the message.
static void report_load_reason(const char *name, const char *reason) {
    if (!reason) return;
    mebo_write_text(stderr, "%s\n", reason);
    log_load_failure(name, reason);
    if (!pstate.running) vemo_print_col(reason, 6);
}

void follow_current_breadcrumb() {
    run_chain_entry *e = top();
    if (!e) return;
    // An entry without a file leads back to what started the cart (the
    // browser), which takes over once the cart has stopped.
    if (!e->file[0]) {
        pstate.request = VEMOX_REQUEST_STOP;
        pstate.stop_state = 2;
        pstate.run_chain_items--;
        if (shell_link.close_pause_menu) shell_link.close_pause_menu();
        return;
    }
    // Going back to a cart that no longer loads would restart the current
    // one under the old parameter and lose the way back: keep the entry.
    if (load_working_cart(e->file) != 0) {
        shell_show_message(load_failure_text(), 2000);
        report_load_reason(e->file, wcart.load_failure);
        return;
    }
    pstate.request = VEMOX_REQUEST_RUN_CART;
    mebo_copy_text(pstate.pending_param, sizeof pstate.pending_param, e->parameter);
    wcart.busy_ticks = 20;
    pstate.run_chain_items--;
    if (shell_link.close_pause_menu) shell_link.close_pause_menu();
}

static bool id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

const char *get_lid_from_filename(const char *name) {
    glff_buffer[0] = '\0';
    const char *ext = name ? strstr(name, ".vx") : nullptr;
    if (!ext || ext == name) return glff_buffer;
    const char *start = ext;
    while (start > name && id_char(start[-1])) start--;
    size_t len = static_cast<size_t>(ext - start);
    if (len >= sizeof glff_buffer) len = sizeof glff_buffer - 1;
    memcpy(glff_buffer, start, len);
    glff_buffer[len] = '\0';
    return glff_buffer;
}

// ---- program control ----

// Registers 0x5F00-0x5F7F as reset() leaves them: palettes, clip, pen, the
// random generator's fixed state; the cursor (0x5F26, 0x5F27) is not poked.
static const unsigned char initial_state[128] = {
    0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // draw palette
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,     // screen palette
    0, 0, 0x80, 0x80, 0, 6, 0, 0x18,                          // clip, pen, cursor
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x26, 0x82, 0xB7, 0x9A, 0x04, 0x2D, 0x77, 0x78,  // 0x5F44: random generator
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0xFF,  // 0x5F5E: plane masks
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
static_assert(sizeof initial_state == 128);

static bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

static bool is_clip_name(const char *name) {
    for (const char *clip : {"@clip", "@clip.vx", "@clip.png", "@clip.vx.png"})
        if (strcmp(name, clip) == 0) return true;
    return false;
}

// reason: the loader's, or null for a name refused before any file is read.
static int load_failed(const char *name, const char *reason) {
    if (!pstate.running) vemo_print_col(load_failure_text(), 6);
    report_load_reason(name, reason);
    return 1;
}

int vx_load_0(const char *name, const char *breadcrumb) {
    pstate.download_result = 0;
    if (!name) return 1;
    char remembered[VEMOX_PATH_SIZE];
    mebo_copy_text(remembered, sizeof remembered, wcart.working_filename);
    if (name[0] == '/') name++;
    // Only the carts embedded in data.pod load: not the web service (#id),
    // the clipboard, dropped carts (the player refuses them) or hidden names.
    if (starts_with(name, "__")) return load_failed(name, nullptr);
    if (name[0] == '#') return 1;
    if (strcmp(name, "@dropped") == 0) return load_failed(name, nullptr);
    if (is_clip_name(name)) return 1;
    if (!get_embedded_cart_hash_for_filename(name, 1)) return 1;
    if (load_working_cart(name) != 0) return load_failed(name, wcart.load_failure);
    if (!pstate.running) {
        char folder[1024], file[1024], extension[1024];
        mebo_split_filename(wcart.working_filename, folder, file, extension);
        vemox_cart *cart = working_cart();
        char line[2200];
        snprintf(line, sizeof line, "loaded %s%s (%d chars)", file, extension,
                 cart ? static_cast<int>(strlen(cart->code)) : 0);
        vemo_print_col(line, 6);
    }
    if (breadcrumb && strlen(breadcrumb) > 1) add_run_chain_item(remembered, breadcrumb, 0);
    reset_runtime_state();
    if (ctext *tab = pstate.code_tab[pstate.current_code_tab]) {
        tab->cursor = tab->selection_start = tab->selection_end = 0;
        tab->scroll_x = tab->scroll_y = 0;
    }
    vemox_reload(&pstate, wcart.cart, 0, 0, 0x4300);
    // More than any slice holds: the calling program is cut at once.
    spend_cpu(0x800000);
    if (pstate.headless || !pstate.running) return 0;
    pstate.request = VEMOX_REQUEST_RUN_CART;
    pstate.request_by_cart = 1;
    if (strcmp(wcart.working_filename, remembered) != 0) wcart.busy_ticks = 30;
    return 0;
}

// A text argument (numbers as their decimal text), or null.
static const char *text_arg(lua_State *L, int index) {
    return lua_gettop(L) >= index ? lua_tolstring(L, index, nullptr) : nullptr;
}

static void set_pending_param(const char *text) { mebo_copy_text(pstate.pending_param, sizeof pstate.pending_param, text); }

int vx_load(lua_State *L) {
    if (pstate.reset_pending > 0) return 0;
    host_work_charge(HOST_REQUEST);
    save_cdata();
    if (lua_type(L, 1) != LUA_TSTRING) return 0;
    int n = lua_gettop(L);
    const char *breadcrumb = n > 1 ? text_arg(L, 2) : nullptr;
    if (n == 1 && !pstate.running) reset_run_chain();
    set_pending_param(n > 2 ? text_arg(L, 3) : nullptr);
    // A zero byte would cut the name to another cart's.
    int failed = arg_holds_zero_byte(L, 1) ? load_failed(nullptr, nullptr) : vx_load_0(lua_tostring(L, 1), breadcrumb);
    lua_pushboolean(L, failed == 0);
    return 1;
}

int vx_run(lua_State *L) {
    if (pstate.reset_pending > 0) return 0;
    set_pending_param(text_arg(L, 1));
    pstate.request = VEMOX_REQUEST_RUN_CART;
    pstate.request_by_cart = pstate.running;
    return 0;
}

int vx_stop(lua_State *L) {
    if (pstate.reset_pending > 0) return 0;
    pstate.request = VEMOX_REQUEST_STOP;
    pstate.draw_state.camera_x = pstate.draw_state.camera_y = 0;
    // The text goes where print puts it; with the stop request set, print
    // wraps it and moves the cursor below it.
    if (lua_gettop(L) > 0) vx_print(L);
    lua_cpu_superyield();
    return 0;
}

int vx_reset(lua_State *L) {
    for (int i = 0; i < 128; i++)
        if (i != 0x26 && i != 0x27) vemox_poke(&pstate, wcart.cart, 0x5F00 + i, initial_state[i]);
    spend_cpu(32);
    return 0;
}

// A cart cannot reboot or (with a window) quit the console; at the prompt
// the unsaved working cart is backed up first.
static bool may_leave() {
    if (unsaved_changes_confirmation()) return false;
    if (detect_unsaved_changes()) save_backup(wcart.working_filename, 0);
    return true;
}

int vx_reboot(lua_State *L) {
    if (pstate.running || !may_leave()) return 0;
    pstate.request = VEMOX_REQUEST_REBOOT;
    if (shell_link.leave_kiosk) shell_link.leave_kiosk();
    lua_cpu_superyield();
    return 0;
}

int vx_shutdown(lua_State *L) {
    if ((pstate.running && !pstate.headless) || !may_leave()) return 0;
    mebo_quit = 1;
    lua_cpu_superyield();
    return 0;
}

static void show(const char *text, int ms) { shell_show_message(text, ms); }

// A cart asking every frame would fill the desktop and the log: one save of
// each kind a second, none while its last one of that kind is still being
// written (so that an ending player waits for that one at most), and one
// log line for all the requests dropped.
static bool cart_save_due(int kind, const char *command) {
    int now = mebo_get_time();
    bool writing = shell_link.cart_save_writing && shell_link.cart_save_writing(kind);
    if (!writing && now >= pstate.cart_save_next[kind]) {
        pstate.cart_save_next[kind] = now + VEMOX_CART_SAVE_INTERVAL_MS;
        return true;
    }
    once_notice_log(&pstate.cart_save_dropped[kind],
                    "extcmd %s: more than one a second, or while the last is being written: the requests in between "
                    "are dropped\n",
                    command);
    return false;
}

int vx_extcmd(lua_State *L) {
    if (lua_type(L, 1) != LUA_TSTRING) return 0;  // a number is no command either
    const char *command = lua_tostring(L, 1);
    int n = arg_int(L, 2);
    bool copies_screen = !strcmp(command, "label") || !strcmp(command, "screen") || !strcmp(command, "video");
    host_work_charge(copies_screen ? HOST_SCREEN_COPIED : HOST_REQUEST);
    if (strcmp(command, "label") == 0) {
        blit_vemox_back_page_to_vemox_screen(0);
        if (shell_link.set_cart_label) shell_link.set_cart_label();
        show("saved label", 1500);
    } else if (strcmp(command, "screen") == 0) {
        if (!cart_save_due(VEMOX_CART_SCREENSHOT, command)) return 0;
        blit_vemox_back_page_to_vemox_screen(0);
        int r = shell_link.save_screenshot ? shell_link.save_screenshot(n) : 1;
        show(r == 0 ? "saved screenshot to desktop" : picture_not_saved_text("** failed to save screenshot"), 1500);
    } else if (strcmp(command, "rec") == 0) {
        if (shell_link.reset_video) shell_link.reset_video();
    } else if (strcmp(command, "video") == 0) {
        if (!cart_save_due(VEMOX_CART_GIF, command)) return 0;
        blit_vemox_back_page_to_vemox_screen(0);
        int r = shell_link.save_gif ? shell_link.save_gif(n) : GIF_NOTHING_RECORDED;
        show(r == 0 ? "saved gif to desktop" : gif_not_saved_text(r), 1500);
    } else if (strcmp(command, "pause") == 0) {
        if (shell_link.open_pause_menu) shell_link.open_pause_menu();
    } else if (strcmp(command, "reset") == 0) {
        int now = mebo_get_time();
        if (pstate.reset_pending == 0 && now - pstate.last_quick_reload > 500) {
            pstate.reset_pending = 1;
            pstate.request_by_cart = 1;
            pstate.last_quick_reload = now;
        }
    } else if ((strcmp(command, "breadcrumb") == 0 || strcmp(command, "go_back") == 0) && pstate.run_chain_items > 0) {
        follow_current_breadcrumb();
        pstate.request_by_cart = pstate.request != VEMOX_REQUEST_NONE;
        lua_cpu_superyield();
    } else if (strcmp(command, "shutdown") == 0) {
        mebo_quit = 1;
    } else {
        char text[300];
        // Reads no more of the command than the message keeps.
        constexpr int shown = sizeof text - sizeof "unknown extcmd:";
        snprintf(text, sizeof text, "unknown extcmd:%.*s", shown, command);
        show(text, 2000);
    }
    return 0;
}

static int menu_index(lua_State *L) { return arg_int(L, 1); }

int vx_menuitem(lua_State *L) {
    int i = menu_index(L);
    if (i < 1 || i > 5) return 0;
    const char *label = text_arg(L, 2);
    snprintf(pstate.menu_labels[i], 17, "%.16s", label ? label : "");  // reads no more than it keeps
    return 0;
}

int vx_get_menu_item_selected(lua_State *L) {
    int i = menu_index(L);
    if (i < 1 || i > 5) return 0;
    lua_pushboolean(L, pstate.menu_selected[i]);
    pstate.menu_selected[i] = 0;
    return 1;
}
