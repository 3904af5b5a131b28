// The program's entry: wires every layer's hooks, then runs the player.
#include "app/hooks.h"
#include "framework/mebo.h"
#include "shell/vemox.h"

int main(int argc, char **argv) {
    app_install_hooks();
    mebo_app = {mebo_main_init, mebo_main_update, mebo_main_draw, mebo_main_exit};
    return mebo_main(argc, argv);
}
