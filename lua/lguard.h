#pragma once
// The host-time guard of a slice. The cycle budget counts the script's
// work and the charges natives give, not the host's work behind a native
// call (path lookups, folders made, requests to the player): a loop of such
// a call could hold a slice, and a stop signal, for seconds. While a slice
// runs, every LUA_GUARD_CALLS native calls the guard reads the thread's
// processor time; once the slice has used more than LUA_GUARD_BOUND_US, or
// a stop signal (TERM, INT, ...) has come, the slice ends as a spent budget
// ends it. An ordinary slice costs well under a millisecond, and never
// comes near the bound in any build, so it computes and pays as before.
#include <cstdint>

#include "framework/sanitizers.h"

// A read of the thread's clock is a system call, as dear as a few dozen of
// the cheapest native calls: one every LUA_GUARD_CALLS calls adds about 2%
// to a frame of nothing but such calls, and still comes within tens of
// milliseconds in a loop of the dearest uncharged calls (up to 30 us each).
constexpr int LUA_GUARD_CALLS = 1024;
// The bound: the dearest charged slices of the test suites reach 90-180 ms
// (a call that splits 8 MiB), every ordinary one stays under 35 ms; checked
// and unoptimised builds run those ten times slower.
#if defined(MEBO_ASAN) || defined(MEBO_TSAN) || !defined(NDEBUG)
constexpr int64_t LUA_GUARD_BOUND_US = 2500000;
#else
constexpr int64_t LUA_GUARD_BOUND_US = 250000;
#endif

struct vx_guard_state {
    int countdown;     // native calls left before the next look
    bool armed;        // a slice runs
    bool tripped;      // the slice passed the bound, or a stop signal came
    bool logged;       // the log has its line for this program
    int64_t start_us;  // the thread's processor time when the slice began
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
// After each native call: a look every LUA_GUARD_CALLS calls.
inline void lua_guard_count_call() {
    if (__builtin_expect(--vx_guard.countdown == 0, 0)) lua_guard_look();
}
// A new program: the next slice the guard ends is logged again.
void lua_guard_forget_log();
