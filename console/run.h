#pragma once
// The program runner: the script states programs run in, the allocator
// that charges a program's memory, and starting, stopping and resetting the
// cart program and typed commands. Nothing runs here: the next slice
// (console/slice.h) resumes what run_program compiled.
#include <cstddef>
#include <cstdint>

struct lua_State;
struct vemox_state;
struct vemox_cart;

// The cart's state, a thread of it in which typed commands run (sharing its
// globals), and the one the next slice resumes, are pstate.L0_cart,
// pstate.L0_command and pstate.L0.

// Most text a compiled program may hold, and most tokens.
constexpr int VEMOX_CHAR_LIMIT = 65536;
// Memory a program may keep after collection, code overhead included.
constexpr long long VEMOX_MEMORY_LIMIT = 0x204000;
// Beyond this the allocator refuses blocks outright (charged bytes over the
// code overhead, or real bytes held by the state).
constexpr long long VEMOX_HARD_MEMORY_LIMIT = 0x4000000;

// Where the console allocator takes its blocks: resize (a null block: a new
// one) and release. A test host may give blocks whose addresses repeat from
// run to run, so that tables keyed by objects keep their order.
struct vemox_block_source {
    void *(*resize)(void *block, int size);
    void (*release)(void *block);
};
extern vemox_block_source vemox_blocks;

// The allocator of every console state: charges each block to
// pstate.alloc_total by the kind of object the language makes. Returns null
// (charges unchanged) when the block cannot be had.
void *vemox_lua_alloc(void *user, void *block, size_t old_size, size_t new_size);

// Whether the cart's state may have `bytes` more beside it, a text a call
// builds for the host held to the hard limit as its own blocks are (after a
// collection, when they do not fit at first). When not, the run is out of
// memory, as when a block is refused: the caller raises an error.
bool vemox_memory_holds(int64_t bytes);

// Full collections of the cart's state. One made for the cart (it passed the
// soft limit, or a block was refused) is charged to its budget by the bytes
// the collector went through. After any, the allocator asks for the next
// only once the cart has allocated a fair share more: near the limit a
// collection that freed too little is not run again for every allocation.
void vemox_note_full_collection();
void vemox_charge_collection(int64_t bytes_swept);
// pstate.vemox_full_collections counts them since start-up.

// Closes the cart's state and makes a fresh one with its command thread and
// the cart API registered. Nothing is left to resume.
void reset_lua_machine();
// Starts the working cart: fresh state, cart memory, parameters, hashes,
// then run_program of its code.
void run_cart();
// Rewrites, checks, wraps and compiles a program: the cart (is_command 0) or
// a typed command. Every outcome is printed on the console.
void run_program(const char *text, int is_command);
// Stops whatever runs and returns to the prompt (nothing while a reset is
// pending). A run without a window ends there.
void suspend_program();
// Restores the camera and clip of a stopped program and runs it again.
void continue_program();
// Puts the registers and run counters back to a run's start; returns 0.
int reset_runtime_state();
// Selects the state the next slice resumes: the command thread or the cart.
lua_State *set_lua_thread(int command);
lua_State *get_current_L0();

// Copies len bytes of the working cart's memory image from src on into
// console memory from dest on, through the full write decode; len above
// 32,767 does nothing. Ends a cart swap's stall bookkeeping.
void vemox_reload(vemox_state *console, vemox_cart *cart, int dest, int src, int len);
