/*
 * Holds the browser's hooks; resetting its animation calls through only when that hook is set.
 */
#include "console/browser_link.h"


vemox_browser_link browser_link;

void reset_trovex_animation() {
    if (browser_link.reset_animation) browser_link.reset_animation();
}
