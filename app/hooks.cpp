// Wiring of the hooks every layer declares, for the whole program.
#include "app/hooks.h"

#include "browser/bbs.h"
#include "browser/install.h"
#include "browser/trovex.h"
#include "browser/trovex_ui.h"
#include "console/browser_link.h"
#include "console/shell_link.h"
#include "shell/app_state.h"
#include "shell/hooks.h"

namespace {

// A kiosk boot: the lists are set up, then the current folder listed.
void enter_browser() {
    trovex_init();
    trovex_enter();
}

// The install_games command keeps the favourites across the installer.
void install_games() {
    save_trovex_favourites();
    install_preloaded_bbs_carts();
    reload_favourites();
}

}  // namespace

void app_install_hooks() {
    vemox_install_hooks();
    browser_link.start = remove_partial_downloads;
    browser_link.reset_animation = restart_trovex_animation;
    browser_link.update = trovex_update;
    browser_link.draw = trovex_draw;
    browser_link.update_load_download = update_load_download;
    browser_link.enter = enter_browser;
    browser_link.keypress = trovex_keypress;
    browser_link.entering_text = trovex_entering_text;
    browser_link.install_demo_carts = install_demo_carts;
    browser_link.install_games = install_games;
    browser_link.toggle_favourite = trovex_toggle_favourite_ingame;
    browser_link.is_favourite = is_favourite;
}
