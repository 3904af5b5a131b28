// The cycle budget and forced-yield requests.
#include "lua/lcpu.h"

#include <algorithm>

#include "lua/ldebug.h"
#include "lua/lguard.h"
#include "lua/lstate.h"

vx_cpu_state vx_cpu = {0, 0x22222, 0, 0x22222, 0, 0, 0, LUA_GUARD_LOOK_CYCLES, LUA_HOST_FREE_UNITS, 0, 0};

// Whatever the counter holds, it is above this.
static constexpr int64_t LIMIT_TRIPPED = INT64_MIN;

static int64_t budget_limit() {
    return vx_cpu.superyield || vx_cpu.raise_cut == 2 ? LIMIT_TRIPPED : vx_cpu.slice_max;
}

static void update_limit() { vx_cpu.limit = std::min(budget_limit(), vx_cpu.look_at); }

static void look_after_cycles() {
    vx_cpu.look_at = vx_cpu.slice + LUA_GUARD_LOOK_CYCLES;
    update_limit();
}

bool lua_cpu_guard_stop() {
    if (vx_cpu.slice > budget_limit()) return false;
    look_after_cycles();
    lua_guard_look();
    return true;
}

void lua_cpu_prepare_for_resume() {
    vx_cpu.superyield = 0;
    update_limit();
}

static void carry_into_slice() {
    int64_t limit = vx_cpu.slice_max;
    if (vx_cpu.slice <= limit) {
        vx_cpu.slice = 0;
        return;
    }
    if (limit <= 0) {  // nothing to carry in whole limits
        vx_cpu.slice = 0;
        return;
    }
    int64_t whole = (vx_cpu.slice - 1) / limit;  // leaves the rest in (0, limit]
    vx_cpu.slice -= whole * limit;
    vx_cpu.cycles += whole * limit;
}

void lua_cpu_prepare_for_slice() {
    carry_into_slice();
    look_after_cycles();
}

int64_t lua_get_cpu_cycles() { return vx_cpu.cycles + vx_cpu.slice; }

void lua_add_cpu_cycles(int64_t n) { vx_cpu.slice += n; }

void (*lua_spend_cpu_hook)(int n) = nullptr;

void lua_spend_cpu(int n) {
    if (lua_spend_cpu_hook) lua_spend_cpu_hook(n);
}

void lua_charge_values(int64_t n) { vx_cpu.slice += lua_value_cycles(n); }

static void charge_units(size_t units) {
    if (units > 0) lua_spend_cpu(units > INT32_MAX ? INT32_MAX : static_cast<int>(units));
}

void lua_charge_bytes(size_t n) { charge_units(n / LUA_BYTES_PER_UNIT); }
void lua_charge_slots(size_t n) { charge_units(n / LUA_SLOTS_PER_UNIT); }

static bool compiling = false;

bool lua_cpu_set_compiling(bool on) {
    bool was = compiling;
    compiling = on;
    return was;
}

void lua_charge_chain_past_free(size_t steps) {
    if (!compiling) lua_charge_slots(steps - LUA_CHAIN_FREE_STEPS);
}

void lua_charge_objects_passed(size_t n) {
    if (n > LUA_CHAIN_FREE_STEPS) lua_host_work(static_cast<int64_t>(n - LUA_CHAIN_FREE_STEPS) * LUA_UNITS_PER_OBJECT_PASSED);
}

void lua_host_work(int64_t units) {
    if (units <= 0) return;
    vx_cpu.host_units += units;
    int64_t free = std::min(units, vx_cpu.host_free);
    vx_cpu.host_free -= free;
    // Past any frame's budget many times over: the rest would change nothing.
    int64_t paid = std::min<int64_t>(units - free, int64_t{1} << 40);
    if (paid == 0) return;
    vx_cpu.host_owed += paid * LUA_HOST_BUDGET_CYCLES;
    // Whole spend_cpu units (two cycles each); the rest waits for the next.
    int64_t spend = vx_cpu.host_owed / (2 * LUA_HOST_UNITS_PER_BUDGET);
    vx_cpu.host_owed -= spend * 2 * LUA_HOST_UNITS_PER_BUDGET;
    for (; spend > 0; spend -= INT32_MAX) charge_units(static_cast<size_t>(std::min<int64_t>(spend, INT32_MAX)));
}

void lua_host_work_new_update() { vx_cpu.host_free = LUA_HOST_FREE_UNITS; }

void lua_set_cpu_cycles_slice_max(int64_t n) {
    vx_cpu.slice_max = n;
    update_limit();
}

void lua_reset_cpu_cycles() {
    vx_cpu.cycles = 0;
    vx_cpu.slice = 0;
    look_after_cycles();
}

void lua_cpu_superyield() {
    vx_cpu.superyield = 1;
    update_limit();
}

void lua_cpu_set_raise_cut(int mode) {
    vx_cpu.raise_cut = mode;
    vx_cpu.cut_raised = 0;
    update_limit();
}

void lua_cpu_raise_cut(lua_State *L) {
    vx_cpu.cut_raised = 1;
    luaG_runerror(L, "out of cycles");
}

// A native that works on for long checks here as it goes: the host-time
// guard looks here too, so one long call is ended by it as by the budget.
bool lua_cpu_budget_spent() {
    lua_guard_count_step();
    if (vx_cpu.slice > vx_cpu.limit) lua_cpu_guard_stop();
    return vx_cpu.slice > vx_cpu.limit;
}

int64_t distance(int64_t a, int64_t b) { return b - a; }

int lua_get_thread_superyielded(lua_State *L) { return L->superyielded; }
void lua_set_thread_superyielded(lua_State *L, int v) { L->superyielded = static_cast<lu_byte>(v != 0); }
