#pragma once
// The cycle budget of running scripts. The interpreter charges every
// instruction to the slice counter and, before each instruction, compares the
// counter against the slice limit; a forced-yield request lowers the limit
// the interpreter compares with, so the check stays one compare.
#include <cstddef>
#include <cstdint>

struct lua_State;

struct vx_cpu_state {
    // Cycles charged in the current slice. Compared, before each
    // instruction, against `limit`: the slice limit, or below any count while
    // a forced yield is requested; or look_at, where that comes first.
    int64_t slice;
    int64_t limit;
    int64_t cycles;     // cycles carried over from overrunning slices
    int64_t slice_max;  // the slice limit
    int superyield;     // forced-yield request
    // 1 while cart code runs where no cut can be taken (see
    // lua_pcall_budget): a cut raises an error instead. 2 while a parked run
    // is unwound: every instruction is cut, and raises.
    int raise_cut;
    int cut_raised;  // set when a cut raised
    // The count at which the interpreter stops for the host-time guard to
    // look, when the budget is larger (LUA_GUARD_LOOK_CYCLES past the slice's
    // start or the last such look): never within a frame's budget, so that
    // an ordinary frame never stops there.
    int64_t look_at;
    // Host work (lua_host_work): units of the update's free share left, and
    // paid units not yet whole cycles (in cycles x LUA_HOST_UNITS_PER_BUDGET).
    int64_t host_free;
    int64_t host_owed;
    int64_t host_units;  // units of host work asked for since the program started, free or paid
};
extern vx_cpu_state vx_cpu;

// Clears the forced-yield request; called before every resume.
void lua_cpu_prepare_for_resume();
// Starts a slice: an overrun carries into it, in whole limits to `cycles`.
void lua_cpu_prepare_for_slice();
// Cycles since the last reset, overruns included.
int64_t lua_get_cpu_cycles();
void lua_add_cpu_cycles(int64_t n);

// Work of the library functions (moving and sorting table elements) is
// console work: the console charges it to its own counter and the slice
// (spend_cpu), and sets this hook at start-up. Nothing is charged without it.
extern void (*lua_spend_cpu_hook)(int n);
void lua_spend_cpu(int n);
// Host work: the player's own work for a cart's call that no cost of the
// machine covers (files found and written, listings, system calls, texts
// converted, the collector's walks), in units of about a nanosecond of host
// time here. It is priced at its share of a frame, not at the script's rate:
// a 30 fps frame's whole budget buys LUA_HOST_UNITS_PER_BUDGET units (8 ms, a
// quarter of the frame), and the first LUA_HOST_FREE_UNITS of each update
// (2 ms) are free whatever their kinds, so that an ordinary cart pays only
// the machine's own costs while a loop of host work still ends its frames.
constexpr int64_t LUA_HOST_UNITS_PER_BUDGET = 8'000'000;
constexpr int64_t LUA_HOST_BUDGET_CYCLES = 0x800000 / 30;
constexpr int64_t LUA_HOST_FREE_UNITS = 2'000'000;
// Pays `units` of host work: what is past the update's free share goes to
// the budget as cycles, through lua_spend_cpu (the part of a cycle left over
// is carried to the next payment).
void lua_host_work(int64_t units);
// A new update (or program): its free share is whole again.
void lua_host_work_new_update();
// Cycles that `units` of host work cost once the free share is spent.
constexpr int64_t lua_host_work_cycles(int64_t units) {
    return units * LUA_HOST_BUDGET_CYCLES / LUA_HOST_UNITS_PER_BUDGET;
}
// A value moved onto the stack or into a table, where the number moved is
// not fixed by the code (varargs, unpack, calls with every result of
// another): as much as the instruction that moves one, a table element
// moved or one spend_cpu unit, so that one scale serves all.
constexpr int64_t LUA_CYCLES_PER_VALUE = 2;
inline int64_t lua_value_cycles(int64_t n) { return n > 0 ? n * LUA_CYCLES_PER_VALUE : 0; }
// Charges n values moved to the slice counter.
void lua_charge_values(int64_t n);
// Work that runs over memory, so that short work stays free: long strings
// made, compared or read as numerals, one spend_cpu unit per
// LUA_BYTES_PER_UNIT bytes; table slots counted or stepped over, one unit per
// LUA_SLOTS_PER_UNIT slots, as much as the bytes of the values they hold.
constexpr size_t LUA_BYTES_PER_UNIT = 64;
constexpr size_t LUA_SLOTS_PER_UNIT = 4;
void lua_charge_bytes(size_t n);
void lua_charge_slots(size_t n);
// A key's hash chain holds the keys that share its main position: a few in a
// well-formed table, whatever the hash seed. The steps of a walk past
// LUA_CHAIN_FREE_STEPS are the work of keys made to collide, charged as
// slots (the compiler's walks in its own tables and strings excepted).
constexpr size_t LUA_CHAIN_FREE_STEPS = 16;
void lua_charge_chain_past_free(size_t steps);
// Charges a walk of `steps` steps; on a short chain, a compare.
inline void lua_charge_chain(size_t steps) {
    if (__builtin_expect(steps > LUA_CHAIN_FREE_STEPS, 0)) lua_charge_chain_past_free(steps);
}
// The collector's list of all objects, walked to find one of them (an
// object whose new metatable has __gc moves to the list of objects with
// finalizers): each object passed is a pointer followed, into memory the
// walk has not touched, host work of a few nanoseconds. The first
// LUA_CHAIN_FREE_STEPS are free: an object given its metatable as it is made
// is found at once.
constexpr size_t LUA_UNITS_PER_OBJECT_PASSED = 2;
void lua_charge_objects_passed(size_t n);
// Set while a chunk is compiled. Returns the setting it replaces, which the
// compile puts back (a cart's load compiles while the cart runs).
bool lua_cpu_set_compiling(bool on);
void lua_set_cpu_cycles_slice_max(int64_t n);
void lua_reset_cpu_cycles();
// Requests a forced yield before the next instruction.
void lua_cpu_superyield();
void lua_cpu_set_raise_cut(int mode);
// A cut where raise_cut is set: the error that ends the cart code.
[[noreturn]] void lua_cpu_raise_cut(lua_State *L);
// The count (`slice`) has passed `limit`: when that is look_at and not the
// budget, the host-time guard looks, look_at moves on and this is true (the
// guard may have ended the slice: `limit` says).
bool lua_cpu_guard_stop();
// Whether the interpreter would stop before its next instruction: the slice
// is spent or a forced yield is pending. Native work that goes on for long
// checks it as it charges, and stops where a script would be stopped.
bool lua_cpu_budget_spent();
int64_t distance(int64_t a, int64_t b);

// Whether the last yield of thread L was forced (the cut of one coroutine
// never shows in another's), and clearing that record.
int lua_get_thread_superyielded(lua_State *L);
void lua_set_thread_superyielded(lua_State *L, int v);
