#include "console/script_services.h"

#include <cstring>

#include "console/mem.h"
#include "console/state.h"
#include "lua/lcpu.h"
#include "lua/lnum.h"

int64_t vemox_system_cycles = 0;

void spend_cpu(int n) {
    if (n < 0) return;
    if (n == 0) n = 1;
    vemox_system_cycles += 2 * static_cast<int64_t>(n);
    lua_add_cpu_cycles(2 * static_cast<int64_t>(n));
}

bool spend_cpu_within_budget(int n) {
    spend_cpu(n);
    return !lua_cpu_budget_spent();
}

void refund_cpu(int n) { lua_add_cpu_cycles(2 * static_cast<int64_t>(n)); }

void vemox_install_num_hooks() {
    vx_num_hooks.spend_cpu = spend_cpu;
    vx_num_hooks.peek_1 = vemox_peek_1;
    vx_num_hooks.peek_2 = vemox_peek_2;
    vx_num_hooks.peek_4 = vemox_peek_4;
}
