/*
 * Runs the console's start-up. boot_init resets the machine, sound and pages and starts
 * pstate.boot_counter at -15. move_boot acts on set counter values: it draws noise patterns, plays
 * the boot sound and shows the logo, loads the command-line cart at 36, enters the browser in
 * kiosk mode at 66, and starts a cart at 76. When no cart loads, run_bios_program fills prog with
 * a short text script. update_bios_program then types it out, waits, plays notes and switches to
 * the prompt. move_splash restarts the boot when any key or button is held.
 */
#include "shell/boot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cart/cart.h"
#include "cart/embedded.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/browser_link.h"
#include "console/button.h"
#include "console/draw_text.h"
#include "console/mem.h"
#include "console/present.h"
#include "console/print.h"
#include "console/run.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/keys0.h"
#include "framework/math.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "framework/sound_hooks.h"
#include "lua/lrandom.h"
#include "shell/app_state.h"
#include "shell/prompt.h"
#include "shell/shell.h"
#include "shell/ui_draw.h"
#include "shell/vemox.h"
#include "sound/music.h"
#include "sound/playback.h"

namespace {

constexpr int LOGO_ITEM = 2;
constexpr int SFX_1_NOTES = 0x3244;

char prog[BOOT_PROGRAM_SIZE];

int random(int n) { return static_cast<int>(mebo_random(static_cast<uint32_t>(n))); }

void set_pen(int colour) { pstate.draw_state.pen = colour; }

void copy_logo() {
    cbitmap *logo = resource_picture(LOGO_ITEM);
    if (logo) mebo_blit(logo, pstate.draw_page, 0, 0, 1, 1, 40, 10);
}

// Step 36: load the cart named on the command line.
void cart_step() {
    vemo_print_col("a console of 128x128 pixels", 13);
    set_pen(6);
    vemo_print("");
    vemo_print("booting cartridge..");
    if (!app.cart_path[0]) {
        if (app.run == 1) vemo_print("no boot cartridge specified");
        app.run = 0;
    } else {
        const char *p = app.cart_path;
        char path[MEBO_PATH_MAX], resolved[MEBO_PATH_MAX];
        // A leading slash or backslash, or a colon as the second character, marks an absolute path
        // kept as given. Any other path is prefixed with the current path.
        if (p[0] == '/' || p[0] == '\\' || (p[0] && p[1] == ':'))
            std::snprintf(path, sizeof path, "%s", p);
        else
            mebo_prefix_with_current_path(p, path);
        mebo_resolve_filename(path, resolved);
        mebo_debugf("loading %s\n", resolved);
        size_t root = std::strlen(pstate.root_path);
        // When the resolved cart lies under the root path, the current path becomes the folder
        // part of what follows the root.
        if (root && !std::strncmp(resolved, pstate.root_path, root)) {
            char folder[MEBO_PATH_MAX];
            mebo_split_filename(resolved + root, folder, nullptr, nullptr);
            std::snprintf(pstate.current_path, sizeof pstate.current_path, "%s", folder);
            mebo_debugf("set current path: %s\n", pstate.current_path);
        }
        // A name that was too long is refused before any load is tried.
        if (!app.cart_path_too_long && load_working_cart(resolved) == 0) {
            app.cart_loaded = 1;
        } else {
            // Also on standard error: the console may be gone before anyone reads it.
            vemo_print((std::string("Could not load ") + app.cart_path).c_str());
            vemo_print_col(named_cart_failure(), 6);
            mebo_write_text(stderr, "Could not load %s\n%s\n", app.cart_path, named_cart_failure());
            log_load_failure(app.cart_path, named_cart_failure());
            app.run = 0;
        }
    }
    // Creates the carts folder under the app data path. If it still does not exist afterwards,
    // nothing can be stored permanently.
    char carts[MEBO_PATH_MAX];
    mebo_mkdir(mebo_prefix_with_appdata_path("carts/", carts));
    if (!mebo_directory_exists(carts)) {
        vemo_print_col("** warning: no permanent storage", 8);
        vemo_print("");
    }
    if (app.kiosk) {
        vemo_print("booting trovex..");
    } else if (app.cart_loaded) {
        if (app.run) {
            vemo_print("booting cartridge..");
        } else {
            vemo_print((std::string("loading ") + app.cart_path).c_str());
        }
        vemo_print("");
    } else {
        // With no cart loaded, the boot program is marked running and its script is set up.
        app.boot_program_running = 1;
        run_bios_program();
    }
}

// A pass of the boot program has moved the cursor or drawn: show it.
void present_boot_page() { blit_vemox_back_page_to_vemox_screen(0); }

}  // namespace

void boot_init() {
    app.boot_program_running = 0;
    pstate.mode = VEMOX_MODE_BOOTING;
    // Starting at -15 leaves several counter steps before the first pattern at -3.
    pstate.boot_counter = -15;
    reset_lua_machine();
    reset_runtime_state();
    vemo_print("");
    set_pen(7);
    if (pstate.draw_page) mebo_clear_bitmap(pstate.draw_page);
    if (pstate.screen_page) mebo_clear_bitmap(pstate.screen_page);
    // Draws two crossing lines in colour 7 from (2,2) to (5,5) and from (5,2) to (2,5) on the
    // working cart's graphics.
    if (vemox_cart *cart = working_cart(); cart && cart->gfx) {
        mebo_line(cart->gfx, 2, 2, 5, 5, 7);
        mebo_line(cart->gfx, 5, 2, 2, 5, 7);
    }
    // Seeds from wall time plus elapsed time, so separate boots draw different noise.
    vemox_srand(static_cast<uint32_t>(mebo_get_wall_time() + mebo_get_time()));
    mebo_stop_all_sounds();
    cmusic_stop(nullptr, 0);
    mebo_state.audio_pause = 0;
    clear_command_history();
    pstate.extpal_glitch_time = 0;
    mebo_drop_typed_keys();
}

void move_boot() {
    // Keys typed while booting never reach the first cart.
    mebo_drop_typed_keys();
    cbitmap *page = pstate.draw_page;
    if (!page) return;
    // Returns a reference into the page's row, so px both reads and writes pixels.
    auto px = [page](int x, int y) -> unsigned char & { return page->rows[y][x]; };
    switch (pstate.boot_counter) {
        case -3:
            for (int y = 0; y < 128; y++)
                for (int x = 2; x < 128; x += 8) px(x, y) = static_cast<unsigned char>(y / 32 + random(4));
            break;
        case 0:
            for (int y = 0; y < 128; y += 2)
                for (int x = 0; x < 128; x += 4) px(x, y) = static_cast<unsigned char>(6 + ((x + y) / 8) % 8);
            break;
        case 3:
            for (int y = 0; y < 128; y += 3)
                for (int x = 2; x < 128; x += 4) px(x, y) = static_cast<unsigned char>(10 + random(4));
            break;
        case 5:
            for (int y = 0; y < 128; y++)
                for (int x = 2; x < 128; x += 2) px(x - 1, y) = px(x, y);
            break;
        case 8:
            for (int y = 1; y < 128; y++)
                if (y % 4) std::memset(page->rows[y], 0, 128);
            break;
        case 11: mebo_clear_bitmap(page); break;
        case 26:
            mebo_clear_bitmap(page);
            if (vemox_cart *boot = boot_cart()) mebo_play_sfx(&boot->sfx[0]);
            vemo_print("");
            vemo_print("");
            copy_logo();
            set_pen(6);
            break;
        case 31:
            vemo_print("vemo-x 0.2.1b");
            copy_logo();
            break;
        case 36: cart_step(); break;
        case 66:
            if (app.kiosk) {
                // The browser's carts may be built in, as the boot would have found them.
                mount_embedded_carts();
                pstate.mode = VEMOX_MODE_PROMPT;
                set_pen(6);
                if (browser_link.enter) browser_link.enter();
                pstate.overlay = 2;
            }
            break;
        case 76:
            // The cart named on the command line is the one that runs; the
            // head cart only when none was loaded. Either finds the carts
            // data.pod carries.
            if (app.cart_loaded) {
                mount_embedded_carts();
                pstate.request = VEMOX_REQUEST_RUN_CART;
            } else {
                boot_embedded_cart();
            }
            break;
        default: break;
    }
}

void move_splash() {
    bool held = false;
    // Any of the first player's buttons 0-6 counts, as does any key.
    for (int b = 0; b < 7; b++) held = held || pstate.buttons.held[0][b];
    if (mebo_get_any_key_down() || held) boot_init();
}

int boot_read_hex(int c) { return hexchar2int(c); }

void run_bios_program() {
    app.boot_program_pos = 0;
    set_pen(6);
    std::memset(prog, 0, sizeof prog);
    // The script draws "type help for help" character by character, then "D9" holds the page
    // before the script ends.
    std::snprintf(prog, sizeof prog, "type help for helpD9\n");
}

void update_bios_program() {
    vemox_draw_state &d = pstate.draw_state;
    // Reads past BOOT_PROGRAM_SIZE as 0, which ends the loop just as the NUL does.
    auto at = [](int pos) { return pos < BOOT_PROGRAM_SIZE ? static_cast<unsigned char>(prog[pos]) : 0; };
    while (int c = at(app.boot_program_pos)) {
        int next = at(app.boot_program_pos + 1);
        // Each call lowers the delay digit in place and returns, so "D9" holds for nine calls and
        // is stepped over once it reads "D0".
        if (c == 'D' && next >= '0' && next <= '9') {
            if (next > '0') {
                prog[app.boot_program_pos + 1]--;
                return;
            }
            app.boot_program_pos += 2;
        } else if (c == 'C' && next >= '0' && next <= '9') {
            set_pen(next - '0');
            app.boot_program_pos += 2;
        } else if (c == '\n') {
            d.cursor_y += 6;
            d.cursor_x = 0;
            app.boot_program_pos++;
        } else if (c == 'S') {
            // 'S' takes a hex count n and a speed character, then pokes n+1 note bytes into memory
            // and plays sfx 1. A speed character that is not hex gives speed 1, but the notes
            // still start after it.
            int n = boot_read_hex(next);
            int s = at(app.boot_program_pos + 2);
            int speed = ((s >= '0' && s <= '9') || (s >= 'a' && s <= 'f')) ? boot_read_hex(s) + 1 : 1;
            if (vemox_cart *cart = working_cart()) cart->sfx[1].speed = speed;
            int pos = app.boot_program_pos + 3;
            for (int i = 0; i <= n; i++) vemox_poke(&pstate, wcart.cart, SFX_1_NOTES + i, at(pos + i));
            if (wcart.cart) mebo_play_sfx(&wcart.cart->sfx[1]);
            app.boot_program_pos = pos + n + 1;
        } else if (c >= 32 && c <= 153 && !(c >= 'A' && c <= 'Z')) {
            char glyph[2] = {static_cast<char>(c), 0};
            draw_console_text(pstate.draw_page, glyph, d.cursor_x, d.cursor_y, d.pen & 15);
            d.cursor_x += c >= 128 ? 8 : 4;
            app.boot_program_pos++;
        } else {
            app.boot_program_pos++;
        }
        // The page is shown after every step, so the text appears as it is typed.
        present_boot_page();
    }
    // Reaching the end of the script hands the console over to the prompt, on a fresh line.
    pstate.mode = VEMOX_MODE_PROMPT;
    d.cursor_y += 6;
    d.cursor_x = 0;
    set_pen(6);
    if (pstate.current_path[0]) {
        vemo_print_col((std::string("directory: /") + pstate.current_path).c_str(), 12);
    }
}
