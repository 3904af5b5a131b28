// Creating and closing interpreters and their threads.
#include "lua/lstate.h"

#include <cstring>
#include <ctime>

#include "lua/lcut.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/llex.h"
#include "lua/lmem.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/ltm.h"

// The message of memory errors; made at opening so that raising it needs no
// allocation.
#define MEMERRMSG "not enough memory"

// The main block: the main thread and the global state together.
struct LG {
    lua_State l;
    global_State g;
};

#define fromstate(L) (reinterpret_cast<LG *>(L))

static const lua_Number lua_version_number = LUA_VERSION_NUM;

// The hash seed: the time and a few addresses, hashed, so that the string
// positions in tables differ from run to run.
unsigned int lua_fixed_hash_seed = 0;

static unsigned int makeseed(lua_State *L) {
    if (lua_fixed_hash_seed) return lua_fixed_hash_seed;
    char buff[4 * sizeof(size_t)];
    unsigned int h = static_cast<unsigned int>(time(nullptr));
    size_t p = 0;
    auto addbuff = [&](const void *address) {
        size_t word = reinterpret_cast<size_t>(address);
        memcpy(buff + p, &word, sizeof(word));
        p += sizeof(word);
    };
    addbuff(L);
    addbuff(&h);
    addbuff(luaO_nilobject);
    addbuff(reinterpret_cast<const void *>(&lua_newstate));
    return luaS_hash(buff, p, h);
}

void luaE_setdebt(global_State *g, l_mem debt) {
    g->totalbytes -= static_cast<lu_mem>(debt - g->GCdebt);
    g->GCdebt = debt;
}

CallInfo *luaE_extendCI(lua_State *L) {
    CallInfo *ci = luaM_new(L, CallInfo);
    L->ci->next = ci;
    ci->previous = L->ci;
    ci->next = nullptr;
    return ci;
}

void luaE_freeCI(lua_State *L) {
    CallInfo *ci = L->ci;
    CallInfo *next = ci->next;
    ci->next = nullptr;
    while ((ci = next) != nullptr) {
        next = ci->next;
        luaM_free(L, ci);
    }
}

static void stack_init(lua_State *L1, lua_State *L) {
    L1->stack = luaM_newvector(L, BASIC_STACK_SIZE, TValue);
    L1->stacksize = BASIC_STACK_SIZE;
    for (int i = 0; i < BASIC_STACK_SIZE; i++) setnilvalue(L1->stack + i);
    L1->top = L1->stack;
    L1->stack_last = L1->stack + L1->stacksize - EXTRA_STACK;
    CallInfo *ci = &L1->base_ci;
    ci->next = ci->previous = nullptr;
    ci->callstatus = 0;
    ci->func = L1->top;
    setnilvalue(L1->top++);  // the base frame's function slot
    ci->top = L1->top + LUA_MINSTACK;
    L1->ci = ci;
}

static void freestack(lua_State *L) {
    if (L->stack == nullptr) return;  // never fully built
    L->ci = &L->base_ci;
    luaE_freeCI(L);
    luaM_freearray(L, L->stack, static_cast<size_t>(L->stacksize));
}

static void init_registry(lua_State *L, global_State *g) {
    Table *registry = luaH_new(L);
    sethvalue(L, &g->l_registry, registry);
    luaH_resize(L, registry, LUA_RIDX_LAST, 0);
    TValue slot;
    setthvalue(L, &slot, L);
    luaH_setint(L, registry, LUA_RIDX_MAINTHREAD, &slot);
    sethvalue(L, &slot, luaH_new(L));
    luaH_setint(L, registry, LUA_RIDX_GLOBALS, &slot);
}

// The opening steps, run protected: only memory errors can happen here.
static void f_luaopen(lua_State *L, void *) {
    global_State *g = G(L);
    stack_init(L, L);
    init_registry(L, g);
    luaS_resize(L, MINSTRTABSIZE);
    luaT_init(L);
    luaX_init(L);
    g->memerrmsg = luaS_newliteral(L, MEMERRMSG);
    luaS_fix(g->memerrmsg);
    g->gcrunning = 1;
    g->version = lua_version(nullptr);
}

// Clears a thread's own fields; shared by the main thread and new threads.
static void preinit_state(lua_State *L, global_State *g) {
    G(L) = g;
    L->stack = nullptr;
    L->ci = nullptr;
    L->stacksize = 0;
    L->errorJmp = nullptr;
    L->nCcalls = 0;
    L->hook = nullptr;
    L->hookmask = 0;
    L->basehookcount = 0;
    L->allowhook = 1;
    L->hookcount = L->basehookcount;
    L->openupval = nullptr;
    L->nny = 1;  // a thread can yield only while it is resumed
    L->status = LUA_OK;
    L->errfunc = 0;
    L->oldpc = nullptr;
    L->gclist = nullptr;
    L->top = nullptr;
    L->stack_last = nullptr;
    L->superyielded = 0;
}

static void close_state(lua_State *L) {
    global_State *g = G(L);
    if (L->stack != nullptr) luaF_close(L, L->stack);
    luaC_freeallobjects(L);
    luaM_freearray(L, g->strt.hash, static_cast<size_t>(g->strt.size));
    luaZ_freebuffer(L, &g->buff);
    freestack(L);
    (*g->frealloc)(g->ud, fromstate(L), sizeof(LG), 0);
}

lua_State *lua_newthread(lua_State *L) {
    luaC_checkGC(L);
    lua_State *L1 = gco2th(luaC_newobj(L, LUA_TTHREAD, sizeof(lua_State), nullptr, 0));
    setthvalue(L, L->top, L1);
    incr_top(L);
    preinit_state(L1, G(L));
    L1->hookmask = L->hookmask;
    L1->basehookcount = L->basehookcount;
    L1->hook = L->hook;
    L1->hookcount = L1->basehookcount;
    stack_init(L1, L);
    return L1;
}

void luaE_freethread(lua_State *L, lua_State *L1) {
    if (L1->stack != nullptr) luaF_close(L1, L1->stack);
    freestack(L1);
    luaM_free(L, L1);
}

lua_State *lua_newstate(lua_Alloc f, void *ud) {
    LG *l = static_cast<LG *>((*f)(ud, nullptr, LUA_TTHREAD, sizeof(LG)));
    if (l == nullptr) return nullptr;
    lua_State *L = &l->l;
    global_State *g = &l->g;
    L->next = nullptr;
    L->tt = LUA_TTHREAD;
    // The fixed bit stays in the current white for good, so the dead test
    // never matches a fixed object.
    g->currentwhite = cast_byte(bit2mask(WHITE0BIT, FIXEDBIT));
    L->marked = luaC_white(g);
    g->gckind = KGC_NORMAL;
    preinit_state(L, g);
    g->frealloc = f;
    g->ud = ud;
    g->mainthread = L;
    g->seed = makeseed(L);
    g->uvhead.u.l.prev = &g->uvhead;
    g->uvhead.u.l.next = &g->uvhead;
    g->gcrunning = 0;  // no collection while the state is built
    g->GCestimate = 0;
    g->GCmemtrav = 0;
    g->strt.size = 0;
    g->strt.nuse = 0;
    g->strt.hash = nullptr;
    setnilvalue(&g->l_registry);
    luaZ_initbuffer(L, &g->buff);
    g->panic = nullptr;
    g->cut_fibers = nullptr;
    g->version = nullptr;
    g->gcstate = GCSpause;
    g->sweepstrgc = 0;
    g->allgc = nullptr;
    g->finobj = nullptr;
    g->tobefnz = nullptr;
    g->sweepgc = g->sweepfin = nullptr;
    g->gray = g->grayagain = nullptr;
    g->weak = g->ephemeron = g->allweak = nullptr;
    g->ephemeronwaits = nullptr;
    g->totalbytes = sizeof(LG);
    g->GCdebt = 0;
    g->gcpause = LUAI_GCPAUSE;
    g->gcmajorinc = LUAI_GCMAJOR;
    g->gcstepmul = LUAI_GCMUL;
    g->memerrmsg = nullptr;
    for (int i = 0; i < TM_N; i++) g->tmname[i] = nullptr;
    for (int i = 0; i < LUA_NUMTAGS; i++) g->mt[i] = nullptr;
    if (luaD_rawrunprotected(L, f_luaopen, nullptr) != LUA_OK) {
        close_state(L);  // a memory error: free the partial state
        L = nullptr;
    }
    return L;
}

void lua_close(lua_State *L) {
    L = G(L)->mainthread;  // only the main thread can close a state
    lua_cut_close(L);
    close_state(L);
}

void lua_reset_call_state_vemox(lua_State *L) {
    lua_cut_unwind(L);
    L->status = LUA_OK;
    L->ci = &L->base_ci;
}

const lua_Number *lua_version(lua_State *L) {
    if (L == nullptr) return &lua_version_number;
    return G(L)->version;
}
