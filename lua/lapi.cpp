// The host programming interface: stack access, pushes, raw table access,
// metatables, traversal and collector control.
#include "lua/lapi.h"

#include <cstring>

#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/ltm.h"
#include "lua/lvm.h"
#include "lua/lzio.h"
#include "lua/lparser.h"

// Reads of a non-valid index see this shared nil.
#define NONVALIDVALUE const_cast<TValue *>(luaO_nilobject)
#define isvalid(o) ((o) != luaO_nilobject)

// Positive indices count from the slot above the running function, so 1 is func+1, and any slot at
// or past the top reads as the shared nil. Negative indices above the registry pseudo-index count
// back from the top, so -1 is top-1. Indices below it name upvalues: LUA_REGISTRYINDEX-2 becomes 2
// and maps to upvalue[1].
static TValue *index2addr(lua_State *L, int idx) {
    CallInfo *ci = L->ci;
    if (idx > 0) {
        TValue *o = ci->func + idx;
        return (o >= L->top) ? NONVALIDVALUE : o;
    }
    if (idx > LUA_REGISTRYINDEX) return L->top + idx;
    if (idx == LUA_REGISTRYINDEX) return &G(L)->l_registry;
    // Upvalues of the running host closure.
    idx = LUA_REGISTRYINDEX - idx;
    if (ttislcf(ci->func)) return NONVALIDVALUE;  // light functions have none
    CClosure *func = clCvalue(ci->func);
    // An upvalue number past the closure's count also reads as the shared nil.
    return (idx <= func->nupvalues) ? &func->upvalue[idx - 1] : NONVALIDVALUE;
}

// Run under luaD_rawrunprotected, so a failed growth comes back to lua_checkstack as a status
// instead of unwinding through its caller.
static void growstack(lua_State *L, void *ud) {
    int size = *static_cast<int *>(ud);
    luaD_growstack(L, size);
}

int lua_checkstack(lua_State *L, int size) {
    int res;
    CallInfo *ci = L->ci;
    // When more than size free slots remain below stack_last, nothing is grown.
    if (L->stack_last - L->top > size) {
        res = 1;
    } else {
        int inuse = static_cast<int>(L->top - L->stack) + EXTRA_STACK;
        // Growth that would pass LUAI_MAXSTACK is refused with 0 and never tried; EXTRA_STACK is
        // counted as in use.
        if (inuse > LUAI_MAXSTACK - size)
            res = 0;
        else
            res = (luaD_rawrunprotected(L, &growstack, &size) == LUA_OK);
    }
    // On success the frame's own limit is raised, so the new slots belong to the current call.
    if (res && ci->top < L->top + size) ci->top = L->top + size;
    return res;
}

// The values stay in the popped slots after top is lowered, so they are copied out from from->top
// + i and keep their order. Moving within one thread changes nothing.
void lua_xmove(lua_State *from, lua_State *to, int n) {
    if (from == to) return;
    from->top -= n;
    for (int i = 0; i < n; i++) setobj2s(to, to->top++, from->top + i);
}

// The previous handler is returned so the caller can put it back.
lua_CFunction lua_atpanic(lua_State *L, lua_CFunction panicf) {
    lua_CFunction old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}

lua_Alloc lua_getallocf(lua_State *L, void **ud) {
    if (ud) *ud = G(L)->ud;
    return G(L)->frealloc;
}

void lua_setallocf(lua_State *L, lua_Alloc f, void *ud) {
    G(L)->ud = ud;
    G(L)->frealloc = f;
}

// Stack.

int lua_absindex(lua_State *L, int idx) {
    // Positive and pseudo-indices are already absolute. A negative one is made positive: with 3
    // values, top - func is 4, so -1 becomes 3.
    return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : static_cast<int>(L->top - L->ci->func) + idx;
}

int lua_gettop(lua_State *L) {
    return static_cast<int>(L->top - (L->ci->func + 1));
}

// A non-negative index fills new slots with nil or drops extra values. A negative one counts from
// the top: -1 leaves it as it is, and -2 pops one value.
void lua_settop(lua_State *L, int idx) {
    StkId func = L->ci->func;
    if (idx >= 0) {
        while (L->top < (func + 1) + idx) setnilvalue(L->top++);
        L->top = (func + 1) + idx;
    } else {
        L->top += idx + 1;
    }
}

void lua_remove(lua_State *L, int idx) {
    StkId p = index2addr(L, idx);
    while (++p < L->top) setobjs2s(L, p - 1, p);
    L->top--;
}

void lua_insert(lua_State *L, int idx) {
    StkId p = index2addr(L, idx);
    // The loop's last step copies the top value into the slot at L->top, and that copy is then
    // written into p. The top pointer never moves, so the number of values stays the same.
    for (StkId q = L->top; q > p; q--) setobjs2s(L, q, q - 1);
    setobjs2s(L, p, L->top);
}

// When idx names an upvalue of the running host closure, the barrier lets the incremental
// collector see the closure's new reference.
static void moveto(lua_State *L, TValue *fr, int idx) {
    TValue *to = index2addr(L, idx);
    setobj(L, to, fr);
    if (idx < LUA_REGISTRYINDEX) luaC_barrier(L, clCvalue(L->ci->func), fr);  // an upvalue
}

void lua_replace(lua_State *L, int idx) {
    // The value is copied while it is still below the top, and only then popped.
    moveto(L, L->top - 1, idx);
    L->top--;
}

void lua_copy(lua_State *L, int fromidx, int toidx) {
    moveto(L, index2addr(L, fromidx), toidx);
}

void lua_pushvalue(lua_State *L, int idx) {
    // A non-valid index pushes nil, because index2addr gives the shared nil.
    setobj2s(L, L->top, index2addr(L, idx));
    api_incr_top(L);
}

// Access.

int lua_type(lua_State *L, int idx) {
    StkId o = index2addr(L, idx);
    // LUA_TNONE marks a non-valid index and tells it apart from a nil that is really on the stack.
    return isvalid(o) ? ttypenv(o) : LUA_TNONE;
}

const char *lua_typename(lua_State *, int t) {
    return ttypename(t);
}

int lua_iscfunction(lua_State *L, int idx) {
    StkId o = index2addr(L, idx);
    return ttislcf(o) || ttisCclosure(o);
}

int lua_isnumber(lua_State *L, int idx) {
    int isnum;
    lua_tonumberx(L, idx, &isnum);
    return isnum;
}

int lua_isstring(lua_State *L, int idx) {
    // Numbers count as strings because lua_tolstring can turn them into text.
    int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_isuserdata(lua_State *L, int idx) {
    const TValue *o = index2addr(L, idx);
    return ttisuserdata(o) || ttislightuserdata(o);
}

lua_Number lua_tonumberx(lua_State *L, int idx, int *isnum) {
    TValue scratch;
    // When the value is a string, the converted number lands in scratch and o points at it; it is
    // read before the function returns. A failed conversion returns 0.
    const TValue *o = luaV_tonumber(index2addr(L, idx), &scratch);
    if (isnum) *isnum = o != nullptr;
    return o ? nvalue(o) : 0;
}

lua_Integer lua_tointegerx(lua_State *L, int idx, int *isnum) {
    // The floor of the number: its upper 16 bits.
    return static_cast<lua_Integer>(lua_number2int(lua_tonumberx(L, idx, isnum)));
}

lua_Unsigned lua_tounsignedx(lua_State *L, int idx, int *isnum) {
    return static_cast<lua_Unsigned>(lua_number2int(lua_tonumberx(L, idx, isnum)));
}

int lua_toboolean(lua_State *L, int idx) {
    return !l_isfalse(index2addr(L, idx));
}

// Any value that is neither a string nor a number gives null and a length of 0.
const char *lua_tolstring(lua_State *L, int idx, size_t *len) {
    StkId o = index2addr(L, idx);
    if (!ttisstring(o)) {
        if (!ttisnumber(o)) {
            if (len != nullptr) *len = 0;
            return nullptr;
        }
        // A number becomes its text, in place.
        char text[LUAI_MAXNUMBER2STR];
        int l = vemox_fixed_to_string(text, nvalue(o));
        // The stack slot itself is overwritten, so a number at idx is a string afterwards. A
        // caller walking a table with lua_next must not call this on a key.
        setsvalue2s(L, o, luaS_newlstr(L, text, static_cast<size_t>(l)));
        luaC_checkGC(L);
        o = index2addr(L, idx);  // the collector may have moved the stack
    }
    // The length comes from the string object, so embedded zero bytes are counted.
    if (len != nullptr) *len = tsvalue(o)->len;
    return svalue(o);
}

size_t lua_rawlen(lua_State *L, int idx) {
    StkId o = index2addr(L, idx);
    // For tables this is the border from luaH_getn. Types other than strings, full userdata and
    // tables give 0.
    switch (ttypenv(o)) {
        case LUA_TSTRING:
            return tsvalue(o)->len;
        case LUA_TUSERDATA:
            return uvalue(o)->len;
        case LUA_TTABLE:
            return static_cast<size_t>(luaH_getn(hvalue(o)));
        default:
            return 0;
    }
}

lua_CFunction lua_tocfunction(lua_State *L, int idx) {
    StkId o = index2addr(L, idx);
    if (ttislcf(o)) return fvalue(o);
    if (ttisCclosure(o)) return clCvalue(o)->f;
    return nullptr;
}

void *lua_touserdata(lua_State *L, int idx) {
    StkId o = index2addr(L, idx);
    switch (ttypenv(o)) {
        case LUA_TUSERDATA:
            return getudatamem(rawuvalue(o));
        case LUA_TLIGHTUSERDATA:
            return pvalue(o);
        default:
            return nullptr;
    }
}

lua_State *lua_tothread(lua_State *L, int idx) {
    StkId o = index2addr(L, idx);
    return ttisthread(o) ? thvalue(o) : nullptr;
}

const void *lua_topointer(lua_State *L, int idx) {
    StkId o = index2addr(L, idx);
    // ttype, not ttypenv, separates the three kinds of function; both kinds of userdata go through
    // lua_touserdata.
    switch (ttype(o)) {
        case LUA_TTABLE:
            return hvalue(o);
        case LUA_TLCL:
            return clLvalue(o);
        case LUA_TCCL:
            return clCvalue(o);
        case LUA_TLCF:
            return reinterpret_cast<const void *>(fvalue(o));
        case LUA_TTHREAD:
            return thvalue(o);
        case LUA_TUSERDATA:
        case LUA_TLIGHTUSERDATA:
            return lua_touserdata(L, idx);
        default:
            return nullptr;
    }
}

// Push.

void lua_pushnil(lua_State *L) {
    setnilvalue(L->top);
    api_incr_top(L);
}

void lua_pushnumber(lua_State *L, lua_Number n) {
    setnvalue(L->top, n);
    api_incr_top(L);
}

void lua_pushinteger(lua_State *L, lua_Integer n) {
    // Only the low 16 bits of n survive the shift into 16.16.
    setnvalue(L->top, lua_int2number(static_cast<int32_t>(n)));
    api_incr_top(L);
}

void lua_pushunsigned(lua_State *L, lua_Unsigned u) {
    setnvalue(L->top, lua_int2number(static_cast<int32_t>(u)));
    api_incr_top(L);
}

const char *lua_pushlstring(lua_State *L, const char *s, size_t len) {
    // The collector step runs before the string is made, so no step can come while the new string
    // is on no stack.
    luaC_checkGC(L);
    TString *ts = luaS_newlstr(L, s, len);
    setsvalue2s(L, L->top, ts);
    api_incr_top(L);
    // The pointer is the string object's own text, usable while that string stays reachable.
    return getstr(ts);
}

const char *lua_pushstring(lua_State *L, const char *s) {
    if (s == nullptr) {
        lua_pushnil(L);
        return nullptr;
    }
    return lua_pushlstring(L, s, strlen(s));
}

const char *lua_pushvfstring(lua_State *L, const char *fmt, va_list argp) {
    luaC_checkGC(L);
    return luaO_pushvfstring(L, fmt, argp);
}

const char *lua_pushfstring(lua_State *L, const char *fmt, ...) {
    luaC_checkGC(L);
    va_list argp;
    va_start(argp, fmt);
    const char *ret = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return ret;
}

// With n upvalues, the top n values become the closure's upvalues, the first pushed first. With a
// and b on top and n = 2, upvalue[0] is a and upvalue[1] is b. They are popped and the closure
// takes their place.
void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n) {
    if (n == 0) {
        setfvalue(L->top, fn);  // a light host function
    } else {
        luaC_checkGC(L);
        Closure *cl = luaF_newCclosure(L, n);
        cl->c.f = fn;
        L->top -= n;
        while (n--) setobj2n(L, &cl->c.upvalue[n], L->top + n);
        setclCvalue(L, L->top, &cl->c);
    }
    api_incr_top(L);
}

void lua_pushboolean(lua_State *L, int b) {
    setbvalue(L->top, b != 0);
    api_incr_top(L);
}

void lua_pushlightuserdata(lua_State *L, void *p) {
    setpvalue(L->top, p);
    api_incr_top(L);
}

int lua_pushthread(lua_State *L) {
    setthvalue(L, L->top, L);
    api_incr_top(L);
    // Returns 1 only when L is the main thread.
    return G(L)->mainthread == L;
}

// Raw get and set.

void lua_rawget(lua_State *L, int idx) {
    StkId t = index2addr(L, idx);
    // The key at the top is replaced by its value, with no metamethods.
    setobj2s(L, L->top - 1, luaH_get(L, hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State *L, int idx, int n) {
    StkId t = index2addr(L, idx);
    setobj2s(L, L->top, luaH_getint(hvalue(t), n));
    api_incr_top(L);
}

void lua_rawgetp(lua_State *L, int idx, const void *p) {
    StkId t = index2addr(L, idx);
    TValue k;
    setpvalue(&k, const_cast<void *>(p));
    setobj2s(L, L->top, luaH_get(L, hvalue(t), &k));
    api_incr_top(L);
}

void lua_createtable(lua_State *L, int narray, int nrec) {
    luaC_checkGC(L);
    Table *t = luaH_new(L);
    sethvalue(L, L->top, t);
    api_incr_top(L);
    // Parts are sized only when a hint is positive; both zero leaves an empty table.
    if (narray > 0 || nrec > 0) luaH_resize(L, t, narray, nrec);
}

void *lua_newuserdata(lua_State *L, size_t size) {
    luaC_checkGC(L);
    Udata *u = luaS_newudata(L, size, nullptr);
    setuvalue(L, L->top, u);
    api_incr_top(L);
    return getudatamem(u);
}

int lua_getmetatable(lua_State *L, int objindex) {
    const TValue *obj = index2addr(L, objindex);
    Table *mt;
    switch (ttypenv(obj)) {
        case LUA_TTABLE:
            mt = hvalue(obj)->metatable;
            break;
        case LUA_TUSERDATA:
            mt = uvalue(obj)->metatable;
            break;
        default:
            // Types other than tables and full userdata share one metatable per type in the global
            // state.
            mt = G(L)->mt[ttypenv(obj)];
    }
    if (mt == nullptr) return 0;
    sethvalue(L, L->top, mt);
    api_incr_top(L);
    return 1;
}

void lua_getuservalue(lua_State *L, int idx) {
    StkId o = index2addr(L, idx);
    // Pushes nil when no table is stored.
    if (uvalue(o)->env)
        sethvalue(L, L->top, uvalue(o)->env);
    else
        setnilvalue(L->top);
    api_incr_top(L);
}

void lua_rawset(lua_State *L, int idx) {
    StkId t = index2addr(L, idx);
    // The metamethod cache is cleared because the new key may be a metamethod name. The backward
    // barrier lets the collector see the new value, and then the key and value are popped.
    setobj2t(L, luaH_set(L, hvalue(t), L->top - 2), L->top - 1);
    invalidateTMcache(hvalue(t));
    luaC_barrierback(L, hvalue(t), L->top - 1);
    L->top -= 2;
}

void lua_rawseti(lua_State *L, int idx, int n) {
    StkId t = index2addr(L, idx);
    luaH_setint(L, hvalue(t), n, L->top - 1);
    luaC_barrierback(L, hvalue(t), L->top - 1);
    L->top--;
}

void lua_rawsetp(lua_State *L, int idx, const void *p) {
    StkId t = index2addr(L, idx);
    TValue k;
    setpvalue(&k, const_cast<void *>(p));
    setobj2t(L, luaH_set(L, hvalue(t), &k), L->top - 1);
    luaC_barrierback(L, hvalue(t), L->top - 1);
    L->top--;
}

int lua_setmetatable(lua_State *L, int objindex) {
    TValue *obj = index2addr(L, objindex);
    // A nil on top clears the metatable; any other value is taken as a table.
    Table *mt = ttisnil(L->top - 1) ? nullptr : hvalue(L->top - 1);
    switch (ttypenv(obj)) {
        case LUA_TTABLE:
            hvalue(obj)->metatable = mt;
            if (mt) {
                luaC_objbarrierback(L, gcvalue(obj), mt);
                // The collector is told of the new metatable, which may define a finalizer for
                // this object.
                luaC_checkfinalizer(L, gcvalue(obj), mt);
            }
            break;
        case LUA_TUSERDATA:
            uvalue(obj)->metatable = mt;
            if (mt) {
                luaC_objbarrier(L, rawuvalue(obj), mt);
                luaC_checkfinalizer(L, gcvalue(obj), mt);
            }
            break;
        default:
            // For any other type this changes the metatable shared by every value of that type.
            G(L)->mt[ttypenv(obj)] = mt;
            break;
    }
    L->top--;
    return 1;
}

void lua_setuservalue(lua_State *L, int idx) {
    StkId o = index2addr(L, idx);
    if (ttisnil(L->top - 1)) {
        // A nil on top clears the stored table; the value is popped in both cases.
        uvalue(o)->env = nullptr;
    } else {
        uvalue(o)->env = hvalue(L->top - 1);
        luaC_objbarrier(L, gcvalue(o), hvalue(L->top - 1));
    }
    L->top--;
}

// Coroutine status, collector and miscellaneous.

int lua_status(lua_State *L) {
    return L->status;
}

int lua_gc(lua_State *L, int what, int data) {
    int res = 0;
    global_State *g = G(L);
    switch (what) {
        case LUA_GCSTOP:
            g->gcrunning = 0;
            break;
        case LUA_GCRESTART:
            luaE_setdebt(g, 0);
            g->gcrunning = 1;
            break;
        case LUA_GCCOLLECT:
            luaC_fullgc(L, 0);
            break;
        case LUA_GCCOUNT:
            // COUNT gives kilobytes and COUNTB the remaining bytes: 5000 bytes give 4 and 904.
            res = static_cast<int>(gettotalbytes(g) >> 10);
            break;
        case LUA_GCCOUNTB:
            res = static_cast<int>(gettotalbytes(g) & 0x3ff);
            break;
        case LUA_GCSTEP:
            if (g->gckind == KGC_GEN) {
                res = (g->GCestimate == 0);  // a major collection is due
                luaC_forcestep(L);
            } else {
                // data kilobytes less one basic step size set the debt, plus the current debt when
                // the collector runs, so a larger data does more work in the one forced step.
                l_mem debt = static_cast<l_mem>(data) * 1024 - GCSTEPSIZE;
                if (g->gcrunning) debt += g->GCdebt;
                luaE_setdebt(g, debt);
                luaC_forcestep(L);
                if (g->gcstate == GCSpause) res = 1;  // the cycle ended
            }
            break;
        case LUA_GCSETPAUSE:
            res = g->gcpause;
            g->gcpause = data;
            break;
        case LUA_GCSETMAJORINC:
            res = g->gcmajorinc;
            g->gcmajorinc = data;
            break;
        case LUA_GCSETSTEPMUL:
            res = g->gcstepmul;
            g->gcstepmul = data;
            break;
        case LUA_GCISRUNNING:
            res = g->gcrunning;
            break;
        case LUA_GCGEN:
            luaC_changemode(L, KGC_GEN);
            break;
        case LUA_GCINC:
            luaC_changemode(L, KGC_NORMAL);
            break;
        default:
            res = -1;
    }
    return res;
}

int lua_error(lua_State *L) {
    // luaG_errormsg raises the value at the top as the error and does not come back.
    luaG_errormsg(L);
}

int lua_next(lua_State *L, int idx) {
    StkId t = index2addr(L, idx);
    // The key at the top is replaced by the next key and its value is pushed above it.
    int more = luaH_next(L, hvalue(t), L->top - 1);
    if (more)
        api_incr_top(L);
    else
        L->top -= 1;  // no more elements: pop the key
    return more;
}

// ---------------------------------------------------------------------------
// Comparison and arithmetic.

void lua_arith(lua_State *L, int op) {
    if (op == LUA_OPUNM) {  // one operand: the second is a copy of it
        setobjs2s(L, L->top, L->top - 1);
        api_incr_top(L);
    }
    StkId o1 = L->top - 2;
    StkId o2 = L->top - 1;
    // Two numbers are computed directly. Otherwise luaV_arith does the conversions or metamethods,
    // and the event is found by offset, so LUA_OPADD maps to TM_ADD and each later op to the
    // matching later event. The result overwrites the first operand and the top drops one.
    if (ttisnumber(o1) && ttisnumber(o2))
        setnvalue(o1, luaO_arith(op, nvalue(o1), nvalue(o2)));
    else
        luaV_arith(L, o1, o1, o2, static_cast<TMS>(op - LUA_OPADD + TM_ADD));
    L->top--;
}

int lua_rawequal(lua_State *L, int index1, int index2) {
    StkId o1 = index2addr(L, index1);
    StkId o2 = index2addr(L, index2);
    // Any non-valid index makes the two unequal.
    return (isvalid(o1) && isvalid(o2)) ? luaV_rawequalobj(o1, o2) : 0;
}

int lua_compare(lua_State *L, int index1, int index2, int op) {
    StkId o1 = index2addr(L, index1);
    StkId o2 = index2addr(L, index2);
    if (!isvalid(o1) || !isvalid(o2)) return 0;
    switch (op) {
        case LUA_OPEQ:
            return equalobj(L, o1, o2);
        case LUA_OPLT:
            return luaV_lessthan(L, o1, o2);
        case LUA_OPLE:
            return luaV_lessequal(L, o1, o2);
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Get and set with metamethods.

void lua_getglobal(lua_State *L, const char *var) {
    // The globals table is taken from the registry at LUA_RIDX_GLOBALS. The name is pushed and
    // then replaced by the value, so the net effect is one push, and the table's metamethods
    // apply.
    Table *reg = hvalue(&G(L)->l_registry);
    const TValue *gt = luaH_getint(reg, LUA_RIDX_GLOBALS);
    setsvalue2s(L, L->top, luaS_new(L, var));
    api_incr_top(L);
    luaV_gettable(L, gt, L->top - 1, L->top - 1);
}

void lua_gettable(lua_State *L, int idx) {
    StkId t = index2addr(L, idx);
    // The key at the top is replaced by the result, metamethods included.
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_getfield(lua_State *L, int idx, const char *k) {
    StkId t = index2addr(L, idx);
    setsvalue2s(L, L->top, luaS_new(L, k));
    api_incr_top(L);
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_setglobal(lua_State *L, const char *var) {
    Table *reg = hvalue(&G(L)->l_registry);
    const TValue *gt = luaH_getint(reg, LUA_RIDX_GLOBALS);
    setsvalue2s(L, L->top, luaS_new(L, var));
    api_incr_top(L);
    // The name sits at top-1 and the value below it at top-2.
    luaV_settable(L, gt, L->top - 1, L->top - 2);
    L->top -= 2;  // the value and the name
}

void lua_settable(lua_State *L, int idx) {
    StkId t = index2addr(L, idx);
    luaV_settable(L, t, L->top - 2, L->top - 1);
    L->top -= 2;
}

void lua_setfield(lua_State *L, int idx, const char *k) {
    StkId t = index2addr(L, idx);
    setsvalue2s(L, L->top, luaS_new(L, k));
    api_incr_top(L);
    luaV_settable(L, t, L->top - 1, L->top - 2);
    L->top -= 2;
}

// ---------------------------------------------------------------------------
// Load and call.

// With LUA_MULTRET results the frame's top rises to the stack top.
static inline void adjustresults(lua_State *L, int nres) {
    if (nres == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top;
}

int lua_getctx(lua_State *L, int *ctx) {
    // A context and status exist only when this frame has resumed from a yield; otherwise the
    // result is LUA_OK.
    if (L->ci->callstatus & CIST_YIELDED) {
        if (ctx) *ctx = L->ci->u.c.ctx;
        return L->ci->u.c.status;
    }
    return LUA_OK;
}

void lua_callk(lua_State *L, int nargs, int nresults, int ctx, lua_CFunction k) {
    StkId func = L->top - (nargs + 1);
    // The continuation is kept only when the thread can yield, which is when nny is 0.
    if (k != nullptr && L->nny == 0) {  // may yield: keep the continuation
        L->ci->u.c.k = k;
        L->ci->u.c.ctx = ctx;
        luaD_call(L, func, nresults, 1);
    } else {
        luaD_call(L, func, nresults, 0);
    }
    adjustresults(L, nresults);
}

struct CallS {
    StkId func;
    int nresults;
};

// Run by luaD_pcall, so errors raised in the call come back as a status.
static void f_call(lua_State *L, void *ud) {
    CallS *c = static_cast<CallS *>(ud);
    luaD_call(L, c->func, c->nresults, 0);
}

int lua_pcallk(lua_State *L, int nargs, int nresults, int errfunc, int ctx, lua_CFunction k) {
    ptrdiff_t func = 0;
    // The handler is kept as an offset because the stack may move during the call.
    if (errfunc != 0) func = savestack(L, index2addr(L, errfunc));
    CallS c;
    c.func = L->top - (nargs + 1);
    int status;
    if (k == nullptr || L->nny > 0) {  // no continuation or cannot yield
        c.nresults = nresults;
        status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
    } else {
        // A yieldable protected call: errors are recovered by the resume
        // machinery at this frame.
        CallInfo *ci = L->ci;
        ci->u.c.k = k;
        ci->u.c.ctx = ctx;
        ci->extra = savestack(L, c.func);
        ci->u.c.old_allowhook = L->allowhook;
        ci->u.c.old_errfunc = L->errfunc;
        L->errfunc = func;
        ci->callstatus |= CIST_YPCALL;
        luaD_call(L, c.func, nresults, 1);
        // Reached only on a normal return: the flag is cleared and the previous handler restored.
        ci->callstatus &= static_cast<lu_byte>(~CIST_YPCALL);
        L->errfunc = ci->u.c.old_errfunc;
        status = LUA_OK;
    }
    adjustresults(L, nresults);
    return status;
}

int lua_load(lua_State *L, lua_Reader reader, void *data, const char *chunkname, const char *mode) {
    if (!chunkname) chunkname = "?";
    ZIO z;
    luaZ_init(L, &z, reader, data);
    int status = luaD_protectedparser(L, &z, chunkname, mode);
    if (status == LUA_OK) {
        LClosure *f = clLvalue(L->top - 1);
        luaV_specialise(f->p);
        // The main chunk's single upvalue is set to the globals table; chunks with another upvalue
        // count keep theirs as they are.
        if (f->nupvalues == 1) {  // the first upvalue is the globals table
            Table *reg = hvalue(&G(L)->l_registry);
            const TValue *gt = luaH_getint(reg, LUA_RIDX_GLOBALS);
            setobj(L, f->upvals[0]->v, gt);
            luaC_barrier(L, f->upvals[0], gt);
        }
    }
    return status;
}

// ---------------------------------------------------------------------------
// Miscellaneous.

void lua_concat(lua_State *L, int n) {
    // n of 1 leaves the single value unchanged, and n of 0 pushes an empty string.
    if (n >= 2) {
        luaC_checkGC(L);
        luaV_concat(L, n);
    } else if (n == 0) {
        setsvalue2s(L, L->top, luaS_newlstr(L, "", 0));
        api_incr_top(L);
    }
}

void lua_len(lua_State *L, int idx) {
    StkId t = index2addr(L, idx);
    // The length, metamethods included, goes into a new slot at the top.
    luaV_objlen(L, L->top, t);
    api_incr_top(L);
}

// ---------------------------------------------------------------------------
// Upvalues.

static const char *aux_upvalue(StkId fi, int n, TValue **val, GCObject **owner) {
    // Null means a bad index or a value that is not a closure. Host closure upvalues have no names
    // and give "". The owner is the object the collector barrier needs: the closure itself for
    // host closures, the UpVal for script closures.
    switch (ttype(fi)) {
        case LUA_TCCL: {
            CClosure *f = clCvalue(fi);
            if (!(1 <= n && n <= f->nupvalues)) return nullptr;
            *val = &f->upvalue[n - 1];
            if (owner) *owner = obj2gco(f);
            return "";
        }
        case LUA_TLCL: {
            LClosure *f = clLvalue(fi);
            Proto *p = f->p;
            if (!(1 <= n && n <= p->sizeupvalues)) return nullptr;
            *val = f->upvals[n - 1]->v;
            if (owner) *owner = obj2gco(f->upvals[n - 1]);
            TString *name = p->upvalues[n - 1].name;
            return (name == nullptr) ? "" : getstr(name);
        }
        default:
            return nullptr;
    }
}

const char *lua_getupvalue(lua_State *L, int funcindex, int n) {
    TValue *val = nullptr;
    const char *name = aux_upvalue(index2addr(L, funcindex), n, &val, nullptr);
    if (name) {
        setobj2s(L, L->top, val);
        api_incr_top(L);
    }
    return name;
}

const char *lua_setupvalue(lua_State *L, int funcindex, int n) {
    TValue *val = nullptr;
    GCObject *owner = nullptr;
    StkId fi = index2addr(L, funcindex);
    const char *name = aux_upvalue(fi, n, &val, &owner);
    if (name) {
        // The value is popped and then written; the barrier goes to the owner from aux_upvalue.
        L->top--;
        setobj(L, val, L->top);
        luaC_barrier(L, owner, L->top);
    }
    return name;
}

// The index must name a script closure and n must be in its range; neither is checked here.
static UpVal **getupvalref(lua_State *L, int fidx, int n, LClosure **pf) {
    StkId fi = index2addr(L, fidx);
    LClosure *f = clLvalue(fi);
    if (pf) *pf = f;
    return &f->upvals[n - 1];
}

// Two script closures that share an upvalue return the same pointer, so the result can test
// sharing.
void *lua_upvalueid(lua_State *L, int fidx, int n) {
    StkId fi = index2addr(L, fidx);
    switch (ttype(fi)) {
        case LUA_TLCL:
            return *getupvalref(L, fidx, n, nullptr);
        case LUA_TCCL:
            return &clCvalue(fi)->upvalue[n - 1];
        default:
            return nullptr;
    }
}

// Afterwards f1's upvalue n1 is the same UpVal as f2's upvalue n2. The barrier is needed because
// f1 now refers to it.
void lua_upvaluejoin(lua_State *L, int fidx1, int n1, int fidx2, int n2) {
    LClosure *f1;
    UpVal **up1 = getupvalref(L, fidx1, n1, &f1);
    UpVal **up2 = getupvalref(L, fidx2, n2, nullptr);
    *up1 = *up2;
    luaC_objbarrier(L, f1, *up2);
}
