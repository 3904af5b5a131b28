// The minimal player: starts the framework and sound, then ends after its
// first update. The application shell replaces it.
#include "shell/vemox.h"

#include "framework/mebo.h"
#include "shell/hooks.h"
#include "sound/audio.h"

int mebo_main_init(int argc, char **argv) {
    (void)argc;
    (void)argv;
    vemox_install_hooks();
    mebo_set_application_title("vemo-x");
    mebo_init();
    mebo_sound_init(22050, 1);
    return 0;
}

void mebo_main_update() { mebo_quit = 1; }

void mebo_main_draw() {}

int mebo_main_exit() { return mebo_exit(); }
