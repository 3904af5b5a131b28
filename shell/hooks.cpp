#include "shell/hooks.h"

#include "cart/hooks.h"
#include "console/hooks.h"
#include "console/shell_link.h"
#include "console/tabs.h"
#include "shell/app_state.h"
#include "shell/editor_state.h"

static void cart_installed() {
    init_editor_state();
    set_code_tab(0);
    clear_code_tab_undo();
    update_window_title();
}

static void show_cart_message(const char *text, int ms) { show_message(text, ms); }

void vemox_install_hooks() {
    vemox_install_console_hooks();
    cart_hooks.message = show_cart_message;
    shell_link.show_message = show_cart_message;
    cart_hooks.installed = cart_installed;
}
