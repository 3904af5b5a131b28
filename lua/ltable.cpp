// Tables. Whole-number keys 1..32767 (raw 16.16 values with a zero fraction)
// may live in the array part; every other key lives in the hash part, a
// chained scatter table with Brent's variation. The array part never shrinks.
#include "lua/ltable.h"

#include <cstdio>

#include "lua/lcpu.h"
#include "lua/ldebug.h"
#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lstate.h"
#include "lua/lstring.h"

// Largest log2 of a hash part.
#define MAXBITS 30
#define MAXASIZE (1 << MAXBITS)

// The shared read-only hash part of tables without one.
static const Node dummynode_ = {
    {{nullptr}, LUA_TNIL},           // value
    {{{nullptr}, LUA_TNIL, nullptr}}  // key
};
#define dummynode (const_cast<Node *>(&dummynode_))

bool luaH_isdummy(const Node *n) { return n == &dummynode_; }
#define isdummy(n) ((n) == dummynode)

// The largest whole number that can be an array index; integer indices past
// it wrap onto the keys of other numbers.
constexpr int LARGEST_ARRAY_KEY = 0x7FFF;

// Scans that go past what a well-filled table passes are charged, never the
// rest. Each new key earns its table SCAN_ALLOWANCE slots of credit, up to
// the table's size; a rehash that does not grow the table spends it on the
// slots it counts, and only what goes beyond the credit is charged. A table
// whose slots are mostly in use never runs short; one kept sparse, or
// rehashed over and over without growing, pays for every slot.
//
// Where the hash seed puts the keys decides how the empty slots fall between
// the steps of a traversal, never how many a whole one passes. So a
// traversal's steps do not spend the credit one by one: the slots they pass,
// less SCAN_ALLOWANCE a step, run up a debt, set against the credit only
// where a traversal starts or ends, or once the debt (or what the steps have
// earned) passes the table's size, which no single traversal does.
constexpr int SCAN_ALLOWANCE = 64;

static int slotcount(const Table *t) { return t->sizearray + (isdummy(t->node) ? 0 : sizenode(t)); }

static void earn_scan_credit(Table *t, int slots) {
    int most = slotcount(t);
    t->scan_credit = t->scan_credit < most - slots ? t->scan_credit + slots : most;
}

static void spend_scan_credit(Table *t, int slots) {
    if (slots <= t->scan_credit) {
        t->scan_credit -= slots;
        return;
    }
    lua_charge_slots(static_cast<size_t>(slots - t->scan_credit));
    t->scan_credit = 0;
}

static void settle_scan_debt(Table *t) {
    int debt = t->scan_debt;
    t->scan_debt = 0;
    if (debt > 0)
        spend_scan_credit(t, debt);
    else
        earn_scan_credit(t, -debt);
}

// The array index of a key, or 0 when it cannot be one: a whole number from
// 1 to 32767.
static int arrayindex(const TValue *key) {
    if (ttisnumber(key)) {
        lua_Number raw = nvalue(key);
        if (raw > 0 && (raw & 0xFFFF) == 0) return raw >> 16;
    }
    return 0;
}

static Node *hashpow2(const Table *t, unsigned int n) { return gnode(t, lmod(n, sizenode(t))); }

// Numbers and addresses hash by remainder over an odd divisor.
static Node *hashmod(const Table *t, unsigned int n) {
    return gnode(t, n % static_cast<unsigned int>((sizenode(t) - 1) | 1));
}

static Node *hashnum(const Table *t, lua_Number raw) {
    uint32_t r = static_cast<uint32_t>(raw);
    if (r == 0x80000000u) return gnode(t, 0);
    if (raw < 0) r = 0u - r;
    return hashmod(t, r);
}

static Node *hashpointer(const Table *t, const void *p) {
    return hashmod(t, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu));
}

// The hash of a long string, computed on first use and cached.
static unsigned int longstrhash(lua_State *L, TString *s) {
    if (s->extra == 0) {
        s->hash = luaS_hash(getstr(s), s->len, G(L)->seed);
        s->extra = 1;
    }
    return s->hash;
}

static Node *mainposition(lua_State *L, const Table *t, const TValue *key) {
    switch (ttype(key)) {
        case LUA_TNUMBER:
            return hashnum(t, nvalue(key));
        case LUA_TSHRSTR:
            return hashpow2(t, rawtsvalue(key)->hash);
        case LUA_TLNGSTR:
            return hashpow2(t, longstrhash(L, rawtsvalue(key)));
        case LUA_TBOOLEAN:
            return hashpow2(t, static_cast<unsigned int>(bvalue(key)));
        case LUA_TLIGHTUSERDATA:
            return hashpointer(t, pvalue(key));
        case LUA_TLCF: {
            // Relative to a function of the program, so the place does not
            // move with the address the program is loaded at.
            uintptr_t f = reinterpret_cast<uintptr_t>(fvalue(key));
            uintptr_t base = reinterpret_cast<uintptr_t>(&lua_newstate);
            return hashmod(t, static_cast<unsigned int>((f - base) & 0xFFFFFFFFu));
        }
        default:
            return hashpointer(t, gcvalue(key));
    }
}

// Whether a key's main position can differ from run to run: a text's
// follows the hash seed, an object's its address; a number's, a boolean's
// and a native function's (placed relative to the program) never move.
static bool place_follows_run(const TValue *key) { return !ttisnumber(key) && !ttisboolean(key) && !ttislcf(key); }

// Raw equality of two keys (no metamethods).
static bool equalkey(const TValue *a, const TValue *b) {
    if (rttype(a) != rttype(b)) return false;
    switch (ttype(a)) {
        case LUA_TNIL:
            return true;
        case LUA_TNUMBER:
            return nvalue(a) == nvalue(b);
        case LUA_TBOOLEAN:
            return bvalue(a) == bvalue(b);
        case LUA_TLIGHTUSERDATA:
            return pvalue(a) == pvalue(b);
        case LUA_TLCF:
            return fvalue(a) == fvalue(b);
        case LUA_TLNGSTR:
            return luaS_eqlngstr(rawtsvalue(a), rawtsvalue(b));
        default:
            return gcvalue(a) == gcvalue(b);
    }
}

// The traversal position of a key: 0 to start, 1..sizearray for the array
// part, then sizearray + 1 + node index.
static int findindex(lua_State *L, Table *t, StkId key) {
    if (ttisnil(key)) return 0;
    int i = arrayindex(key);
    if (0 < i && i <= t->sizearray) return i;
    Node *n = mainposition(L, t, key);
    for (size_t steps = 0;; steps++) {
        // A key collected during the traversal is still found by identity.
        if (equalkey(gkey(n), key) ||
            (ttisdeadkey(gkey(n)) && iscollectable(key) && deadvalue(gkey(n)) == gcvalue(key))) {
            lua_charge_chain(steps);
            return static_cast<int>(n - gnode(t, 0)) + 1 + t->sizearray;
        }
        n = gnext(n);
        if (n == nullptr) luaG_runerror(L, "invalid key to 'next'");
    }
}

// The empty slots passed on the way to the next entry run up the table's
// scan debt: over a sparse table each step would otherwise scan far for free.
static int next_entry(lua_State *L, Table *t, StkId key) {
    int i = findindex(L, t, key);
    int from = i;
    while (i < t->sizearray && ttisnil(&t->array[i])) i++;
    if (i < t->sizearray) {
        t->scan_debt += i - from - SCAN_ALLOWANCE;
        setnvalue(key, static_cast<lua_Number>(static_cast<uint32_t>(i + 1) << 16));
        setobj2s(L, key + 1, &t->array[i]);
        return 1;
    }
    int array_passed = i - from;
    int first_node = i - t->sizearray;
    int n = first_node;
    while (n < sizenode(t) && ttisnil(gval(gnode(t, n)))) n++;
    t->scan_debt += array_passed + n - first_node - SCAN_ALLOWANCE;
    if (n == sizenode(t)) return 0;
    setobj2s(L, key, gkey(gnode(t, n)));
    setobj2s(L, key + 1, gval(gnode(t, n)));
    return 1;
}

int luaH_next(lua_State *L, Table *t, StkId key) {
    if (ttisnil(key)) settle_scan_debt(t);
    int found = next_entry(L, t, key);
    int most = slotcount(t);
    if (!found || t->scan_debt > most || t->scan_debt < -most) settle_scan_debt(t);
    return found;
}

int luaH_next_vemox_all(lua_State *L, Table *t, StkId key) {
    return luaH_next(L, t, key);
}

// Rehash: counting the whole-number keys.

// Counts the array indices in nums by slices (2^(i-1), 2^i]; returns the
// size of the best array part in *narray and the keys that would go there.
static int computesizes(int nums[], int *narray) {
    int a = 0;   // keys up to 2^i
    int na = 0;  // keys that go to the array part
    int n = 0;   // best array size so far
    for (int i = 0, twotoi = 1; twotoi / 2 < *narray; i++, twotoi *= 2) {
        if (nums[i] > 0) {
            a += nums[i];
            if (a > twotoi / 2) {  // more than half the slots in use
                n = twotoi;
                na = a;
            }
        }
        if (a == *narray) break;
    }
    *narray = n;
    return na;
}

static int countint(const TValue *key, int *nums) {
    int k = arrayindex(key);
    if (k == 0) return 0;
    nums[luaO_ceillog2(static_cast<unsigned int>(k))]++;
    return 1;
}

static int numusearray(const Table *t, int *nums) {
    int ause = 0;  // keys in the whole array part
    int i = 1;     // index being counted
    for (int lg = 0, ttlg = 1; lg <= MAXBITS; lg++, ttlg *= 2) {
        int lc = 0;
        int lim = ttlg;
        if (lim > t->sizearray) {
            lim = t->sizearray;
            if (i > lim) break;
        }
        for (; i <= lim; i++) {
            if (!ttisnil(&t->array[i - 1])) lc++;
        }
        nums[lg] += lc;
        ause += lc;
    }
    return ause;
}

static int numusehash(const Table *t, int *nums, int *pnasize) {
    int totaluse = 0;
    int ause = 0;
    int i = sizenode(t);
    while (i--) {
        Node *n = &t->node[i];
        if (!ttisnil(gval(n))) {
            ause += countint(gkey(n), nums);
            totaluse++;
        }
    }
    *pnasize += ause;
    return totaluse;
}

static void setarrayvector(lua_State *L, Table *t, int size) {
    luaM_reallocvector(L, t->array, t->sizearray, size, TValue);
    for (int i = t->sizearray; i < size; i++) setnilvalue(&t->array[i]);
    t->sizearray = size;
}

static void setnodevector(lua_State *L, Table *t, int size) {
    int lsize;
    if (size == 0) {
        t->node = dummynode;
        lsize = 0;
    } else {
        lsize = luaO_ceillog2(static_cast<unsigned int>(size));
        if (lsize > MAXBITS) luaG_runerror(L, "table overflow");
        size = twoto(lsize);
        t->node = luaM_newvector(L, size, Node);
        for (int i = 0; i < size; i++) {
            Node *n = gnode(t, i);
            gnext(n) = nullptr;
            setnilvalue(gkey(n));
            setnilvalue(gval(n));
        }
    }
    t->lsizenode = cast_byte(lsize);
    t->lastfree = gnode(t, size);  // every node is free
}

static TValue *insertkey(lua_State *L, Table *t, const TValue *key);

// The cell of a key moved in a resize: in the array part, or a new node.
// The keys moved are distinct, so the hash part is not searched, which for
// keys made to collide would walk their chain once for each; and what a
// rehash moves earns no scan credit.
static TValue *reinsert(lua_State *L, Table *t, const TValue *key) {
    int k = arrayindex(key);
    if (0 < k && k <= t->sizearray) return &t->array[k - 1];
    return insertkey(L, t, key);
}

void luaH_resize(lua_State *L, Table *t, int nasize, int nhsize) {
    // The array part only grows; its values stay where they are.
    if (nasize > t->sizearray) setarrayvector(L, t, nasize);
    int oldhsize = t->lsizenode;
    Node *nold = t->node;
    setnodevector(L, t, nhsize);
    if (!isdummy(nold)) {
        for (int i = twoto(oldhsize) - 1; i >= 0; i--) {
            Node *old = nold + i;
            if (!ttisnil(gval(old))) setobjt2t(L, reinsert(L, t, gkey(old)), gval(old));
        }
        luaM_freearray(L, nold, static_cast<size_t>(twoto(oldhsize)));
    }
}

void luaH_resizearray(lua_State *L, Table *t, int nasize) {
    int nsize = isdummy(t->node) ? 0 : sizenode(t);
    luaH_resize(L, t, nasize, nsize);
}

// Every slot is counted, and every node moved. A table that grows pays for
// that with the keys that filled it; one that does not spends its scan credit.
static void rehash(lua_State *L, Table *t, const TValue *ek) {
    int counted = slotcount(t);
    int nums[MAXBITS + 1] = {};
    int nasize = numusearray(t, nums);
    int totaluse = nasize;
    totaluse += numusehash(t, nums, &nasize);
    nasize += countint(ek, nums);
    totaluse++;
    int na = computesizes(nums, &nasize);
    luaH_resize(L, t, nasize, totaluse - na);
    if (slotcount(t) <= counted) spend_scan_credit(t, counted);
}

Table *luaH_new(lua_State *L) {
    Table *t = gco2t(luaC_newobj(L, LUA_TTABLE, sizeof(Table), nullptr, 0));
    t->metatable = nullptr;
    t->flags = cast_byte(~0);
    t->scan_credit = 0;
    t->scan_debt = 0;
    t->array = nullptr;
    t->sizearray = 0;
    setnodevector(L, t, 0);
    return t;
}

void luaH_free(lua_State *L, Table *t) {
    if (!isdummy(t->node)) luaM_freearray(L, t->node, static_cast<size_t>(sizenode(t)));
    luaM_freearray(L, t->array, static_cast<size_t>(t->sizearray));
    luaM_free(L, t);
}

// Whether a node is free, without taking it: lastfree only passes nodes that
// hold keys, as getfreepos would.
static bool has_free_node(Table *t) {
    for (; t->lastfree > t->node; t->lastfree--) {
        if (ttisnil(gkey(t->lastfree - 1))) return true;
    }
    return false;
}

static Node *getfreepos(Table *t) {
    while (t->lastfree > t->node) {
        t->lastfree--;
        if (ttisnil(gkey(t->lastfree))) return t->lastfree;
    }
    return nullptr;
}

// Puts an absent key in the hash part (rehashing when it is full).
static TValue *insertkey(lua_State *L, Table *t, const TValue *key) {
    Node *mp = mainposition(L, t, key);
    bool taken = !ttisnil(gval(mp)) || isdummy(mp);
    // Where the seed or an address puts a key decides whether it names the
    // node of a removed key, which the new key may take, or one in use. A
    // table with no free node rehashes for such a key either way, so that
    // it rehashes, and pays, as often in every run.
    if (!taken && place_follows_run(key) && !ttisnil(gkey(mp)) && !has_free_node(t)) taken = true;
    if (taken) {
        Node *n = getfreepos(t);
        if (n == nullptr) {
            rehash(L, t, key);
            // The caller sees to the metamethod cache and the barrier.
            return reinsert(L, t, key);
        }
        Node *othern = mainposition(L, t, gkey(mp));
        if (othern != mp) {
            // The colliding node is out of its main position: move it to the
            // free node and take its place.
            size_t steps = 0;
            for (; gnext(othern) != mp; steps++) othern = gnext(othern);
            lua_charge_chain(steps);
            gnext(othern) = n;
            *n = *mp;
            gnext(mp) = nullptr;
            setnilvalue(gval(mp));
        } else {
            // The colliding node is in its main position: chain the new key
            // in the free node right after it.
            gnext(n) = gnext(mp);
            gnext(mp) = n;
            mp = n;
        }
    }
    setobj2t(L, gkey(mp), key);
    luaC_barrierback(L, t, key);
    return gval(mp);
}

TValue *luaH_newkey(lua_State *L, Table *t, const TValue *key) {
    if (ttisnil(key)) luaG_runerror(L, "table index is nil");
    earn_scan_credit(t, SCAN_ALLOWANCE);
    return insertkey(L, t, key);
}

template <chain_walk walk>
static chain_lookup getint(Table *t, int key) {
    // The index becomes the key whose raw value is key << 16 in 32 bits, so
    // it wraps at 16 bits before the array test and array and hash agree.
    lua_Number raw = static_cast<lua_Number>(static_cast<uint32_t>(key) << 16);
    if (raw > 0 && (raw >> 16) <= t->sizearray) return {&t->array[(raw >> 16) - 1], 0};
    return luaH_walkchain<walk>(hashnum(t, raw), [raw](const TValue *k) { return ttisnumber(k) && nvalue(k) == raw; });
}

const TValue *luaH_getint(Table *t, int key) { return getint<CHAIN_CHARGED>(t, key).value; }

template <chain_walk walk>
static chain_lookup getkey(lua_State *L, Table *t, const TValue *key) {
    switch (ttype(key)) {
        case LUA_TSHRSTR:
            return luaH_findstr<walk>(t, rawtsvalue(key));
        case LUA_TNIL:
            return {luaO_nilobject, 0};
        case LUA_TNUMBER: {
            int k = arrayindex(key);
            if (k != 0) return getint<walk>(t, k);
            [[fallthrough]];
        }
        default:
            return luaH_walkchain<walk>(mainposition(L, t, key), [key](const TValue *k) { return equalkey(k, key); });
    }
}

const TValue *luaH_get(lua_State *L, Table *t, const TValue *key) { return getkey<CHAIN_CHARGED>(L, t, key).value; }

const TValue *luaH_get_unless_long(lua_State *L, Table *t, const TValue *key) {
    return getkey<CHAIN_SHORT>(L, t, key).value;
}

chain_lookup luaH_get_counted(lua_State *L, Table *t, const TValue *key) { return getkey<CHAIN_COUNTED>(L, t, key); }

TValue *luaH_set(lua_State *L, Table *t, const TValue *key) {
    const TValue *p = luaH_get(L, t, key);
    if (p != luaO_nilobject) return const_cast<TValue *>(p);
    return luaH_newkey(L, t, key);
}

void luaH_setint(lua_State *L, Table *t, int key, TValue *value) {
    const TValue *p = luaH_getint(t, key);
    TValue *cell;
    if (p != luaO_nilobject) {
        cell = const_cast<TValue *>(p);
    } else if (ttisnil(value) && key > LARGEST_ARRAY_KEY) {
        // Nil under an absent wrapped index adds no key: pack or a
        // constructor of a range of nils wider than the array part would
        // otherwise add a node holding nothing for each, and rehash at
        // nearly every one.
        return;
    } else {
        TValue k;
        setnvalue(&k, static_cast<lua_Number>(static_cast<uint32_t>(key) << 16));
        cell = luaH_newkey(L, t, &k);
    }
    setobj2t(L, cell, value);
}

// Keys from j on are not in the array part: double until a nil is found, then
// binary-search between the last present index and it.
static int unbound_search(Table *t, unsigned int j) {
    unsigned int i = j;
    j++;
    while (!ttisnil(luaH_getint(t, static_cast<int>(j)))) {
        i = j;
        j *= 2;
        if (j > static_cast<unsigned int>(MAX_INT)) {
            // Linear fallback; keys wrap every 65,536 indices, so stop there.
            // Only keys that wrap (0 among them) lead here: every index
            // walked is charged.
            i = 1;
            while (i <= 0xFFFFu && !ttisnil(luaH_getint(t, static_cast<int>(i)))) i++;
            lua_charge_slots(i);
            return static_cast<int>(i - 1);
        }
    }
    while (j - i > 1) {
        unsigned int m = (i + j) / 2;
        if (ttisnil(luaH_getint(t, static_cast<int>(m))))
            j = m;
        else
            i = m;
    }
    return static_cast<int>(i);
}

int luaH_getn(Table *t) {
    unsigned int j = static_cast<unsigned int>(t->sizearray);
    if (j > 0 && ttisnil(&t->array[j - 1])) {
        // A border inside the array part.
        unsigned int i = 0;
        while (j - i > 1) {
            unsigned int m = (i + j) / 2;
            if (ttisnil(&t->array[m - 1]))
                j = m;
            else
                i = m;
        }
        return static_cast<int>(i);
    }
    if (isdummy(t->node)) return static_cast<int>(j);
    return unbound_search(t, j);
}

void print_table_state(Table *t) {
    for (int i = 0; i < t->sizearray; i++) {
        const TValue *v = (i == 0) ? luaH_getint(t, 0) : &t->array[i];
        printf("  table el %d: %s\n", i, ttisnil(v) ? "-" : "!nill");
    }
}
