/*
 * Gives the runner calls the run chain makes bodies that change nothing.
 */
#include "console/runner_pending.h"

int reset_runtime_state() { return 0; }
void vemox_reload(vemox_state *, vemox_cart *, int, int, int) {}
