/*
 * Wires the browser into the shell. It installs the vemox hooks first, then points the console's
 * browser link at the trovex update, draw, animation and download functions, and lets the shell
 * read the bbs download result.
 */
#include "browser/hooks.h"

#include "browser/bbs.h"
#include "browser/install.h"
#include "browser/trovex.h"
#include "browser/trovex_ui.h"
#include "console/browser_link.h"
#include "console/shell_link.h"
#include "shell/app_state.h"
#include "shell/hooks.h"

namespace {

int web_load_result() { return app.bbs_download.result; }

void browser_step() {
    trovex_update();
}

}  // namespace

void browser_install_hooks() {
    vemox_install_hooks();
    browser_link.reset_animation = restart_trovex_animation;
    browser_link.update = browser_step;
    browser_link.draw = trovex_draw;
    browser_link.update_load_download = update_load_download;
    shell_link.web_load_result = web_load_result;
}
