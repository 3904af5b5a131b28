// The code generator of the cart language.
#include "lua/lcode.h"

#include <cstdlib>

#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/lvm.h"

// A frame size of this many registers or more is refused.
#define MAXSTACK 250

// The expression has pending jumps when its true and false lists differ; two empty lists are both
// NO_JUMP.
static inline bool hasjumps(const expdesc *e) { return e->t != e->f; }

// A numeral with no pending jumps: a candidate for folding.
static inline bool isnumeral(const expdesc *e) { return e->k == VKNUM && e->t == NO_JUMP && e->f == NO_JUMP; }

// Sets registers from to from + n - 1 to nil, where LOADNIL's B is the count minus one. It merges
// into a preceding LOADNIL whose range overlaps or touches: LOADNIL of registers 2-3 followed by a
// request for 4-5 becomes one LOADNIL with A = 2, B = 3.
void luaK_nil(FuncState *fs, int from, int n) {
    int l = from + n - 1;  // last register to set
    // If a jump lands at the current pc, the previous LOADNIL does not run on that path, so it
    // must not be widened.
    if (fs->pc > fs->lasttarget) {  // no jump lands here
        Instruction *previous = &fs->f->code[fs->pc - 1];
        if (GET_OPCODE(*previous) == OP_LOADNIL) {
            int pfrom = GETARG_A(*previous);
            int pl = pfrom + GETARG_B(*previous);
            if ((pfrom <= from && from <= pl + 1) || (from <= pfrom && pfrom <= l + 1)) {
                // The ranges overlap or touch: widen the previous one.
                if (pfrom < from) from = pfrom;
                if (pl > l) l = pl;
                SETARG_A(*previous, from);
                SETARG_B(*previous, l - from);
                return;
            }
        }
    }
    luaK_codeABC(fs, OP_LOADNIL, from, n - 1, 0);
}

// Jumps pending to the current pc are chained onto this JMP so they reach its final target
// directly. jpc is cleared first so that luaK_code does not patch them to this JMP itself.
int luaK_jump(FuncState *fs) {
    int jpc = fs->jpc;  // jumps pending to here go on to this jump's target
    fs->jpc = NO_JUMP;
    int j = luaK_codeAsBx(fs, OP_JMP, 0, NO_JUMP);
    luaK_concat(fs, &j, jpc);
    return j;
}

// B is the count plus one, so LUA_MULTRET gives 0, meaning up to the top.
void luaK_ret(FuncState *fs, int first, int nret) { luaK_codeABC(fs, OP_RETURN, first, nret + 1, 0); }

// Emits a test instruction followed by the JMP it conditions, and returns the position of the JMP.
static int condjump(FuncState *fs, OpCode op, int A, int B, int C) {
    luaK_codeABC(fs, op, A, B, C);
    return luaK_jump(fs);
}

static void fixjump(FuncState *fs, int pc, int dest) {
    Instruction *jmp = &fs->f->code[pc];
    // Offsets count from the instruction after the jump: a JMP at 10 reaching 15 stores 4.
    int offset = dest - (pc + 1);
    if (std::abs(offset) > MAXARG_sBx) luaX_syntaxerror(fs->ls, "control structure too long");
    SETARG_sBx(*jmp, offset);
}

int luaK_getlabel(FuncState *fs) {
    // Marking the current pc as a jump target stops luaK_nil from merging across it.
    fs->lasttarget = fs->pc;
    return fs->pc;
}

// The next jump of a list, or NO_JUMP at its end.
static int getjump(FuncState *fs, int pc) {
    // Lists of pending jumps are chained through their sBx fields, and the offset NO_JUMP ends a
    // list.
    int offset = GETARG_sBx(fs->f->code[pc]);
    if (offset == NO_JUMP) return NO_JUMP;
    return (pc + 1) + offset;
}

// The instruction that controls a jump: the test before it, if any.
static Instruction *getjumpcontrol(FuncState *fs, int pc) {
    Instruction *pi = &fs->f->code[pc];
    // A jump right after a test-mode instruction is controlled by it. The pc check keeps the first
    // instruction from reading before the code.
    if (pc >= 1 && testTMode(GET_OPCODE(*(pi - 1)))) return pi - 1;
    return pi;
}

// Whether some jump of the list needs to produce a value.
static bool need_value(FuncState *fs, int list) {
    for (; list != NO_JUMP; list = getjump(fs, list)) {
        Instruction i = *getjumpcontrol(fs, list);
        // Only a TESTSET copies its tested value; any other jump needs a LOADBOOL to produce one.
        if (GET_OPCODE(i) != OP_TESTSET) return true;
    }
    return false;
}

// Gives a TESTSET its destination register, or turns it into a TEST when
// the value is not needed or already in place. False when the jump is not
// controlled by a TESTSET.
static bool patchtestreg(FuncState *fs, int node, int reg) {
    Instruction *i = getjumpcontrol(fs, node);
    if (GET_OPCODE(*i) != OP_TESTSET) return false;
    // A TESTSET whose value goes nowhere, or into its own source register, becomes a plain TEST of
    // B.
    if (reg != NO_REG && reg != GETARG_B(*i))
        SETARG_A(*i, reg);
    else
        *i = CREATE_ABC(OP_TEST, GETARG_B(*i), 0, GETARG_C(*i));
    return true;
}

static void removevalues(FuncState *fs, int list) {
    for (; list != NO_JUMP; list = getjump(fs, list)) patchtestreg(fs, list, NO_REG);
}

static void patchlistaux(FuncState *fs, int list, int vtarget, int reg, int dtarget) {
    while (list != NO_JUMP) {
        // The link is read before fixjump overwrites this jump's sBx with its target. TESTSET
        // jumps, whose value is already in reg, go to vtarget; the others go to dtarget.
        int next = getjump(fs, list);
        if (patchtestreg(fs, list, reg))
            fixjump(fs, list, vtarget);
        else
            fixjump(fs, list, dtarget);
        list = next;
    }
}

static void dischargejpc(FuncState *fs) {
    // Pending jumps go to the current pc; NO_REG turns their TESTSETs into TESTs because no
    // register receives a value.
    patchlistaux(fs, fs->jpc, fs->pc, NO_REG, fs->pc);
    fs->jpc = NO_JUMP;
}

void luaK_patchlist(FuncState *fs, int list, int target) {
    // A jump to the current pc goes through jpc, so it is fixed when the next instruction is
    // emitted and can be carried on through a following JMP.
    if (target == fs->pc)
        luaK_patchtohere(fs, list);
    else
        patchlistaux(fs, list, target, NO_REG, target);
}

// Sets A of every JMP in the list so that the jump closes upvalues from register level on.
void luaK_patchclose(FuncState *fs, int list, int level) {
    level++;  // A of a JMP is the first register to close, plus one
    while (list != NO_JUMP) {
        int next = getjump(fs, list);
        SETARG_A(fs->f->code[list], level);
        list = next;
    }
}

void luaK_patchtohere(FuncState *fs, int list) {
    luaK_getlabel(fs);
    luaK_concat(fs, &fs->jpc, list);
}

// Appends list l2 to l1: the last jump of l1 gets l2's head as its link, stored the same way as a
// target.
void luaK_concat(FuncState *fs, int *l1, int l2) {
    if (l2 == NO_JUMP) return;
    if (*l1 == NO_JUMP) {
        *l1 = l2;
        return;
    }
    int list = *l1;
    int next;
    while ((next = getjump(fs, list)) != NO_JUMP) list = next;
    fixjump(fs, list, l2);
}

int luaK_code(FuncState *fs, Instruction i) {
    Proto *f = fs->f;
    dischargejpc(fs);  // pending jumps land here
    luaM_growvector(fs->ls->L, f->code, fs->pc, f->sizecode, Instruction, MAX_INT, "opcodes");
    f->code[fs->pc] = i;
    // Line info grows in step with the code, one entry per instruction at the same index.
    luaM_growvector(fs->ls->L, f->lineinfo, fs->pc, f->sizelineinfo, int, MAX_INT, "opcodes");
    f->lineinfo[fs->pc] = fs->ls->lastline;
    return fs->pc++;
}

int luaK_codeABC(FuncState *fs, OpCode o, int a, int b, int c) { return luaK_code(fs, CREATE_ABC(o, a, b, c)); }

int luaK_codeABx(FuncState *fs, OpCode o, int a, unsigned int bc) { return luaK_code(fs, CREATE_ABx(o, a, bc)); }

static int codeextraarg(FuncState *fs, int a) { return luaK_code(fs, CREATE_Ax(OP_EXTRAARG, static_cast<unsigned>(a))); }

int luaK_codek(FuncState *fs, int reg, int k) {
    // Constant indices that fit Bx use LOADK; larger ones use LOADKX with the index in a following
    // EXTRAARG.
    if (k <= MAXARG_Bx) return luaK_codeABx(fs, OP_LOADK, reg, static_cast<unsigned>(k));
    int p = luaK_codeABx(fs, OP_LOADKX, reg, 0);
    codeextraarg(fs, k);
    return p;
}

void luaK_checkstack(FuncState *fs, int n) {
    int newstack = fs->freereg + n;
    // maxstacksize only grows and is a byte, so frames of MAXSTACK registers or more are refused:
    // freereg 248 plus 2 gives 250, which is an error.
    if (newstack > fs->f->maxstacksize) {
        if (newstack >= MAXSTACK) luaX_syntaxerror(fs->ls, "function or expression too complex");
        fs->f->maxstacksize = cast_byte(newstack);
    }
}

void luaK_reserveregs(FuncState *fs, int n) {
    luaK_checkstack(fs, n);
    fs->freereg = cast_byte(fs->freereg + n);
}

// Registers above the locals are freed in stack order.
static void freereg(FuncState *fs, int reg) {
    // Constants and locals are never freed. Only the top register is released, so temporaries must
    // be freed in the reverse order of their reservation.
    if (!ISK(reg) && reg >= fs->nactvar) fs->freereg--;
}

static void freeexp(FuncState *fs, expdesc *e) {
    if (e->k == VNONRELOC) freereg(fs, e->u.info);
}

// ---------------------------------------------------------------------------
// Constants.

// The slot of constant v, entered in the map under key; one slot per
// distinct constant.
static int addk(FuncState *fs, TValue *key, TValue *v) {
    lua_State *L = fs->ls->L;
    // fs->h maps each constant to its slot number; luaH_set returns the existing entry, or a nil
    // entry for a new key.
    TValue *idx = luaH_set(L, fs->h, key);
    Proto *f = fs->f;
    if (ttisnumber(idx)) {
        int k = nvalue(idx);  // the slot, kept as a plain count
        // The slot is reused only if it is in range and holds a value raw-equal to v.
        if (k < fs->nk && luaV_rawequalobj(&f->k[k], v)) return k;
    }
    int oldsize = f->sizek;
    int k = fs->nk;
    setnvalue(idx, k);
    luaM_growvector(L, f->k, k, f->sizek, TValue, MAXARG_Ax, "constants");
    while (oldsize < f->sizek) setnilvalue(&f->k[oldsize++]);
    setobj(L, &f->k[k], v);
    fs->nk++;
    // The barrier tells the collector about the new reference from the prototype to v.
    luaC_barrier(L, f, v);
    return k;
}

int luaK_stringK(FuncState *fs, TString *s) {
    TValue o;
    setsvalue(fs->ls->L, &o, s);
    return addk(fs, &o, &o);
}

int luaK_numberK(FuncState *fs, lua_Number r) {
    lua_State *L = fs->ls->L;
    TValue o;
    setnvalue(&o, r);
    if (r != 0) return addk(fs, &o, &o);
    // The number 0 is entered under the string of its raw bytes, so that
    // the map's key is never the number 0.
    TString *raw = luaS_newlstr(L, reinterpret_cast<const char *>(&r), sizeof(r));
    // The string is pushed on the stack to keep it referenced while addk may allocate, and popped
    // afterwards.
    setsvalue2s(L, L->top, raw);
    incr_top(L);
    int n = addk(fs, L->top - 1, &o);
    L->top--;
    return n;
}

static int boolK(FuncState *fs, int b) {
    TValue o;
    setbvalue(&o, b);
    return addk(fs, &o, &o);
}

static int nilK(FuncState *fs) {
    TValue k, v;
    setnilvalue(&v);
    sethvalue(fs->ls->L, &k, fs->h);  // nil is entered under the map itself
    return addk(fs, &k, &v);
}

// ---------------------------------------------------------------------------
// Expressions.

void luaK_setreturns(FuncState *fs, expdesc *e, int nresults) {
    // CALL's C and VARARG's B hold the wanted result count plus one; 0 means all results.
    if (e->k == VCALL) {
        SETARG_C(getcode(fs, e), nresults + 1);
    } else if (e->k == VVARARG) {
        SETARG_B(getcode(fs, e), nresults + 1);
        // A vararg expression is placed at the first free register, which is reserved for it.
        SETARG_A(getcode(fs, e), fs->freereg);
        luaK_reserveregs(fs, 1);
    }
}

void luaK_setoneret(FuncState *fs, expdesc *e) {
    if (e->k == VCALL) {
        // A call's single result lands in its base register A, so the expression is fixed there.
        e->k = VNONRELOC;
        e->u.info = GETARG_A(getcode(fs, e));
    } else if (e->k == VVARARG) {
        // B = 2 asks for one value. A is still open, so the expression stays relocatable.
        SETARG_B(getcode(fs, e), 2);
        e->k = VRELOCABLE;
    }
}

void luaK_dischargevars(FuncState *fs, expdesc *e) {
    switch (e->k) {
        case VLOCAL:
            e->k = VNONRELOC;
            break;
        case VUPVAL:
            // GETUPVAL is emitted with A = 0; the destination is set when the expression is later
            // put into a register.
            e->u.info = luaK_codeABC(fs, OP_GETUPVAL, 0, e->u.info, 0);
            e->k = VRELOCABLE;
            break;
        case VINDEXED: {
            OpCode op = OP_GETTABUP;
            int t = e->u.ind.t;
            int idx = e->u.ind.idx;
            // The key register is freed before the table register because it was reserved later,
            // and the result may then reuse them. A table in an upvalue uses GETTABUP and has no
            // register to free.
            freereg(fs, idx);
            if (e->u.ind.vt == VLOCAL) {
                freereg(fs, t);
                op = OP_GETTABLE;
            }
            e->u.info = luaK_codeABC(fs, op, 0, t, idx);
            e->k = VRELOCABLE;
            break;
        }
        case VVARARG:
        case VCALL:
            luaK_setoneret(fs, e);
            break;
        default:
            break;
    }
}

// Emits LOADBOOL A, b, jump; a jump of 1 skips the instruction after it.
static int code_label(FuncState *fs, int A, int b, int jump) {
    luaK_getlabel(fs);  // these instructions may be jump targets
    return luaK_codeABC(fs, OP_LOADBOOL, A, b, jump);
}

// Puts the value of e into register reg and leaves e VNONRELOC there; a VJMP or VVOID is left
// unchanged.
static void discharge2reg(FuncState *fs, expdesc *e, int reg) {
    luaK_dischargevars(fs, e);
    switch (e->k) {
        case VNIL:
            luaK_nil(fs, reg, 1);
            break;
        case VFALSE:
        case VTRUE:
            luaK_codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0);
            break;
        case VK:
            luaK_codek(fs, reg, e->u.info);
            break;
        case VKNUM:
            luaK_codek(fs, reg, luaK_numberK(fs, e->u.nval));
            break;
        case VRELOCABLE: {
            Instruction *pc = &getcode(fs, e);
            // A relocatable instruction only needs its destination A filled in.
            SETARG_A(*pc, reg);
            break;
        }
        case VNONRELOC:
            // No MOVE is needed when the value is already in reg.
            if (reg != e->u.info) luaK_codeABC(fs, OP_MOVE, reg, e->u.info, 0);
            break;
        default:
            return;  // VVOID or VJMP: nothing to put in a register
    }
    e->u.info = reg;
    e->k = VNONRELOC;
}

// Reserves a fresh register only when e is not already in one.
static void discharge2anyreg(FuncState *fs, expdesc *e) {
    if (e->k != VNONRELOC) {
        luaK_reserveregs(fs, 1);
        discharge2reg(fs, e, fs->freereg - 1);
    }
}

// Puts e, including the values of its pending jumps, into reg. For x = a < b, the comparison's
// jump joins the true list and LOADBOOL reg,0,1 and LOADBOOL reg,1,0 follow. The jump lands on the
// second, and the fall-through reaches the first, which skips the second.
static void exp2reg(FuncState *fs, expdesc *e, int reg) {
    discharge2reg(fs, e, reg);
    if (e->k == VJMP) luaK_concat(fs, &e->t, e->u.info);  // the jump is a true exit
    if (hasjumps(e)) {
        int p_f = NO_JUMP;  // position of a LOADBOOL false
        int p_t = NO_JUMP;  // position of a LOADBOOL true
        if (need_value(fs, e->t) || need_value(fs, e->f)) {
            // When e is not itself a jump, its value is in reg and a JMP skips both LOADBOOLs to
            // keep it; a VJMP falls straight into them.
            int fj = (e->k == VJMP) ? NO_JUMP : luaK_jump(fs);
            p_f = code_label(fs, reg, 0, 1);
            p_t = code_label(fs, reg, 1, 0);
            luaK_patchtohere(fs, fj);
        }
        int final = luaK_getlabel(fs);
        // TESTSET jumps have stored their value in reg and go to the end; the other jumps go to
        // the LOADBOOL of their truth value.
        patchlistaux(fs, e->f, final, reg, p_f);
        patchlistaux(fs, e->t, final, reg, p_t);
    }
    e->f = e->t = NO_JUMP;
    e->u.info = reg;
    e->k = VNONRELOC;
}

void luaK_exp2nextreg(FuncState *fs, expdesc *e) {
    luaK_dischargevars(fs, e);
    // The expression's own temporary is freed first, so the value can land back in the same
    // register.
    freeexp(fs, e);
    luaK_reserveregs(fs, 1);
    exp2reg(fs, e, fs->freereg - 1);
}

int luaK_exp2anyreg(FuncState *fs, expdesc *e) {
    luaK_dischargevars(fs, e);
    if (e->k == VNONRELOC) {
        if (!hasjumps(e)) return e->u.info;
        if (e->u.info >= fs->nactvar) {  // not a local: the jumps may land in it
            exp2reg(fs, e, e->u.info);
            return e->u.info;
        }
    }
    luaK_exp2nextreg(fs, e);
    return e->u.info;
}

void luaK_exp2anyregup(FuncState *fs, expdesc *e) {
    // An upvalue without jumps stays as it is, because an indexing instruction can read it from
    // the upvalue directly.
    if (e->k != VUPVAL || hasjumps(e)) luaK_exp2anyreg(fs, e);
}

void luaK_exp2val(FuncState *fs, expdesc *e) {
    if (hasjumps(e))
        luaK_exp2anyreg(fs, e);
    else
        luaK_dischargevars(fs, e);
}

int luaK_exp2RK(FuncState *fs, expdesc *e) {
    luaK_exp2val(fs, e);
    switch (e->k) {
        case VTRUE:
        case VFALSE:
        case VNIL:
            // Nil and booleans become constants only while the constant count leaves room for an
            // RK index; the check is made before adding.
            if (fs->nk <= MAXINDEXRK) {
                e->u.info = (e->k == VNIL) ? nilK(fs) : boolK(fs, e->k == VTRUE);
                e->k = VK;
                return RKASK(e->u.info);
            }
            break;
        case VKNUM:
            e->u.info = luaK_numberK(fs, e->u.nval);
            e->k = VK;
            [[fallthrough]];
        case VK:
            // Constants past MAXINDEXRK do not fit an RK operand and go to a register.
            if (e->u.info <= MAXINDEXRK) return RKASK(e->u.info);
            break;
        default:
            break;
    }
    return luaK_exp2anyreg(fs, e);  // not a constant in range: use a register
}

void luaK_storevar(FuncState *fs, expdesc *var, expdesc *ex) {
    switch (var->k) {
        case VLOCAL:
            // The value is computed straight into the local's register after its temporary is
            // freed.
            freeexp(fs, ex);
            exp2reg(fs, ex, var->u.info);
            return;
        case VUPVAL: {
            int e = luaK_exp2anyreg(fs, ex);
            luaK_codeABC(fs, OP_SETUPVAL, e, var->u.info, 0);
            break;
        }
        case VINDEXED: {
            OpCode op = (var->u.ind.vt == VLOCAL) ? OP_SETTABLE : OP_SETTABUP;
            int e = luaK_exp2RK(fs, ex);
            luaK_codeABC(fs, op, var->u.ind.t, var->u.ind.idx, e);
            break;
        }
        default:
            break;
    }
    freeexp(fs, ex);
}

void luaK_self(FuncState *fs, expdesc *e, expdesc *key) {
    luaK_exp2anyreg(fs, e);
    int ereg = e->u.info;
    freeexp(fs, e);
    // OP_SELF puts the method in register A and the object in A + 1; the object's temporary is
    // freed first, so the pair can start there.
    e->u.info = fs->freereg;  // function and self go to two fresh registers
    e->k = VNONRELOC;
    luaK_reserveregs(fs, 2);
    luaK_codeABC(fs, OP_SELF, e->u.info, ereg, luaK_exp2RK(fs, key));
    freeexp(fs, key);
}

static void invertjump(FuncState *fs, expdesc *e) {
    Instruction *pc = getjumpcontrol(fs, e->u.info);
    // Flips the condition argument A of the test or comparison that controls the jump.
    SETARG_A(*pc, !(GETARG_A(*pc)));
}

static int jumponcond(FuncState *fs, expdesc *e, int cond) {
    if (e->k == VRELOCABLE) {
        Instruction ie = getcode(fs, e);
        if (GET_OPCODE(ie) == OP_NOT) {
            fs->pc--;  // drop the NOT and test its operand the other way
            return condjump(fs, OP_TEST, GETARG_B(ie), 0, !cond);
        }
    }
    discharge2anyreg(fs, e);
    freeexp(fs, e);
    // TESTSET starts with NO_REG as its destination; patchtestreg later fills it in or turns it
    // into a TEST.
    return condjump(fs, OP_TESTSET, NO_REG, e->u.info, cond);
}

// Falls through when e is true and adds the jump taken when false to the false list. The true list
// is patched to here, the start of the code that runs when true.
void luaK_goiftrue(FuncState *fs, expdesc *e) {
    int pc;  // the jump taken when false
    luaK_dischargevars(fs, e);
    switch (e->k) {
        case VJMP:
            // A comparison jumps when true; inverted, it jumps when false.
            invertjump(fs, e);
            pc = e->u.info;
            break;
        case VK:
        case VKNUM:
        case VTRUE:
            pc = NO_JUMP;  // always true
            break;
        default:
            pc = jumponcond(fs, e, 0);
            break;
    }
    luaK_concat(fs, &e->f, pc);
    luaK_patchtohere(fs, e->t);
    e->t = NO_JUMP;
}

// Mirrors luaK_goiftrue: it falls through when e is false and collects the exits taken when true
// in the true list.
void luaK_goiffalse(FuncState *fs, expdesc *e) {
    int pc;  // the jump taken when true
    luaK_dischargevars(fs, e);
    switch (e->k) {
        case VJMP:
            pc = e->u.info;
            break;
        case VNIL:
        case VFALSE:
            pc = NO_JUMP;  // always false
            break;
        default:
            pc = jumponcond(fs, e, 1);
            break;
    }
    luaK_concat(fs, &e->t, pc);
    luaK_patchtohere(fs, e->f);
    e->f = NO_JUMP;
}

// Constants fold, with nil and false giving true and other constants false. A comparison is
// inverted, and a value in a register gets a NOT.
static void codenot(FuncState *fs, expdesc *e) {
    luaK_dischargevars(fs, e);
    switch (e->k) {
        case VNIL:
        case VFALSE:
            e->k = VTRUE;
            break;
        case VK:
        case VKNUM:
        case VTRUE:
            e->k = VFALSE;
            break;
        case VJMP:
            invertjump(fs, e);
            break;
        case VRELOCABLE:
        case VNONRELOC:
            discharge2anyreg(fs, e);
            freeexp(fs, e);
            e->u.info = luaK_codeABC(fs, OP_NOT, 0, e->u.info, 0);
            e->k = VRELOCABLE;
            break;
        default:
            break;
    }
    // The exits swap; none of them produces a value any more.
    int temp = e->f;
    e->f = e->t;
    e->t = temp;
    removevalues(fs, e->f);
    removevalues(fs, e->t);
}

void luaK_indexed(FuncState *fs, expdesc *t, expdesc *k) {
    int table = t->u.info;
    // A table in an upvalue is recorded as VUPVAL and any other as VLOCAL, whose register is
    // t->u.info.
    int vt = (t->k == VUPVAL) ? VUPVAL : VLOCAL;
    int key = luaK_exp2RK(fs, k);
    t->u.ind.t = cast_byte(table);
    t->u.ind.idx = static_cast<short>(key);
    t->u.ind.vt = cast_byte(vt);
    t->k = VINDEXED;
}

// Folds two numerals; division and modulo by zero are left to run time.
static bool constfolding(OpCode op, expdesc *e1, expdesc *e2) {
    if (!isnumeral(e1) || !isnumeral(e2)) return false;
    if ((op == OP_DIV || op == OP_MOD) && e2->u.nval == 0) return false;
    // op - OP_ADD maps the opcode onto luaO_arith's operator index by its position from OP_ADD.
    e1->u.nval = luaO_arith(op - OP_ADD, e1->u.nval, e2->u.nval);
    return true;
}

static void codearith(FuncState *fs, OpCode op, expdesc *e1, expdesc *e2, int line) {
    if (constfolding(op, e1, e2)) return;
    // Unary operators take 0 as their second operand, and e2 is not converted.
    int o2 = (op != OP_UNM && op != OP_LEN) ? luaK_exp2RK(fs, e2) : 0;
    int o1 = luaK_exp2RK(fs, e1);
    if (o1 > o2) {  // free the higher register first
        freeexp(fs, e1);
        freeexp(fs, e2);
    } else {
        freeexp(fs, e2);
        freeexp(fs, e1);
    }
    e1->u.info = luaK_codeABC(fs, op, 0, o1, o2);
    e1->k = VRELOCABLE;
    // The instruction gets the line of the operator rather than the last line read.
    luaK_fixline(fs, line);
}

// Emits a comparison and its JMP, and e1 becomes VJMP at the JMP's position. NE is EQ with cond 0,
// while GT and GE swap their operands and use LT and LE.
static void codecomp(FuncState *fs, OpCode op, int cond, expdesc *e1, expdesc *e2) {
    int o1 = luaK_exp2RK(fs, e1);
    int o2 = luaK_exp2RK(fs, e2);
    freeexp(fs, e2);
    freeexp(fs, e1);
    if (cond == 0 && op != OP_EQ) {  // a > b is b < a; a >= b is b <= a
        int temp = o1;
        o1 = o2;
        o2 = temp;
        cond = 1;
    }
    e1->u.info = condjump(fs, op, cond, o1, o2);
    e1->k = VJMP;
}

void luaK_prefix(FuncState *fs, UnOpr op, expdesc *e, int line) {
    expdesc e2;  // the fake right operand: the numeral 0
    e2.t = e2.f = NO_JUMP;
    e2.k = VKNUM;
    e2.u.nval = 0;
    switch (op) {
        case OPR_MINUS:
            if (isnumeral(e)) {
                e->u.nval = luai_numunm(e->u.nval);  // -(-32768) stays -32768
            } else {
                luaK_exp2anyreg(fs, e);
                codearith(fs, OP_UNM, e, &e2, line);
            }
            break;
        case OPR_NOT:
            codenot(fs, e);
            break;
        case OPR_LEN:
            luaK_exp2anyreg(fs, e);
            codearith(fs, OP_LEN, e, &e2, line);
            break;
        case OPR_UBNOT:
        case OPR_UPEEK:
        case OPR_UPEEK2:
        case OPR_UPEEK4:
            // Never folded: the operand goes to a register even when it is
            // a numeral, and C is the constant 0.
            luaK_exp2anyreg(fs, e);
            codearith(fs, static_cast<OpCode>(static_cast<int>(op) + static_cast<int>(OP_ADD)), e, &e2, line);
            break;
        default:
            break;
    }
}

// Prepares the left operand before the right one is parsed: and/or emit their short-circuit test,
// concat needs a register, and the other operators need an RK operand.
void luaK_infix(FuncState *fs, BinOpr op, expdesc *v) {
    switch (op) {
        case OPR_AND:
            luaK_goiftrue(fs, v);
            break;
        case OPR_OR:
            luaK_goiffalse(fs, v);
            break;
        case OPR_CONCAT:
            luaK_exp2nextreg(fs, v);  // operands of CONCAT sit in consecutive registers
            break;
        default:
            if (op <= OPR_PEEK4) {
                if (!isnumeral(v)) luaK_exp2RK(fs, v);  // numerals wait to be folded
            } else {
                luaK_exp2RK(fs, v);
            }
            break;
    }
}

void luaK_posfix(FuncState *fs, BinOpr op, expdesc *e1, expdesc *e2, int line) {
    switch (op) {
        case OPR_AND:
            luaK_dischargevars(fs, e2);
            // The jumps out of e1 taken when false join e2's false list, so the result of a and b
            // is e2 with both sets of exits.
            luaK_concat(fs, &e2->f, e1->f);
            *e1 = *e2;
            break;
        case OPR_OR:
            luaK_dischargevars(fs, e2);
            luaK_concat(fs, &e2->t, e1->t);
            *e1 = *e2;
            break;
        case OPR_CONCAT:
            luaK_exp2val(fs, e2);
            if (e2->k == VRELOCABLE && GET_OPCODE(getcode(fs, e2)) == OP_CONCAT) {
                // One CONCAT covers the whole chain: it starts at e1's register.
                freeexp(fs, e1);
                // For a .. b .. c, the right part is already one CONCAT starting at b's register;
                // moving B down to a's register makes one CONCAT cover all three.
                SETARG_B(getcode(fs, e2), e1->u.info);
                e1->k = VRELOCABLE;
                e1->u.info = e2->u.info;
            } else {
                luaK_exp2nextreg(fs, e2);
                codearith(fs, OP_CONCAT, e1, e2, line);
            }
            break;
        case OPR_EQ:
            codecomp(fs, OP_EQ, 1, e1, e2);
            break;
        case OPR_LT:
            codecomp(fs, OP_LT, 1, e1, e2);
            break;
        case OPR_LE:
            codecomp(fs, OP_LE, 1, e1, e2);
            break;
        case OPR_NE:
            // ~=, > and >= map onto EQ, LT and LE with cond 0, and codecomp swaps the operands of
            // the ordered ones.
            codecomp(fs, OP_EQ, 0, e1, e2);
            break;
        case OPR_GT:
            codecomp(fs, OP_LT, 0, e1, e2);
            break;
        case OPR_GE:
            codecomp(fs, OP_LE, 0, e1, e2);
            break;
        default:
            // Arithmetic operators map to opcodes by their position counted from OP_ADD.
            if (op <= OPR_PEEK4) codearith(fs, static_cast<OpCode>(static_cast<int>(op) + static_cast<int>(OP_ADD)), e1, e2, line);
            break;
    }
}

// Overwrites the line of the last emitted instruction.
void luaK_fixline(FuncState *fs, int line) { fs->f->lineinfo[fs->pc - 1] = line; }

void luaK_setlist(FuncState *fs, int base, int nelems, int tostore) {
    // C is the 1-based batch number: items 1 to LFIELDS_PER_FLUSH give 1, and the next batch gives
    // 2.
    int c = (nelems - 1) / LFIELDS_PER_FLUSH + 1;
    // B is the count of items to store; 0 means up to the top of the stack, for a trailing call or
    // vararg.
    int b = (tostore == LUA_MULTRET) ? 0 : tostore;
    if (c <= MAXARG_C) {
        luaK_codeABC(fs, OP_SETLIST, base, b, c);
    } else if (c <= MAXARG_Ax) {
        luaK_codeABC(fs, OP_SETLIST, base, b, 0);
        codeextraarg(fs, c);
    } else {
        luaX_syntaxerror(fs->ls, "constructor too long");
    }
    fs->freereg = cast_byte(base + 1);  // the list items are stored
}
