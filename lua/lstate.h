#pragma once
// Interpreter state: the global state shared by all threads, the per-thread
// state, call-info records, and the union of all collectable objects.
#include "lua/lobject.h"
#include "lua/ltm.h"
#include "lua/lzio.h"

struct lua_longjmp;  // error recovery point (ldo)

// Initial stack of every thread, in slots.
#define BASIC_STACK_SIZE (2 * LUA_MINSTACK)

// Collector kinds.
#define KGC_NORMAL 0
#define KGC_EMERGENCY 1  // collection after a failed allocation
#define KGC_GEN 2        // generational

struct stringtable {
    GCObject **hash;
    lu_int32 nuse;  // number of strings
    int size;       // number of buckets
};

// Call-info status bits.
#define CIST_LUA (1 << 0)        // call is running a script function
#define CIST_HOOKED (1 << 1)     // call is running a debug hook
#define CIST_REENTRY (1 << 2)    // call is running on the same interpreter loop invocation
#define CIST_YIELDED (1 << 3)    // call reentered after suspension
#define CIST_YPCALL (1 << 4)     // call is a yieldable protected call
#define CIST_STAT (1 << 5)       // call has an error status (pcall)
#define CIST_TAIL (1 << 6)       // call was tail called
#define CIST_SUPERYIELD (1 << 7)  // frame was cut by a forced yield

// One record per active call, in a doubly linked list reused between calls.
struct CallInfo {
    StkId func;  // function slot
    StkId top;   // top of the frame
    CallInfo *previous, *next;
    short nresults;  // expected results
    lu_byte callstatus;
    ptrdiff_t extra;  // saved stack offset
    union {
        struct {  // script functions
            StkId base;
            const Instruction *savedpc;
        } l;
        struct {  // host functions
            int ctx;  // continuation context
            lua_CFunction k;  // continuation
            ptrdiff_t old_errfunc;
            lu_byte old_allowhook;
            lu_byte status;
        } c;
    } u;
};

inline bool isLua(const CallInfo *ci) { return (ci->callstatus & CIST_LUA) != 0; }

struct global_State {
    lua_Alloc frealloc;
    void *ud;
    lu_mem totalbytes;  // with GCdebt, the bytes in use
    l_mem GCdebt;       // bytes allocated and not yet paid for by the collector
    lu_mem GCmemtrav;   // bytes traversed in the current step
    lu_mem GCestimate;  // estimate of live bytes
    stringtable strt;
    TValue l_registry;
    unsigned int seed;  // hash seed of short strings
    lu_byte currentwhite;
    lu_byte gcstate;
    lu_byte gckind;
    lu_byte gcrunning;
    int sweepstrgc;        // next string bucket to sweep
    GCObject *allgc;       // all collectable objects
    GCObject *finobj;      // objects with finalizers
    GCObject **sweepgc;    // sweep cursor in allgc
    GCObject **sweepfin;   // sweep cursor in finobj
    GCObject *gray;
    GCObject *grayagain;   // to re-traverse in the atomic step
    GCObject *weak;        // tables with weak values
    GCObject *ephemeron;   // tables with weak keys
    GCObject *allweak;     // tables with weak keys and values
    struct ephemeron_waits *ephemeronwaits;  // values waiting on their keys, in the atomic step
    GCObject *tobefnz;     // objects whose finalizers are due
    UpVal uvhead;          // head of the list of all open upvalues
    Mbuffer buff;          // scratch buffer
    int gcpause;
    int gcmajorinc;
    int gcstepmul;
    lua_CFunction panic;
    lua_State *mainthread;
    const lua_Number *version;
    TString *memerrmsg;    // "not enough memory", made at opening
    TString *tmname[TM_N];  // metamethod event names
    Table *mt[LUA_NUMTAGS];  // metatables of the basic types
    struct lua_cut_fiber *cut_fibers;  // native stacks of runs (lcut)
};

struct lua_State {
    CommonHeader;
    lu_byte status;
    StkId top;  // first free slot
    global_State *l_G;
    CallInfo *ci;  // current call
    const Instruction *oldpc;  // last traced pc
    StkId stack_last;  // last usable slot
    StkId stack;
    int stacksize;
    unsigned short nny;      // non-yieldable calls
    unsigned short nCcalls;  // nested host calls
    lu_byte hookmask;
    lu_byte allowhook;
    int basehookcount;
    int hookcount;
    lua_Hook hook;
    GCObject *openupval;  // open upvalues of this stack, highest slot first
    GCObject *gclist;
    lua_longjmp *errorJmp;  // current error recovery point
    ptrdiff_t errfunc;      // stack offset of the error handler
    CallInfo base_ci;
    // Set when a forced yield cut this thread, so a cart-level resume of a
    // coroutine can tell its own cut from another thread's.
    lu_byte superyielded;
};

#define G(L) ((L)->l_G)

// Any collectable object.
union GCObject {
    GCheader gch;
    TString ts;
    Udata u;
    Closure cl;
    Table h;
    Proto p;
    UpVal uv;
    lua_State th;
};

#define gch(o) (&(o)->gch)

// Object conversions.
inline TString *rawgco2ts(GCObject *o) { return &o->ts; }
inline TString *gco2ts(GCObject *o) { return &o->ts; }
inline Udata *gco2u(GCObject *o) { return &o->u; }
inline Closure *gco2cl(GCObject *o) { return &o->cl; }
inline LClosure *gco2lcl(GCObject *o) { return &o->cl.l; }
inline CClosure *gco2ccl(GCObject *o) { return &o->cl.c; }
inline Table *gco2t(GCObject *o) { return &o->h; }
inline Proto *gco2p(GCObject *o) { return &o->p; }
inline UpVal *gco2uv(GCObject *o) { return &o->uv; }
inline lua_State *gco2th(GCObject *o) { return &o->th; }
template <class T>
inline GCObject *obj2gco(T *v) { return reinterpret_cast<GCObject *>(v); }

// Values referring to objects.
inline TString *rawtsvalue(const TValue *o) { return gco2ts(o->value_.gc); }
inline TString *tsvalue(const TValue *o) { return rawtsvalue(o); }
inline Udata *rawuvalue(const TValue *o) { return gco2u(o->value_.gc); }
inline Udata *uvalue(const TValue *o) { return rawuvalue(o); }
inline Closure *clvalue(const TValue *o) { return gco2cl(o->value_.gc); }
inline LClosure *clLvalue(const TValue *o) { return gco2lcl(o->value_.gc); }
inline CClosure *clCvalue(const TValue *o) { return gco2ccl(o->value_.gc); }
inline Table *hvalue(const TValue *o) { return gco2t(o->value_.gc); }
inline lua_State *thvalue(const TValue *o) { return gco2th(o->value_.gc); }
inline const char *svalue(const TValue *o) { return getstr(rawtsvalue(o)); }

inline void setgcovalue(lua_State *, TValue *o, GCObject *x) {
    o->value_.gc = x;
    settt_(o, ctb(x->gch.tt));
}
inline void setsvalue(lua_State *L, TValue *o, TString *x) { setgcovalue(L, o, obj2gco(x)); }
inline void setuvalue(lua_State *L, TValue *o, Udata *x) { setgcovalue(L, o, obj2gco(x)); }
inline void setthvalue(lua_State *L, TValue *o, lua_State *x) { setgcovalue(L, o, obj2gco(x)); }
inline void setclLvalue(lua_State *L, TValue *o, LClosure *x) { setgcovalue(L, o, obj2gco(x)); }
inline void setclCvalue(lua_State *L, TValue *o, CClosure *x) { setgcovalue(L, o, obj2gco(x)); }
inline void sethvalue(lua_State *L, TValue *o, Table *x) { setgcovalue(L, o, obj2gco(x)); }
inline void setptvalue(lua_State *L, TValue *o, Proto *x) { setgcovalue(L, o, obj2gco(x)); }
#define setsvalue2s setsvalue
#define setsvalue2n setsvalue
#define sethvalue2s sethvalue
#define setptvalue2s setptvalue

// Bytes in use by the interpreter.
inline lu_mem gettotalbytes(const global_State *g) { return g->totalbytes + static_cast<lu_mem>(g->GCdebt); }

void luaE_setdebt(global_State *g, l_mem debt);
void luaE_freethread(lua_State *L, lua_State *L1);
CallInfo *luaE_extendCI(lua_State *L);
void luaE_freeCI(lua_State *L);
