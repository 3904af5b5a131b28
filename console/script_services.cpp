/*
 * Charges native work to the script's CPU budget, reports cycles spent since the flip, and gives
 * the number library its CPU and peek hooks.
 */
#include "console/script_services.h"

#include <cstring>

#include "console/mem.h"
#include "console/state.h"
#include "lua/lcpu.h"
#include "lua/lnum.h"


// Each unit costs two cycles, added to both the system count and the script's budget; negative n
// charges nothing, and zero charges as one (n 3 adds 6 to each).
void spend_cpu(int n) {
    if (n < 0) return;
    if (n == 0) n = 1;
    pstate.vemox_system_cycles += 2 * static_cast<int64_t>(n);
    lua_add_cpu_cycles(2 * static_cast<int64_t>(n));
}

bool spend_cpu_within_budget(int n) {
    spend_cpu(n);
    return !lua_cpu_budget_spent();
}

void refund_cpu(int n) { lua_add_cpu_cycles(2 * static_cast<int64_t>(n)); }

int64_t get_cpu_cycles_since_flip(int system) { return system ? pstate.vemox_system_cycles : lua_get_cpu_cycles(); }

// The result is the share of one frame's budget in 16.16 fixed point, rounded down: at fps_setting
// 60 the budget is 139810, so 69905 cycles give 32768 (half a frame).
int32_t cycles_2_frame_capacity(int64_t cycles) {
    constexpr int64_t second_cycles = 8388608;  // one second of the VM's budget
    int64_t budget = pstate.fps_setting ? second_cycles / pstate.fps_setting : 279620;
    return static_cast<int32_t>(cycles * 65536 / budget);
}

void vemox_install_num_hooks() {
    vx_num_hooks.spend_cpu = spend_cpu;
    vx_num_hooks.peek_1 = vemox_peek_1;
    vx_num_hooks.peek_2 = vemox_peek_2;
    vx_num_hooks.peek_4 = vemox_peek_4;
}
