// The garbage collector: incremental mark and sweep with a generational mode,
// weak tables and emergency collections. Objects with a __gc metamethod are
// separated and kept for one more cycle, but their finalizers never run.
#include "lua/lgc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lua/lcpu.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lmem.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/ltm.h"

// The collector's constants on the 64-bit and 32-bit builds.
static_assert(sizeof(void *) != 8 || (GCSTEPSIZE == 2400 && GCSWEEPCOST == 7 && GCSWEEPMAX == 85));
static_assert(sizeof(void *) != 4 || (GCSTEPSIZE == 1600 && GCSWEEPCOST == 5 && GCSWEEPMAX == 80));

// Colour bits cleared by an incremental sweep (black, old and both whites).
#define maskcolors (~(bit2mask(BLACKBIT, OLDBIT) | WHITEBITS))

#define makewhite(g, x) \
    (gch(x)->marked = cast_byte((gch(x)->marked & maskcolors) | luaC_white(g)))
#define white2gray(x) resetbit(gch(x)->marked, WHITE0BIT), resetbit(gch(x)->marked, WHITE1BIT)
#define black2gray(x) resetbit(gch(x)->marked, BLACKBIT)
#define isfinalized(x) testbit(gch(x)->marked, FINALIZEDBIT)

#define markvalue(g, o)                                      \
    do {                                                     \
        if (valiswhite(o)) reallymarkobject(g, gcvalue(o));  \
    } while (0)
#define markobject(g, t)                                                      \
    do {                                                                      \
        if ((t) && iswhite(obj2gco(t))) reallymarkobject(g, obj2gco(t));      \
    } while (0)

#define gnodelast(h) gnode(h, static_cast<size_t>(sizenode(h)))


static void reallymarkobject(global_State *g, GCObject *o);

// Generic helpers.

static void linktable(Table *h, GCObject **p) {
    h->gclist = *p;
    *p = obj2gco(h);
}

// An entry whose value became nil: a collectable key is dead from now on.
static void removeentry(Node *n) {
    if (valiswhite(gkey(n))) setdeadvalue(gkey(n));
}

// Whether a weak reference to o must be cleared: true for white objects,
// never for strings (they are values, and are marked instead).
static int iscleared(global_State *, const TValue *o) {
    if (!iscollectable(o)) return 0;
    if (ttisstring(o)) {
        TString *s = rawtsvalue(o);
        resetbit(s->marked, WHITE0BIT);
        resetbit(s->marked, WHITE1BIT);
        return 0;
    }
    return iswhite(gcvalue(o));
}

// Barriers.

void luaC_barrier_(lua_State *L, GCObject *o, GCObject *v) {
    global_State *g = G(L);
    if (keepinvariant(g)) {
        reallymarkobject(g, v);  // restore the invariant
    } else {
        // Sweeping: make o white so no further barrier fires for it.
        makewhite(g, o);
    }
}

void luaC_barrierback_(lua_State *L, GCObject *o) {
    global_State *g = G(L);
    black2gray(o);  // re-traverse the table in the atomic step
    gco2t(o)->gclist = g->grayagain;
    g->grayagain = o;
}

void luaC_barrierproto_(lua_State *L, Proto *p, Closure *c) {
    global_State *g = G(L);
    if (p->cache == nullptr) {
        luaC_objbarrier(L, p, c);
    } else {
        // A prototype with a cache may change often: traverse it again.
        black2gray(obj2gco(p));
        p->gclist = g->grayagain;
        g->grayagain = obj2gco(p);
    }
}

void luaC_checkupvalcolor(global_State *g, UpVal *uv) {
    GCObject *o = obj2gco(uv);
    if (isgray(o)) {  // an open upvalue being closed
        if (keepinvariant(g)) {
            resetoldbit(o);
            gray2black(o);
            markvalue(g, uv->v);
        } else {
            makewhite(g, o);
        }
    }
}

GCObject *luaC_newobj(lua_State *L, int tt, size_t sz, GCObject **list, int offset) {
    global_State *g = G(L);
    // The allocator learns the object's kind: its type with the variant bits.
    char *raw = static_cast<char *>(luaM_newobject(L, static_cast<size_t>(tt), sz));
    GCObject *o = reinterpret_cast<GCObject *>(raw + offset);
    if (list == nullptr) list = &g->allgc;
    gch(o)->marked = luaC_white(g);
    gch(o)->tt = cast_byte(tt);
    gch(o)->next = *list;
    *list = o;
    return o;
}

// Marking.

static void releasewaitingkey(global_State *g, GCObject *key);

static void reallymarkobject(global_State *g, GCObject *o) {
    if (testbit(gch(o)->marked, WAITEDBIT)) releasewaitingkey(g, o);
    white2gray(o);
    switch (gch(o)->tt) {
        case LUA_TSHRSTR:
        case LUA_TLNGSTR: {
            gray2black(o);  // nothing to traverse
            g->GCmemtrav += sizestring(gco2ts(o));
            return;
        }
        case LUA_TUSERDATA: {
            Table *mt = gco2u(o)->metatable;
            markobject(g, mt);
            markobject(g, gco2u(o)->env);
            gray2black(o);
            g->GCmemtrav += sizeudata(gco2u(o));
            return;
        }
        case LUA_TUPVAL: {
            UpVal *uv = gco2uv(o);
            markvalue(g, uv->v);
            // An open upvalue stays gray: its value may still change.
            if (uv->v == &uv->u.value) gray2black(o);
            g->GCmemtrav += sizeof(UpVal);
            return;
        }
        case LUA_TLCL:
            gco2lcl(o)->gclist = g->gray;
            g->gray = o;
            return;
        case LUA_TCCL:
            gco2ccl(o)->gclist = g->gray;
            g->gray = o;
            return;
        case LUA_TTABLE:
            linktable(gco2t(o), &g->gray);
            return;
        case LUA_TTHREAD:
            gco2th(o)->gclist = g->gray;
            g->gray = o;
            return;
        case LUA_TPROTO:
            gco2p(o)->gclist = g->gray;
            g->gray = o;
            return;
        default:
            lua_assert(0);
            return;
    }
}

static void markmt(global_State *g) {
    for (int i = 0; i < LUA_NUMTAGS; i++) markobject(g, g->mt[i]);
}

// Objects waiting for finalization survive the cycle.
static void markbeingfnz(global_State *g) {
    for (GCObject *o = g->tobefnz; o != nullptr; o = gch(o)->next) {
        makewhite(g, o);
        reallymarkobject(g, o);
    }
}

// Open upvalues of threads not marked (maybe dead) keep their values.
static void remarkupvals(global_State *g) {
    for (UpVal *uv = g->uvhead.u.l.next; uv != &g->uvhead; uv = uv->u.l.next) {
        if (isgray(obj2gco(uv))) markvalue(g, uv->v);
    }
}

static void restartcollection(global_State *g) {
    g->gray = g->grayagain = nullptr;
    g->weak = g->allweak = g->ephemeron = nullptr;
    markobject(g, g->mainthread);
    markvalue(g, &g->l_registry);
    markmt(g);
    markbeingfnz(g);
}

// Traversal.

static void traverseweakvalue(global_State *g, Table *h) {
    // An array part may hold values to clear later.
    int hasclears = (h->sizearray > 0);
    for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
        if (ttisnil(gval(n))) {
            removeentry(n);
        } else {
            markvalue(g, gkey(n));
            if (!hasclears && iscleared(g, gval(n))) hasclears = 1;
        }
    }
    if (hasclears)
        linktable(h, &g->weak);
    else
        linktable(h, &g->grayagain);  // nothing to clear; revisit in atomic
}

// Weak keys: a value is marked only once its key is. Returns whether
// anything was marked.
static int traverseephemeron(global_State *g, Table *h) {
    int marked = 0;
    int hasclears = 0;
    int prop = 0;  // white keys with white values: may need propagation
    for (int i = 0; i < h->sizearray; i++) {
        if (valiswhite(&h->array[i])) {
            marked = 1;
            reallymarkobject(g, gcvalue(&h->array[i]));
        }
    }
    for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
        if (ttisnil(gval(n))) {
            removeentry(n);
        } else if (iscleared(g, gkey(n))) {
            hasclears = 1;
            if (valiswhite(gval(n))) prop = 1;
        } else if (valiswhite(gval(n))) {
            marked = 1;
            reallymarkobject(g, gcvalue(gval(n)));
        }
    }
    if (prop)
        linktable(h, &g->ephemeron);
    else if (hasclears)
        linktable(h, &g->allweak);
    else
        linktable(h, &g->grayagain);
    return marked;
}

static void traversestrongtable(global_State *g, Table *h) {
    for (int i = 0; i < h->sizearray; i++) markvalue(g, &h->array[i]);
    for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
        if (ttisnil(gval(n))) {
            removeentry(n);
        } else {
            markvalue(g, gkey(n));
            markvalue(g, gval(n));
        }
    }
}

static lu_mem traversetable(global_State *g, Table *h) {
    const TValue *mode = gfasttm(g, h->metatable, TM_MODE);
    markobject(g, h->metatable);
    if (mode && ttisstring(mode)) {
        const char *modes = svalue(mode);
        bool weakkey = strchr(modes, 'k') != nullptr;
        bool weakvalue = strchr(modes, 'v') != nullptr;
        if (weakkey || weakvalue) {
            black2gray(obj2gco(h));  // weak tables stay gray until atomic
            if (!weakkey)
                traverseweakvalue(g, h);
            else if (!weakvalue)
                traverseephemeron(g, h);
            else
                linktable(h, &g->allweak);  // nothing to traverse now
            goto done;
        }
    }
    traversestrongtable(g, h);
done:
    return sizeof(Table) + sizeof(TValue) * static_cast<size_t>(h->sizearray) +
           (luaH_isdummy(h->node) ? 0 : sizeof(Node) * static_cast<size_t>(sizenode(h)));
}

static lu_mem traverseproto(global_State *g, Proto *f) {
    // The cache is a weak reference.
    if (f->cache && iswhite(obj2gco(f->cache))) f->cache = nullptr;
    markobject(g, f->source);
    for (int i = 0; i < f->sizek; i++) markvalue(g, &f->k[i]);
    for (int i = 0; i < f->sizeupvalues; i++) markobject(g, f->upvalues[i].name);
    for (int i = 0; i < f->sizep; i++) markobject(g, f->p[i]);
    for (int i = 0; i < f->sizelocvars; i++) markobject(g, f->locvars[i].varname);
    return sizeof(Proto) + sizeof(Instruction) * static_cast<size_t>(f->sizecode) +
           sizeof(Proto *) * static_cast<size_t>(f->sizep) + sizeof(TValue) * static_cast<size_t>(f->sizek) +
           sizeof(int) * static_cast<size_t>(f->sizelineinfo) + sizeof(LocVar) * static_cast<size_t>(f->sizelocvars) +
           sizeof(Upvaldesc) * static_cast<size_t>(f->sizeupvalues);
}

static lu_mem traverseCclosure(global_State *g, CClosure *cl) {
    for (int i = 0; i < cl->nupvalues; i++) markvalue(g, &cl->upvalue[i]);
    return static_cast<lu_mem>(sizeCclosure(cl->nupvalues));
}

static lu_mem traverseLclosure(global_State *g, LClosure *cl) {
    markobject(g, cl->p);
    for (int i = 0; i < cl->nupvalues; i++) markobject(g, cl->upvals[i]);  // may be null while built
    return static_cast<lu_mem>(sizeLclosure(cl->nupvalues));
}

static lu_mem traversestack(global_State *g, lua_State *th) {
    StkId o = th->stack;
    if (o == nullptr) return 1;  // not fully built yet
    for (; o < th->top; o++) markvalue(g, o);
    if (g->gcstate == GCSatomic) {
        // The dead part of the stack must not keep stale references.
        StkId lim = th->stack + th->stacksize;
        for (; o < lim; o++) setnilvalue(o);
    }
    // The call records count too: a deep recursion holds more of them than
    // stack slots, and an estimate without them would run cycles back to back.
    size_t ncalls = 0;
    for (CallInfo *ci = th->base_ci.next; ci != nullptr; ci = ci->next) ncalls++;
    return sizeof(lua_State) + sizeof(TValue) * static_cast<size_t>(th->stacksize) + sizeof(CallInfo) * ncalls;
}

// Traverses one gray object and blackens it.
static void propagatemark(global_State *g) {
    GCObject *o = g->gray;
    gray2black(o);
    lu_mem size;
    switch (gch(o)->tt) {
        case LUA_TTABLE: {
            Table *h = gco2t(o);
            g->gray = h->gclist;
            size = traversetable(g, h);
            break;
        }
        case LUA_TLCL: {
            LClosure *cl = gco2lcl(o);
            g->gray = cl->gclist;
            size = traverseLclosure(g, cl);
            break;
        }
        case LUA_TCCL: {
            CClosure *cl = gco2ccl(o);
            g->gray = cl->gclist;
            size = traverseCclosure(g, cl);
            break;
        }
        case LUA_TTHREAD: {
            // Threads are always traversed again in the atomic step.
            lua_State *th = gco2th(o);
            g->gray = th->gclist;
            th->gclist = g->grayagain;
            g->grayagain = o;
            black2gray(o);
            size = traversestack(g, th);
            break;
        }
        case LUA_TPROTO: {
            Proto *p = gco2p(o);
            g->gray = p->gclist;
            size = traverseproto(g, p);
            break;
        }
        default:
            lua_assert(0);
            return;
    }
    g->GCmemtrav += size;
}

static void propagateall(global_State *g) {
    while (g->gray) propagatemark(g);
}

static void propagatelist(global_State *g, GCObject *l) {
    g->gray = l;
    propagateall(g);
}

// Traverses the objects caught by barriers and the weak tables again.
static void retraversegrays(global_State *g) {
    GCObject *weak = g->weak;
    GCObject *grayagain = g->grayagain;
    GCObject *ephemeron = g->ephemeron;
    g->weak = g->grayagain = g->ephemeron = nullptr;
    propagateall(g);
    propagatelist(g, grayagain);
    propagatelist(g, weak);
    propagatelist(g, ephemeron);
}

// Traverses the tables with white keys once; returns whether it marked
// anything.
static int traverseephemerons(global_State *g) {
    GCObject *next = g->ephemeron;
    g->ephemeron = nullptr;
    int changed = 0;
    GCObject *w;
    while ((w = next) != nullptr) {
        next = gco2t(w)->gclist;
        if (traverseephemeron(g, gco2t(w))) {
            propagateall(g);
            changed = 1;
        }
    }
    return changed;
}

// Waiting for keys. Re-traversing every weak-keyed table until nothing
// changes costs a pass per link of a chain of keys; instead each value
// with a white key waits on that key, and marking the key (WAITEDBIT)
// queues it so that its values get marked once. The lists live in host
// memory for the atomic step only.

struct ephemeron_wait {
    GCObject *key;
    GCObject *value;
    int next;  // the next wait on the same key, or -1
};

struct ephemeron_waits {
    ephemeron_wait *waits;
    int nwaits;
    int sizewaits;
    int *firstwait;  // by key, open addressing: the key's latest wait, or -1
    int slotbits;    // firstwait has 1 << slotbits slots, at least twice nwaits
    GCObject **released;  // marked keys whose values are still to mark (room for sizewaits)
    int nreleased;
    bool failed;  // out of host memory: the caller falls back to passes
};

static int waitslot(const ephemeron_waits *w, const GCObject *key) {
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    int mask = (1 << w->slotbits) - 1;
    int i = static_cast<int>(h >> (64 - w->slotbits));
    while (w->firstwait[i] >= 0 && w->waits[w->firstwait[i]].key != key) i = (i + 1) & mask;
    return i;
}

// Makes room for one more wait; false when the host has no memory for it.
static bool growwaits(ephemeron_waits *w) {
    if (w->nwaits == w->sizewaits) {
        int size = w->sizewaits ? 2 * w->sizewaits : 64;
        void *waits = std::realloc(w->waits, sizeof(ephemeron_wait) * static_cast<size_t>(size));
        if (waits) w->waits = static_cast<ephemeron_wait *>(waits);
        void *released = std::realloc(w->released, sizeof(GCObject *) * static_cast<size_t>(size));
        if (released) w->released = static_cast<GCObject **>(released);
        if (!waits || !released) return false;
        w->sizewaits = size;
    }
    if (2 * (w->nwaits + 1) > (1 << w->slotbits)) {
        int bits = w->firstwait ? w->slotbits + 1 : 7;
        int *slots = static_cast<int *>(std::malloc(sizeof(int) << bits));
        if (!slots) return false;
        std::free(w->firstwait);
        w->firstwait = slots;
        w->slotbits = bits;
        std::fill(slots, slots + (1 << bits), -1);
        // A key's latest wait heads its chain.
        for (int i = 0; i < w->nwaits; i++) w->firstwait[waitslot(w, w->waits[i].key)] = i;
    }
    return true;
}

static void addwait(ephemeron_waits *w, GCObject *key, GCObject *value) {
    if (w->failed || !growwaits(w)) {
        w->failed = true;
        return;
    }
    int slot = waitslot(w, key);
    w->waits[w->nwaits] = {key, value, w->firstwait[slot]};
    w->firstwait[slot] = w->nwaits++;
    l_setbit(gch(key)->marked, WAITEDBIT);
}

static void releasewaitingkey(global_State *g, GCObject *key) {
    resetbit(gch(key)->marked, WAITEDBIT);
    ephemeron_waits *w = g->ephemeronwaits;
    w->released[w->nreleased++] = key;
}

// Marks the values of the table whose keys are marked; the others wait.
static void waitonwhitekeys(global_State *g, ephemeron_waits *w, Table *h) {
    for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
        if (ttisnil(gval(n)) || !valiswhite(gval(n))) continue;
        if (iscleared(g, gkey(n)))
            addwait(w, gcvalue(gkey(n)), gcvalue(gval(n)));
        else
            reallymarkobject(g, gcvalue(gval(n)));
    }
}

// Propagates until no marked key has values left to mark.
static void marktilnowaiting(global_State *g, ephemeron_waits *w) {
    for (;;) {
        propagateall(g);
        if (w->nreleased == 0) return;
        GCObject *key = w->released[--w->nreleased];
        for (int i = w->firstwait[waitslot(w, key)]; i >= 0; i = w->waits[i].next) {
            if (iswhite(w->waits[i].value)) reallymarkobject(g, w->waits[i].value);
        }
    }
}

// Marks what the tables with white keys keep, visiting each table once
// (and each table marked meanwhile). Returns false if it ran out of host
// memory; the tables are then all in g->ephemeron again.
static bool waitforkeys(global_State *g) {
    ephemeron_waits w = {};
    g->ephemeronwaits = &w;
    GCObject *visited = nullptr;
    while (g->ephemeron != nullptr && !w.failed) {
        GCObject *next = g->ephemeron;
        g->ephemeron = nullptr;
        while (next != nullptr) {
            Table *h = gco2t(next);
            next = h->gclist;
            waitonwhitekeys(g, &w, h);
            linktable(h, &visited);
        }
        marktilnowaiting(g, &w);
    }
    for (int i = 0; i < w.nwaits; i++) resetbit(gch(w.waits[i].key)->marked, WAITEDBIT);
    g->ephemeronwaits = nullptr;
    std::free(w.waits);
    std::free(w.released);
    std::free(w.firstwait);
    // The visited tables may keep white keys: they stay listed for clearing.
    while (visited != nullptr) {
        Table *h = gco2t(visited);
        visited = h->gclist;
        linktable(h, &g->ephemeron);
    }
    return !w.failed;
}

// Marks everything that tables with weak keys keep. Usually one pass marks
// nothing and the keys are settled.
static void convergeephemerons(global_State *g) {
    if (!traverseephemerons(g)) return;
    if (waitforkeys(g)) return;
    while (traverseephemerons(g)) {
    }
}

// Clearing weak tables.

// Entries of the tables in l whose keys are to be cleared.
static void clearkeys(global_State *g, GCObject *l, GCObject *f) {
    for (; l != f; l = gco2t(l)->gclist) {
        Table *h = gco2t(l);
        for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
            if (!ttisnil(gval(n)) && iscleared(g, gkey(n))) {
                setnilvalue(gval(n));
                removeentry(n);
            }
        }
    }
}

// Entries of the tables in l (up to f) whose values are to be cleared.
static void clearvalues(global_State *g, GCObject *l, GCObject *f) {
    for (; l != f; l = gco2t(l)->gclist) {
        Table *h = gco2t(l);
        for (int i = 0; i < h->sizearray; i++) {
            TValue *o = &h->array[i];
            if (iscleared(g, o)) setnilvalue(o);
        }
        for (Node *n = gnode(h, 0), *limit = gnodelast(h); n < limit; n++) {
            if (!ttisnil(gval(n)) && iscleared(g, gval(n))) {
                setnilvalue(gval(n));
                removeentry(n);
            }
        }
    }
}

// Freeing and sweeping.

static void freeobj(lua_State *L, GCObject *o) {
    switch (gch(o)->tt) {
        case LUA_TPROTO:
            luaF_freeproto(L, gco2p(o));
            break;
        case LUA_TLCL:
            luaM_freemem(L, o, static_cast<size_t>(sizeLclosure(gco2lcl(o)->nupvalues)));
            break;
        case LUA_TCCL:
            luaM_freemem(L, o, static_cast<size_t>(sizeCclosure(gco2ccl(o)->nupvalues)));
            break;
        case LUA_TUPVAL:
            luaF_freeupval(L, gco2uv(o));
            break;
        case LUA_TTABLE:
            luaH_free(L, gco2t(o));
            break;
        case LUA_TTHREAD:
            luaE_freethread(L, gco2th(o));
            break;
        case LUA_TUSERDATA:
            luaM_freemem(L, o, sizeudata(gco2u(o)));
            break;
        case LUA_TSHRSTR:
            G(L)->strt.nuse--;
            luaM_freemem(L, o, sizestring(gco2ts(o)));
            break;
        case LUA_TLNGSTR:
            luaM_freemem(L, o, sizestring(gco2ts(o)));
            break;
        default:
            lua_assert(0);
    }
}

static GCObject **sweeplist(lua_State *L, GCObject **p, lu_mem count);
#define sweepwholelist(L, p) sweeplist(L, p, MAX_LUMEM)

static void sweepthread(lua_State *L, lua_State *L1) {
    if (L1->stack == nullptr) return;
    sweepwholelist(L, &L1->openupval);
    luaE_freeCI(L1);
    // An emergency collection may run inside a stack operation: leave stacks.
    if (G(L)->gckind != KGC_EMERGENCY) luaD_shrinkstack(L1);
}

// Sweeps at most count objects of a list: frees the dead ones (carrying the
// other white) and resets the marks of the live ones. In generational mode
// the live ones become old and the sweep stops at the first old object.
// Returns where to go on, or null at the end of the list.
static GCObject **sweeplist(lua_State *L, GCObject **p, lu_mem count) {
    global_State *g = G(L);
    int ow = otherwhite(g);
    int toclear, toset, tostop;
    if (isgenerational(g)) {
        toclear = ~0;
        toset = bitmask(OLDBIT);
        tostop = bitmask(OLDBIT);
    } else {
        toclear = maskcolors;
        toset = luaC_white(g);
        tostop = 0;
    }
    while (*p != nullptr && count-- > 0) {
        GCObject *curr = *p;
        int marked = gch(curr)->marked;
        if (isdeadm(ow, marked)) {
            *p = gch(curr)->next;
            freeobj(L, curr);
        } else {
            if (testbits(marked, tostop)) return nullptr;
            if (gch(curr)->tt == LUA_TTHREAD) sweepthread(L, gco2th(curr));
            gch(curr)->marked = cast_byte((marked & toclear) | toset);
            p = &gch(curr)->next;
        }
    }
    return (*p == nullptr) ? nullptr : p;
}

// Sweeps a list until its first live object; n counts the objects passed.
static GCObject **sweeptolive(lua_State *L, GCObject **p, int *n) {
    GCObject **old = p;
    int i = 0;
    do {
        i++;
        p = sweeplist(L, p, 1);
    } while (p == old);
    if (n) *n += i;
    return p;
}

// Halves the string table when it is less than half full, and frees the
// scratch buffer (not in emergencies).
static void checkSizes(lua_State *L) {
    global_State *g = G(L);
    if (g->gckind != KGC_EMERGENCY) {
        int hs = g->strt.size / 2;
        if (g->strt.nuse < static_cast<lu_int32>(hs)) luaS_resize(L, hs);
        luaZ_freebuffer(L, &g->buff);
    }
}

// Finalization (without running finalizers).

// Takes the first object waiting for finalization back to the ordinary
// objects.
static GCObject *udata2finalize(global_State *g) {
    GCObject *o = g->tobefnz;
    g->tobefnz = gch(o)->next;
    gch(o)->next = g->allgc;
    g->allgc = o;
    resetbit(gch(o)->marked, SEPARATED);
    // It was marked (black) to survive the cycle that found it and missed
    // that cycle's sweep. At the pause nothing else is black, so it becomes
    // white like its neighbours and the next cycle frees it if unreachable.
    if (issweepphase(g) || g->gcstate == GCSpause) makewhite(g, o);
    return o;
}

// Handles one pending object: its __gc metamethod is looked up, never called.
static void GCTM(lua_State *L) {
    global_State *g = G(L);
    TValue v;
    setgcovalue(L, &v, udata2finalize(g));
    if (g->tmname[TM_GC] != nullptr) (void)luaT_gettmbyobj(L, &v, TM_GC);
}

static void callallpendingfinalizers(lua_State *L) {
    global_State *g = G(L);
    while (g->tobefnz) GCTM(L);
}

// Moves the objects with finalizers that are unreachable (or all of them) to
// the list of objects waiting for finalization.
static void separatetobefnz(lua_State *L, int all) {
    global_State *g = G(L);
    GCObject **p = &g->finobj;
    GCObject **lastnext = &g->tobefnz;
    while (*lastnext != nullptr) lastnext = &gch(*lastnext)->next;
    GCObject *curr;
    while ((curr = *p) != nullptr) {
        if (!(iswhite(curr) || all) || isfinalized(curr)) {
            p = &gch(curr)->next;
        } else {
            l_setbit(gch(curr)->marked, FINALIZEDBIT);
            *p = gch(curr)->next;
            gch(curr)->next = *lastnext;
            *lastnext = curr;
            lastnext = &gch(curr)->next;
        }
    }
}

void luaC_checkfinalizer(lua_State *L, GCObject *o, Table *mt) {
    global_State *g = G(L);
    if (testbit(gch(o)->marked, SEPARATED) || isfinalized(o) || gfasttm(g, mt, TM_GC) == nullptr) return;
    if (issweepphase(g)) {
        makewhite(g, o);  // it will not be swept again this cycle
        if (g->sweepgc == &gch(o)->next) g->sweepgc = sweeptolive(L, g->sweepgc, nullptr);
    }
    // Unlink it from the list of all objects and put it in finobj. The list
    // is singly linked: finding the object walks every newer one, paid for.
    GCObject **p = &g->allgc;
    size_t passed = 0;
    for (; *p != o; passed++) p = &gch(*p)->next;
    lua_charge_objects_passed(passed);
    *p = gch(o)->next;
    gch(o)->next = g->finobj;
    g->finobj = o;
    l_setbit(gch(o)->marked, SEPARATED);
    if (!keepinvariant(g))
        makewhite(g, o);
    else
        resetoldbit(o);
}

// The cycle.

// Sets the debt so that the next cycle starts once the memory in use grows
// to estimate / 100 * pause.
static void setpause(global_State *g, lu_mem estimate) {
    estimate = estimate / PAUSEADJ;
    l_mem threshold;
    if (estimate == 0)
        threshold = 0;
    else if (g->gcpause < MAX_LMEM / static_cast<l_mem>(estimate))
        threshold = static_cast<l_mem>(estimate) * g->gcpause;
    else
        threshold = MAX_LMEM;
    luaE_setdebt(g, static_cast<l_mem>(gettotalbytes(g)) - threshold);
}

// Starts the sweep; returns the objects passed to find the first live ones.
static int entersweep(lua_State *L) {
    global_State *g = G(L);
    int n = 0;
    g->gcstate = GCSsweepstring;
    g->sweepstrgc = 0;
    g->sweepfin = sweeptolive(L, &g->finobj, &n);
    g->sweepgc = sweeptolive(L, &g->allgc, &n);
    return n;
}

static l_mem atomic(lua_State *L) {
    global_State *g = G(L);
    l_mem work = -static_cast<l_mem>(g->GCmemtrav);
    g->gcstate = GCSatomic;
    markobject(g, L);  // the running thread
    markvalue(g, &g->l_registry);
    markmt(g);
    remarkupvals(g);
    propagateall(g);
    work += static_cast<l_mem>(g->GCmemtrav);  // do not count the re-traversals
    retraversegrays(g);
    work -= static_cast<l_mem>(g->GCmemtrav);
    convergeephemerons(g);
    // Every strongly reachable object is marked now.
    clearvalues(g, g->weak, nullptr);
    clearvalues(g, g->allweak, nullptr);
    GCObject *origweak = g->weak;
    GCObject *origall = g->allweak;
    separatetobefnz(L, 0);
    markbeingfnz(g);  // they survive this cycle
    propagateall(g);
    convergeephemerons(g);
    // What is only reachable through them may have revived weak entries.
    clearkeys(g, g->ephemeron, nullptr);
    clearkeys(g, g->allweak, nullptr);
    clearvalues(g, g->weak, origweak);
    clearvalues(g, g->allweak, origall);
    g->currentwhite = cast_byte(otherwhite(g));
    work += static_cast<l_mem>(g->GCmemtrav);
    return work;
}

static lu_mem singlestep(lua_State *L) {
    global_State *g = G(L);
    switch (g->gcstate) {
        case GCSpause: {
            g->GCmemtrav = static_cast<lu_mem>(g->strt.size) * sizeof(GCObject *);
            restartcollection(g);
            g->gcstate = GCSpropagate;
            return g->GCmemtrav;
        }
        case GCSpropagate: {
            if (g->gray) {
                lu_mem oldtrav = g->GCmemtrav;
                propagatemark(g);
                return g->GCmemtrav - oldtrav;
            }
            g->gcstate = GCSatomic;
            g->GCestimate = g->GCmemtrav;
            l_mem work = atomic(L);
            g->GCestimate += static_cast<lu_mem>(work);
            int sw = entersweep(L);
            return static_cast<lu_mem>(work + sw * GCSWEEPCOST);
        }
        case GCSsweepstring: {
            int i;
            for (i = 0; i < GCSWEEPMAX && g->sweepstrgc + i < g->strt.size; i++)
                sweepwholelist(L, &g->strt.hash[g->sweepstrgc + i]);
            g->sweepstrgc += i;
            if (g->sweepstrgc >= g->strt.size) g->gcstate = GCSsweepudata;
            return static_cast<lu_mem>(i * GCSWEEPCOST);
        }
        case GCSsweepudata: {
            if (g->sweepfin) {
                g->sweepfin = sweeplist(L, g->sweepfin, GCSWEEPMAX);
                return GCSWEEPMAX * GCSWEEPCOST;
            }
            g->gcstate = GCSsweep;
            return 0;
        }
        case GCSsweep: {
            if (g->sweepgc) {
                g->sweepgc = sweeplist(L, g->sweepgc, GCSWEEPMAX);
                return GCSWEEPMAX * GCSWEEPCOST;
            }
            // The main thread is in no list: sweep it by itself.
            GCObject *mt = obj2gco(g->mainthread);
            sweeplist(L, &mt, 1);
            checkSizes(L);
            g->gcstate = GCSpause;
            return GCSWEEPCOST;
        }
        default:
            lua_assert(0);
            return 0;
    }
}

void luaC_runtilstate(lua_State *L, int statesmask) {
    global_State *g = G(L);
    while (!testbit(statesmask, g->gcstate)) singlestep(L);
}

static void generationalcollection(lua_State *L) {
    global_State *g = G(L);
    if (g->GCestimate == 0) {  // a major collection is due
        luaC_fullgc(L, 0);
        g->GCestimate = gettotalbytes(g);
    } else {
        lu_mem estimate = g->GCestimate;
        luaC_runtilstate(L, bitmask(GCSpause));  // a whole minor cycle
        g->gcstate = GCSpropagate;  // old objects stay marked: skip the restart
        if (gettotalbytes(g) > (estimate / 100) * static_cast<lu_mem>(g->gcmajorinc))
            g->GCestimate = 0;  // grown too much: major collection next time
        else
            g->GCestimate = estimate;
    }
    setpause(g, gettotalbytes(g));
}

static void incstep(lua_State *L) {
    global_State *g = G(L);
    l_mem debt = g->GCdebt;
    int stepmul = g->gcstepmul;
    if (stepmul < 40) stepmul = 40;
    // Work units: the debt (avoiding 0 and overflow) times the multiplier.
    debt = (debt / STEPMULADJ) + 1;
    debt = (debt < MAX_LMEM / stepmul) ? debt * stepmul : MAX_LMEM;
    do {
        lu_mem work = singlestep(L);
        debt -= static_cast<l_mem>(work);
    } while (debt > -GCSTEPSIZE && g->gcstate != GCSpause);
    if (g->gcstate == GCSpause) {
        setpause(g, g->GCestimate);
    } else {
        debt = (debt / stepmul) * STEPMULADJ;
        luaE_setdebt(g, debt);
    }
}

void luaC_forcestep(lua_State *L) {
    global_State *g = G(L);
    if (isgenerational(g))
        generationalcollection(L);
    else
        incstep(L);
    for (int i = 0; g->tobefnz && (i < GCFINALIZENUM || g->gcstate == GCSpause); i++) GCTM(L);
}

void luaC_step(lua_State *L) {
    global_State *g = G(L);
    if (g->gcrunning)
        luaC_forcestep(L);
    else
        luaE_setdebt(g, -GCSTEPSIZE);  // stopped: only move the debt
}

void luaC_fullgc(lua_State *L, int isemergency) {
    global_State *g = G(L);
    int origkind = g->gckind;
    if (isemergency) {
        g->gckind = KGC_EMERGENCY;
    } else {
        g->gckind = KGC_NORMAL;
        callallpendingfinalizers(L);
    }
    // Black objects may exist: sweep them back to white (nothing dies, the
    // white has not changed).
    if (keepinvariant(g)) entersweep(L);
    luaC_runtilstate(L, bitmask(GCSpause));
    luaC_runtilstate(L, ~bitmask(GCSpause));  // start a new cycle
    luaC_runtilstate(L, bitmask(GCSpause));   // and run it whole
    if (origkind == KGC_GEN) luaC_runtilstate(L, bitmask(GCSpropagate));
    g->gckind = cast_byte(origkind);
    setpause(g, gettotalbytes(g));
    if (!isemergency) callallpendingfinalizers(L);
}

void luaC_changemode(lua_State *L, int mode) {
    global_State *g = G(L);
    if (mode == g->gckind) return;
    if (mode == KGC_GEN) {
        luaC_runtilstate(L, bitmask(GCSpropagate));  // start a new cycle
        g->GCestimate = gettotalbytes(g);
        g->gckind = KGC_GEN;
    } else {
        g->gckind = KGC_NORMAL;
        // Sweep every object back to white, old bits cleared.
        entersweep(L);
        luaC_runtilstate(L, ~(bitmask(GCSsweepstring) | bitmask(GCSsweepudata) | bitmask(GCSsweep)));
    }
}

void luaC_freeallobjects(lua_State *L) {
    global_State *g = G(L);
    separatetobefnz(L, 1);
    callallpendingfinalizers(L);
    // This white makes every object look dead, fixed ones included.
    g->currentwhite = WHITEBITS;
    g->gckind = KGC_NORMAL;
    sweepwholelist(L, &g->finobj);
    sweepwholelist(L, &g->allgc);
    for (int i = 0; i < g->strt.size; i++) sweepwholelist(L, &g->strt.hash[i]);
}
