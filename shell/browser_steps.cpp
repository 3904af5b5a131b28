// The browser's steps the shell takes, served by the browser when present.
#include "console/browser_link.h"
#include "shell/shell.h"

void shell_browser_update() {
    if (browser_link.update) browser_link.update();
}

void shell_browser_draw() {
    if (browser_link.draw) browser_link.draw();
}

void shell_browser_download_step() {
    if (browser_link.update_load_download) browser_link.update_load_download();
}
