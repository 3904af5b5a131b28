#pragma once
// Runs that the cycle budget can cut anywhere. A forced yield unwinds the
// thread to its resumer, which it cannot do inside a native function that
// called the script (print's __tostring, a metamethod a native reached, a
// coroutine resumed from there): the pending cut would then wait for the
// native to return, which may be never. A run started with lua_resume_cut
// has a native stack of its own (a fiber); a cut that cannot yield parks
// the fiber instead, the resume returns as after a forced yield, and the
// next lua_resume_cut of the thread goes on where it stopped.
#include <cstdint>

struct lua_State;
struct lua_cut_fiber;

// lua_resume on a fiber; LUA_YIELD also when the run was parked. A parked
// run takes no arguments and its thread's stack is the run's: balanced
// pushes and pops only, until the run ends. The thread must stay reachable
// while its run is parked.
int lua_resume_cut(lua_State *L, lua_State *from, int nargs);
// Whether a run of thread L is parked.
bool lua_cut_parked(lua_State *L);
// The thread whose run is on the fiber running now (the one a park would
// park); null on the host's own stack.
lua_State *lua_cut_running_thread();
// Ends a parked run of L: the script raises where it stopped (no cart
// handler can keep it going) and the run ends as after an error, with
// every native frame unwound. Nothing when no run of L is parked.
void lua_cut_unwind(lua_State *L);
// Ends every parked run of L's state and frees the fibers (closing): a run
// ends where it parked, as lua_cut_unwind ends it, its call's unpaid work
// dropped, unless it parked inside a write its call owes
// (lua_cut_owed_write): that write is made, unpaid and without parking
// again, and the script raises as the call returns.
void lua_cut_close(lua_State *L);

// A write that a native call owes its cart once it is under way (a file the
// cart asked to be written whole, its bytes made and its price paid as it
// goes): the writer opens one around that work, on the run's own stack. A
// state closed while the run waits inside it makes the write first; a
// parked run is ended anywhere else without the rest of its work. Only the
// write goes inside, with the making of its bytes where the file's own
// limits bound that (a cart file's code written): never a walk over a table
// or a text of the cart's, whose length nothing bounds.
struct lua_cut_owed_write {
    lua_cut_owed_write();
    ~lua_cut_owed_write();
    lua_cut_owed_write(const lua_cut_owed_write &) = delete;
    lua_cut_owed_write &operator=(const lua_cut_owed_write &) = delete;
    lua_cut_fiber *fiber;
};

// Interpreter side: parks the running fiber at a cut that cannot yield;
// false when no fiber runs (the cut then stays pending). Raises when the
// run is being unwound, but for a close inside a write it owes.
bool lua_cut_park(lua_State *L);

// For natives whose work grows with their input (long texts, long tables):
// they charge as they go and call this between pieces. Once the budget is
// spent the slice ends where the call stands, as a cut would: the run parks
// and the call goes on in a later slice, or it raises where a cut raises.
// Where no run can park (a host without a budget), or its state is being
// closed inside a write it owes, the call goes on.
void lua_cut_when_spent(lua_State *L);

// The walk of such a native over its input: reach(done) after each step
// pays the units done since the last payment once they make a piece (a
// step may be short, and paying is not free) and ends the slice where the
// budget is spent; finish(total) pays the rest (a walk that paid nothing
// pays one unit, as any charge does). The pieces add up to what one charge
// of the whole would be. A walk of host work pays its units as host work
// (lua_host_work, lua/lcpu.h), and nothing for nothing.
struct lua_paid_walk {
    lua_State *L;
    int64_t piece;
    bool host = false;
    int64_t paid = 0;
    void reach(int64_t done);
    void finish(int64_t total);
    void pay(int64_t units);
};

// A protected call of cart code from outside any run (the host's own
// context), with a budget of one slice: a cut raises an error there, since
// nothing could take it. *cut tells whether the budget ended it.
int lua_pcall_budget(lua_State *L, int nargs, int nresults, bool *cut);
