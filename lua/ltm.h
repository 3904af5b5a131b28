#pragma once
// Metamethod events and their lookup.
#include "lua/lobject.h"

struct chain_lookup;  // lua/ltable.h
struct global_State;

// Event numbers; the names are interned in this order at opening. Events
// TM_ADD to TM_UNM follow the arithmetic opcodes one to one.
enum TMS {
    TM_INDEX,
    TM_NEWINDEX,
    TM_GC,
    TM_MODE,
    TM_LEN,
    TM_EQ,  // last event with a fast absence test
    TM_ADD,
    TM_SUB,
    TM_MUL,
    TM_DIV,
    TM_MOD,
    TM_POW,
    TM_BAND,
    TM_BOR,
    TM_BXOR,
    TM_SHL,
    TM_SHR,
    TM_LSHR,
    TM_ROTL,
    TM_ROTR,
    TM_BNOT,
    TM_IDIV,
    TM_PEEK,
    TM_PEEK2,
    TM_PEEK4,
    TM_UNM,
    TM_LT,
    TM_LE,
    TM_CONCAT,
    TM_CALL,
    TM_N  // number of events
};

// The metamethod of event e in metatable et, or null; the absence of the
// first six events is cached in the table's flags.
#define gfasttm(g, et, e) \
    ((et) == nullptr ? nullptr : ((et)->flags & (1u << (e))) ? nullptr : luaT_gettm(et, e, (g)->tmname[e]))
#define fasttm(l, et, e) gfasttm(G(l), et, e)

// Type names indexed by tag + 1 ("no value" for LUA_TNONE).
extern const char *const luaT_typenames_[LUA_TOTALTAGS + 1];
#define ttypename(x) luaT_typenames_[(x) + 1]
#define objtypename(x) ttypename(ttypenv(x))

// The metamethod named ename in events, or null, the name's chain walked
// as a charged walk does (see luaH_walkchain).
const TValue *luaT_gettm(Table *events, TMS event, TString *ename);
// gfasttm with a counted walk: the metamethod (or null) and the steps.
chain_lookup luaT_fasttm_counted(global_State *g, Table *events, TMS event);
// Every lookup that finds a metamethod absent tells the flags through this:
// they remember the absence of the first six events only.
inline void luaT_flag_absent(Table *events, TMS event) {
    if (event <= TM_EQ) events->flags |= cast_byte(1u << event);
}
const TValue *luaT_gettmbyobj(lua_State *L, const TValue *o, TMS event);
void luaT_init(lua_State *L);
