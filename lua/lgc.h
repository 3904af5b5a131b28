#pragma once
// The incremental and generational garbage collector.
#include "lua/lobject.h"
#include "lua/lstate.h"

// Work per sweep step and the step size derive from the size of a string
// header, as the collector's constants were tuned to it.
#define GCSTEPSIZE (static_cast<l_mem>(100 * sizeof(TString)))
#define GCSWEEPCOST ((static_cast<int>(sizeof(TString)) + 4) / 4)
#define GCSWEEPMAX (static_cast<int>((GCSTEPSIZE / GCSWEEPCOST) / 4))
// Pending finalizations handled after each step.
#define GCFINALIZENUM 4
// The debt is divided by this before the step multiplier applies.
#define STEPMULADJ 200
// The pause divides the estimate by this.
#define PAUSEADJ 100

// Collector states.
#define GCSpropagate 0
#define GCSatomic 1
#define GCSsweepstring 2
#define GCSsweepudata 3
#define GCSsweep 4
#define GCSpause 5

#define issweepphase(g) (GCSsweepstring <= (g)->gcstate && (g)->gcstate <= GCSsweep)
#define isgenerational(g) ((g)->gckind == KGC_GEN)
// In these states black objects never point at white ones.
#define keepinvariant(g) (isgenerational(g) || (g)->gcstate <= GCSatomic)

// Mark bits.
#define WHITE0BIT 0
#define WHITE1BIT 1
#define BLACKBIT 2
#define FINALIZEDBIT 3  // separated for finalization once
#define SEPARATED 4     // in finobj or tobefnz
#define FIXEDBIT 5      // never collected
#define OLDBIT 6        // survived a generational cycle
#define WAITEDBIT 7     // a white key that values of weak-keyed tables wait on (atomic step)

#define bitmask(b) (1 << (b))
#define bit2mask(b1, b2) (bitmask(b1) | bitmask(b2))
#define l_setbit(x, b) ((x) |= bitmask(b))
#define resetbit(x, b) ((x) &= cast_byte(~bitmask(b)))
#define testbit(x, b) (((x) & bitmask(b)) != 0)
#define testbits(x, m) (((x) & (m)) != 0)
#define WHITEBITS bit2mask(WHITE0BIT, WHITE1BIT)

#define iswhite(x) testbits((x)->gch.marked, WHITEBITS)
#define isblack(x) testbit((x)->gch.marked, BLACKBIT)
#define isgray(x) (!testbits((x)->gch.marked, WHITEBITS | bitmask(BLACKBIT)))
#define isold(x) testbit((x)->gch.marked, OLDBIT)
#define resetoldbit(o) resetbit((o)->gch.marked, OLDBIT)
#define otherwhite(g) ((g)->currentwhite ^ WHITEBITS)
// Dead: carries the other white and is not fixed.
#define isdeadm(ow, m) (!(((m) ^ WHITEBITS) & (ow)))
#define isdead(g, v) isdeadm(otherwhite(g), (v)->gch.marked)
#define changewhite(x) ((x)->gch.marked ^= WHITEBITS)
#define gray2black(x) l_setbit((x)->gch.marked, BLACKBIT)
#define valiswhite(x) (iscollectable(x) && iswhite(gcvalue(x)))
#define luaC_white(g) cast_byte((g)->currentwhite & WHITEBITS)
#define luaS_fix(s) l_setbit((s)->marked, FIXEDBIT)

#define luaC_condGC(L, c)          \
    do {                           \
        if (G(L)->GCdebt > 0) { c; } \
    } while (0)
#define luaC_checkGC(L) luaC_condGC(L, luaC_step(L))

#define luaC_barrier(L, p, v)                                                  \
    do {                                                                       \
        if (valiswhite(v) && isblack(obj2gco(p))) luaC_barrier_(L, obj2gco(p), gcvalue(v)); \
    } while (0)
#define luaC_barrierback(L, p, v)                                              \
    do {                                                                       \
        if (valiswhite(v) && isblack(obj2gco(p))) luaC_barrierback_(L, obj2gco(p)); \
    } while (0)
#define luaC_objbarrier(L, p, o)                                                   \
    do {                                                                           \
        if (iswhite(obj2gco(o)) && isblack(obj2gco(p))) luaC_barrier_(L, obj2gco(p), obj2gco(o)); \
    } while (0)
#define luaC_objbarrierback(L, p, o)                                             \
    do {                                                                         \
        if (iswhite(obj2gco(o)) && isblack(obj2gco(p))) luaC_barrierback_(L, obj2gco(p)); \
    } while (0)
#define luaC_barrierproto(L, p, c)                                       \
    do {                                                                 \
        if (isblack(obj2gco(p))) luaC_barrierproto_(L, p, c);            \
    } while (0)

void luaC_freeallobjects(lua_State *L);
void luaC_step(lua_State *L);
void luaC_forcestep(lua_State *L);
void luaC_runtilstate(lua_State *L, int statesmask);
void luaC_fullgc(lua_State *L, int isemergency);
GCObject *luaC_newobj(lua_State *L, int tt, size_t sz, GCObject **list, int offset);
void luaC_barrier_(lua_State *L, GCObject *o, GCObject *v);
void luaC_barrierback_(lua_State *L, GCObject *o);
void luaC_barrierproto_(lua_State *L, Proto *p, Closure *c);
void luaC_checkfinalizer(lua_State *L, GCObject *o, Table *mt);
void luaC_checkupvalcolor(global_State *g, UpVal *uv);
void luaC_changemode(lua_State *L, int mode);
