// Stand-ins for the steps of the shell's other screens (boot sequence, pause
// menu, prompt, key configuration, recording, browser) until they are built.
// Each changes nothing; a module that builds one deletes its line here.
#include <algorithm>
#include <cstring>

#include "cart/embedded.h"
#include "cart/working.h"
#include "shell/app_state.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/video.h"
#include "shell/shell.h"

// The boot sequence, cut short: count the boot ticks, then install and run
// the head cart of data.pod.
void boot_init() {
    pstate.mode = VEMOX_MODE_BOOTING;
    pstate.boot_counter = -15;
}
void move_boot() {
    if (pstate.boot_counter < 76) return;
    pstate.mode = VEMOX_MODE_PROMPT;
    boot_embedded_cart();
}

void keyconfig_update() {}
void keyconfig_close() {}
void process_paused_keypresses() {}
void process_immediate_mode_keypresses() {}

void keyconfig_draw(cbitmap *) {}
void draw_paused_menu(cbitmap *) {}
