#include "console/runtime_error.h"

#include <cstdio>

#include "console/run.h"
#include "console/state.h"
#include "lua/lcpu.h"
#include "lua/lua.h"


// The line of the innermost script frame of the running program.
static int calling_line() {
    lua_State *L = pstate.running ? get_current_L0() : nullptr;
    lua_Debug ar;
    for (int level = 0; L && lua_getstack(L, level, &ar); level++)
        if (lua_getinfo(L, "l", &ar) && ar.currentline > 0) return ar.currentline;
    return 0;
}

int vemox_runtime_error(const char *message) {
    if (pstate.reset_pending > 0) return 0;
    pstate.request = 4;
    snprintf(pstate.vemox_error_string, sizeof pstate.vemox_error_string, "%s", message ? message : "");
    pstate.vemox_error_line = calling_line();
    lua_cpu_superyield();
    return 0;
}
