// The program's entry: wires every layer's hooks, then runs the player.
#include "app/hooks.h"
#include "framework/mebo.h"
#include "shell/hooks.h"

int main(int argc, char **argv) {
    app_install_hooks();
    vemox_install_mebo_app();
    return mebo_main(argc, argv);
}
