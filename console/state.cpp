/*
 * Defines pstate and the reboot reset of its machine fields.
 */
#include "console/state.h"

vemox_state pstate;

void vemox_reset_machine_state() { static_cast<vemox_machine_state &>(pstate) = vemox_machine_state{}; }
