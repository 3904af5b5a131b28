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

#include "framework/once_notice.h"
#include "framework/sanitizers.h"

// A read of the thread's clock is a system call, as dear as a few dozen of
// the cheapest native calls. The guard looks about once every
// LUA_GUARD_LOOK_US of processor time, whatever a call costs: after each
// look it sets the calls until the next from how long the last ones took,
// between 1 (calls of a millisecond and more) and LUA_GUARD_CALLS (the
// cheapest, where a look every 1,024 calls adds well under 1% to a frame
// of nothing but such calls). A slice starts at LUA_GUARD_FIRST_CALLS, so
// its first look comes soon even when its calls are dear.
constexpr int LUA_GUARD_CALLS = 1024;
constexpr int LUA_GUARD_FIRST_CALLS = 64;
constexpr int64_t LUA_GUARD_LOOK_US = 1000;
// The bound: an ordinary slice costs well under a millisecond, the dearest
// of the benchmarks 3 ms, every slice of the test suites but one under
// 35 ms (a hostile call that splits 8 MiB into a table, 90-180 ms, which
// the bound ends early), so a cart that loops on uncharged work still gets
// about 20 frames a second. Checked and unoptimised builds run ten times
// slower.
#if defined(MEBO_ASAN) || defined(MEBO_TSAN) || !defined(NDEBUG)
constexpr int64_t LUA_GUARD_BOUND_US = 500000;
#else
constexpr int64_t LUA_GUARD_BOUND_US = 50000;
#endif

struct vx_guard_state {
    int countdown;         // native calls left before the next look
    int calls;             // native calls from the last look to the next
    bool armed;            // a slice runs
    bool tripped;          // the slice passed the bound, or a stop signal came
    once_notice told;      // the log has its line for this program
    int64_t start_us;      // the thread's processor time when the slice began
    int64_t last_look_us;  // and at the last look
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
// After each native call: a look when the calls set by the last are done.
inline void lua_guard_count_call() {
    if (__builtin_expect(--vx_guard.countdown == 0, 0)) lua_guard_look();
}
// A new program: the next slice the guard ends is logged again.
void lua_guard_forget_log();
