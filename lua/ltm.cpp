// Metamethod event names and lookup.
#include "lua/ltm.h"

#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"

// Light and full userdata share this one name, so both print as "userdata".
static const char udatatypename[] = "userdata";

// Entries run from tag -1, so "no value" sits at index 0 and "nil" at index 1; "proto" and "upval"
// follow the basic tags.
const char *const luaT_typenames_[LUA_TOTALTAGS + 1] = {
    "no value", "nil",      "boolean", udatatypename, "number", "string",
    "table",    "function", udatatypename, "thread",  "proto",  "upval"};

void luaT_init(lua_State *L) {
    static const char *const luaT_eventname[] = {
        "__index", "__newindex", "__gc",   "__mode",  "__len",   "__eq",    "__add",    "__sub",
        "__mul",   "__div",      "__mod",  "__pow",   "__and",   "__or",    "__xor",    "__shl",
        "__shr",   "__lshr",     "__rotl", "__rotr",  "__not",   "__idiv",  "__peek",   "__peek2",
        "__peek4", "__unm",      "__lt",   "__le",    "__concat", "__call"};
    // Only the count is checked; the order of the names must match the TMS enum by hand, since
    // each name is stored under its event number.
    static_assert(sizeof(luaT_eventname) / sizeof(luaT_eventname[0]) == TM_N);
    for (int i = 0; i < TM_N; i++) {
        G(L)->tmname[i] = luaS_new(L, luaT_eventname[i]);
        luaS_fix(G(L)->tmname[i]);  // never collected
    }
}

// A nil result is flagged as absent in the table's flags (for the first six events only) and
// handed back as a null value, with the walk's steps kept.
template <chain_walk walk>
static chain_lookup gettm(Table *events, TMS event, TString *ename) {
    chain_lookup tm = luaH_findstr<walk>(events, ename);
    if (ttisnil(tm.value)) {
        luaT_flag_absent(events, event);
        tm.value = nullptr;
    }
    return tm;
}

const TValue *luaT_gettm(Table *events, TMS event, TString *ename) {
    return gettm<CHAIN_CHARGED>(events, event, ename).value;
}

chain_lookup luaT_fasttm_counted(global_State *g, Table *events, TMS event) {
    // A set bit means an earlier lookup found the event absent, so null comes back with zero steps
    // and no walk.
    if (events == nullptr || (events->flags & (1u << event))) return {nullptr, 0};
    return gettm<CHAIN_COUNTED>(events, event, g->tmname[event]);
}

// Tables and full userdata carry their own metatable, while every other type shares one per type
// in the global state. Unlike luaT_gettm this neither reads nor sets the absence flags, and with
// no metatable it returns luaO_nilobject rather than null.
const TValue *luaT_gettmbyobj(lua_State *L, const TValue *o, TMS event) {
    Table *mt;
    switch (ttypenv(o)) {
        case LUA_TTABLE:
            mt = hvalue(o)->metatable;
            break;
        case LUA_TUSERDATA:
            mt = uvalue(o)->metatable;
            break;
        default:
            mt = G(L)->mt[ttypenv(o)];
    }
    return mt ? luaH_getstr(mt, G(L)->tmname[event]) : luaO_nilobject;
}
