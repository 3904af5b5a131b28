#pragma once
// Tables: an array part for whole-number keys 1..32767 and a hash part.
#include "lua/lobject.h"
#include "lua/lstate.h"

#define gnode(t, i) (&(t)->node[i])
#define gkey(n) (&(n)->i_key.tvk)
#define gval(n) (&(n)->i_val)
#define gnext(n) ((n)->i_key.nk.next)
#define invalidateTMcache(t) ((t)->flags = 0)

const TValue *luaH_getint(Table *t, int key);
void luaH_setint(lua_State *L, Table *t, int key, TValue *value);
// Short strings are interned, so a key matches by its address. Inline: the
// interpreter looks up fields and globals with it.
inline const TValue *luaH_getstr(Table *t, TString *key) {
    for (Node *n = gnode(t, lmod(key->hash, sizenode(t))); n != nullptr; n = gnext(n)) {
        if (ttisshrstring(gkey(n)) && rawtsvalue(gkey(n)) == key) return gval(n);
    }
    return luaO_nilobject;
}
const TValue *luaH_get(lua_State *L, Table *t, const TValue *key);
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
