// The interpreter loop and the generic operations on values.
#include "lua/lvm.h"

#include <algorithm>
#include <cstring>

#include "lua/lcpu.h"
#include "lua/lcut.h"
#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lguard.h"
#include "lua/lopcodes.h"
#include "lua/lstring.h"
#include "lua/ltable.h"

// Metamethod steps before indexing gives up.
#define MAXTAGLOOP 100

const unsigned char luaV_opcharge[64] = {
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // MOVE .. SELF
    1, 1, 2, 2, 2, 2,                       // ADD SUB MUL DIV MOD POW
    1, 1, 1, 1, 1, 1, 1, 1, 1,              // BAND .. BNOT
    2,                                      // IDIV
    1, 1, 1,                                // PEEK PEEK2 PEEK4
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // UNM .. EXTRAARG
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};  // the loader's forms (charged as their source opcode), unused

// ---------------------------------------------------------------------------
// Conversions.

const TValue *luaV_tonumber(const TValue *obj, TValue *n) {
    if (ttisnumber(obj)) return obj;
    if (!ttisstring(obj)) return nullptr;
    // The parse reads the whole text, blanks around the numeral included.
    lua_charge_bytes(tsvalue(obj)->len);
    lua_Number num;
    if (!luaO_str2d(svalue(obj), tsvalue(obj)->len, &num)) return nullptr;
    setnvalue(n, num);
    return n;
}

int luaV_tostring(lua_State *L, StkId obj) {
    if (!ttisnumber(obj)) return 0;
    char text[LUAI_MAXNUMBER2STR];
    int len = lua_number2str(text, nvalue(obj));
    setsvalue2s(L, obj, luaS_newlstr(L, text, static_cast<size_t>(len)));
    return 1;
}

// ---------------------------------------------------------------------------
// Metamethod calls.

void luaT_callTM(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, TValue *p3, int hasres) {
    ptrdiff_t result = savestack(L, p3);
    setobj2s(L, L->top++, f);
    setobj2s(L, L->top++, p1);
    setobj2s(L, L->top++, p2);
    if (!hasres) setobj2s(L, L->top++, p3);  // the value to assign
    // A metamethod called by the interpreter may yield; one called from a
    // native function may not.
    luaD_call(L, L->top - (4 - hasres), hasres, isLua(L->ci));
    if (hasres) {
        p3 = restorestack(L, result);
        setobjs2s(L, p3, --L->top);
    }
}

// Calls the binary metamethod of event for p1 (else p2); false when neither
// has one.
static int call_binTM(lua_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event) {
    const TValue *tm = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
    if (ttisnil(tm)) return 0;
    luaT_callTM(L, tm, p1, p2, res, 1);
    return 1;
}

// The shared metamethod of two metatables for an equality test, or null.
static const TValue *get_equalTM(lua_State *L, Table *mt1, Table *mt2, TMS event) {
    const TValue *tm1 = fasttm(L, mt1, event);
    if (tm1 == nullptr) return nullptr;
    if (mt1 == mt2) return tm1;
    const TValue *tm2 = fasttm(L, mt2, event);
    if (tm2 == nullptr) return nullptr;
    if (luaV_rawequalobj(tm1, tm2)) return tm1;
    return nullptr;
}

// -1 when neither operand has the order metamethod, else its result.
static int call_orderTM(lua_State *L, const TValue *p1, const TValue *p2, TMS event) {
    if (!call_binTM(L, p1, p2, L->top, event)) return -1;
    return !l_isfalse(L->top);
}

// ---------------------------------------------------------------------------
// Indexing.

// The levels of an __index or __newindex chain looked up as any lookup is:
// the table itself and the few classes an ordinary cart puts above it. Each
// level past them is charged every step its lookups walk, as slots, and as
// many slots again as make one unit for the level itself (a field read's
// two cycles), so that a long chain pays for its length.
constexpr int FREE_CHAIN_LEVELS = 4;

static void charge_chain_level(size_t steps) { lua_charge_slots(steps + LUA_SLOTS_PER_UNIT); }

// One level of a chain: h's entry for key (luaO_nilobject when absent) and,
// in *tm, the metamethod for event of h's metatable where the entry is nil
// (null when there is none to follow).
static inline const TValue *chain_level(lua_State *L, Table *h, const TValue *key, TMS event, int level,
                                        const TValue **tm) {
    if (level < FREE_CHAIN_LEVELS) {
        const TValue *res = luaH_get(L, h, key);
        *tm = ttisnil(res) ? fasttm(L, h->metatable, event) : nullptr;
        return res;
    }
    chain_lookup res = luaH_get_counted(L, h, key);
    chain_lookup meta = {nullptr, 0};
    if (ttisnil(res.value)) meta = luaT_fasttm_counted(G(L), h->metatable, event);
    *tm = meta.value;
    charge_chain_level(res.steps + meta.steps);
    return res.value;
}

// The metamethod for event of a value other than a table at a level of a
// chain; a type error when it has none.
static const TValue *chain_level_of_value(lua_State *L, const TValue *t, TMS event, int level) {
    const TValue *tm = luaT_gettmbyobj(L, t, event);
    if (level >= FREE_CHAIN_LEVELS) charge_chain_level(0);
    if (ttisnil(tm)) luaG_typeerror(L, t, "index");
    return tm;
}

void luaV_gettable(lua_State *L, const TValue *t, TValue *key, StkId val) {
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TValue *tm;
        if (ttistable(t)) {
            const TValue *res = chain_level(L, hvalue(t), key, TM_INDEX, loop, &tm);
            if (tm == nullptr) {
                setobj2s(L, val, res);
                return;
            }
        } else {
            tm = chain_level_of_value(L, t, TM_INDEX, loop);
        }
        if (ttisfunction(tm)) {
            luaT_callTM(L, tm, t, key, val, 1);
            return;
        }
        t = tm;  // index the metamethod's value in its place
    }
    luaG_runerror(L, "loop in gettable");
}

void luaV_settable(lua_State *L, const TValue *t, TValue *key, StkId val) {
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TValue *tm;
        if (ttistable(t)) {
            Table *h = hvalue(t);
            TValue *oldval = const_cast<TValue *>(chain_level(L, h, key, TM_NEWINDEX, loop, &tm));
            if (tm == nullptr) {
                if (oldval == luaO_nilobject) oldval = luaH_newkey(L, h, key);
                setobj2t(L, oldval, val);
                invalidateTMcache(h);
                luaC_barrierback(L, h, val);
                return;
            }
        } else {
            tm = chain_level_of_value(L, t, TM_NEWINDEX, loop);
        }
        if (ttisfunction(tm)) {
            luaT_callTM(L, tm, t, key, val, 0);
            return;
        }
        t = tm;
    }
    luaG_runerror(L, "loop in settable");
}

// ---------------------------------------------------------------------------
// Comparison.

// How many leading bytes l and r share, n at most: memcmp finds the block
// that differs, then its bytes are walked.
static size_t equal_prefix(const char *l, const char *r, size_t n) {
    constexpr size_t kBlock = 256;
    size_t i = 0;
    while (n - i >= kBlock && memcmp(l + i, r + i, kBlock) == 0) i += kBlock;
    while (i < n && l[i] == r[i]) i++;
    return i;
}

// Steps both strings past their leading pieces that are the same bytes and
// end at a zero byte before either string ends, counting them into *pieces.
// Such pieces collate equal, so the collation never needs to see them.
static void skip_equal_pieces(const char **l, size_t *ll, const char **r, size_t *lr, size_t *pieces) {
    size_t same = equal_prefix(*l, *r, *ll < *lr ? *ll : *lr);
    if (memchr(*l, 0, same) == nullptr) return;
    size_t skip = same;
    while ((*l)[skip - 1] != 0) skip--;  // back to just past the last zero
    *pieces += static_cast<size_t>(std::count(*l, *l + skip, '\0'));
    *l += skip;
    *ll -= skip;
    *r += skip;
    *lr -= skip;
}

// Orders two strings by the locale's collation, piece by piece across
// embedded zero bytes; adds the pieces after the first to *pieces.
static int strcmp_pieces(const char *l, size_t ll, const char *r, size_t lr, size_t *pieces) {
    for (;; ++*pieces) {
        skip_equal_pieces(&l, &ll, &r, &lr, pieces);
        int temp = strcoll(l, r);
        if (temp != 0) return temp;
        // Equal up to the first zero byte.
        size_t len = strlen(l);
        if (len == lr) return (len == ll) ? 0 : 1;  // r ends here
        if (len == ll) return -1;                    // l ends here, r goes on
        len++;
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

// Charged by the bytes compared, and each piece after a zero byte as a
// slot: a piece that differs costs a call of the collation, however short.
static int l_strcmp(const TString *ls, const TString *rs) {
    size_t ll = ls->len, lr = rs->len;
    lua_charge_bytes(ll < lr ? ll : lr);
    size_t pieces = 0;
    int order = strcmp_pieces(getstr(ls), ll, getstr(rs), lr, &pieces);
    lua_charge_slots(pieces);
    return order;
}

int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r) {
    if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) < nvalue(r);
    if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) < 0;
    int res = call_orderTM(L, l, r, TM_LT);
    if (res < 0) luaG_ordererror(L, l, r);
    return res;
}

int luaV_lessequal(lua_State *L, const TValue *l, const TValue *r) {
    if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) <= nvalue(r);
    if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) <= 0;
    int res = call_orderTM(L, l, r, TM_LE);
    if (res >= 0) return res;
    // Without __le, a <= b is not (b < a).
    res = call_orderTM(L, r, l, TM_LT);
    if (res < 0) luaG_ordererror(L, l, r);
    return !res;
}

int luaV_equalobj_(lua_State *L, const TValue *t1, const TValue *t2) {
    const TValue *tm;
    switch (ttype(t1)) {
        case LUA_TNIL:
            return 1;
        case LUA_TNUMBER:
            return nvalue(t1) == nvalue(t2);
        case LUA_TBOOLEAN:
            return bvalue(t1) == bvalue(t2);
        case LUA_TLIGHTUSERDATA:
            return pvalue(t1) == pvalue(t2);
        case LUA_TLCF:
            return fvalue(t1) == fvalue(t2);
        case LUA_TSHRSTR:
            return eqshrstr(rawtsvalue(t1), rawtsvalue(t2));
        case LUA_TLNGSTR:
            return luaS_eqlngstr(rawtsvalue(t1), rawtsvalue(t2));
        case LUA_TUSERDATA:
            if (uvalue(t1) == uvalue(t2)) return 1;
            if (L == nullptr) return 0;
            tm = get_equalTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
            break;
        case LUA_TTABLE:
            if (hvalue(t1) == hvalue(t2)) return 1;
            if (L == nullptr) return 0;
            tm = get_equalTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
            break;
        default:
            return gcvalue(t1) == gcvalue(t2);
    }
    if (tm == nullptr) return 0;
    luaT_callTM(L, tm, t1, t2, L->top, 1);
    return !l_isfalse(L->top);
}

// ---------------------------------------------------------------------------
// Length, concatenation and arithmetic.

void luaV_objlen(lua_State *L, StkId ra, const TValue *rb) {
    const TValue *tm;
    switch (ttypenv(rb)) {
        case LUA_TTABLE: {
            Table *h = hvalue(rb);
            tm = fasttm(L, h->metatable, TM_LEN);
            if (tm) break;
            setnvalue(ra, lua_int2number(luaH_getn(h)));
            return;
        }
        case LUA_TSTRING:
            setnvalue(ra, lua_int2number(static_cast<int32_t>(tsvalue(rb)->len)));
            return;
        default:
            tm = luaT_gettmbyobj(L, rb, TM_LEN);
            if (ttisnil(tm)) luaG_typeerror(L, rb, "get length of");
            break;
    }
    luaT_callTM(L, tm, rb, rb, ra, 1);
}

// Whether joining a value that is not text with a text fails: neither has
// the metamethod.
static bool concat_fails(lua_State *L, const TValue *value, const TValue *text) {
    return ttisnil(luaT_gettmbyobj(L, value, TM_CONCAT)) && ttisnil(luaT_gettmbyobj(L, text, TM_CONCAT));
}

// The new memory a join of tl bytes takes: the buffer's growth and, for a
// long result, its string (a short one may be interned already).
static size_t concat_room(lua_State *L, size_t tl) {
    size_t had = luaZ_sizebuffer(&G(L)->buff);
    size_t room = tl > had ? std::max<size_t>(tl, LUA_MINBUFFER) - had : 0;
    if (tl > LUAI_MAXSHORTLEN) room += sizeof(TString) + tl + 1;
    return room;
}

void luaV_concat(lua_State *L, int total) {
    do {
        StkId top = L->top;
        int n = 2;  // values handled in this pass (at least two)
        if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !tostring_fast(L, top - 1)) {
            if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT)) luaG_concaterror(L, top - 2, top - 1);
        } else if (tsvalue(top - 1)->len == 0) {
            (void)tostring_fast(L, top - 2);  // the result is the first operand
        } else if (ttisstring(top - 2) && tsvalue(top - 2)->len == 0) {
            setobjs2s(L, top - 2, top - 1);
        } else {
            // Join as many string operands as there are in one go.
            size_t tl = tsvalue(top - 1)->len;
            int i;
            for (i = 1; i < total && tostring_fast(L, top - i - 1); i++) {
                size_t l = tsvalue(top - i - 1)->len;
                if (l >= MAX_SIZET - tl) luaG_runerror(L, "string length overflow");
                tl += l;
            }
            n = i;
            // The next pass joins the operand below these with their result:
            // when neither has __concat it fails, so fail before building.
            if (n < total && concat_fails(L, top - n - 1, top - 1)) luaG_concaterror(L, top - n - 1, top - 1);
            luaM_needroom(L, concat_room(L, tl));
            char *buffer = luaZ_openspace(L, &G(L)->buff, tl);
            tl = 0;
            do {
                size_t l = tsvalue(top - i)->len;
                memcpy(buffer + tl, svalue(top - i), l);
                tl += l;
            } while (--i > 0);
            setsvalue2s(L, top - n, luaS_newlstr(L, buffer, tl));
        }
        total -= n - 1;
        L->top -= n - 1;
    } while (total > 1);
}

void luaV_arith(lua_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS op) {
    TValue tempb, tempc;
    const TValue *b, *c;
    if ((b = luaV_tonumber(rb, &tempb)) != nullptr && (c = luaV_tonumber(rc, &tempc)) != nullptr) {
        setnvalue(ra, luaO_arith(op - TM_ADD, nvalue(b), nvalue(c)));
    } else if (!call_binTM(L, rb, rc, ra, op)) {
        luaG_aritherror(L, rb, rc);
    }
}

// ---------------------------------------------------------------------------
// Closures.

// The prototype's cached closure when its upvalues are the ones a new
// closure would get.
static Closure *getcached(Proto *p, UpVal **encup, StkId base) {
    Closure *c = p->cache;
    if (c != nullptr) {
        Upvaldesc *uv = p->upvalues;
        for (int i = 0; i < p->sizeupvalues; i++) {
            TValue *v = uv[i].instack ? base + uv[i].idx : encup[uv[i].idx]->v;
            if (c->l.upvals[i]->v != v) return nullptr;
        }
    }
    return c;
}

static void pushclosure(lua_State *L, Proto *p, UpVal **encup, StkId base, StkId ra) {
    int nup = p->sizeupvalues;
    Upvaldesc *uv = p->upvalues;
    Closure *ncl = luaF_newLclosure(L, nup);
    ncl->l.p = p;
    setclLvalue(L, ra, &ncl->l);  // anchored before anything can collect
    for (int i = 0; i < nup; i++) {
        if (uv[i].instack)
            ncl->l.upvals[i] = luaF_findupval(L, base + uv[i].idx);
        else
            ncl->l.upvals[i] = encup[uv[i].idx];
    }
    luaC_barrierproto(L, p, ncl);
    p->cache = ncl;
}

// ---------------------------------------------------------------------------
// The faster forms of instructions, given at load time.

// The constant of p that RK operand x names, or null for a register (or,
// in a broken chunk, an index beyond the constants).
static const TValue *constant_of(const Proto *p, int x) {
    return ISK(x) && INDEXK(x) < p->sizek ? p->k + INDEXK(x) : nullptr;
}
static bool number_constant(const Proto *p, int x) {
    const TValue *k = constant_of(p, x);
    return k != nullptr && ttisnumber(k);
}
static bool short_string_constant(const Proto *p, int x) {
    const TValue *k = constant_of(p, x);
    return k != nullptr && ttisshrstring(k);
}

// The faster form of an instruction, or its own opcode.
static OpCode faster_form(const Proto *p, Instruction i) {
    OpCode op = GET_OPCODE(i);
    int b = GETARG_B(i), c = GETARG_C(i);
    bool register_b = !ISK(b), register_c = !ISK(c);
    switch (op) {
        case OP_ADD: return register_b && number_constant(p, c) ? OP_ADDK : op;
        case OP_SUB: return register_b && number_constant(p, c) ? OP_SUBK : op;
        case OP_EQ: return register_b && constant_of(p, c) != nullptr ? OP_EQK : op;
        case OP_LT:
            return register_b && number_constant(p, c)   ? OP_LTRK
                   : register_c && number_constant(p, b) ? OP_LTKR
                                                         : op;
        case OP_LE:
            return register_b && number_constant(p, c)   ? OP_LERK
                   : register_c && number_constant(p, b) ? OP_LEKR
                                                         : op;
        case OP_GETTABUP: return short_string_constant(p, c) ? OP_GETUPFIELD : op;
        case OP_GETTABLE: return short_string_constant(p, c) ? OP_GETFIELD : op;
        case OP_SETTABUP: return short_string_constant(p, b) ? OP_SETUPFIELD : op;
        case OP_SETTABLE: return short_string_constant(p, b) ? OP_SETFIELD : op;
        default: return op;
    }
}

void luaV_specialise(Proto *p) {
    for (int pc = 0; pc < p->sizecode; pc++) SET_OPCODE(p->code[pc], faster_form(p, p->code[pc]));
    for (int n = 0; n < p->sizep; n++) luaV_specialise(p->p[n]);
}

// ---------------------------------------------------------------------------
// Finishing an instruction interrupted by a yield in a metamethod.

void luaV_finishOp(lua_State *L) {
    CallInfo *ci = L->ci;
    StkId base = ci->u.l.base;
    Instruction inst = *(ci->u.l.savedpc - 1);
    OpCode op = luaP_source_opcode(GET_OPCODE(inst));
    if ((op >= OP_ADD && op <= OP_UNM) || op == OP_LEN || op == OP_GETTABUP || op == OP_GETTABLE ||
        op == OP_SELF) {
        setobjs2s(L, base + GETARG_A(inst), --L->top);
        return;
    }
    switch (op) {
        case OP_LE:
        case OP_LT:
        case OP_EQ: {
            int res = !l_isfalse(L->top - 1);
            L->top--;
            if (op == OP_LE) {
                // Computed as not (b < a) when neither operand has __le.
                TValue *k = clLvalue(ci->func)->p->k;
                int b = GETARG_B(inst), c = GETARG_C(inst);
                const TValue *rb = ISK(b) ? k + INDEXK(b) : base + b;
                const TValue *rc = ISK(c) ? k + INDEXK(c) : base + c;
                if (ttisnil(luaT_gettmbyobj(L, rb, TM_LE)) && ttisnil(luaT_gettmbyobj(L, rc, TM_LE))) res = !res;
            }
            if (res != GETARG_A(inst)) ci->u.l.savedpc++;  // skip the jump
            break;
        }
        case OP_CONCAT: {
            StkId top = L->top - 1;  // the metamethod's result
            int b = GETARG_B(inst);
            int total = cast_int(top - 1 - (base + b));  // operands still to join
            setobj2s(L, top - 2, top);
            if (total > 1) {
                L->top = top - 1;
                luaV_concat(L, total);
            }
            setobj2s(L, ci->u.l.base + GETARG_A(inst), L->top - 1);
            L->top = ci->top;
            break;
        }
        case OP_TFORCALL:
            L->top = ci->top;
            break;
        case OP_CALL:
            if (GETARG_C(inst) - 1 >= 0) L->top = ci->top;
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// The interpreter loop.

#define RA(i) (base + GETARG_A(i))
#define RB(i) (base + GETARG_B(i))
#define RKB(i) (ISK(GETARG_B(i)) ? k + INDEXK(GETARG_B(i)) : base + GETARG_B(i))
#define RKC(i) (ISK(GETARG_C(i)) ? k + INDEXK(GETARG_C(i)) : base + GETARG_C(i))
// An operator's B is mostly a register (the compiler puts a constant in C
// where it can): the register is the straight path.
#define RKB_MOSTLY_REGISTER(i) \
    (__builtin_expect(ISK(GETARG_B(i)) != 0, 0) ? k + INDEXK(GETARG_B(i)) : base + GETARG_B(i))

// The program counter and the slice's budget live in locals; the frame and
// vx_cpu get them back before anything that may raise an error, call a
// function, charge cycles or read them, and the budget is read again after
// it (a native function, a metamethod or the allocator may have charged,
// cleared or cut it). The budget counts down: `left` is the local limit
// less the counter, so charging and checking are a subtraction and a sign
// test, and the counter is `lim - left`.
#define savepc() (ci->u.l.savedpc = pc, vx_cpu.slice = lim - left)
#define reload_slice() load_budget(&lim, &left)

// Anything that may move the stack reloads the frame's base afterwards.
#define Protect(x)             \
    {                          \
        savepc();              \
        x;                     \
        base = ci->u.l.base;   \
        reload_slice();        \
    }

// A collector step with the live registers below c.
#define checkGC(L, c) \
    Protect(luaC_condGC(L, { L->top = (c); luaC_step(L); L->top = ci->top; }))

// Cycles left before the check trips: the slice limit less the counter,
// -1 when the counter is already above the limit (a forced yield lowers the
// limit below any count). Kept far from overflow either way.
static inline void load_budget(int64_t *lim, int64_t *left) {
    const int64_t far = INT64_MAX / 4;
    int64_t slice = vx_cpu.slice;
    int64_t limit = vx_cpu.limit;
    if (limit < slice) {
        *left = -1;
    } else if (__builtin_sub_overflow(limit, slice, left) || *left > far) {
        *left = far;
    }
    *lim = slice + *left;
}

// Raw lookup with the two common keys first: short strings, and whole
// numbers inside the array part. A field's key (short_key) is known to be a
// short string. Null where the lookup is charged, which only the long way
// keeps: a long string key (compared by its bytes), or a chain longer than
// a well-formed table's.
template <bool short_key = false>
static inline const TValue *fastget(lua_State *L, Table *h, const TValue *key) {
    if (short_key || ttisshrstring(key)) return luaH_getstr<CHAIN_SHORT>(h, rawtsvalue(key));
    if (ttisnumber(key)) {
        lua_Number n = nvalue(key);
        uint32_t index = static_cast<uint32_t>(n >> 16) - 1u;
        if ((n & 0xFFFF) == 0 && index < static_cast<uint32_t>(h->sizearray)) return &h->array[index];
    }
    if (ttislngstring(key)) return nullptr;
    return luaH_get_unless_long(L, h, key);
}

// fasttm for the inline paths: the metamethod, nil when absent (flagged as
// luaT_gettm does), or null when a long chain leaves it to the long way.
// Out of line, as luaT_gettm is, past the flags; in this file, so that
// the interpreter saves around the call only what it uses, and one for
// each event, so that the flag's test is settled when compiled.
template <TMS event>
__attribute__((noinline)) static const TValue *gettm_unless_long(lua_State *L, Table *mt) {
    const TValue *tm = luaH_getstr<CHAIN_SHORT>(mt, G(L)->tmname[event]);
    if (tm != nullptr && ttisnil(tm)) luaT_flag_absent(mt, event);
    return tm;
}

template <TMS event>
static inline const TValue *fasttm_unless_long(lua_State *L, Table *mt) {
    if (mt == nullptr || (mt->flags & (1u << event))) return luaO_nilobject;
    return gettm_unless_long<event>(L, mt);
}

// Whether mt (a metatable or null) lacks the metamethod, known inline.
template <TMS event>
static inline bool surely_no_tm(lua_State *L, Table *mt) {
    const TValue *tm = fasttm_unless_long<event>(L, mt);
    return tm != nullptr && ttisnil(tm);
}

// A read that needs no metamethod: the value found, or nil when the table
// has no __index. Null when luaV_gettable must do it.
template <bool short_key>
static inline const TValue *fastindex(lua_State *L, const TValue *t, const TValue *key) {
    if (!ttistable(t)) return nullptr;
    Table *h = hvalue(t);
    const TValue *res = fastget<short_key>(L, h, key);
    if (res == nullptr) return nullptr;
    if (!ttisnil(res) || surely_no_tm<TM_INDEX>(L, h->metatable)) return res;
    return nullptr;
}

// A write that needs no metamethod and no new key: into an existing entry,
// or an empty slot of a table without __newindex. False when luaV_settable
// must do it.
template <bool short_key>
static inline bool fastassign(lua_State *L, const TValue *t, const TValue *key, const TValue *val) {
    if (!ttistable(t)) return false;
    Table *h = hvalue(t);
    TValue *slot = const_cast<TValue *>(fastget<short_key>(L, h, key));
    if (slot == nullptr) return false;
    if (ttisnil(slot) && (slot == luaO_nilobject || !surely_no_tm<TM_NEWINDEX>(L, h->metatable))) return false;
    setobj2t(L, slot, val);
    invalidateTMcache(h);
    luaC_barrierback(L, h, val);
    return true;
}

// pc + sBx with the bias taken off pc, which is known early, so the target
// waits only on a shift and an add after the jump is fetched (the chain a
// loop's back jump runs on).
static inline const Instruction *jump_by(const Instruction *pc, Instruction i) {
    uintptr_t biased = reinterpret_cast<uintptr_t>(pc) - uintptr_t{MAXARG_sBx} * sizeof(Instruction);
    return reinterpret_cast<const Instruction *>(biased + uintptr_t{i >> POS_Bx} * sizeof(Instruction));
}

// A jump's cycles, and the bits that show a jump closing no upvalues (the
// opcode, and A of 0): such a jump reads as OP_JMP under the mask.
constexpr int64_t JUMP_CHARGE = 2;
constexpr Instruction PLAIN_JUMP_MASK = MASK1(SIZE_OP + SIZE_A, POS_OP);

static inline const Instruction *dojump(lua_State *L, CallInfo *ci, const Instruction *pc, Instruction i, int e) {
    int a = GETARG_A(i);
    if (a > 0) luaF_close(L, ci->u.l.base + a - 1);
    return jump_by(pc, i) + e;
}
#define donextjump(ci) (pc = dojump(L, ci, pc, *pc, 1))

// Arithmetic on two numbers inline, else through luaV_arith.
#define arith_step(charge, expr, tm)                                           \
    arith_step_on(charge, RKB_MOSTLY_REGISTER(i), RKC(i), ttisnumber(rb) && ttisnumber(rc), expr, tm)

// The same for the loader's forms whose C is a number constant: only B's
// type is in question.
#define arith_k_step(charge, expr, tm)                                         \
    arith_step_on(charge, base + GETARG_B(i), k + INDEXK(GETARG_C(i)), ttisnumber(rb), expr, tm)

#define arith_step_on(charge, b, c, numbers, expr, tm)                         \
    left -= charge;                                                            \
    const TValue *rb = b;                                                      \
    const TValue *rc = c;                                                      \
    if (__builtin_expect(numbers, 1)) {                                        \
        lua_Number nb = nvalue(rb), nc = nvalue(rc);                           \
        setnvalue(ra, expr);                                                   \
    } else {                                                                   \
        Protect(luaV_arith(L, ra, rb, rc, tm));                                \
    }

#define arith_op(charge, expr, tm)                                             \
    {                                                                          \
        arith_step(charge, expr, tm);                                          \
        DISPATCH();                                                            \
    }

// The dispatch after a counter's step: a plain jump next (a loop's way
// back) runs here, without a dispatch of its own, when the budget holds the
// jump's charge as well; the budget's checks before and after the jump then
// both pass. Otherwise the jump runs on its own, charged and checked there.
#define DISPATCH_FUSING_JUMP()                                                 \
    do {                                                                       \
        i = *pc++;                                                             \
        if ((i & PLAIN_JUMP_MASK) == OP_JMP && left >= JUMP_CHARGE) {          \
            left -= JUMP_CHARGE;                                               \
            pc = jump_by(pc, i);                                               \
            i = *pc++;                                                         \
            goto *dispatch[GET_OPCODE(i)];                                     \
        }                                                                      \
        if (__builtin_expect(left < 0, 0)) goto tripped;                       \
        goto *dispatch[GET_OPCODE(i)];                                         \
    } while (0)

#define arith_op_then_jump(charge, expr, tm)                                   \
    {                                                                          \
        arith_step(charge, expr, tm);                                          \
        DISPATCH_FUSING_JUMP();                                                \
    }

#define arith_k_op_then_jump(charge, expr, tm)                                 \
    {                                                                          \
        arith_k_step(charge, expr, tm);                                        \
        DISPATCH_FUSING_JUMP();                                                \
    }

// The same for operators whose routine charges cycles of its own.
#define arith_op_charging(charge, expr, tm)                                    \
    {                                                                          \
        left -= charge;                                                        \
        const TValue *rb = RKB(i);                                             \
        const TValue *rc = RKC(i);                                             \
        if (__builtin_expect(ttisnumber(rb) && ttisnumber(rc), 1)) {           \
            lua_Number nb = nvalue(rb), nc = nvalue(rc);                       \
            vx_cpu.slice = lim - left;                                         \
            setnvalue(ra, expr);                                               \
            reload_slice();                                                    \
        } else {                                                               \
            Protect(luaV_arith(L, ra, rb, rc, tm));                            \
        }                                                                      \
        DISPATCH();                                                            \
    }

// A read of t[key] without a metamethod inline, else through
// luaV_gettable; `short_key` tells that the key is a short string.
#define get_op(table, key_operand, short_key)                                  \
    {                                                                          \
        left -= 2;                                                             \
        const TValue *t = table;                                               \
        TValue *key = key_operand;                                             \
        const TValue *res = fastindex<short_key>(L, t, key);                   \
        if (__builtin_expect(res != nullptr, 1)) {                             \
            setobj2s(L, ra, res);                                              \
            DISPATCH();                                                        \
        }                                                                      \
        Protect(luaV_gettable(L, t, key, ra));                                 \
        DISPATCH();                                                            \
    }

// A write of RK(C) to t[key] the same way.
#define set_op(table, key_operand, short_key)                                  \
    {                                                                          \
        left -= 2;                                                             \
        const TValue *t = table;                                               \
        TValue *key = key_operand;                                             \
        TValue *val = RKC(i);                                                  \
        if (__builtin_expect(fastassign<short_key>(L, t, key, val), 1))       \
            DISPATCH();                                                        \
        Protect(luaV_settable(L, t, key, val));                                \
        DISPATCH();                                                            \
    }

// A test's outcome: when it differs from A the jump after the test is
// skipped, else taken.
#define jump_unless(res)     \
    if ((res) != GETARG_A(i)) \
        pc++;                \
    else                     \
        donextjump(ci)

// Equality: by type, then numbers and short strings inline, else through
// luaV_equalobj_ (which may ask __eq).
#define equal_op(b, c)                                                                  \
    {                                                                                   \
        left -= 2;                                                                      \
        const TValue *rb = b;                                                           \
        const TValue *rc = c;                                                           \
        int res;                                                                        \
        if (!ttisequal(rb, rc)) {                                                       \
            res = 0; /* different types are never equal, and no metamethod is asked */ \
        } else if (ttisnumber(rb)) {                                                    \
            res = nvalue(rb) == nvalue(rc);                                             \
        } else if (ttisshrstring(rb)) {                                                 \
            res = eqshrstr(rawtsvalue(rb), rawtsvalue(rc));                             \
        } else {                                                                        \
            Protect(res = luaV_equalobj_(L, rb, rc));                                   \
        }                                                                               \
        jump_unless(res);                                                               \
        DISPATCH();                                                                     \
    }

// An order of two numbers inline, else through the routine; `numbers` tells
// whether both are (the loader's forms know one operand is).
#define compare_op(b, c, numbers, order, routine)                              \
    {                                                                          \
        left -= 2;                                                             \
        const TValue *rb = b;                                                  \
        const TValue *rc = c;                                                  \
        int res;                                                               \
        if (__builtin_expect(numbers, 1)) {                                    \
            res = nvalue(rb) order nvalue(rc);                                 \
        } else {                                                               \
            Protect(res = routine(L, rb, rc));                                 \
        }                                                                      \
        jump_unless(res);                                                      \
        DISPATCH();                                                            \
    }

// Kept from merging the dispatch jumps into one, so each opcode predicts its
// own successor.
__attribute__((optimize("no-crossjumping", "no-gcse"))) void luaV_execute(lua_State *L, bool at_resume) {
    static void *const dispatch[64] = {
        &&L_MOVE,     &&L_LOADK,    &&L_LOADKX,  &&L_LOADBOOL, &&L_LOADNIL,  &&L_GETUPVAL, &&L_GETTABUP,
        &&L_GETTABLE, &&L_SETTABUP, &&L_SETUPVAL, &&L_SETTABLE, &&L_NEWTABLE, &&L_SELF,    &&L_ADD,
        &&L_SUB,      &&L_MUL,      &&L_DIV,     &&L_MOD,      &&L_POW,      &&L_BAND,     &&L_BOR,
        &&L_BXOR,     &&L_SHL,      &&L_SHR,     &&L_LSHR,     &&L_ROTL,     &&L_ROTR,     &&L_BNOT,
        &&L_IDIV,     &&L_PEEK,     &&L_PEEK2,   &&L_PEEK4,    &&L_UNM,      &&L_NOT,      &&L_LEN,
        &&L_CONCAT,   &&L_JMP,      &&L_EQ,      &&L_LT,       &&L_LE,       &&L_TEST,     &&L_TESTSET,
        &&L_CALL,     &&L_TAILCALL, &&L_RETURN,  &&L_FORLOOP,  &&L_FORPREP,  &&L_TFORCALL, &&L_TFORLOOP,
        &&L_SETLIST,  &&L_CLOSURE,  &&L_VARARG,  &&L_NOP,      &&L_ADDK,     &&L_SUBK,     &&L_EQK,
        &&L_LTRK,     &&L_LTKR,     &&L_LERK,    &&L_LEKR,     &&L_GETUPFIELD, &&L_GETFIELD, &&L_SETUPFIELD,
        &&L_SETFIELD};
    CallInfo *ci = L->ci;
    LClosure *cl;
    TValue *k;
    StkId base;
    const Instruction *pc;
    Instruction i;
// Register A, worked out where an instruction uses it (and always from the
// current base, which a call may have moved).
#define ra RA(i)
    int64_t lim, left;

// Fetch, budget check (what is left of the slice, which a forced-yield
// request empties), dispatch. Each opcode charges its own cycles.
#define DISPATCH()                                                        \
    do {                                                                  \
        i = *pc++;                                                        \
        if (__builtin_expect(left < 0, 0)) goto tripped;                  \
        goto *dispatch[GET_OPCODE(i)];                                    \
    } while (0)

newframe:
    cl = clLvalue(ci->func);
    k = cl->p->k;
    base = ci->u.l.base;
    pc = ci->u.l.savedpc;
    reload_slice();
    DISPATCH();

// Each way below first asks whether the trip was the host-time guard's look
// (lua_cpu_guard_stop) rather than the budget: then `looked`.
tripped:
    if (__builtin_expect(vx_cpu.raise_cut != 0, 0)) {
        savepc();
        if (lua_cpu_guard_stop()) goto looked;
        lua_cpu_raise_cut(L);
    }
    if (ci->callstatus & CIST_SUPERYIELD) {
        // The instruction cut last time runs now, once.
        ci->callstatus &= static_cast<lu_byte>(~CIST_SUPERYIELD);
    } else if (L->nny == 0) {
        // Forced yield: the instruction runs again on resume; the yield
        // hands no values over.
        savepc();
        if (lua_cpu_guard_stop()) goto looked;
        lua_yieldk(L, 0, 0, nullptr);
        ci->u.l.savedpc = pc - 1;
        ci->callstatus |= CIST_SUPERYIELD;
        ci->func = L->top - 1;
        L->superyielded = 1;
        if (at_resume) {
            // Only the resume's protected run lies below: return to it
            // rather than unwind (the common cut of a frame's budget).
            L->errorJmp->status = LUA_YIELD;
            return;
        }
        luaD_throw(L, LUA_YIELD);
    } else {
        // Inside a native call: a run on a fiber parks here and comes back
        // in a later slice (the stack may have moved meanwhile), running the
        // cut instruction once. Elsewhere the cut stays pending and is taken
        // at the first instruction that can yield.
        savepc();
        if (lua_cpu_guard_stop()) goto looked;
        if (lua_cut_park(L)) {
            base = ci->u.l.base;
            reload_slice();
        }
    }
    goto *dispatch[GET_OPCODE(i)];

looked:
    // The slice goes on, unless the guard ended it.
    reload_slice();
    if (left >= 0) goto *dispatch[GET_OPCODE(i)];
    goto tripped;

L_MOVE:
    left -= 2;
    setobjs2s(L, ra, RB(i));
    DISPATCH();
L_LOADK:
    left -= 2;
    setobj2s(L, ra, k + GETARG_Bx(i));
    DISPATCH();
L_LOADKX:
    left -= 2;
    setobj2s(L, ra, k + GETARG_Ax(*pc++));
    DISPATCH();
L_LOADBOOL:
    left -= 2;
    setbvalue(ra, GETARG_B(i));
    if (GETARG_C(i)) pc++;
    DISPATCH();
L_LOADNIL: {
    left -= 2;
    int b = GETARG_B(i);
    StkId r = ra;
    do {
        setnilvalue(r++);
    } while (b--);
    DISPATCH();
}
L_GETUPVAL:
    left -= 2;
    setobj2s(L, ra, cl->upvals[GETARG_B(i)]->v);
    DISPATCH();
L_GETTABUP:
    get_op(cl->upvals[GETARG_B(i)]->v, RKC(i), false);
L_GETUPFIELD:
    get_op(cl->upvals[GETARG_B(i)]->v, k + INDEXK(GETARG_C(i)), true);
L_GETTABLE:
    get_op(RB(i), RKC(i), false);
L_GETFIELD:
    get_op(RB(i), k + INDEXK(GETARG_C(i)), true);
L_SETTABUP:
    set_op(cl->upvals[GETARG_A(i)]->v, RKB(i), false);
L_SETUPFIELD:
    set_op(cl->upvals[GETARG_A(i)]->v, k + INDEXK(GETARG_B(i)), true);
L_SETUPVAL: {
    left -= 2;
    UpVal *uv = cl->upvals[GETARG_B(i)];
    setobj(L, uv->v, ra);
    luaC_barrier(L, uv, ra);
    DISPATCH();
}
L_SETTABLE:
    set_op(ra, RKB(i), false);
L_SETFIELD:
    set_op(ra, k + INDEXK(GETARG_B(i)), true);
L_NEWTABLE: {
    left -= 2;
    int b = GETARG_B(i);
    int c = GETARG_C(i);
    savepc();
    Table *t = luaH_new(L);
    sethvalue(L, ra, t);
    if (b != 0 || c != 0) luaH_resize(L, t, luaO_fb2int(b), luaO_fb2int(c));
    checkGC(L, ra + 1);
    DISPATCH();
}
L_SELF: {
    left -= 2;
    StkId rb = RB(i);
    TValue *key = RKC(i);
    setobjs2s(L, ra + 1, rb);
    if (ttistable(rb)) {
        Table *h = hvalue(rb);
        const TValue *res = fastget(L, h, key);
        // An absent method is looked up in the metatable's __index table
        // directly when that is a plain table holding it.
        if (res != nullptr && ttisnil(res) && h->metatable != nullptr) {
            const TValue *tm = fasttm_unless_long<TM_INDEX>(L, h->metatable);
            if (tm != nullptr && ttistable(tm)) res = fastget(L, hvalue(tm), key);
        }
        if (res != nullptr && !ttisnil(res)) {
            setobj2s(L, ra, res);
            DISPATCH();
        }
    }
    Protect(luaV_gettable(L, rb, key, ra));
    DISPATCH();
}
L_ADD:
    arith_op_then_jump(1, luai_numadd(nb, nc), TM_ADD);
L_SUB:
    arith_op_then_jump(1, luai_numsub(nb, nc), TM_SUB);
L_ADDK:
    arith_k_op_then_jump(1, luai_numadd(nb, nc), TM_ADD);
L_SUBK:
    arith_k_op_then_jump(1, luai_numsub(nb, nc), TM_SUB);
L_MUL:
    arith_op(2, luai_nummul(nb, nc), TM_MUL);
L_DIV:
    arith_op(2, luai_numdiv(nb, nc), TM_DIV);
L_MOD:
    arith_op(2, luai_nummod(nb, nc), TM_MOD);
L_POW:
    arith_op_charging(2, luai_numpow(nb, nc), TM_POW);
L_BAND:
    arith_op(1, nb & nc, TM_BAND);
L_BOR:
    arith_op(1, nb | nc, TM_BOR);
L_BXOR:
    arith_op(1, nb ^ nc, TM_BXOR);
L_SHL:
    arith_op(1, vemox_shl(nb, nc), TM_SHL);
L_SHR:
    arith_op(1, vemox_ashr(nb, nc), TM_SHR);
L_LSHR:
    arith_op(1, vemox_lshr(nb, nc), TM_LSHR);
L_ROTL:
    arith_op(1, vemox_rotl(nb, nc), TM_ROTL);
L_ROTR:
    arith_op(1, vemox_rotr(nb, nc), TM_ROTR);
L_BNOT:
    arith_op(1, ((void)nc, ~nb), TM_BNOT);
L_IDIV:
    arith_op(2, luai_numidiv(nb, nc), TM_IDIV);
L_PEEK:
    arith_op_charging(1, luaO_arith(VX_OP_PEEK, nb, nc), TM_PEEK);
L_PEEK2:
    arith_op_charging(1, luaO_arith(VX_OP_PEEK2, nb, nc), TM_PEEK2);
L_PEEK4:
    arith_op_charging(1, luaO_arith(VX_OP_PEEK4, nb, nc), TM_PEEK4);
L_UNM: {
    left -= 2;
    StkId rb = RB(i);
    if (ttisnumber(rb)) {
        setnvalue(ra, luai_numunm(nvalue(rb)));
    } else {
        Protect(luaV_arith(L, ra, rb, rb, TM_UNM));
    }
    DISPATCH();
}
L_NOT: {
    left -= 2;
    int res = l_isfalse(RB(i));
    setbvalue(ra, res);
    DISPATCH();
}
L_LEN:
    left -= 2;
    Protect(luaV_objlen(L, ra, RB(i)));
    DISPATCH();
L_CONCAT: {
    left -= 2;
    int b = GETARG_B(i);
    int c = GETARG_C(i);
    L->top = base + c + 1;  // the operands end the stack
    Protect(luaV_concat(L, c - b + 1));
    StkId rb = base + b;
    setobjs2s(L, ra, rb);
    checkGC(L, (ra >= rb ? ra + 1 : rb));
    L->top = ci->top;
    DISPATCH();
}
L_JMP:
    left -= JUMP_CHARGE;
    pc = dojump(L, ci, pc, i, 0);
    DISPATCH();
L_EQ:
    equal_op(RKB(i), RKC(i));
L_EQK:
    equal_op(base + GETARG_B(i), k + INDEXK(GETARG_C(i)));
L_LT:
    compare_op(RKB(i), RKC(i), ttisnumber(rb) && ttisnumber(rc), <, luaV_lessthan);
L_LTRK:
    compare_op(base + GETARG_B(i), k + INDEXK(GETARG_C(i)), ttisnumber(rb), <, luaV_lessthan);
L_LTKR:
    compare_op(k + INDEXK(GETARG_B(i)), base + GETARG_C(i), ttisnumber(rc), <, luaV_lessthan);
L_LE:
    compare_op(RKB(i), RKC(i), ttisnumber(rb) && ttisnumber(rc), <=, luaV_lessequal);
L_LERK:
    compare_op(base + GETARG_B(i), k + INDEXK(GETARG_C(i)), ttisnumber(rb), <=, luaV_lessequal);
L_LEKR:
    compare_op(k + INDEXK(GETARG_B(i)), base + GETARG_C(i), ttisnumber(rc), <=, luaV_lessequal);
L_TEST:
    left -= 2;
    if (GETARG_C(i) ? l_isfalse(ra) : !l_isfalse(ra))
        pc++;
    else
        donextjump(ci);
    DISPATCH();
L_TESTSET: {
    left -= 2;
    StkId rb = RB(i);
    if (GETARG_C(i) ? l_isfalse(rb) : !l_isfalse(rb)) {
        pc++;
    } else {
        setobjs2s(L, ra, rb);
        donextjump(ci);
    }
    DISPATCH();
}
L_CALL: {
    left -= 2;
    int b = GETARG_B(i);
    int nresults = GETARG_C(i) - 1;
    StkId func = ra;
    StkId top = b != 0 ? func + b : L->top;  // else the previous instruction set the top
    if (b == 0) left -= lua_value_cycles(top - func - 1);  // as many arguments as came
    savepc();
    if (ttisLclosure(func) && L->hookmask == 0) {
        // The common case of luaD_precall inline: a script function with
        // fixed parameters and room on the stack.
        LClosure *ncl = clLvalue(func);
        Proto *p = ncl->p;
        if (!p->is_vararg && L->stack_last - top > p->maxstacksize) {
            StkId nbase = func + 1;
            for (; top < nbase + p->numparams; top++) setnilvalue(top);
            CallInfo *nci = ci->next;
            if (nci == nullptr) {
                L->top = top;  // what the collector must see if allocating runs it
                nci = luaE_extendCI(L);
            }
            nci->nresults = static_cast<short>(nresults);
            nci->func = func;
            nci->u.l.base = nbase;
            nci->top = nbase + p->maxstacksize;
            nci->u.l.savedpc = p->code;
            nci->callstatus = CIST_LUA | CIST_REENTRY;
            L->ci = ci = nci;
            L->top = nci->top;
            // The new frame's state is at hand: enter it without reading it
            // back, with a dispatch of its own (better predicted than one
            // shared by every call and return).
            cl = ncl;
            k = p->k;
            base = nbase;
            pc = p->code;
            luaC_condGC(L, {
                luaC_step(L);
                base = nci->u.l.base;  // the collector may shrink the stack
                reload_slice();
            });
            DISPATCH();
        }
    }
    L->top = top;
    if ((ttislcf(func) || ttisCclosure(func)) && L->hookmask == 0 && L->stack_last - top > LUA_MINSTACK) {
        // luaD_precall and luaD_poscall inline for a native function with
        // room on the stack: the way of every library call.
        lua_CFunction f = ttislcf(func) ? fvalue(func) : clCvalue(func)->f;
        CallInfo *nci = ci->next ? ci->next : luaE_extendCI(L);
        nci->nresults = static_cast<short>(nresults);
        nci->func = func;
        nci->top = top + LUA_MINSTACK;
        nci->callstatus = 0;
        L->ci = nci;
        luaC_checkGC(L);
        int n = (*f)(L);
        luaD_poscall(L, L->top - n);
        lua_guard_count_step();
        if (nresults >= 0) L->top = ci->top;
        base = ci->u.l.base;
        reload_slice();
        DISPATCH();
    }
    if (luaD_precall(L, func, nresults)) {  // a native function has run
        if (nresults >= 0) L->top = ci->top;
        base = ci->u.l.base;
        reload_slice();
        DISPATCH();
    }
    ci = L->ci;
    ci->callstatus |= CIST_REENTRY;
    goto newframe;
}
L_TAILCALL: {
    left -= 2;
    int b = GETARG_B(i);
    if (b != 0)
        L->top = ra + b;
    else
        left -= lua_value_cycles(L->top - ra - 1);
    savepc();
    if (luaD_precall(L, ra, LUA_MULTRET)) {
        base = ci->u.l.base;
        reload_slice();
        DISPATCH();
    }
    // Move the called frame down over this one.
    CallInfo *nci = L->ci;
    CallInfo *oci = nci->previous;
    StkId nfunc = nci->func;
    StkId ofunc = oci->func;
    StkId lim = nci->u.l.base + clLvalue(nfunc)->p->numparams;
    if (cl->p->sizep > 0) luaF_close(L, oci->u.l.base);
    for (int aux = 0; nfunc + aux < lim; aux++) setobjs2s(L, ofunc + aux, nfunc + aux);
    oci->u.l.base = ofunc + (nci->u.l.base - nfunc);
    oci->top = L->top = ofunc + (L->top - nfunc);
    oci->u.l.savedpc = nci->u.l.savedpc;
    oci->callstatus = static_cast<lu_byte>((oci->callstatus & ~CIST_SUPERYIELD) | CIST_TAIL);
    ci = L->ci = oci;
    goto newframe;
}
L_RETURN: {
    left -= 2;
    int b = GETARG_B(i);
    if (b != 0)
        L->top = ra + b - 1;
    else
        left -= lua_value_cycles(L->top - ra);
    if (cl->p->sizep > 0) luaF_close(L, base);
    if (L->hookmask == 0) {
        // luaD_poscall inline: results down to the function's slot.
        StkId res = ci->func;
        int wanted = ci->nresults;
        L->ci = ci->previous;
        if (b == 2 && wanted == 1) {  // one value given, one wanted
            setobjs2s(L, res, ra);
            res++;
        } else {
            int n;
            StkId from = ra;
            for (n = wanted; n != 0 && from < L->top; n--) setobjs2s(L, res++, from++);
            while (n-- > 0) setnilvalue(res++);
        }
        L->top = res;
        b = wanted - LUA_MULTRET;
    } else {
        savepc();
        b = luaD_poscall(L, ra);
        reload_slice();  // a hook may have charged
    }
    if (!(ci->callstatus & CIST_REENTRY)) {  // entered from outside this loop
        vx_cpu.slice = lim - left;
        return;
    }
    ci = L->ci;
    if (b) L->top = ci->top;
    // Back in the caller, with a dispatch of its own.
    cl = clLvalue(ci->func);
    k = cl->p->k;
    base = ci->u.l.base;
    pc = ci->u.l.savedpc;
    DISPATCH();
}
L_FORLOOP: {
    left -= 2;
    lua_Number step = nvalue(ra + 2);
    lua_Number idx = luai_numadd(nvalue(ra), step);
    lua_Number limit = nvalue(ra + 1);
    // A step of 0 ends the loop. When the next step would leave the number
    // range, the step becomes 0: this pass is the last.
    if (step > 0 ? idx <= limit : (step < 0 && limit <= idx)) {
        pc = jump_by(pc, i);
        setnvalue(ra, idx);
        setnvalue(ra + 3, idx);
        // Where the next step would go, counted from INT32_MIN: past
        // INT32_MAX - 1 (reaching the top ends the loop as well) or below 0.
        uint64_t after = static_cast<uint64_t>(static_cast<int64_t>(idx) + step - INT32_MIN);
        if (__builtin_expect(after > UINT32_MAX - 1, 0)) setnvalue(ra + 2, 0);
    }
    DISPATCH();
}
L_FORPREP: {
    left -= 2;
    const TValue *init = ra;
    const TValue *plimit = ra + 1;
    const TValue *pstep = ra + 2;
    savepc();
    if (!tonumber_fast(init, ra)) luaG_runerror(L, "'for' initial value must be a number");
    if (!tonumber_fast(plimit, ra + 1)) luaG_runerror(L, "'for' limit must be a number");
    if (!tonumber_fast(pstep, ra + 2)) luaG_runerror(L, "'for' step must be a number");
    reload_slice();  // a text read as a number is charged by its length
    setnvalue(ra, luai_numsub(nvalue(ra), nvalue(pstep)));
    pc = jump_by(pc, i);
    DISPATCH();
}
L_TFORCALL: {
    left -= 2;
    StkId cb = ra + 3;  // the call base
    setobjs2s(L, cb + 2, ra + 2);
    setobjs2s(L, cb + 1, ra + 1);
    setobjs2s(L, cb, ra);
    L->top = cb + 3;
    Protect(luaD_call(L, cb, GETARG_C(i), 1));
    L->top = ci->top;
    // The TFORLOOP that follows runs as this instruction's tail.
    i = *pc++;
    goto tforloop;
}
L_TFORLOOP:
    left -= 2;
tforloop:
    if (!ttisnil(ra + 1)) {
        setobjs2s(L, ra, ra + 1);
        pc = jump_by(pc, i);
    }
    DISPATCH();
L_SETLIST: {
    left -= 2;
    int n = GETARG_B(i);
    int c = GETARG_C(i);
    if (n == 0) {
        n = cast_int(L->top - ra) - 1;
        left -= lua_value_cycles(n);
    }
    if (c == 0) c = GETARG_Ax(*pc++);
    savepc();
    Table *h = hvalue(ra);
    int last = ((c - 1) * LFIELDS_PER_FLUSH) + n;
    if (last > h->sizearray) luaH_resizearray(L, h, last);
    for (; n > 0; n--) {
        TValue *val = ra + n;
        luaH_setint(L, h, last--, val);
        luaC_barrierback(L, h, val);
    }
    L->top = ci->top;
    reload_slice();
    DISPATCH();
}
L_CLOSURE: {
    left -= 2;
    savepc();
    Proto *p = cl->p->p[GETARG_Bx(i)];
    Closure *ncl = getcached(p, cl->upvals, base);
    if (ncl == nullptr)
        pushclosure(L, p, cl->upvals, base, ra);
    else
        setclLvalue(L, ra, &ncl->l);
    checkGC(L, ra + 1);
    DISPATCH();
}
L_VARARG: {
    left -= 2;
    int b = GETARG_B(i) - 1;
    int n = cast_int(base - ci->func) - cl->p->numparams - 1;  // extra arguments
    if (b < 0) {
        b = n;
        left -= lua_value_cycles(n);
        Protect(luaD_checkstack(L, n));
        L->top = ra + n;
    }
    for (int j = 0; j < b; j++) {
        if (j < n)
            setobjs2s(L, ra + j, base - n + j);
        else
            setnilvalue(ra + j);
    }
    DISPATCH();
}
L_NOP:
    left -= 2;
    DISPATCH();
}
#undef ra
