// The browser's steps the shell takes, served by the browser when present.
#include "console/browser_link.h"
#include "shell/shell.h"

void trovex_update() {
    if (browser_link.update) browser_link.update();
}

void trovex_draw() {
    if (browser_link.draw) browser_link.draw();
}

void update_load_download() {
    if (browser_link.update_load_download) browser_link.update_load_download();
}
