#include "console/runtime_error.h"

#include <cstdio>

#include "console/report.h"
#include "console/run.h"
#include "console/state.h"
#include "lua/lcpu.h"
#include "lua/lua.h"


// The line of the innermost call in the cart's code of the running program.
static int calling_line() { return pstate.running ? cart_error_line(get_current_L0(), 0) : 0; }

int vemox_runtime_error(const char *message) {
    if (pstate.reset_pending > 0) return 0;
    // The first error stops the program and is the one reported. A native
    // may fault again before the script yields (a copy into memory it may
    // not touch faults at every byte); finding the calling line reads the
    // whole program, so it is found once.
    if (pstate.request != VEMOX_REQUEST_RUNTIME_ERROR) {
        pstate.request = VEMOX_REQUEST_RUNTIME_ERROR;
        snprintf(pstate.vemox_error_string, sizeof pstate.vemox_error_string, "%s", message ? message : "");
        pstate.vemox_error_line = calling_line();
    }
    lua_cpu_superyield();
    return 0;
}
