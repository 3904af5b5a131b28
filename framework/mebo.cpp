#include "framework/mebo.h"

int mebo_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return 0;
}
