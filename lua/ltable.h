#pragma once
// Tables: an array part for whole-number keys 1..32767 and a hash part.
#include "lua/lcpu.h"
#include "lua/lobject.h"
#include "lua/lstate.h"

#define gnode(t, i) (&(t)->node[i])
#define gkey(n) (&(n)->i_key.tvk)
#define gval(n) (&(n)->i_val)
#define gnext(n) ((n)->i_key.nk.next)
#define invalidateTMcache(t) ((t)->flags = 0)

// How a lookup walks a key's chain. A charged walk charges the steps past a
// well-formed table's chains (lua_charge_chain). A short walk is for the
// interpreter's inline lookups, which cannot charge: it stops there and
// gives null, and the access goes the long way, which charges. A counted
// walk charges nothing and hands its steps back, for lookups that their
// caller charges whole (the deep levels of a metatable chain).
enum chain_walk { CHAIN_CHARGED, CHAIN_SHORT, CHAIN_COUNTED };

// What a lookup found (nil when the key is absent) and the steps it walked.
struct chain_lookup {
    const TValue *value;
    size_t steps;
};

// The value of the first node of the chain from n whose key matches.
template <chain_walk walk, typename Match>
inline chain_lookup luaH_walkchain(Node *n, Match match) {
    size_t steps = 0;
    for (; n != nullptr; n = gnext(n), steps++) {
        if (match(gkey(n))) break;
        if (walk == CHAIN_SHORT && steps == LUA_CHAIN_FREE_STEPS) return {nullptr, steps};
    }
    if (walk == CHAIN_CHARGED) lua_charge_chain(steps);
    return {n != nullptr ? gval(n) : luaO_nilobject, steps};
}

const TValue *luaH_getint(Table *t, int key);
void luaH_setint(lua_State *L, Table *t, int key, TValue *value);
// Short strings are interned, so a key matches by its address. Inline: the
// interpreter looks up fields and globals with it.
template <chain_walk walk = CHAIN_CHARGED>
inline chain_lookup luaH_findstr(Table *t, TString *key) {
    return luaH_walkchain<walk>(gnode(t, lmod(key->hash, sizenode(t))), [key](const TValue *k) {
        return ttisshrstring(k) && rawtsvalue(k) == key;
    });
}
template <chain_walk walk = CHAIN_CHARGED>
inline const TValue *luaH_getstr(Table *t, TString *key) {
    return luaH_findstr<walk>(t, key).value;
}
const TValue *luaH_get(lua_State *L, Table *t, const TValue *key);
// luaH_get with a short walk: null past a well-formed table's chains.
const TValue *luaH_get_unless_long(lua_State *L, Table *t, const TValue *key);
// luaH_get with a counted walk.
chain_lookup luaH_get_counted(lua_State *L, Table *t, const TValue *key);
TValue *luaH_newkey(lua_State *L, Table *t, const TValue *key);
TValue *luaH_set(lua_State *L, Table *t, const TValue *key);
Table *luaH_new(lua_State *L);
void luaH_resize(lua_State *L, Table *t, int nasize, int nhsize);
void luaH_resizearray(lua_State *L, Table *t, int nasize);
void luaH_free(lua_State *L, Table *t);
int luaH_next(lua_State *L, Table *t, StkId key);
int luaH_next_vemox_all(lua_State *L, Table *t, StkId key);
int luaH_getn(Table *t);
void print_table_state(Table *t);

// Whether the hash part is the shared empty node.
bool luaH_isdummy(const Node *n);
