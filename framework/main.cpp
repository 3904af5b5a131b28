/*
 * Passes the arguments to mebo_main, whose result becomes the exit status.
 */
#include "framework/mebo.h"

int main(int argc, char **argv) {
    return mebo_main(argc, argv);
}
