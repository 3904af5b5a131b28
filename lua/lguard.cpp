// The host-time guard: ends a slice whose host work passes the bound.
#include "lua/lguard.h"

#include <algorithm>

#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "lua/lcpu.h"

vx_guard_state vx_guard = {LUA_GUARD_CALLS, false, false, false, 0};

void lua_guard_start_slice() {
    vx_guard.armed = true;
    vx_guard.tripped = false;
    vx_guard.countdown = LUA_GUARD_CALLS;
    vx_guard.start_us = mebo_get_thread_cpu_us();
}

void lua_guard_end_slice() { vx_guard.armed = false; }

void lua_guard_forget_log() { vx_guard.logged = false; }

// As the budget running out: the slice counts as spent (stat(1) and the
// governor see a whole frame) and the interpreter yields before its next
// instruction.
static void end_slice() {
    vx_cpu.slice = std::max(vx_cpu.slice, vx_cpu.slice_max);
    lua_cpu_superyield();
}

bool lua_guard_look() {
    vx_guard.countdown = LUA_GUARD_CALLS;
    if (!vx_guard.armed) return false;
    if (!vx_guard.tripped) {
        if (mebo_stop_signal()) {
            vx_guard.tripped = true;
        } else {
            int64_t used = mebo_get_thread_cpu_us() - vx_guard.start_us;
            if (used <= LUA_GUARD_BOUND_US) return false;
            vx_guard.tripped = true;
            if (!vx_guard.logged)
                mebo_debugf("slice ended after %d ms of host time: the cart loops on work its budget does not see\n",
                            static_cast<int>(used / 1000));
            vx_guard.logged = true;
        }
    }
    // From now on every native call looks: one that clears the counter
    // (flip) is followed at once by the cut again.
    vx_guard.countdown = 1;
    end_slice();
    return true;
}
