// Runs on fibers that the cycle budget can park anywhere.
#include "lua/lcut.h"

#include <sys/mman.h>
#include <setjmp.h>
#include <ucontext.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "framework/disk.h"
#include "framework/sanitizers.h"
#include "lua/lcpu.h"
#include "lua/lcstack.h"
#include "lua/ldo.h"
#include "lua/lstate.h"
#include "lua/lua.h"

#ifdef MEBO_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif
#ifdef MEBO_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// A native stack for runs, kept by its state and used again for run after
// run. While a run is parked on it the fiber belongs to that thread.
struct lua_cut_fiber {
    lua_cut_fiber *next;
    char *stack;  // LUA_CSTACK_SIZE, committed as it is touched
    ucontext_t start;  // the fiber's first entry
    bool started;
    jmp_buf context;  // where it parked or waits for its next run
    jmp_buf host;     // where the host entered it
    lua_State *thread;  // the run's thread, while it runs or is parked
    lua_State *from;
    int nargs;
    int status;
    bool parked;
    bool unwinding;
    bool closing;  // unwound as its state closes: an owed write is made first
    int owed;      // lua_cut_owed_write scopes open on it
    // The innermost folder bound of the run's own calls, while it is parked
    // (mebo_files_inside): it binds nothing of the host's meanwhile.
    const mebo_files_inside *bound;
    std::exception_ptr failure;  // anything but a script error, for the host
    const void *host_bottom;  // the host stack, for the address checker
    size_t host_size;
    void *fake_stack;
    char *shown;  // the part of the stack shown to the leak checker while parked
    size_t shown_size;
    void *tsan_fiber;
    void *tsan_host;
};

namespace {

constexpr size_t GUARD = 64 * 1024;  // below the stack: an overflow faults

thread_local lua_cut_fiber *running = nullptr;

// Switches from the host to the fiber, and back when it parks or its run
// ends. Jumps, not swapcontext: no system call for the signal mask, and the
// address checker supports them.
void enter(lua_cut_fiber *f) {
    lua_cut_fiber *outer = running;
    running = f;
    const mebo_files_inside *host_bound = mebo_files_inside_swap(f->bound);
#ifdef MEBO_ASAN
    void *fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, f->stack + GUARD, LUA_CSTACK_SIZE - GUARD);
#endif
#ifdef MEBO_TSAN
    f->tsan_host = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(f->tsan_fiber, 0);
#endif
    if (!_setjmp(f->host)) {
        if (!f->started) {
            f->started = true;
            setcontext(&f->start);
        }
        _longjmp(f->context, 1);
    }
#ifdef MEBO_ASAN
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    f->bound = mebo_files_inside_swap(host_bound);
    running = outer;
}

#ifdef MEBO_ASAN
// Below the frame of whoever calls it.
__attribute__((noinline)) char *stack_below_caller() { return static_cast<char *>(__builtin_frame_address(0)); }

// The leak checker scans thread stacks, not this one: while a run is parked
// the blocks only its frames point to would be reported as leaked, so the
// used part of the stack is shown to it until the run goes on.
void show_parked_stack(lua_cut_fiber *f) {
    f->shown = std::max(stack_below_caller(), f->stack + GUARD);
    f->shown_size = static_cast<size_t>(f->stack + LUA_CSTACK_SIZE - f->shown);
    __lsan_register_root_region(f->shown, f->shown_size);
}

void hide_parked_stack(lua_cut_fiber *f) {
    if (!f->shown) return;
    __lsan_unregister_root_region(f->shown, f->shown_size);
    f->shown = nullptr;
}
#endif

// Switches from the fiber back to its host.
void leave(lua_cut_fiber *f) {
#ifdef MEBO_ASAN
    if (f->parked) show_parked_stack(f);
    __sanitizer_start_switch_fiber(&f->fake_stack, f->host_bottom, f->host_size);
#endif
#ifdef MEBO_TSAN
    __tsan_switch_to_fiber(f->tsan_host, 0);
#endif
    if (!_setjmp(f->context)) _longjmp(f->host, 1);
#ifdef MEBO_ASAN
    __sanitizer_finish_switch_fiber(f->fake_stack, &f->host_bottom, &f->host_size);
    hide_parked_stack(f);
#endif
}

void fiber_main(unsigned high, unsigned low) {
    lua_cut_fiber *f = reinterpret_cast<lua_cut_fiber *>((static_cast<uintptr_t>(high) << 32) | low);
#ifdef MEBO_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &f->host_bottom, &f->host_size);
#endif
    for (;;) {
        try {
            f->status = lua_resume(f->thread, f->from, f->nargs);
        } catch (...) {
            f->failure = std::current_exception();
        }
        f->thread = nullptr;
        leave(f);
    }
}

lua_cut_fiber *new_fiber(global_State *g) {
    void *stack = mmap(nullptr, LUA_CSTACK_SIZE, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return nullptr;
    mprotect(stack, GUARD, PROT_NONE);
    lua_cut_fiber *f = new lua_cut_fiber();
    f->stack = static_cast<char *>(stack);
    getcontext(&f->start);
    f->start.uc_stack.ss_sp = f->stack + GUARD;
    f->start.uc_stack.ss_size = LUA_CSTACK_SIZE - GUARD;
    f->start.uc_link = nullptr;
    uintptr_t p = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->start, reinterpret_cast<void (*)()>(fiber_main), 2, static_cast<unsigned>(p >> 32),
                static_cast<unsigned>(p & 0xFFFFFFFFu));
#ifdef MEBO_TSAN
    f->tsan_fiber = __tsan_create_fiber(0);
#endif
    f->next = g->cut_fibers;
    g->cut_fibers = f;
    return f;
}

void free_fiber(lua_cut_fiber *f) {
#ifdef MEBO_ASAN
    hide_parked_stack(f);
    // Frames left on it keep their poisoned red zones.
    ASAN_UNPOISON_MEMORY_REGION(f->stack + GUARD, LUA_CSTACK_SIZE - GUARD);
#endif
#ifdef MEBO_TSAN
    __tsan_destroy_fiber(f->tsan_fiber);
#endif
    munmap(f->stack, LUA_CSTACK_SIZE);
    delete f;
}

lua_cut_fiber *parked_fiber(lua_State *L) {
    for (lua_cut_fiber *f = G(L)->cut_fibers; f; f = f->next)
        if (f->parked && f->thread == L) return f;
    return nullptr;
}

// Switches into f until it parks or ends; the run's status.
int run_on(lua_cut_fiber *f) {
    enter(f);
    if (f->failure) {
        std::exception_ptr failure = f->failure;
        f->failure = nullptr;
        std::rethrow_exception(failure);
    }
    return f->parked ? LUA_YIELD : f->status;
}

}  // namespace

int lua_resume_cut(lua_State *L, lua_State *from, int nargs) {
    // Already on a fiber: a park would park that one.
    if (running) return lua_resume(L, from, nargs);
    lua_cut_fiber *f = parked_fiber(L);
    if (f) {
        L->top -= nargs;  // a parked run takes no arguments
        return run_on(f);
    }
    for (f = G(L)->cut_fibers; f && f->thread; f = f->next) {
    }
    if (!f) f = new_fiber(G(L));
    if (!f) return lua_resume(L, from, nargs);  // no stack to be had: cuts stay pending
    f->thread = L;
    f->from = from;
    f->nargs = nargs;
    return run_on(f);
}

bool lua_cut_parked(lua_State *L) { return parked_fiber(L) != nullptr; }

lua_State *lua_cut_running_thread() { return running ? running->thread : nullptr; }

bool lua_cut_park(lua_State *L) {
    lua_cut_fiber *f = running;
    if (!f || G(f->thread) != G(L)) return false;
    f->parked = true;
    leave(f);
    f->parked = false;
    if (f->unwinding && !(f->closing && f->owed)) lua_cpu_raise_cut(L);
    return true;
}

namespace {
// Whether the run on this fiber is being closed inside a write it owes:
// the write goes on to its end, unpaid.
bool making_owed_write() { return running && running->closing && running->owed; }
}  // namespace

void lua_cut_when_spent(lua_State *L) {
    if (!lua_cpu_budget_spent()) return;
    // Looked at only once the budget is spent: a walk pays nothing for it.
    if (making_owed_write()) return;
    if (vx_cpu.raise_cut) lua_cpu_raise_cut(L);
    lua_cut_park(L);
}

lua_cut_owed_write::lua_cut_owed_write() : fiber(running) {
    if (fiber) fiber->owed++;
}

lua_cut_owed_write::~lua_cut_owed_write() {
    if (fiber) fiber->owed--;
}

void lua_paid_walk::pay(int64_t units) {
    if (host) lua_host_work(units);
    else lua_spend_cpu(static_cast<int>(std::min<int64_t>(units, INT32_MAX)));
}

void lua_paid_walk::reach(int64_t done) {
    if (done - paid >= piece) {
        pay(done - paid);
        paid = done;
    }
    lua_cut_when_spent(L);
}

void lua_paid_walk::finish(int64_t total) {
    if (total > paid || (paid == 0 && !host)) pay(total - paid);
}

namespace {
// Ends the run parked on f as after an error: the script raises where it
// parked. Closing, a call parked inside a write it owes makes that write
// first, unpaid, and raises at the script's next instruction.
void end_parked(lua_cut_fiber *f, bool closing) {
    vx_cpu_state saved = vx_cpu;
    f->unwinding = true;
    f->closing = closing;
    lua_cpu_set_raise_cut(2);
    run_on(f);
    f->unwinding = false;
    f->closing = false;
    vx_cpu = saved;
}
}  // namespace

void lua_cut_unwind(lua_State *L) {
    if (lua_cut_fiber *f = parked_fiber(L)) end_parked(f, false);
}

void lua_cut_close(lua_State *L) {
    global_State *g = G(L);
    // A run parked in a write it owes makes it before it ends; any other
    // ends where it stands.
    for (lua_cut_fiber *f = g->cut_fibers; f; f = f->next)
        if (f->parked) end_parked(f, true);
    while (lua_cut_fiber *f = g->cut_fibers) {
        g->cut_fibers = f->next;
        // A run that closes its own state (os.exit) is still on this
        // stack; it ends the process next, which takes the stack.
        if (f != running) free_fiber(f);
    }
}

int lua_pcall_budget(lua_State *L, int nargs, int nresults, bool *cut) {
    vx_cpu_state saved = vx_cpu;
    vx_cpu.slice = 0;
    vx_cpu.superyield = 0;
    lua_cpu_set_raise_cut(1);
    int status = lua_pcall(L, nargs, nresults, 0);
    *cut = vx_cpu.cut_raised != 0;
    int64_t spent = vx_cpu.slice;
    vx_cpu_state after = vx_cpu;
    vx_cpu = saved;
    vx_cpu.cycles += spent;
    // The host work it did used the update's free share.
    vx_cpu.host_free = after.host_free;
    vx_cpu.host_owed = after.host_owed;
    return status;
}
