/*
 * Installs the browser hooks, then runs the mebo main loop with its standard callbacks.
 */
#include "browser/hooks.h"
#include "framework/mebo.h"
#include "shell/vemox.h"

int main(int argc, char **argv) {
    browser_install_hooks();
    mebo_app = {mebo_main_init, mebo_main_update, mebo_main_draw, mebo_main_exit};
    return mebo_main(argc, argv);
}
