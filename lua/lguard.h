#pragma once
// The host-time guard of a slice: a backstop. The cycle budget, which is
// deterministic, ends a slice: it counts the script's instructions and the
// charges natives give for their host work. Host work that no charge sees
// could still hold a slice, and a stop signal with it: while a slice runs,
// the guard looks at the thread's processor time and at the stop signal,
// after native calls, at the budget checks of long natives and, where the
// budget is larger than any frame's, while the interpreter runs
// instructions. Once the slice has used more than LUA_GUARD_BOUND_US, or a
// stop signal (TERM, INT, ...) has come, the slice ends as a spent budget
// ends it. The bound lies far above what any ordinary slice costs, on any
// host an ordinary cart runs on, so such a cart computes and pays exactly as
// without the guard: when the guard does end a slice, the run's result
// depends on the host, and the run says so.
#include <cstdint>

#include "framework/once_notice.h"
#include "framework/sanitizers.h"

// A read of the thread's clock is a system call, as dear as a few dozen of
// the cheapest native calls. The guard looks about once every
// LUA_GUARD_LOOK_US of processor time, whatever a call costs: after each
// look it sets the steps (native calls, budget checks) until the next from
// how long the last ones took, between 1 (steps of a millisecond and more)
// and LUA_GUARD_CALLS (the cheapest, where a look every 1,024 calls adds
// well under 1% to a frame of nothing but such calls). A slice reads the
// clock first at its first look, after LUA_GUARD_FIRST_CALLS steps: an
// empty frame makes fewer native calls than that and reads no clock.
constexpr int LUA_GUARD_CALLS = 1024;
constexpr int LUA_GUARD_FIRST_CALLS = 64;
constexpr int64_t LUA_GUARD_LOOK_US = 1000;
// The interpreter looks each time the slice's count passes this many cycles
// more (vx_cpu.look_at): above the largest frame budget (559,240 cycles at
// 15 fps), so that a budgeted slice never gets there and an ordinary frame
// runs as without it; a budget that does not end the slice (none, as
// vxlua's without -b, or one that a fault keeps from running out) still
// gets a look about every millisecond.
constexpr int64_t LUA_GUARD_LOOK_CYCLES = int64_t{1} << 20;
// The bound: an ordinary slice costs well under a millisecond here; the
// budget holds the dearest, a loop of host calls, to about 10 ms of host
// work (the first 2 ms of an update free, then a quarter of a frame for the
// whole budget: console/host_work.h), at most 15 ms of processor a frame in
// bench_host_frames. On a host 50 times slower (an emulator, a profiler, a
// small board) that is 0.75 s, which 1 s still leaves below.
// Checked and unoptimised builds run about ten times slower, and their test
// suites' slices stay under 35 ms here (1.75 s at 50 times slower).
#if defined(MEBO_ASAN) || defined(MEBO_TSAN) || !defined(NDEBUG)
constexpr int64_t LUA_GUARD_BOUND_US = 5000000;
#else
constexpr int64_t LUA_GUARD_BOUND_US = 1000000;
#endif

struct vx_guard_state {
    int countdown;          // steps left before the next look
    int calls;              // steps from the last look to the next
    bool armed;             // a slice runs
    bool clock_read;        // the slice's first look has read the clock
    bool tripped;           // the slice passed the bound, or a stop signal came
    once_notice told;       // the log has its line for this program
    int64_t start_us;       // the thread's processor time at the slice's first look
    int64_t last_look_us;   // and at the last look
    int64_t ended_after_us; // the host time of the last slice the bound ended, else 0
};
extern vx_guard_state vx_guard;

// A slice begins and ends; between the two the guard watches.
void lua_guard_start_slice();
void lua_guard_end_slice();
// Looks at the clock and the stop signal now. Once the slice has passed the
// bound or a signal came, spends the slice's budget and requests a forced
// yield (again at each later look, since a native may clear the counter).
// True when the slice is to end.
bool lua_guard_look();
// After each native call, and each budget check a long native makes: a
// look when the steps set by the last are done.
inline void lua_guard_count_step() {
    if (__builtin_expect(--vx_guard.countdown == 0, 0)) lua_guard_look();
}
// A new program: the next slice the guard ends is logged again.
void lua_guard_forget_log();
