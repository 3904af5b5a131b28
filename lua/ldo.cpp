// Error recovery points, protected runs and the data stack's size.
#include "lua/ldo.h"

#include <cstdlib>

#include "lua/ldebug.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lmem.h"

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
