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
    pstate.request = 4;
    snprintf(pstate.vemox_error_string, sizeof pstate.vemox_error_string, "%s", message ? message : "");
    pstate.vemox_error_line = calling_line();
    lua_cpu_superyield();
    return 0;
}
