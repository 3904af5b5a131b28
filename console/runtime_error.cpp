#include "console/runtime_error.h"

#include <cstdio>

#include "console/state.h"
#include "lua/lcpu.h"

char vemox_error_string[512];

int vemox_runtime_error(const char *message) {
    if (pstate.reset_pending > 0) return 0;
    pstate.request = 4;
    snprintf(vemox_error_string, sizeof vemox_error_string, "%s", message ? message : "");
    lua_cpu_superyield();
    return 0;
}
