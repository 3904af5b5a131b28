// Closures, upvalues and prototypes.
#include "lua/lfunc.h"

#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lstate.h"

Closure *luaF_newCclosure(lua_State *L, int n) {
    Closure *c = gco2cl(luaC_newobj(L, LUA_TCCL, static_cast<size_t>(sizeCclosure(n)), nullptr, 0));
    c->c.nupvalues = cast_byte(n);
    return c;
}

Closure *luaF_newLclosure(lua_State *L, int n) {
    Closure *c = gco2cl(luaC_newobj(L, LUA_TLCL, static_cast<size_t>(sizeLclosure(n)), nullptr, 0));
    // Null prototype and upvalue pointers let a collection that runs before the closure is filled
    // traverse it, since the marker skips null objects.
    c->l.p = nullptr;
    c->l.nupvalues = cast_byte(n);
    while (n--) c->l.upvals[n] = nullptr;
    return c;
}

// An upvalue is closed when v points at its own value slot; this one starts closed and holding
// nil.
UpVal *luaF_newupval(lua_State *L) {
    UpVal *uv = gco2uv(luaC_newobj(L, LUA_TUPVAL, sizeof(UpVal), nullptr, 0));
    uv->v = &uv->u.value;
    setnilvalue(uv->v);
    return uv;
}

// The walk stops at the first open upvalue below level. With slots 9, 5 and 2, level 5 returns the
// existing upvalue, so closures share it, and level 4 creates one linked between 5 and 2.
UpVal *luaF_findupval(lua_State *L, StkId level) {
    global_State *g = G(L);
    GCObject **pp = &L->openupval;
    UpVal *p;
    // The thread's list is sorted by slot, highest first.
    while (*pp != nullptr && (p = gco2uv(*pp))->v >= level) {
        if (p->v == level) {
            if (isdead(g, obj2gco(p))) changewhite(obj2gco(p));  // revive it
            return p;
        }
        pp = &p->next;
    }
    // Passing pp puts the new object into the thread's open list at that point instead of allgc;
    // it is also pushed onto the global uvhead list that the collector walks.
    UpVal *uv = gco2uv(luaC_newobj(L, LUA_TUPVAL, sizeof(UpVal), pp, 0));
    uv->v = level;
    uv->u.l.prev = &g->uvhead;
    uv->u.l.next = g->uvhead.u.l.next;
    uv->u.l.next->u.l.prev = uv;
    g->uvhead.u.l.next = uv;
    return uv;
}

static void unlinkupval(UpVal *uv) {
    uv->u.l.next->u.l.prev = uv->u.l.prev;
    uv->u.l.prev->u.l.next = uv->u.l.next;
}

void luaF_freeupval(lua_State *L, UpVal *uv) {
    if (uv->v != &uv->u.value) unlinkupval(uv);  // still open
    luaM_free(L, uv);
}

void luaF_close(lua_State *L, StkId level) {
    global_State *g = G(L);
    UpVal *uv;
    while (L->openupval != nullptr && (uv = gco2uv(L->openupval))->v >= level) {
        GCObject *o = obj2gco(uv);
        L->openupval = uv->next;
        if (isdead(g, o)) {
            luaF_freeupval(L, uv);
        } else {
            unlinkupval(uv);
            // The value must be copied before v is repointed, or the stack value would be lost.
            setobj(L, &uv->u.value, uv->v);
            uv->v = &uv->u.value;
            // A closed upvalue is an ordinary object from now on.
            gch(o)->next = g->allgc;
            g->allgc = o;
            luaC_checkupvalcolor(g, uv);
        }
    }
}

Proto *luaF_newproto(lua_State *L) {
    Proto *f = gco2p(luaC_newobj(L, LUA_TPROTO, sizeof(Proto), nullptr, 0));
    f->k = nullptr;
    f->sizek = 0;
    f->p = nullptr;
    f->sizep = 0;
    f->code = nullptr;
    f->cache = nullptr;
    f->sizecode = 0;
    f->lineinfo = nullptr;
    f->sizelineinfo = 0;
    f->upvalues = nullptr;
    f->sizeupvalues = 0;
    f->numparams = 0;
    f->is_vararg = 0;
    f->maxstacksize = 0;
    f->locvars = nullptr;
    f->sizelocvars = 0;
    f->linedefined = 0;
    f->lastlinedefined = 0;
    f->source = nullptr;
    f->gclist = nullptr;
    return f;
}

void luaF_freeproto(lua_State *L, Proto *f) {
    luaM_freearray(L, f->code, static_cast<size_t>(f->sizecode));
    luaM_freearray(L, f->p, static_cast<size_t>(f->sizep));
    luaM_freearray(L, f->k, static_cast<size_t>(f->sizek));
    luaM_freearray(L, f->lineinfo, static_cast<size_t>(f->sizelineinfo));
    luaM_freearray(L, f->locvars, static_cast<size_t>(f->sizelocvars));
    luaM_freearray(L, f->upvalues, static_cast<size_t>(f->sizeupvalues));
    luaM_free(L, f);
}

// The scan stops at the first local starting after pc, and local_number counts 1-based among the
// locals active at pc. With a in [0,10), b in [2,5), c in [6,10) and pc 7, number 2 gives c; a
// number past the active ones gives null.
const char *luaF_getlocalname(const Proto *f, int local_number, int pc) {
    for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
        if (pc < f->locvars[i].endpc) {  // active at pc
            local_number--;
            if (local_number == 0) return getstr(f->locvars[i].varname);
        }
    }
    return nullptr;
}
