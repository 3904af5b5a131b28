// String objects (short ones interned in the string table) and userdata.
#include "lua/lstring.h"

#include "lua/lcpu.h"
#include "lua/lmem.h"

unsigned int luaS_hash(const char *str, size_t l, unsigned int seed) {
    unsigned int h = seed ^ static_cast<unsigned int>(l);
    // Every byte, from the end. A hash that skipped bytes would give texts
    // that differ only in those one hash under every seed: ordinary keys
    // would share chains, and what walking them costs would follow the seed.
    // Making a long text is charged by its bytes, which pays for hashing it
    // once (tables keep its hash).
    for (size_t i = l; i > 0; i--) h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(str[i - 1]));
    return h;
}

int luaS_eqlngstr(TString *a, TString *b) {
    size_t len = a->len;
    if (a == b) return 1;
    if (len != b->len) return 0;
    lua_charge_bytes(len);
    return memcmp(getstr(a), getstr(b), len) == 0;
}

int luaS_eqstr(TString *a, TString *b) {
    return (a->tt == b->tt) && (a->tt == LUA_TSHRSTR ? eqshrstr(a, b) : luaS_eqlngstr(a, b));
}

void luaS_resize(lua_State *L, int newsize) {
    stringtable *tb = &G(L)->strt;
    // The string sweep walks buckets by position; finish it first.
    luaC_runtilstate(L, ~bitmask(GCSsweepstring));
    if (newsize > tb->size) {
        luaM_reallocvector(L, tb->hash, tb->size, newsize, GCObject *);
        for (int i = tb->size; i < newsize; i++) tb->hash[i] = nullptr;
    }
    for (int i = 0; i < tb->size; i++) {
        GCObject *p = tb->hash[i];
        tb->hash[i] = nullptr;
        while (p) {
            GCObject *next = gch(p)->next;
            unsigned int h = static_cast<unsigned int>(lmod(gco2ts(p)->hash, newsize));
            gch(p)->next = tb->hash[h];
            tb->hash[h] = p;
            // A moved string may now sit after young ones in its chain, where
            // a generational sweep (which stops at old objects) must see it.
            resetoldbit(p);
            p = next;
        }
    }
    if (newsize < tb->size) luaM_reallocvector(L, tb->hash, tb->size, newsize, GCObject *);
    tb->size = newsize;
}

// Makes a string object and links it into list (the collector's list of all
// objects when null).
static TString *createstrobj(lua_State *L, const char *str, size_t l, int tag, unsigned int h, GCObject **list) {
    size_t totalsize = sizeof(TString) + (l + 1) * sizeof(char);
    TString *ts = rawgco2ts(luaC_newobj(L, tag, totalsize, list, 0));
    ts->len = l;
    ts->hash = h;
    ts->extra = 0;
    if (l > 0) memcpy(getstr(ts), str, l);
    getstr(ts)[l] = '\0';
    return ts;
}

static TString *newshrstr(lua_State *L, const char *str, size_t l, unsigned int h) {
    stringtable *tb = &G(L)->strt;
    if (tb->nuse >= static_cast<lu_int32>(tb->size) && tb->size <= MAX_INT / 2) luaS_resize(L, tb->size * 2);
    GCObject **list = &tb->hash[lmod(h, tb->size)];
    TString *s = createstrobj(L, str, l, LUA_TSHRSTR, h, list);
    tb->nuse++;
    return s;
}

static TString *internshrstr(lua_State *L, const char *str, size_t l) {
    global_State *g = G(L);
    unsigned int h = luaS_hash(str, l, g->seed);
    size_t steps = 0;
    for (GCObject *o = g->strt.hash[lmod(h, g->strt.size)]; o != nullptr; o = gch(o)->next, steps++) {
        TString *ts = rawgco2ts(o);
        if (h == ts->hash && l == ts->len && memcmp(str, getstr(ts), l) == 0) {
            lua_charge_chain(steps);
            // Found while the sweep has not freed it yet: keep it alive.
            if (isdead(g, o)) changewhite(o);
            return ts;
        }
    }
    lua_charge_chain(steps);
    return newshrstr(L, str, l, h);
}

TString *luaS_newlstr(lua_State *L, const char *str, size_t l) {
    if (l <= LUAI_MAXSHORTLEN) return internshrstr(L, str, l);
    if (l + 1 > (MAX_SIZET - sizeof(TString)) / sizeof(char)) luaM_toobig(L);
    // The hash of a long string starts as the seed; tables hash it on first use.
    lua_charge_bytes(l);
    return createstrobj(L, str, l, LUA_TLNGSTR, G(L)->seed, nullptr);
}

TString *luaS_new(lua_State *L, const char *str) {
    return luaS_newlstr(L, str, strlen(str));
}

Udata *luaS_newudata(lua_State *L, size_t s, Table *e) {
    if (s > MAX_SIZET - sizeof(Udata)) luaM_toobig(L);
    Udata *u = gco2u(luaC_newobj(L, LUA_TUSERDATA, sizeof(Udata) + s, nullptr, 0));
    u->len = s;
    u->metatable = nullptr;
    u->env = e;
    return u;
}
