// Calls, error recovery, protected runs, coroutines and the data stack.
#include "lua/ldo.h"

#include <cstdlib>

#include "lua/ldebug.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lguard.h"
#include "lua/lmem.h"
#include "lua/lopcodes.h"
#include "lua/lstring.h"
#include "lua/ltm.h"
#include "lua/lvm.h"

void luaD_throw(lua_State *L, int errcode) {
    if (L->errorJmp) {
        L->errorJmp->status = errcode;
        throw L->errorJmp;
    }
    // No recovery point in this thread: it dies with the error.
    global_State *g = G(L);
    L->status = cast_byte(errcode);
    if (g->mainthread->errorJmp) {
        // Hand the error value to the main thread and raise it there.
        setobjs2s(L, g->mainthread->top++, L->top - 1);
        luaD_throw(g->mainthread, errcode);
    }
    if (g->panic) g->panic(L);
    abort();
}

int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud) {
    unsigned short oldnCcalls = L->nCcalls;
    lua_longjmp lj;
    lj.status = LUA_OK;
    lj.previous = L->errorJmp;
    L->errorJmp = &lj;
    try {
        (*f)(L, ud);
    } catch (lua_longjmp *target) {
        if (target != &lj) {
            // Meant for an outer recovery point of another thread.
            L->errorJmp = lj.previous;
            L->nCcalls = oldnCcalls;
            throw;
        }
    }
    L->errorJmp = lj.previous;
    L->nCcalls = oldnCcalls;
    return lj.status;
}

// Moves every pointer into the stack after it was reallocated.
static void correctstack(lua_State *L, TValue *oldstack) {
    L->top = (L->top - oldstack) + L->stack;
    for (GCObject *up = L->openupval; up != nullptr; up = up->gch.next)
        gco2uv(up)->v = (gco2uv(up)->v - oldstack) + L->stack;
    for (CallInfo *ci = L->ci; ci != nullptr; ci = ci->previous) {
        ci->top = (ci->top - oldstack) + L->stack;
        ci->func = (ci->func - oldstack) + L->stack;
        if (isLua(ci)) ci->u.l.base = (ci->u.l.base - oldstack) + L->stack;
    }
}

void luaD_reallocstack(lua_State *L, int newsize) {
    TValue *oldstack = L->stack;
    int lim = L->stacksize;
    luaM_reallocvector(L, L->stack, L->stacksize, newsize, TValue);
    for (; lim < newsize; lim++) setnilvalue(L->stack + lim);
    L->stacksize = newsize;
    L->stack_last = L->stack + newsize - EXTRA_STACK;
    correctstack(L, oldstack);
}

void luaD_growstack(lua_State *L, int n) {
    int size = L->stacksize;
    if (size > LUAI_MAXSTACK) luaD_throw(L, LUA_ERRERR);  // overflow while handling an overflow
    int needed = static_cast<int>(L->top - L->stack) + n + EXTRA_STACK;
    int newsize = 2 * size;
    if (newsize > LUAI_MAXSTACK) newsize = LUAI_MAXSTACK;
    if (newsize < needed) newsize = needed;
    if (newsize > LUAI_MAXSTACK) {
        luaD_reallocstack(L, ERRORSTACKSIZE);
        luaG_runerror(L, "stack overflow");
    }
    luaD_reallocstack(L, newsize);
}

static int stackinuse(lua_State *L) {
    StkId lim = L->top;
    for (CallInfo *ci = L->ci; ci != nullptr; ci = ci->previous) {
        if (lim < ci->top) lim = ci->top;
    }
    return static_cast<int>(lim - L->stack) + 1;
}

void luaD_shrinkstack(lua_State *L) {
    int inuse = stackinuse(L);
    int goodsize = inuse + (inuse / 8) + 2 * EXTRA_STACK;
    if (goodsize > LUAI_MAXSTACK) goodsize = LUAI_MAXSTACK;
    // Leave it alone while an overflow is handled or when it would grow.
    if (inuse <= LUAI_MAXSTACK && goodsize < L->stacksize) luaD_reallocstack(L, goodsize);
}

// ---------------------------------------------------------------------------
// Hooks.

void luaD_hook(lua_State *L, int event, int line) {
    lua_Hook hook = L->hook;
    if (hook == nullptr || !L->allowhook) return;
    CallInfo *ci = L->ci;
    ptrdiff_t top = savestack(L, L->top);
    ptrdiff_t ci_top = savestack(L, ci->top);
    lua_Debug ar;
    ar.event = event;
    ar.currentline = line;
    ar.i_ci = ci;
    luaD_checkstack(L, LUA_MINSTACK);
    ci->top = L->top + LUA_MINSTACK;
    L->allowhook = 0;  // no hooks inside a hook
    ci->callstatus |= CIST_HOOKED;
    (*hook)(L, &ar);
    L->allowhook = 1;
    ci->top = restorestack(L, ci_top);
    L->top = restorestack(L, top);
    ci->callstatus &= static_cast<lu_byte>(~CIST_HOOKED);
}

static void callhook(lua_State *L, CallInfo *ci) {
    int hook = LUA_HOOKCALL;
    ci->u.l.savedpc++;  // hooks see the first instruction as current
    if (isLua(ci->previous) && GET_OPCODE(*(ci->previous->u.l.savedpc - 1)) == OP_TAILCALL) {
        ci->callstatus |= CIST_TAIL;
        hook = LUA_HOOKTAILCALL;
    }
    luaD_hook(L, hook, -1);
    ci->u.l.savedpc--;
}

// ---------------------------------------------------------------------------
// Calls.

// Moves a vararg function's fixed parameters above its extra arguments;
// returns the new base.
static StkId adjust_varargs(lua_State *L, Proto *p, int actual) {
    int nfixargs = p->numparams;
    StkId fixed = L->top - actual;
    StkId base = L->top;
    for (int i = 0; i < nfixargs; i++) {
        setobjs2s(L, L->top++, fixed + i);
        setnilvalue(fixed + i);
    }
    return base;
}

// Puts the __call metamethod of a non-function below its arguments.
static StkId tryfuncTM(lua_State *L, StkId func) {
    const TValue *tm = luaT_gettmbyobj(L, func, TM_CALL);
    ptrdiff_t funcr = savestack(L, func);
    if (!ttisfunction(tm)) luaG_typeerror(L, func, "call");
    for (StkId p = L->top; p > func; p--) setobjs2s(L, p, p - 1);
    incr_top(L);
    func = restorestack(L, funcr);
    setobj2s(L, func, tm);
    return func;
}

static inline CallInfo *next_ci(lua_State *L) {
    return L->ci = (L->ci->next ? L->ci->next : luaE_extendCI(L));
}

int luaD_precall(lua_State *L, StkId func, int nresults) {
    ptrdiff_t funcr = savestack(L, func);
    lua_CFunction f;
    switch (ttype(func)) {
        case LUA_TLCF:
            f = fvalue(func);
            break;
        case LUA_TCCL:
            f = clCvalue(func)->f;
            break;
        case LUA_TLCL: {
            Proto *p = clLvalue(func)->p;
            // Room for the frame, and for the parameters a vararg call moves.
            luaD_checkstack(L, p->maxstacksize + (p->is_vararg ? p->numparams : 0));
            func = restorestack(L, funcr);
            int n = cast_int(L->top - func) - 1;  // arguments given
            for (; n < p->numparams; n++) setnilvalue(L->top++);
            StkId base = (!p->is_vararg) ? func + 1 : adjust_varargs(L, p, n);
            CallInfo *ci = next_ci(L);
            ci->nresults = static_cast<short>(nresults);
            ci->func = func;
            ci->u.l.base = base;
            ci->top = base + p->maxstacksize;
            ci->u.l.savedpc = p->code;
            ci->callstatus = CIST_LUA;
            L->top = ci->top;
            luaC_checkGC(L);
            if (L->hookmask & LUA_MASKCALL) callhook(L, ci);
            return 0;
        }
        default:
            func = tryfuncTM(L, func);
            return luaD_precall(L, func, nresults);
    }
    // A native function: runs now.
    luaD_checkstack(L, LUA_MINSTACK);
    CallInfo *ci = next_ci(L);
    ci->nresults = static_cast<short>(nresults);
    ci->func = restorestack(L, funcr);
    ci->top = L->top + LUA_MINSTACK;
    ci->callstatus = 0;
    luaC_checkGC(L);
    if (L->hookmask & LUA_MASKCALL) luaD_hook(L, LUA_HOOKCALL, -1);
    int n = (*f)(L);
    luaD_poscall(L, L->top - n);
    lua_guard_count_step();
    return 1;
}

int luaD_poscall(lua_State *L, StkId firstResult) {
    CallInfo *ci = L->ci;
    if (L->hookmask & (LUA_MASKRET | LUA_MASKLINE)) {
        if (L->hookmask & LUA_MASKRET) {
            ptrdiff_t fr = savestack(L, firstResult);
            luaD_hook(L, LUA_HOOKRET, -1);
            firstResult = restorestack(L, fr);
        }
        L->oldpc = ci->previous->u.l.savedpc;
    }
    StkId res = ci->func;
    int wanted = ci->nresults;
    L->ci = ci = ci->previous;
    int i;
    for (i = wanted; i != 0 && firstResult < L->top; i--) setobjs2s(L, res++, firstResult++);
    while (i-- > 0) setnilvalue(res++);
    L->top = res;
    return wanted - LUA_MULTRET;
}

void luaD_call(lua_State *L, StkId func, int nresults, int allowyield) {
    if (++L->nCcalls >= LUAI_MAXCCALLS) {
        if (L->nCcalls == LUAI_MAXCCALLS)
            luaG_runerror(L, "C stack overflow");
        else if (L->nCcalls >= (LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3)))
            luaD_throw(L, LUA_ERRERR);  // an overflow while handling the overflow
    }
    if (!allowyield) L->nny++;
    if (!luaD_precall(L, func, nresults)) luaV_execute(L);
    if (!allowyield) L->nny--;
    L->nCcalls--;
}

// ---------------------------------------------------------------------------
// Protected calls.

void luaD_seterrorobj(lua_State *L, int errcode, StkId oldtop) {
    switch (errcode) {
        case LUA_ERRMEM:
            setsvalue2s(L, oldtop, G(L)->memerrmsg);
            break;
        case LUA_ERRERR:
            setsvalue2s(L, oldtop, luaS_newliteral(L, "error in error handling"));
            break;
        default:
            setobjs2s(L, oldtop, L->top - 1);
            break;
    }
    L->top = oldtop + 1;
}

int luaD_pcall(lua_State *L, Pfunc func, void *u, ptrdiff_t old_top, ptrdiff_t ef) {
    CallInfo *old_ci = L->ci;
    lu_byte old_allowhooks = L->allowhook;
    unsigned short old_nny = L->nny;
    ptrdiff_t old_errfunc = L->errfunc;
    L->errfunc = ef;
    int status = luaD_rawrunprotected(L, func, u);
    if (status != LUA_OK) {
        StkId oldtop = restorestack(L, old_top);
        luaF_close(L, oldtop);
        luaD_seterrorobj(L, status, oldtop);
        L->ci = old_ci;
        L->allowhook = old_allowhooks;
        L->nny = old_nny;
        luaD_shrinkstack(L);
    }
    L->errfunc = old_errfunc;
    return status;
}

// ---------------------------------------------------------------------------
// Coroutines.

// Completes a native frame that a yield interrupted: its continuation runs
// with the results of what it called.
static void finishCcall(lua_State *L) {
    CallInfo *ci = L->ci;
    if (ci->callstatus & CIST_YPCALL) {  // a protected call that finished
        ci->callstatus &= static_cast<lu_byte>(~CIST_YPCALL);
        L->errfunc = ci->u.c.old_errfunc;
    }
    if (ci->nresults == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top;
    if (!(ci->callstatus & CIST_STAT)) ci->u.c.status = LUA_YIELD;
    ci->callstatus = static_cast<lu_byte>((ci->callstatus & ~(CIST_YPCALL | CIST_STAT)) | CIST_YIELDED);
    int n = (*ci->u.c.k)(L);
    luaD_poscall(L, L->top - n);
}

// Native levels across a yield. A yield unwinds the host stack, so the
// frames it interrupted no longer hold native levels of their own; the
// count is rebuilt from the frames when the thread is resumed and given
// back as they finish, so that a resumed thread meets the native-call limit
// at the same depth as one that never yielded.

// Whether frame ci was entered through luaD_call (one native level), rather
// than by the interpreter's own call instructions or by the resume that
// started the thread.
static bool entered_by_call(lua_State *L, CallInfo *ci) {
    CallInfo *prev = ci->previous;
    if (prev == nullptr || prev == &L->base_ci) return false;
    if (isLua(ci)) return !(ci->callstatus & CIST_REENTRY);
    if (!isLua(prev)) return true;
    OpCode op = GET_OPCODE(*(prev->u.l.savedpc - 1));
    return op != OP_CALL && op != OP_TAILCALL;
}

static int chain_levels(lua_State *L) {
    int n = 0;
    for (CallInfo *ci = L->ci; ci != &L->base_ci; ci = ci->previous) n += entered_by_call(L, ci);
    return n;
}

// The frame whose return ends the interpreter run that continues L->ci.
static CallInfo *run_owner(lua_State *L) {
    CallInfo *ci = L->ci;
    while (isLua(ci) && (ci->callstatus & CIST_REENTRY)) ci = ci->previous;
    return ci;
}

// Runs the interpreter over the current frame; gives its level back when
// the frame that ends the run held one.
static void execute_and_release(lua_State *L) {
    bool counted = entered_by_call(L, run_owner(L));
    luaV_execute(L, true);
    if (counted) L->nCcalls--;
}

// Runs every interrupted frame down to the thread's base frame.
static void unroll(lua_State *L, void *) {
    for (;;) {
        if (L->ci == &L->base_ci) return;
        if (!isLua(L->ci)) {
            bool counted = entered_by_call(L, L->ci);
            finishCcall(L);
            if (counted) L->nCcalls--;
        } else {
            luaV_finishOp(L);
            execute_and_release(L);
            if (L->status == LUA_YIELD) return;  // cut again
        }
    }
}

// The innermost yieldable protected call, or null.
static CallInfo *findpcall(lua_State *L) {
    for (CallInfo *ci = L->ci; ci != nullptr; ci = ci->previous) {
        if (ci->callstatus & CIST_YPCALL) return ci;
    }
    return nullptr;
}

// Continues after an error at the innermost yieldable protected call.
static int recover(lua_State *L, int status) {
    CallInfo *ci = findpcall(L);
    if (ci == nullptr) return 0;
    StkId oldtop = restorestack(L, ci->extra);
    luaF_close(L, oldtop);
    luaD_seterrorobj(L, status, oldtop);
    L->ci = ci;
    L->allowhook = ci->u.c.old_allowhook;
    L->nny = 0;
    luaD_shrinkstack(L);
    L->errfunc = ci->u.c.old_errfunc;
    ci->callstatus |= CIST_STAT;
    ci->u.c.status = cast_byte(status);
    return 1;
}

// An error of the resume itself: the message replaces the arguments and
// the thread is left as it was.
[[noreturn]] static void resume_error(lua_State *L, const char *msg, StkId firstArg) {
    L->top = firstArg;
    setsvalue2s(L, L->top, luaS_new(L, msg));
    incr_top(L);
    luaD_throw(L, -1);
}

static void resume(lua_State *L, void *ud) {
    StkId firstArg = static_cast<StkId>(ud);
    CallInfo *ci = L->ci;
    if (L->nCcalls >= LUAI_MAXCCALLS) resume_error(L, "C stack overflow", firstArg);
    if (L->status == LUA_OK) {
        if (ci != &L->base_ci) resume_error(L, "cannot resume non-suspended coroutine", firstArg);
        if (!luaD_precall(L, firstArg - 1, LUA_MULTRET)) luaV_execute(L, true);
    } else if (L->status != LUA_YIELD) {
        resume_error(L, "cannot resume dead coroutine", firstArg);
    } else {
        L->status = LUA_OK;
        ci->func = restorestack(L, ci->extra);
        L->nCcalls = static_cast<unsigned short>(L->nCcalls + chain_levels(L));
        if (isLua(ci)) {
            // A frame cut by a forced yield: the arguments are dropped and
            // the cut instruction runs.
            L->top = firstArg;
            execute_and_release(L);
            if (L->status == LUA_YIELD) return;  // cut again
        } else {
            bool counted = entered_by_call(L, ci);
            if (ci->u.c.k != nullptr) {
                ci->u.c.status = LUA_YIELD;
                ci->callstatus |= CIST_YIELDED;
                int n = (*ci->u.c.k)(L);
                firstArg = L->top - n;
            }
            luaD_poscall(L, firstArg);  // finishes the call that yielded
            if (counted) L->nCcalls--;
        }
        unroll(L, nullptr);
    }
}

int lua_resume(lua_State *L, lua_State *from, int nargs) {
    unsigned short oldnny = L->nny;
    unsigned short base = static_cast<unsigned short>((from) ? from->nCcalls + 1 : 1);
    L->nCcalls = base;
    L->nny = 0;  // yields are allowed while it runs
    int status = luaD_rawrunprotected(L, resume, L->top - nargs);
    if (status == -1) {
        status = LUA_ERRRUN;
    } else {
        while (status != LUA_OK && status != LUA_YIELD) {
            if (recover(L, status)) {
                L->nCcalls = static_cast<unsigned short>(base + chain_levels(L));
                status = luaD_rawrunprotected(L, unroll, nullptr);
            } else {
                L->status = cast_byte(status);  // the thread is dead
                luaD_seterrorobj(L, status, L->top);
                L->ci->top = L->top;
                break;
            }
        }
    }
    L->nny = oldnny;
    L->nCcalls = static_cast<unsigned short>(base - 1);
    return status;
}

int lua_yieldk(lua_State *L, int nresults, int ctx, lua_CFunction k) {
    CallInfo *ci = L->ci;
    if (L->nny > 0) {
        if (L != G(L)->mainthread)
            luaG_runerror(L, "attempt to yield across a C-call boundary");
        else
            luaG_runerror(L, "attempt to yield from outside a coroutine");
    }
    L->status = LUA_YIELD;
    ci->extra = savestack(L, ci->func);
    if (isLua(ci)) return 0;  // the interpreter finishes the yield
    if ((ci->u.c.k = k) != nullptr) ci->u.c.ctx = ctx;
    ci->func = L->top - nresults - 1;  // the yielded values sit right above it
    luaD_throw(L, LUA_YIELD);
}
