// Runtime errors and the debug interface. Messages carry no position
// prefix; the erring line goes to vemox_runtime_line instead.
#include "lua/ldebug.h"

#include <cstring>

#include "lua/lapi.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lopcodes.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/ltm.h"
#include "lua/lvm.h"

// Line of the script frame that was running when luaG_runerror last raised; an error raised from a
// native frame leaves the previous value in place.
int vemox_runtime_line = 0;

static inline LClosure *ci_func(CallInfo *ci) { return clLvalue(ci->func); }

static int currentpc(CallInfo *ci) {
    // savedpc already points past the executing instruction, so savedpc at code + 5 gives pc 4.
    return cast_int(ci->u.l.savedpc - ci_func(ci)->p->code) - 1;
}

static int getfuncline(const Proto *f, int pc) {
    // 0 stands for no line: line info is stripped or the pc lies outside it.
    return (f->lineinfo && pc >= 0 && pc < f->sizelineinfo) ? f->lineinfo[pc] : 0;
}

int luaG_currentline(CallInfo *ci) { return getfuncline(ci_func(ci)->p, currentpc(ci)); }

// ---------------------------------------------------------------------------
// Hooks.

int lua_sethook(lua_State *L, lua_Hook func, int mask, int count) {
    // A hook with no function or no events turns hooks off completely, both fields cleared.
    if (func == nullptr || mask == 0) {
        mask = 0;
        func = nullptr;
    }
    if (isLua(L->ci)) L->oldpc = L->ci->u.l.savedpc;
    L->hook = func;
    L->basehookcount = count;
    L->hookcount = count;
    L->hookmask = cast_byte(mask);
    return 1;
}

lua_Hook lua_gethook(lua_State *L) { return L->hook; }
int lua_gethookmask(lua_State *L) { return L->hookmask; }
int lua_gethookcount(lua_State *L) { return L->basehookcount; }

// ---------------------------------------------------------------------------
// Frames and locals.

int lua_getstack(lua_State *L, int level, lua_Debug *ar) {
    // Level 0 is the running frame and each step follows previous; base_ci is never reported. With
    // frames A, B and a running C, level 2 gives A and level 3 fails.
    if (level < 0) return 0;
    CallInfo *ci;
    for (ci = L->ci; level > 0 && ci != &L->base_ci; ci = ci->previous) level--;
    if (level == 0 && ci != &L->base_ci) {
        ar->i_ci = ci;
        return 1;
    }
    return 0;
}

static const char *findvararg(CallInfo *ci, int n, StkId *pos) {
    int nparams = clLvalue(ci->func)->p->numparams;
    // Valid n runs from 1 to (base - func) - nparams - 1: with one parameter and base four slots
    // above func, n = 1 and 2 find func + 2 and func + 3, and n = 3 fails.
    if (n >= cast_int(ci->u.l.base - ci->func) - nparams) return nullptr;  // no such vararg
    *pos = ci->func + nparams + n;
    return "(*vararg)";
}

static const char *findlocal(lua_State *L, CallInfo *ci, int n, StkId *pos) {
    const char *name = nullptr;
    StkId base;
    // A negative n asks for varargs in script frames; natives have no local names, and their slots
    // start right after the function.
    if (isLua(ci)) {
        if (n < 0) return findvararg(ci, -n, pos);
        base = ci->u.l.base;
        name = luaF_getlocalname(ci_func(ci)->p, n, currentpc(ci));
    } else {
        base = ci->func + 1;
    }
    if (name == nullptr) {  // a live register without a name?
        // An unnamed slot still counts while 1 <= n <= limit - base, where limit is the top for
        // the running frame and the next frame's function otherwise; n is 1-based, so the slot is
        // base + n - 1.
        StkId limit = (ci == L->ci) ? L->top : ci->next->func;
        if (limit - base >= n && n > 0)
            name = "(*temporary)";
        else
            return nullptr;
    }
    *pos = base + (n - 1);
    return name;
}

const char *lua_getlocal(lua_State *L, const lua_Debug *ar, int n) {
    const char *name;
    // With no record, the closure on top is asked for parameter names at pc 0, where only
    // parameters are active; nothing is pushed, and natives give null.
    if (ar == nullptr) {  // the parameters of the function on top
        if (!ttisLclosure(L->top - 1))
            name = nullptr;
        else
            name = luaF_getlocalname(clLvalue(L->top - 1)->p, n, 0);
    } else {
        StkId pos = nullptr;
        name = findlocal(L, ar->i_ci, n, &pos);
        if (name) {
            setobj2s(L, L->top, pos);
            api_incr_top(L);
        }
    }
    return name;
}

const char *lua_setlocal(lua_State *L, const lua_Debug *ar, int n) {
    StkId pos = nullptr;
    const char *name = findlocal(L, ar->i_ci, n, &pos);
    if (name) setobjs2s(L, pos, L->top - 1);
    L->top--;  // the value, whether used or not
    return name;
}

// ---------------------------------------------------------------------------
// Naming values from the code.

static const char *upvalname(const Proto *p, int uv) {
    // "?" marks an upvalue that has no debug name.
    TString *s = p->upvalues[uv].name;
    return s == nullptr ? "?" : getstr(s);
}

static const char *getobjname(const Proto *p, int lastpc, int reg, const char **name);

// The name of a key operand: a string constant, or a register that names
// a constant.
static void kname(const Proto *p, int pc, int c, const char **name) {
    // c is an RK operand: a constant index yields its string, and a register yields a name only
    // when that name came from a string constant; anything else gives "?".
    if (ISK(c)) {
        const TValue *kv = &p->k[INDEXK(c)];
        if (ttisstring(kv)) {
            *name = svalue(kv);
            return;
        }
    } else {
        const char *what = getobjname(p, pc, c, name);
        if (what && *what == 'c') return;  // a constant
    }
    *name = "?";
}

static int filterpc(int pc, int jmptarget) {
    // After a jump at pc 3 to pc 7, for example, a set at pc 5 yields -1 and one at pc 8 yields 8.
    return (pc < jmptarget) ? -1 : pc;  // set inside a conditional part: unknown
}

// The last instruction before lastpc that set register reg, or -1.
static int findsetreg(const Proto *p, int lastpc, int reg) {
    // Scans every instruction before lastpc, and the last hit wins. Calls overwrite every register
    // from a up, TFORCALL those from a + 2, LOADNIL a through a + b, and other instructions only
    // their A register when their mode says they write it.
    int setreg = -1;
    int jmptarget = 0;
    for (int pc = 0; pc < lastpc; pc++) {
        Instruction i = luaP_source_instruction(p->code[pc]);
        OpCode op = GET_OPCODE(i);
        int a = GETARG_A(i);
        switch (op) {
            case OP_LOADNIL: {
                int b = GETARG_B(i);
                if (a <= reg && reg <= a + b) setreg = filterpc(pc, jmptarget);
                break;
            }
            case OP_TFORCALL:
                if (reg >= a + 2) setreg = filterpc(pc, jmptarget);
                break;
            case OP_CALL:
            case OP_TAILCALL:
                if (reg >= a) setreg = filterpc(pc, jmptarget);
                break;
            case OP_JMP: {
                int dest = pc + 1 + GETARG_sBx(i);
                // Only forward jumps that land at or before lastpc count, and jmptarget keeps the
                // farthest one.
                if (pc < dest && dest <= lastpc && dest > jmptarget) jmptarget = dest;
                break;
            }
            case OP_TEST:
                if (reg == a) setreg = filterpc(pc, jmptarget);
                break;
            default:
                if (op < NUM_OPCODES && testAMode(op) && reg == a) setreg = filterpc(pc, jmptarget);
                break;
        }
    }
    return setreg;
}

static const char *getobjname(const Proto *p, int lastpc, int reg, const char **name) {
    *name = luaF_getlocalname(p, reg + 1, lastpc);
    if (*name) return "local";
    int pc = findsetreg(p, lastpc, reg);
    if (pc == -1) return nullptr;
    Instruction i = luaP_source_instruction(p->code[pc]);
    OpCode op = GET_OPCODE(i);
    switch (op) {
        case OP_MOVE: {
            int b = GETARG_B(i);
            // A move is traced only from a lower register, and the value is then named by its
            // source.
            if (b < GETARG_A(i)) return getobjname(p, pc, b, name);
            break;
        }
        case OP_GETTABUP:
        case OP_GETTABLE: {
            int t = GETARG_B(i);
            const char *vn = (op == OP_GETTABLE) ? luaF_getlocalname(p, t + 1, pc) : upvalname(p, t);
            kname(p, pc, GETARG_C(i), name);
            // A table reached through the _ENV local or upvalue makes the key a global, as in
            // "global 'print'"; any other table makes it a field.
            return (vn && strcmp(vn, "_ENV") == 0) ? "global" : "field";
        }
        case OP_GETUPVAL:
            *name = upvalname(p, GETARG_B(i));
            return "upvalue";
        case OP_LOADK:
        case OP_LOADKX: {
            // LOADKX keeps its constant index in the Ax of the instruction that follows it.
            int b = (op == OP_LOADK) ? GETARG_Bx(i) : GETARG_Ax(p->code[pc + 1]);
            if (ttisstring(&p->k[b])) {
                *name = svalue(&p->k[b]);
                return "constant";
            }
            break;
        }
        case OP_SELF:
            kname(p, pc, GETARG_C(i), name);
            return "method";
        default:
            break;
    }
    return nullptr;
}

// How the calling instruction of frame ci named the function it called.
static const char *funcnamefromcode(lua_State *L, CallInfo *ci, const char **name) {
    const Proto *p = ci_func(ci)->p;
    // The caller's current instruction is the call site of the frame being named.
    int pc = currentpc(ci);
    Instruction i = luaP_source_instruction(p->code[pc]);
    TMS tm;
    OpCode op = GET_OPCODE(i);
    switch (op) {
        case OP_CALL:
        case OP_TAILCALL:
            return getobjname(p, pc, GETARG_A(i), name);
        case OP_TFORCALL:
            *name = "for iterator";
            return "for iterator";
        case OP_SELF:
        case OP_GETTABUP:
        case OP_GETTABLE:
            tm = TM_INDEX;
            break;
        case OP_SETTABUP:
        case OP_SETTABLE:
            tm = TM_NEWINDEX;
            break;
        case OP_EQ:
            tm = TM_EQ;
            break;
        case OP_LEN:
            tm = TM_LEN;
            break;
        case OP_LT:
            tm = TM_LT;
            break;
        case OP_LE:
            tm = TM_LE;
            break;
        case OP_CONCAT:
            tm = TM_CONCAT;
            break;
        default:
            // Arithmetic opcodes map onto events by offset, so OP_ADD + 2 gives TM_ADD + 2; both
            // enumerations must keep the same order.
            if (op >= OP_ADD && op <= OP_UNM) {
                tm = static_cast<TMS>(op - OP_ADD + TM_ADD);
                break;
            }
            return nullptr;
    }
    *name = getstr(G(L)->tmname[tm]);
    return "metamethod";
}

// ---------------------------------------------------------------------------
// lua_getinfo.

static void funcinfo(lua_Debug *ar, Closure *cl) {
    if (cl == nullptr || cl->c.tt == LUA_TCCL) {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->lastlinedefined = -1;
        ar->what = "C";
    } else {
        Proto *p = cl->l.p;
        ar->source = p->source ? getstr(p->source) : "=?";
        ar->linedefined = p->linedefined;
        ar->lastlinedefined = p->lastlinedefined;
        ar->what = (ar->linedefined == 0) ? "main" : "Lua";
    }
    luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

static void collectvalidlines(lua_State *L, Closure *f) {
    // Natives push nil; otherwise each line that holds code becomes a key with the value true, and
    // repeated lines collapse into one entry.
    if (f == nullptr || f->c.tt == LUA_TCCL) {
        setnilvalue(L->top);
        api_incr_top(L);
        return;
    }
    int *lineinfo = f->l.p->lineinfo;
    Table *t = luaH_new(L);
    sethvalue(L, L->top, t);
    api_incr_top(L);
    TValue v;
    setbvalue(&v, 1);
    for (int i = 0; i < f->l.p->sizelineinfo; i++) luaH_setint(L, t, lineinfo[i], &v);
}

static int auxgetinfo(lua_State *L, const char *what, lua_Debug *ar, Closure *f, CallInfo *ci) {
    int status = 1;
    // An unknown letter sets status 0, but the remaining letters are still filled in.
    for (; *what; what++) {
        switch (*what) {
            case 'S':
                funcinfo(ar, f);
                break;
            case 'l':
                // -1 when the frame is native or only a function was given.
                ar->currentline = (ci && isLua(ci)) ? luaG_currentline(ci) : -1;
                break;
            case 'u':
                ar->nups = (f == nullptr) ? 0 : f->c.nupvalues;
                if (f == nullptr || f->c.tt == LUA_TCCL) {
                    ar->isvararg = 1;
                    ar->nparams = 0;
                } else {
                    ar->isvararg = static_cast<char>(f->l.p->is_vararg);
                    ar->nparams = f->l.p->numparams;
                }
                break;
            case 't':
                ar->istailcall = (ci) ? static_cast<char>((ci->callstatus & CIST_TAIL) != 0) : 0;
                break;
            case 'n':
                // Only a script caller that did not tail-call names it.
                if (ci != nullptr && !(ci->callstatus & CIST_TAIL) && ci->previous != nullptr && isLua(ci->previous))
                    ar->namewhat = funcnamefromcode(L, ci->previous, &ar->name);
                else
                    ar->namewhat = nullptr;
                if (ar->namewhat == nullptr) {
                    ar->namewhat = "";
                    ar->name = nullptr;
                }
                break;
            case 'L':
            case 'f':
                break;  // handled by lua_getinfo
            default:
                status = 0;
        }
    }
    return status;
}

int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar) {
    CallInfo *ci;
    StkId func;
    // The '>' form pops the function and has no frame. The popped slot still holds the value, so
    // 'f' copies it onto itself and raises top back. 'f' is pushed before 'L'.
    if (*what == '>') {
        ci = nullptr;
        func = L->top - 1;
        what++;
        L->top--;  // the function leaves the stack
    } else {
        ci = ar->i_ci;
        func = ci->func;
    }
    Closure *cl = ttisclosure(func) ? clvalue(func) : nullptr;
    int status = auxgetinfo(L, what, ar, cl, ci);
    if (strchr(what, 'f')) {
        setobjs2s(L, L->top, func);
        api_incr_top(L);
    }
    if (strchr(what, 'L')) collectvalidlines(L, cl);
    return status;
}

// ---------------------------------------------------------------------------
// Error messages.

static const char *getupvalname(CallInfo *ci, const TValue *o, const char **name) {
    LClosure *c = ci_func(ci);
    // Matching the operand's address against each upvalue's location tells whether the operand is
    // an upvalue.
    for (int i = 0; i < c->nupvalues; i++) {
        if (c->upvals[i]->v == o) {
            *name = upvalname(c->p, i);
            return "upvalue";
        }
    }
    return nullptr;
}

static bool isinstack(CallInfo *ci, const TValue *o) {
    // Only addresses among the frame's registers, from base up to its top, can be named from a
    // register.
    return o >= ci->u.l.base && o < ci->top;
}

void luaG_typeerror(lua_State *L, const TValue *o, const char *op) {
    CallInfo *ci = L->ci;
    const char *name = nullptr;
    const char *t = objtypename(o);
    const char *kind = nullptr;
    if (isLua(ci)) {
        // The operand is tried as an upvalue, then as a register, giving for example "attempt to
        // call global 'foo' (a nil value)"; unnamed operands get the short form.
        kind = getupvalname(ci, o, &name);
        if (!kind && isinstack(ci, o))
            kind = getobjname(ci_func(ci)->p, currentpc(ci), cast_int(o - ci->u.l.base), &name);
    }
    if (kind) luaG_runerror(L, "attempt to %s %s '%s' (a %s value)", op, kind, name, t);
    luaG_runerror(L, "attempt to %s a %s value", op, t);
}

void luaG_concaterror(lua_State *L, StkId p1, StkId p2) {
    // The first operand is blamed unless it is a string or number, so "a" .. nil blames the nil.
    if (ttisstring(p1) || ttisnumber(p1)) p1 = p2;
    luaG_typeerror(L, p1, "concatenate");
}

void luaG_aritherror(lua_State *L, const TValue *p1, const TValue *p2) {
    TValue temp;
    // 1 + {} blames the table; "x" + 1 blames "x", which does not convert.
    if (luaV_tonumber(p1, &temp) == nullptr) p2 = p1;  // the first operand is wrong
    luaG_typeerror(L, p2, "perform arithmetic on");
}

void luaG_ordererror(lua_State *L, const TValue *p1, const TValue *p2) {
    const char *t1 = objtypename(p1);
    const char *t2 = objtypename(p2);
    // Type names are compared as pointers, so two operands of the same type get the "compare two"
    // form.
    if (t1 == t2) luaG_runerror(L, "attempt to compare two %s values", t1);
    luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

void luaG_errormsg(lua_State *L) {
    if (L->errfunc != 0) {  // an error handler is set
        // errfunc is a stack offset. The handler is placed under a copy of the message and called
        // with it, and its one result replaces the message before the throw. A handler that is not
        // a function ends in LUA_ERRERR.
        StkId errfunc = restorestack(L, L->errfunc);
        if (!ttisfunction(errfunc)) luaD_throw(L, LUA_ERRERR);
        // [..., msg] becomes [..., h, msg].
        setobjs2s(L, L->top, L->top - 1);  // the message becomes the argument
        setobjs2s(L, L->top - 1, errfunc);
        incr_top(L);
        luaD_call(L, L->top - 2, 1, 0);
    }
    luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State *L, const char *fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    // The line is recorded only for script frames, before the message is raised.
    if (isLua(L->ci)) vemox_runtime_line = luaG_currentline(L->ci);
    luaG_errormsg(L);
}

// Optional mapper from a chunk line to a shown line and tab; when it is unset, lines pass through
// unchanged with tab 0.
int (*lua_tab_line_hook)(int chunk_line, int *tab) = nullptr;

int lua_tab_line(int chunk_line, int *tab) {
    if (lua_tab_line_hook) return lua_tab_line_hook(chunk_line, tab);
    if (tab) *tab = 0;
    return chunk_line;
}

lua_Number get_vemox_line(int line) { return lua_int2number(lua_tab_line(line, nullptr)); }

// The mapped line is discarded, and only the tab is returned.
lua_Number get_vemox_tab(int line) {
    int tab = 0;
    lua_tab_line(line, &tab);
    return lua_int2number(tab);
}
