// The host-time guard: ends a slice whose host work passes the bound.
#include "lua/lguard.h"

#include <algorithm>

#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "lua/lcpu.h"

vx_guard_state vx_guard = {LUA_GUARD_CALLS, LUA_GUARD_CALLS, false, false, false, {}, 0, 0, 0};

static void look_after(int calls) {
    vx_guard.calls = calls;
    vx_guard.countdown = calls;
}

void lua_guard_start_slice() {
    vx_guard.armed = true;
    vx_guard.clock_read = false;
    vx_guard.tripped = false;
    vx_guard.ended_after_us = 0;
    look_after(LUA_GUARD_FIRST_CALLS);
}

void lua_guard_end_slice() { vx_guard.armed = false; }

void lua_guard_forget_log() { once_notice_reset(&vx_guard.told); }

// The calls that take about LUA_GUARD_LOOK_US, at the pace of the last
// `calls`, which took `took_us`.
static int calls_for_a_look(int calls, int64_t took_us) {
    if (took_us <= 0) return LUA_GUARD_CALLS;
    return static_cast<int>(std::clamp<int64_t>(calls * LUA_GUARD_LOOK_US / took_us, 1, LUA_GUARD_CALLS));
}

// As the budget running out: the slice counts as spent (stat(1) and the
// governor see a whole frame) and the interpreter yields before its next
// instruction.
static void end_slice() {
    vx_cpu.slice = std::max(vx_cpu.slice, vx_cpu.slice_max);
    lua_cpu_superyield();
}

// Whether the slice has passed the bound. The clock starts at the slice's
// first look: the steps before it are few, and an empty frame never gets
// that far, so it makes no system call for the guard.
static bool past_the_bound() {
    int64_t now = mebo_get_thread_cpu_us();
    if (!vx_guard.clock_read) {
        vx_guard.clock_read = true;
        vx_guard.start_us = vx_guard.last_look_us = now;
        look_after(LUA_GUARD_FIRST_CALLS);
        return false;
    }
    int64_t used = now - vx_guard.start_us;
    if (used <= LUA_GUARD_BOUND_US) {
        look_after(calls_for_a_look(vx_guard.calls, now - vx_guard.last_look_us));
        vx_guard.last_look_us = now;
        return false;
    }
    vx_guard.ended_after_us = used;
    once_notice_log(&vx_guard.told,
                    "slice ended after %d ms of host time: the cart loops on work its budget does not see\n",
                    static_cast<int>(used / 1000));
    return true;
}

bool lua_guard_look() {
    if (!vx_guard.armed) {
        look_after(LUA_GUARD_CALLS);
        return false;
    }
    if (!vx_guard.tripped) {
        if (!mebo_stop_signal() && !past_the_bound()) return false;
        vx_guard.tripped = true;
    }
    // From now on every step looks: a native that clears the counter
    // (flip) is followed at once by the cut again.
    look_after(1);
    end_slice();
    return true;
}
