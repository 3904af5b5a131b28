// The parser of the cart language: recursive descent over the grammar, one
// pass, code generated as each construct is recognised.
#include "lua/lparser.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "lua/lcode.h"
#include "lua/lcpu.h"
#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lfunc.h"
#include "lua/lgc.h"
#include "lua/lmem.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/lundump.h"

// Set by statement() to the source line on which each statement starts. It is -1 until the first
// statement has been parsed, and nothing in this file reads it.
int vemox_last_line_number = -1;

// Active locals of one function.
#define MAXVARS 200
// Upvalues of one function.
#define MAXUPVAL 255

// A call and '...' are the only expression kinds whose number of results stays open until the
// surrounding code fixes it, for example through luaK_setreturns, luaK_setmultret or
// luaK_setoneret.
#define hasmultret(k) ((k) == VCALL || (k) == VVARARG)

// One record per open block.
struct BlockCnt {
    // The enclosing block of the same function, or null for the function's outermost block.
    // leaveblock restores fs->bl from this field, so blocks must be left in the reverse order they
    // were entered.
    BlockCnt *previous;
    short firstlabel;  // index of the first label of this block
    short firstgoto;   // index of the first pending goto of this block
    lu_byte nactvar;   // active locals outside the block
    lu_byte upval;     // some local of the block is an upvalue
    lu_byte isloop;    // a break inside goes to the block's end
};

static void statement(LexState *ls);
static void expr(LexState *ls, expdesc *v);

// Every "%d" takes a raw fixed-point value: whole numbers go in shifted.
static inline lua_Number whole(int n) { return static_cast<lua_Number>(static_cast<uint32_t>(n) << 16); }

// A source line as a line within its code tab and the tab's number.
struct tab_line {
    // Both fields have already been passed through whole(), so each can be given directly to a
    // "%d" in luaO_pushfstring.
    lua_Number line;
    lua_Number tab;
};
// The tab number comes back through the out-parameter of lua_tab_line. Its return value is the
// line counted within that tab.
static tab_line place_line(int line) {
    int tab = 0;
    int in_tab = lua_tab_line(line, &tab);
    return {whole(in_tab), whole(tab)};
}

// Called from close_func after ls->fs has been set back to the enclosing function. That is why
// luaX_newstring anchors the copy in the enclosing function and not in the one just finished.
static void anchor_token(LexState *ls) {
    // The current token's text was anchored in the function just closed:
    // anchor it in the enclosing one too. A long string is not interned, so
    // the enclosing function may keep another copy: the token takes that one,
    // since nothing keeps the first copy alive any more.
    if (ls->t.token == TK_NAME || ls->t.token == TK_STRING) {
        TString *ts = ls->t.seminfo.ts;
        ls->t.seminfo.ts = luaX_newstring(ls, getstr(ts), ts->len);
    }
}

// A semantic error: the message names no token.
[[noreturn]] static void semerror(LexState *ls, const char *msg) {
    // Clearing the token means the error reporter has no token to quote. The real token is lost,
    // but luaX_syntaxerror never returns, so nothing reads it again.
    ls->t.token = 0;
    luaX_syntaxerror(ls, msg);
}

[[noreturn]] static void error_expected(LexState *ls, int token) {
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected", luaX_token2str(ls, token)));
}

// A prototype with linedefined 0 is the main chunk, so it is named "main function". Any other
// function is located by its tab line and tab number through place_line.
[[noreturn]] static void errorlimit(FuncState *fs, int limit, const char *what) {
    lua_State *L = fs->ls->L;
    int line = fs->f->linedefined;
    const char *where = "main function";
    if (line != 0) {
        tab_line at = place_line(line);
        where = luaO_pushfstring(L, "function at line %d (tab %d)", at.line, at.tab);
    }
    // The limit is written out as text: some limits are beyond what a
    // number of the language can show.
    char limit_text[16];
    // Any int fits the 16-byte buffer: the longest is eleven characters, sign included, plus the
    // terminator.
    std::snprintf(limit_text, sizeof limit_text, "%d", limit);
    const char *msg = luaO_pushfstring(L, "too many %s (limit is %s) in %s", what, limit_text, where);
    luaX_syntaxerror(fs->ls, msg);
}

// The test is strict, so v may equal l. With MAXVARS at 200, the 200th active local passes and the
// 201st raises the error.
static void checklimit(FuncState *fs, int v, int l, const char *what) {
    if (v > l) errorlimit(fs, l, what);
}

// The token is consumed only when it matches. On a mismatch the parser stays on the same token and
// can try something else.
static bool testnext(LexState *ls, int c) {
    if (ls->t.token != c) return false;
    luaX_next(ls);
    return true;
}

// Never consumes the token. It either returns or raises "<token> expected".
static void check(LexState *ls, int c) {
    if (ls->t.token != c) error_expected(ls, c);
}

static void checknext(LexState *ls, int c) {
    check(ls, c);
    luaX_next(ls);
}

static void check_condition(LexState *ls, bool c, const char *msg) {
    if (!c) luaX_syntaxerror(ls, msg);
}

// Requires the token `what` that closes `who`, opened on line `where`.
static void check_match(LexState *ls, int what, int who, int where) {
    if (testnext(ls, what)) return;
    // When the opening token sits on the current line, the short message is enough. Otherwise the
    // message points back to the opener's line and tab.
    if (where == ls->linenumber) error_expected(ls, what);
    tab_line at = place_line(where);
    luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected (to close %s at line %d (tab %d))",
                                          luaX_token2str(ls, what), luaX_token2str(ls, who), at.line, at.tab));
}

// Raises an error unless the current token is a name. On success it returns the name's string and
// moves to the next token.
static TString *str_checkname(LexState *ls) {
    check(ls, TK_NAME);
    TString *ts = ls->t.seminfo.ts;
    luaX_next(ls);
    return ts;
}

// Both jump lists start empty (NO_JUMP). What u.info holds depends on k: a constant index for VK,
// a register for VLOCAL, or an instruction index for VRELOCABLE and VCALL.
static void init_exp(expdesc *e, expkind k, int i) {
    e->f = e->t = NO_JUMP;
    e->k = k;
    e->u.info = i;
}

// luaK_stringK gives the string's index in the function's constant table, and the expression
// becomes a VK reference to that index.
static void codestring(LexState *ls, expdesc *e, TString *s) { init_exp(e, VK, luaK_stringK(ls->fs, s)); }

static void checkname(LexState *ls, expdesc *e) { codestring(ls, e, str_checkname(ls)); }

// ---------------------------------------------------------------------------
// Variables.

static int registerlocalvar(LexState *ls, TString *varname) {
    // Adds a debug record for the local to the prototype's locvars array and returns its index.
    // The record stays for the whole function, even after the local goes out of scope; removevars
    // only sets its endpc.
    FuncState *fs = ls->fs;
    Proto *f = fs->f;
    int oldsize = f->sizelocvars;
    luaM_growvector(ls->L, f->locvars, fs->nlocvars, f->sizelocvars, LocVar, SHRT_MAX, "local variables");
    while (oldsize < f->sizelocvars) f->locvars[oldsize++].varname = nullptr;
    f->locvars[fs->nlocvars].varname = varname;
    // f now refers to varname, and the collector must be told about the new reference.
    luaC_objbarrier(ls->L, f, varname);
    return fs->nlocvars++;
}

// Declares the local without activating it. The entry is pushed on dyd->actvar, but nactvar only
// grows in adjustlocalvars, so the initialiser cannot see the new name: in `local x = x` the right
// side reads the outer x.
static void new_localvar(LexState *ls, TString *name) {
    FuncState *fs = ls->fs;
    Dyndata *dyd = ls->dyd;
    int reg = registerlocalvar(ls, name);
    // Counts this function's entries on the shared actvar list, both pending and active: actvar.n
    // - firstlocal, plus the one being added.
    checklimit(fs, dyd->actvar.n + 1 - fs->firstlocal, MAXVARS, "local variables");
    luaM_growvector(ls->L, dyd->actvar.arr, dyd->actvar.n + 1, dyd->actvar.size, Vardesc, MAX_INT,
                    "local variables");
    dyd->actvar.arr[dyd->actvar.n++].idx = static_cast<short>(reg);
}

static void new_localvarliteral(LexState *ls, const char *name) { new_localvar(ls, luaX_newstring(ls, name, std::strlen(name))); }

static LocVar *getlocvar(FuncState *fs, int i) {
    // i is a function-relative index of an active local. Adding firstlocal turns it into a
    // position on the shared actvar list, whose idx field points into the prototype's locvars.
    int idx = fs->ls->dyd->actvar.arr[fs->firstlocal + i].idx;
    return &fs->f->locvars[idx];
}

// Activates the last nvars declared locals and records the current pc as their startpc. Example:
// with nactvar 2 and nvars 3, nactvar becomes 5 and locals 2, 3 and 4 all start at the current pc.
static void adjustlocalvars(LexState *ls, int nvars) {
    FuncState *fs = ls->fs;
    fs->nactvar = cast_byte(fs->nactvar + nvars);
    for (; nvars; nvars--) getlocvar(fs, fs->nactvar - nvars)->startpc = fs->pc;
}

static void removevars(FuncState *fs, int tolevel) {
    // Drops the entries above tolevel from the shared actvar list, then marks each dropped local's
    // debug range as ending at the current pc.
    fs->ls->dyd->actvar.n -= (fs->nactvar - tolevel);
    while (fs->nactvar > tolevel) getlocvar(fs, --fs->nactvar)->endpc = fs->pc;
}

// A linear search over this function's upvalues. It returns the index of the first one with the
// name, or -1 if none has it.
static int searchupvalue(FuncState *fs, TString *name) {
    Upvaldesc *up = fs->f->upvalues;
    for (int i = 0; i < fs->nups; i++)
        if (luaS_eqstr(up[i].name, name)) return i;
    return -1;
}

// v describes the name as found in the immediately enclosing function. instack is true when the
// name is a local register there; otherwise idx is one of that function's upvalues.
static int newupvalue(FuncState *fs, TString *name, expdesc *v) {
    Proto *f = fs->f;
    int oldsize = f->sizeupvalues;
    checklimit(fs, fs->nups + 1, MAXUPVAL, "upvalues");
    luaM_growvector(fs->ls->L, f->upvalues, fs->nups, f->sizeupvalues, Upvaldesc, MAXUPVAL, "upvalues");
    while (oldsize < f->sizeupvalues) f->upvalues[oldsize++].name = nullptr;
    f->upvalues[fs->nups].instack = (v->k == VLOCAL);
    f->upvalues[fs->nups].idx = cast_byte(v->u.info);
    f->upvalues[fs->nups].name = name;
    luaC_objbarrier(fs->ls->L, f, name);
    return fs->nups++;
}

static int searchvar(FuncState *fs, TString *n) {
    // Searches from the innermost active local outwards, so a shadowing local wins over an older
    // local of the same name.
    for (int i = fs->nactvar - 1; i >= 0; i--)
        if (luaS_eqstr(n, getlocvar(fs, i)->varname)) return i;
    return -1;
}

// Marks the block holding local `level` as having a captured local.
static void markupval(FuncState *fs, int level) {
    // Walks outwards to the innermost block that opened with at most `level` active locals; that
    // is the block that declared the local. Example: with blocks opened at 0 and 3 locals and
    // level 1, the inner block is skipped and the outer one is marked.
    BlockCnt *bl = fs->bl;
    while (bl->nactvar > level) bl = bl->previous;
    bl->upval = 1;
}

// Finds a name among the locals of fs and of its enclosing functions; a hit
// in an enclosing function becomes an upvalue of every function between.
static expkind singlevaraux(FuncState *fs, TString *n, expdesc *var, int base) {
    if (fs == nullptr) return VVOID;  // not found: a global
    int v = searchvar(fs, n);
    if (v >= 0) {
        init_exp(var, VLOCAL, v);
        // base is 1 only in the function where the name appears. When the local is found one or
        // more functions further out, an inner function captures it, so the declaring block has to
        // close upvalues when it ends.
        if (!base) markupval(fs, v);  // used as an upvalue below
        return VLOCAL;
    }
    int idx = searchupvalue(fs, n);
    if (idx < 0) {
        // Recursion into the enclosing function. On a hit, var describes the name as it appears
        // there, and newupvalue reads that description before var is overwritten below.
        if (singlevaraux(fs->prev, n, var, 0) == VVOID) return VVOID;
        idx = newupvalue(fs, n, var);
    }
    init_exp(var, VUPVAL, idx);
    return VUPVAL;
}

static void singlevar(LexState *ls, expdesc *var) {
    TString *varname = str_checkname(ls);
    FuncState *fs = ls->fs;
    if (singlevaraux(fs, varname, var, 1) == VVOID) {  // a global: _ENV[name]
        expdesc key;
        // _ENV is looked up like any other name, as a local or an upvalue. luaK_indexed then turns
        // var into an indexed access with the variable's name as a constant key.
        singlevaraux(fs, ls->envn, var, 1);
        codestring(ls, &key, varname);
        luaK_indexed(fs, var, &key);
    }
}

// Matches the number of values to the number of targets. Example: `local a,b,c = f()` gives extra
// 2, plus 1 for the call, so f returns 3 values and 2 more registers are reserved. `local a,b,c =
// 1` stores 1 and fills the 2 remaining registers with nil.
static void adjust_assign(LexState *ls, int nvars, int nexps, expdesc *e) {
    FuncState *fs = ls->fs;
    int extra = nvars - nexps;
    if (hasmultret(e->k)) {
        extra++;  // the call itself counts
        // With more expressions than targets, the final call or '...' asks for 0 results. Example:
        // nvars 1 and nexps 3 give extra -1, which becomes 0.
        if (extra < 0) extra = 0;
        luaK_setreturns(fs, e, extra);
        if (extra > 1) luaK_reserveregs(fs, extra - 1);
    } else {
        if (e->k != VVOID) luaK_exp2nextreg(fs, e);
        if (extra > 0) {
            int reg = fs->freereg;
            luaK_reserveregs(fs, extra);
            luaK_nil(fs, reg, extra);
        }
    }
}

// Nesting depth shares L->nCcalls with the interpreter. Every enterlevel needs a matching
// leavelevel on the normal path.
static void enterlevel(LexState *ls) {
    lua_State *L = ls->L;
    ++L->nCcalls;
    checklimit(ls->fs, L->nCcalls, LUAI_MAXCCALLS, "C levels");
}

static inline void leavelevel(LexState *ls) { ls->L->nCcalls--; }

// ---------------------------------------------------------------------------
// Gotos and labels.

static void closegoto(LexState *ls, int g, Labeldesc *label) {
    FuncState *fs = ls->fs;
    Labellist *gl = &ls->dyd->gt;
    Labeldesc *gt = &gl->arr[g];
    // The goto saw fewer active locals than the label, so the jump would land inside the scope of
    // a local it skipped. The first such local, at index gt->nactvar, is named in the error.
    if (gt->nactvar < label->nactvar) {
        TString *vname = getlocvar(fs, gt->nactvar)->varname;
        tab_line at = place_line(gt->line);
        const char *msg = luaO_pushfstring(ls->L, "<goto %s> at line %d (tab %d) jumps into the scope of local '%s'",
                                           getstr(gt->name), at.line, at.tab, getstr(vname));
        semerror(ls, msg);
    }
    luaK_patchlist(fs, gt->pc, label->pc);
    // The remaining gotos are shifted down in order. Every pending goto after g therefore moves to
    // an index one lower, which findgotos and movegotosout rely on.
    for (int i = g; i < gl->n - 1; i++) gl->arr[i] = gl->arr[i + 1];  // remove the goto
    gl->n--;
}

// Matches pending goto g against the labels of the current block.
static bool findlabel(LexState *ls, int g) {
    // Only the labels of the current block are searched, from bl->firstlabel upward. Labels of
    // enclosing blocks are tried later, when movegotosout carries the goto outwards.
    FuncState *fs = ls->fs;
    BlockCnt *bl = fs->bl;
    Dyndata *dyd = ls->dyd;
    Labeldesc *gt = &dyd->gt.arr[g];
    for (int i = bl->firstlabel; i < dyd->label.n; i++) {
        Labeldesc *lb = &dyd->label.arr[i];
        if (luaS_eqstr(lb->name, gt->name)) {
            // A goto nested under more locals than the label has is marked by luaK_patchclose to
            // close the registers from the label's level upward when it jumps.
            if (gt->nactvar > lb->nactvar && (bl->upval || dyd->label.n > bl->firstlabel))
                luaK_patchclose(fs, gt->pc, lb->nactvar);
            closegoto(ls, g, lb);
            return true;
        }
    }
    return false;
}

// Records the name, line, pc and the number of active locals at this point, and returns the new
// entry's index. The SHRT_MAX cap matches the short indexes stored in BlockCnt.
static int newlabelentry(LexState *ls, Labellist *l, TString *name, int line, int pc) {
    int n = l->n;
    luaM_growvector(ls->L, l->arr, n, l->size, Labeldesc, SHRT_MAX, "labels/gotos");
    l->arr[n].name = name;
    l->arr[n].line = line;
    l->arr[n].nactvar = ls->fs->nactvar;
    l->arr[n].pc = pc;
    l->n++;
    return n;
}

// Resolves the pending gotos of the current block that name a new label.
static void findgotos(LexState *ls, Labeldesc *lb) {
    Labellist *gl = &ls->dyd->gt;
    int i = ls->fs->bl->firstgoto;
    // i does not advance after a match, because closegoto removes entry i and moves the next goto
    // into its place.
    while (i < gl->n) {
        if (luaS_eqstr(gl->arr[i].name, lb->name))
            closegoto(ls, i, lb);
        else
            i++;
    }
}

// Moves the pending gotos of a closing block out to the enclosing block.
static void movegotosout(FuncState *fs, BlockCnt *bl) {
    // Called by leaveblock after fs->bl already points to the enclosing block. So findlabel here
    // searches the enclosing block's labels, and the closing block's labels have already been cut
    // off.
    int i = bl->firstgoto;
    Labellist *gl = &fs->ls->dyd->gt;
    while (i < gl->n) {
        Labeldesc *gt = &gl->arr[i];
        // Outside the block, the goto stands at the block's starting local count. If the block had
        // captured locals, the jump must first close the upvalues from that level upward.
        if (gt->nactvar > bl->nactvar) {
            if (bl->upval) luaK_patchclose(fs, gt->pc, bl->nactvar);
            gt->nactvar = bl->nactvar;
        }
        if (!findlabel(fs->ls, i)) i++;
    }
}

static void enterblock(FuncState *fs, BlockCnt *bl, lu_byte isloop) {
    // Stores how many locals and labels existed when the block opened, and links this
    // stack-allocated record in as fs->bl. Each enterblock must be paired with a leaveblock in
    // reverse order.
    bl->isloop = isloop;
    bl->nactvar = fs->nactvar;
    bl->firstlabel = static_cast<short>(fs->ls->dyd->label.n);
    bl->firstgoto = static_cast<short>(fs->ls->dyd->gt.n);
    bl->upval = 0;
    bl->previous = fs->bl;
    fs->bl = bl;
}

// The implicit label "break" at the end of a loop.
static void breaklabel(LexState *ls) {
    // The label takes the current pc, just past the loop body, as the target of every pending
    // "break" goto of this block. isreserved is what undefgoto uses to tell a pending "break" from
    // a named goto.
    TString *n = luaS_new(ls->L, "break");
    int l = newlabelentry(ls, &ls->dyd->label, n, 0, ls->fs->pc);
    findgotos(ls, &ls->dyd->label.arr[l]);
}

[[noreturn]] static void undefgoto(LexState *ls, Labeldesc *gt) {
    tab_line at = place_line(gt->line);
    const char *msg;
    if (isreserved(gt->name))  // a break
        msg = luaO_pushfstring(ls->L, "<%s> at line %d not inside a loop", getstr(gt->name), at.line);
    else
        msg = luaO_pushfstring(ls->L, "no visible label '%s' for <goto> at line %d (tab %d)", getstr(gt->name),
                               at.line, at.tab);
    semerror(ls, msg);
}

static void leaveblock(FuncState *fs) {
    BlockCnt *bl = fs->bl;
    LexState *ls = fs->ls;
    if (bl->previous && bl->upval) {
        // A jump to the next instruction that closes the block's upvalues.
        int j = luaK_jump(fs);
        luaK_patchclose(fs, j, bl->nactvar);
        luaK_patchtohere(fs, j);
    }
    // Placed while fs->bl and the block's locals are still current, so findgotos sees only this
    // loop's pending breaks.
    if (bl->isloop) breaklabel(ls);
    fs->bl = bl->previous;
    removevars(fs, bl->nactvar);
    // The statement's temporaries are gone, so the first free register becomes the count of locals
    // still active.
    fs->freereg = fs->nactvar;
    ls->dyd->label.n = bl->firstlabel;  // the block's labels go out of sight
    if (bl->previous)
        movegotosout(fs, bl);
    else if (bl->firstgoto < ls->dyd->gt.n)  // a goto left at the function's end
        undefgoto(ls, &ls->dyd->gt.arr[bl->firstgoto]);
}

// ---------------------------------------------------------------------------
// Functions.

static Proto *addprototype(LexState *ls) {
    lua_State *L = ls->L;
    FuncState *fs = ls->fs;
    Proto *f = fs->f;
    // The array of child prototypes grows on demand. Its cap is MAXARG_Bx because OP_CLOSURE's Bx
    // operand indexes this array.
    if (fs->np >= f->sizep) {
        int oldsize = f->sizep;
        luaM_growvector(L, f->p, fs->np, f->sizep, Proto *, MAXARG_Bx, "functions");
        while (oldsize < f->sizep) f->p[oldsize++] = nullptr;
    }
    Proto *clp = luaF_newproto(L);
    f->p[fs->np++] = clp;
    luaC_objbarrier(L, f, clp);
    return clp;
}

static void codeclosure(LexState *ls, expdesc *v) {
    // Runs before close_func pops the function. That is why the closure instruction goes into
    // ls->fs->prev, and np - 1 is the prototype that addprototype has just added there.
    FuncState *fs = ls->fs->prev;
    init_exp(v, VRELOCABLE, luaK_codeABx(fs, OP_CLOSURE, 0, static_cast<unsigned>(fs->np - 1)));
    luaK_exp2nextreg(fs, v);  // fix it at the last register
}

// Pushes fs onto the ls->fs chain and resets all its counters. firstlocal marks where this
// function's entries begin on the shared actvar list.
static void open_func(LexState *ls, FuncState *fs, BlockCnt *bl) {
    lua_State *L = ls->L;
    fs->prev = ls->fs;
    fs->ls = ls;
    ls->fs = fs;
    fs->pc = 0;
    fs->lasttarget = 0;
    fs->jpc = NO_JUMP;
    fs->freereg = 0;
    fs->nk = 0;
    fs->np = 0;
    fs->nups = 0;
    fs->nlocvars = 0;
    fs->nactvar = 0;
    fs->firstlocal = ls->dyd->actvar.n;
    fs->bl = nullptr;
    Proto *f = fs->f;
    f->source = ls->source;
    f->maxstacksize = 2;  // registers 0 and 1 are always valid
    fs->h = luaH_new(L);
    // Keeping the table on the stack stops the collector from freeing it. close_func pops it, so
    // open_func and close_func must be paired.
    sethvalue2s(L, L->top, fs->h);  // the constant map lives on the stack while the function is compiled
    incr_top(L);
    enterblock(fs, bl, 0);
}

// Emits the final return and closes the outermost block; leaveblock reports any goto left
// unresolved. Then every array is trimmed to its used length, and the parser returns to the
// enclosing function.
static void close_func(LexState *ls) {
    lua_State *L = ls->L;
    FuncState *fs = ls->fs;
    Proto *f = fs->f;
    luaK_ret(fs, 0, 0);  // the final return
    leaveblock(fs);
    luaM_reallocvector(L, f->code, f->sizecode, fs->pc, Instruction);
    f->sizecode = fs->pc;
    luaM_reallocvector(L, f->lineinfo, f->sizelineinfo, fs->pc, int);
    f->sizelineinfo = fs->pc;
    luaM_reallocvector(L, f->k, f->sizek, fs->nk, TValue);
    f->sizek = fs->nk;
    luaM_reallocvector(L, f->p, f->sizep, fs->np, Proto *);
    f->sizep = fs->np;
    luaM_reallocvector(L, f->locvars, f->sizelocvars, fs->nlocvars, LocVar);
    f->sizelocvars = fs->nlocvars;
    luaM_reallocvector(L, f->upvalues, f->sizeupvalues, fs->nups, Upvaldesc);
    f->sizeupvalues = fs->nups;
    ls->fs = fs->prev;
    anchor_token(ls);
    L->top--;  // the constant map
    luaC_checkGC(L);
}

// ---------------------------------------------------------------------------
// Grammar rules.

static bool block_follow(LexState *ls, bool withuntil) {
    // 'until' ends a block only when withuntil is true. statlist passes true so that repeat bodies
    // stop at 'until'; labelstat and test_then_block pass false.
    switch (ls->t.token) {
        case TK_ELSE:
        case TK_ELSEIF:
        case TK_END:
        case TK_EOS:
            return true;
        case TK_UNTIL:
            return withuntil;
        default:
            return false;
    }
}

static void statlist(LexState *ls) {
    while (!block_follow(ls, true)) {
        // After a return, statlist stops even if more tokens follow; the caller's closing check
        // then reports them.
        if (ls->t.token == TK_RETURN) {
            statement(ls);
            return;  // return must be the last statement
        }
        statement(ls);
    }
}

// The table is put in a register or left as an upvalue before indexing. The key is the name after
// '.' or ':' as a string constant.
static void fieldsel(LexState *ls, expdesc *v) {
    FuncState *fs = ls->fs;
    expdesc key;
    luaK_exp2anyregup(fs, v);
    luaX_next(ls);  // skip the dot or colon
    checkname(ls, &key);
    luaK_indexed(fs, v, &key);
}

static void yindex(LexState *ls, expdesc *v) {
    luaX_next(ls);  // skip '['
    expr(ls, v);
    // The key is discharged to a value, but may stay a constant so luaK_indexed can use it
    // directly.
    luaK_exp2val(ls->fs, v);
    checknext(ls, ']');
}

// Table constructors.

struct ConsControl {
    expdesc v;   // the last list item read
    expdesc *t;  // the table
    int nh;      // record items
    int na;      // list items
    int tostore; // list items waiting to be stored
};

static void recfield(LexState *ls, ConsControl *cc) {
    FuncState *fs = ls->fs;
    // Everything above reg is temporary space for the key and value, and it is released once
    // OP_SETTABLE has been emitted.
    int reg = ls->fs->freereg;
    expdesc key, val;
    if (ls->t.token == TK_NAME) {
        checklimit(fs, cc->nh, MAX_INT, "items in a constructor");
        checkname(ls, &key);
    } else {
        yindex(ls, &key);
    }
    cc->nh++;
    checknext(ls, '=');
    // The key is fixed as a register or constant before the value is parsed, so a key register
    // lies below the value's registers.
    int rkkey = luaK_exp2RK(fs, &key);
    expr(ls, &val);
    luaK_codeABC(fs, OP_SETTABLE, cc->t->u.info, rkkey, luaK_exp2RK(fs, &val));
    fs->freereg = cast_byte(reg);
}

// Called before each new field. The previous list item is moved into the next register, and once
// LFIELDS_PER_FLUSH items are waiting, one OP_SETLIST stores them. na already counts every item
// read.
static void closelistfield(FuncState *fs, ConsControl *cc) {
    if (cc->v.k == VVOID) return;  // no list item
    luaK_exp2nextreg(fs, &cc->v);
    cc->v.k = VVOID;
    if (cc->tostore == LFIELDS_PER_FLUSH) {
        luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
        cc->tostore = 0;
    }
}

static void lastlistfield(FuncState *fs, ConsControl *cc) {
    if (cc->tostore == 0) return;
    // The final item is a call or '...', so OP_SETLIST stores all of its results. na is reduced by
    // one because the count from the open expression is not known until run time.
    if (hasmultret(cc->v.k)) {
        luaK_setmultret(fs, &cc->v);
        luaK_setlist(fs, cc->t->u.info, cc->na, LUA_MULTRET);
        cc->na--;  // the count does not include the open call
    } else {
        if (cc->v.k != VVOID) luaK_exp2nextreg(fs, &cc->v);
        luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
    }
}

static void listfield(LexState *ls, ConsControl *cc) {
    // The value stays pending in cc->v. It is only put in a register by closelistfield or
    // lastlistfield, so a final call can keep all its results.
    expr(ls, &cc->v);
    checklimit(ls->fs, cc->na, MAX_INT, "items in a constructor");
    cc->na++;
    cc->tostore++;
}

static void field(LexState *ls, ConsControl *cc) {
    switch (ls->t.token) {
        // A name followed by '=' starts a record field. Otherwise the name begins an expression,
        // so `{x}` is a list item and `{x=1}` is a record.
        case TK_NAME:
            if (luaX_lookahead(ls) != '=')
                listfield(ls, cc);
            else
                recfield(ls, cc);
            break;
        case '[':
            recfield(ls, cc);
            break;
        default:
            listfield(ls, cc);
            break;
    }
}

static void constructor(LexState *ls, expdesc *t) {
    FuncState *fs = ls->fs;
    int line = ls->linenumber;
    int pc = luaK_codeABC(fs, OP_NEWTABLE, 0, 0, 0);
    ConsControl cc;
    cc.na = cc.nh = cc.tostore = 0;
    cc.t = t;
    init_exp(t, VRELOCABLE, pc);
    init_exp(&cc.v, VVOID, 0);
    luaK_exp2nextreg(ls->fs, t);  // the table goes to the next register
    checknext(ls, '{');
    do {
        // Checked at the start of each pass, so `{}` and a trailing ',' or ';' before '}' are both
        // accepted.
        if (ls->t.token == '}') break;
        closelistfield(fs, &cc);
        field(ls, &cc);
    } while (testnext(ls, ',') || testnext(ls, ';'));
    check_match(ls, '}', '{', line);
    lastlistfield(fs, &cc);
    SETARG_B(fs->f->code[pc], luaO_int2fb(static_cast<unsigned>(cc.na)));
    SETARG_C(fs->f->code[pc], luaO_int2fb(static_cast<unsigned>(cc.nh)));
}

// Named parameters are declared in order. '...' can only come last, because the loop stops once
// is_vararg is set.
static void parlist(LexState *ls) {
    FuncState *fs = ls->fs;
    Proto *f = fs->f;
    int nparams = 0;
    f->is_vararg = 0;
    if (ls->t.token != ')') {
        do {
            switch (ls->t.token) {
                case TK_NAME:
                    new_localvar(ls, str_checkname(ls));
                    nparams++;
                    break;
                case TK_DOTS:
                    luaX_next(ls);
                    f->is_vararg = 1;
                    break;
                default:
                    luaX_syntaxerror(ls, "<name> or '...' expected");
            }
        } while (!f->is_vararg && testnext(ls, ','));
    }
    adjustlocalvars(ls, nparams);
    // Counts every active local, including a method's self. Example: `function t:m(a, b)` gives
    // numparams 3, and `function(a, ...)` gives 1 with is_vararg 1.
    f->numparams = cast_byte(fs->nactvar);
    luaK_reserveregs(fs, fs->nactvar);  // registers for the parameters
}

static void body(LexState *ls, expdesc *e, bool ismethod, int line) {
    // The prototype is added to the enclosing function before open_func makes the new one current.
    // The closure instruction is also emitted before close_func returns to the enclosing one;
    // codeclosure depends on both.
    FuncState new_fs;
    BlockCnt bl;
    new_fs.f = addprototype(ls);
    new_fs.f->linedefined = line;
    open_func(ls, &new_fs, &bl);
    checknext(ls, '(');
    if (ismethod) {
        new_localvarliteral(ls, "self");
        adjustlocalvars(ls, 1);
    }
    parlist(ls);
    checknext(ls, ')');
    statlist(ls);
    new_fs.f->lastlinedefined = ls->linenumber;
    check_match(ls, TK_END, TK_FUNCTION, line);
    codeclosure(ls, e);
    close_func(ls);
}

// Every expression but the last is moved to the next register in turn. The last one stays pending
// in v so the caller can choose how many results it gives. Returns the number of expressions.
static int explist(LexState *ls, expdesc *v) {
    int n = 1;
    expr(ls, v);
    while (testnext(ls, ',')) {
        luaK_exp2nextreg(ls->fs, v);
        expr(ls, v);
        n++;
    }
    return n;
}

static void funcargs(LexState *ls, expdesc *f, int line) {
    FuncState *fs = ls->fs;
    expdesc args;
    switch (ls->t.token) {
        case '(':
            luaX_next(ls);
            if (ls->t.token == ')') {
                args.k = VVOID;
            } else {
                explist(ls, &args);
                luaK_setmultret(fs, &args);
            }
            check_match(ls, ')', '(', line);
            break;
        case '{':
            constructor(ls, &args);
            break;
        case TK_STRING:
            codestring(ls, &args, ls->t.seminfo.ts);
            luaX_next(ls);
            break;
        default:
            luaX_syntaxerror(ls, "function arguments expected");
    }
    // base is the register that the caller put the function in, using luaK_exp2nextreg or
    // luaK_self.
    int base = f->u.info;  // the function's register
    int nparams;
    if (hasmultret(args.k)) {
        nparams = LUA_MULTRET;
    } else {
        if (args.k != VVOID) luaK_exp2nextreg(fs, &args);  // the last argument
        // Example: function in register 5 and arguments in 6 and 7 leave freereg at 8, so nparams
        // is 2 and B is 3. LUA_MULTRET gives B 0, meaning all values up to the top.
        nparams = fs->freereg - (base + 1);
    }
    // C = 2 asks for exactly one result. exprstat, retstat and the luaK adjustments change this
    // later when the context needs something else.
    init_exp(f, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
    luaK_fixline(fs, line);
    fs->freereg = cast_byte(base + 1);  // the call leaves one result by default
}

static void primaryexp(LexState *ls, expdesc *v) {
    switch (ls->t.token) {
        case '(': {
            int line = ls->linenumber;
            luaX_next(ls);
            expr(ls, v);
            check_match(ls, ')', '(', line);
            // Parentheses discharge the inner expression to a single value. So `(f())` gives
            // exactly one result and cannot act as a multiple-result expression.
            luaK_dischargevars(ls->fs, v);
            return;
        }
        case TK_NAME:
            singlevar(ls, v);
            return;
        default:
            luaX_syntaxerror(ls, "unexpected symbol");
    }
}

static void suffixedexp(LexState *ls, expdesc *v) {
    FuncState *fs = ls->fs;
    // The line where the expression began is the one given to every call in the chain.
    int line = ls->linenumber;
    primaryexp(ls, v);
    for (;;) {
        switch (ls->t.token) {
            case '.':
                fieldsel(ls, v);
                break;
            case '[': {
                expdesc key;
                luaK_exp2anyregup(fs, v);
                yindex(ls, &key);
                luaK_indexed(fs, v, &key);
                break;
            }
            case ':': {
                expdesc key;
                luaX_next(ls);
                checkname(ls, &key);
                // luaK_self prepares the method call with the object as its first argument, and
                // funcargs adds the rest.
                luaK_self(fs, v, &key);
                funcargs(ls, v, line);
                break;
            }
            case '(':
            case TK_STRING:
            case '{':
                // The called value must be in the next register, so its arguments can follow it in
                // consecutive registers.
                luaK_exp2nextreg(fs, v);
                funcargs(ls, v, line);
                break;
            default:
                return;
        }
    }
}

static void simpleexp(LexState *ls, expdesc *v) {
    switch (ls->t.token) {
        case TK_NUMBER:
            // The number is kept as an immediate value. Only later code decides whether it becomes
            // a constant.
            init_exp(v, VKNUM, 0);
            v->u.nval = ls->t.seminfo.r;
            break;
        case TK_STRING:
            codestring(ls, v, ls->t.seminfo.ts);
            break;
        case TK_NIL:
            init_exp(v, VNIL, 0);
            break;
        case TK_TRUE:
            init_exp(v, VTRUE, 0);
            break;
        case TK_FALSE:
            init_exp(v, VFALSE, 0);
            break;
        case TK_DOTS: {
            FuncState *fs = ls->fs;
            check_condition(ls, fs->f->is_vararg, "cannot use '...' outside a vararg function");
            // OP_VARARG is emitted with B = 1, and the context later adjusts it to the number of
            // values it needs, like a call.
            init_exp(v, VVARARG, luaK_codeABC(fs, OP_VARARG, 0, 1, 0));
            break;
        }
        case '{':
            constructor(ls, v);
            return;
        case TK_FUNCTION:
            luaX_next(ls);
            body(ls, v, false, ls->linenumber);
            return;
        default:
            suffixedexp(ls, v);
            return;
    }
    // Only the literal cases get here. The constructor, function and suffixed cases have already
    // consumed their tokens.
    luaX_next(ls);
}

static UnOpr getunopr(int op) {
    switch (op) {
        case TK_NOT: return OPR_NOT;
        case '-': return OPR_MINUS;
        case '#': return OPR_LEN;
        case '~': return OPR_UBNOT;
        // '@', '%' and '$' are prefix peek operators. '%' means a peek only when it begins an
        // operand; between operands getbinopr reads it as modulo.
        case '@': return OPR_UPEEK;
        case '%': return OPR_UPEEK2;  // where an operand is expected
        case '$': return OPR_UPEEK4;
        default: return OPR_NOUNOPR;
    }
}

static BinOpr getbinopr(int op) {
    switch (op) {
        case '+': return OPR_ADD;
        case '-': return OPR_SUB;
        case '*': return OPR_MUL;
        case '/': return OPR_DIV;
        case '%': return OPR_MOD;  // after an operand
        case '^': return OPR_POW;
        case '\\': return OPR_IDIV;
        case '&': return OPR_BAND;
        case '|': return OPR_BOR;
        case TK_BXOR: return OPR_BXOR;
        case TK_SHL: return OPR_SHL;
        case TK_SHR: return OPR_SHR;
        case TK_LSHR: return OPR_LSHR;
        case TK_ROTL: return OPR_ROTL;
        case TK_ROTR: return OPR_ROTR;
        case TK_CONCAT: return OPR_CONCAT;
        case TK_NE: return OPR_NE;
        case TK_EQ: return OPR_EQ;
        case '<': return OPR_LT;
        case TK_LE: return OPR_LE;
        case '>': return OPR_GT;
        case TK_GE: return OPR_GE;
        case TK_AND: return OPR_AND;
        case TK_OR: return OPR_OR;
        default: return OPR_NOBINOPR;
    }
}

// Left and right priority of each binary operator (higher binds tighter).
static const struct {
    lu_byte left;
    lu_byte right;
} priority[] = {
    {16, 16}, {16, 16},          // + -
    {17, 17}, {17, 17}, {17, 17}, // * / %
    {20, 19},                    // ^ (right associative)
    {8, 8}, {6, 6}, {7, 7},      // & | ^^
    {9, 9}, {9, 9}, {9, 9},      // << >> >>>
    {9, 9}, {9, 9},              // <<> >><
    {0, 0},                      // (bitwise not: unary only)
    {17, 17},                    // \ (integer division)
    {0, 0}, {0, 0}, {0, 0},      // (peeks: unary only)
    {15, 14},                    // .. (right associative)
    {3, 3}, {3, 3}, {3, 3},      // == < <=
    {3, 3}, {3, 3}, {3, 3},      // ~= > >=
    {2, 2}, {1, 1}               // and or
};

// Operand priority of the unary operators.
#define UNARY_PRIORITY 18

// subexpr -> (simpleexp | unop subexpr) { binop subexpr }, where each binop
// binds tighter than `limit`. Returns the first operator not taken.
static BinOpr subexpr(LexState *ls, expdesc *v, int limit) {
    enterlevel(ls);
    UnOpr uop = getunopr(ls->t.token);
    if (uop != OPR_NOUNOPR) {
        int line = ls->linenumber;
        luaX_next(ls);
        subexpr(ls, v, UNARY_PRIORITY);
        luaK_prefix(ls->fs, uop, v, line);
    } else {
        simpleexp(ls, v);
    }
    BinOpr op = getbinopr(ls->t.token);
    // Example: in a-b-c the right side of the first '-' is parsed with limit 16, and the second
    // '-' (left 16) does not exceed it, so a-b is formed first. For '^' the right priority is 19,
    // below its left 20, so a^b^c groups as a^(b^c).
    while (op != OPR_NOBINOPR && priority[op].left > limit) {
        expdesc v2;
        int line = ls->linenumber;
        luaX_next(ls);
        luaK_infix(ls->fs, op, v);
        // The operator that stopped the recursive call is returned and tried against this level's
        // limit.
        BinOpr nextop = subexpr(ls, &v2, priority[op].right);
        luaK_posfix(ls->fs, op, v, &v2, line);
        op = nextop;
    }
    leavelevel(ls);
    return op;
}

// A limit of 0 lets every binary operator with a nonzero priority bind.
static void expr(LexState *ls, expdesc *v) { subexpr(ls, v, 0); }

// ---------------------------------------------------------------------------
// Statements.

static void block(LexState *ls) {
    // A plain block with its own scope; it is not a loop, so 'break' passes through it to an
    // enclosing loop.
    FuncState *fs = ls->fs;
    BlockCnt bl;
    enterblock(fs, &bl, 0);
    statlist(ls);
    leaveblock(fs);
}

// The targets of a multiple assignment, innermost first.
struct LHS_assign {
    // The earlier target, or null for the first one.
    LHS_assign *prev;
    expdesc v;
};

// When a later target is a local or upvalue that an earlier indexed target
// uses as table or key, the earlier target uses a copy made now.
static void check_conflict(LexState *ls, LHS_assign *lh, expdesc *v) {
    FuncState *fs = ls->fs;
    // Any copy goes to the first free register, which is reserved only if a conflict is found.
    int extra = fs->freereg;  // the copy's register
    bool conflict = false;
    for (; lh; lh = lh->prev) {
        if (lh->v.k == VINDEXED) {
            // Targets are stored last to first. In `t[i], i = 1, 2`, i is stored before t[i], so
            // t[i] would see the new i. The earlier target is given a copy of i taken before any
            // store.
            if (lh->v.u.ind.vt == v->k && lh->v.u.ind.t == v->u.info) {
                conflict = true;
                lh->v.u.ind.vt = VLOCAL;
                lh->v.u.ind.t = cast_byte(extra);
            }
            if (v->k == VLOCAL && lh->v.u.ind.idx == v->u.info) {
                conflict = true;
                lh->v.u.ind.idx = static_cast<short>(extra);
            }
        }
    }
    if (conflict) {
        // A local is copied with OP_MOVE and an upvalue with OP_GETUPVAL, into the register the
        // conflicting targets now use.
        OpCode op = (v->k == VLOCAL) ? OP_MOVE : OP_GETUPVAL;
        luaK_codeABC(fs, op, extra, v->u.info, 0);
        luaK_reserveregs(fs, 1);
    }
}

static void assignment(LexState *ls, LHS_assign *lh, int nvars) {
    expdesc e;
    check_condition(ls, vkisvar(lh->v.k), "syntax error");
    if (testnext(ls, ',')) {
        LHS_assign nv;
        nv.prev = lh;
        suffixedexp(ls, &nv.v);
        if (nv.v.k != VINDEXED) check_conflict(ls, lh, &nv.v);
        // Each extra target costs a level of C recursion, so the chain length is checked against
        // the same limit that enterlevel uses.
        checklimit(ls->fs, nvars + ls->L->nCcalls, LUAI_MAXCCALLS, "C levels");
        assignment(ls, &nv, nvars + 1);
    } else {
        checknext(ls, '=');
        int nexps = explist(ls, &e);
        // When the counts match, the last expression is stored straight into the last target
        // without going through a register. Every earlier target then takes its value from freereg
        // - 1 as the recursion unwinds.
        if (nexps != nvars) {
            adjust_assign(ls, nvars, nexps, &e);
            // Extra expressions are still evaluated, but their registers are released so the
            // targets line up with the first values.
            if (nexps > nvars) ls->fs->freereg = cast_byte(ls->fs->freereg - (nexps - nvars));  // drop extra values
        } else {
            luaK_setoneret(ls->fs, &e);
            luaK_storevar(ls->fs, &lh->v, &e);
            return;
        }
    }
    // Each enclosing level stores the value held in the highest pending register into its own
    // target.
    init_exp(&e, VNONRELOC, ls->fs->freereg - 1);  // the default assignment
    luaK_storevar(ls->fs, &lh->v, &e);
}

static int cond(LexState *ls) {
    expdesc v;
    expr(ls, &v);
    // Turning nil into false makes the condition a constant false, which luaK_goiftrue handles as
    // a jump that is always taken.
    if (v.k == VNIL) v.k = VFALSE;  // falses are all equal here
    luaK_goiftrue(ls->fs, &v);
    // Returns the list of jumps taken when the condition is false.
    return v.f;
}

// pc is either the jump emitted by statement() or the true-jump list from test_then_block. A
// 'break' is treated as a goto to the label named "break".
static void gotostat(LexState *ls, int pc) {
    int line = ls->linenumber;
    TString *label;
    if (testnext(ls, TK_GOTO)) {
        label = str_checkname(ls);
    } else {
        luaX_next(ls);  // skip break
        label = luaS_new(ls->L, "break");
    }
    int g = newlabelentry(ls, &ls->dyd->gt, label, line, pc);
    findlabel(ls, g);  // a label already seen closes it now
}

static void checkrepeated(FuncState *fs, Labellist *ll, TString *label) {
    // Only labels of the current block are checked, so a nested block may reuse the name of a
    // label outside it.
    for (int i = fs->bl->firstlabel; i < ll->n; i++) {
        if (luaS_eqstr(label, ll->arr[i].name)) {
            tab_line at = place_line(ll->arr[i].line);
            const char *msg = luaO_pushfstring(fs->ls->L, "label '%s' already defined on line %d (tab %d)",
                                               getstr(label), at.line, at.tab);
            semerror(fs->ls, msg);
        }
    }
}

// ';' and labels after a label add no code, so skipping them lets a label followed only by these
// still count as the last statement of its block.
static void skipnoopstat(LexState *ls) {
    while (ls->t.token == ';' || ls->t.token == TK_DBCOLON) statement(ls);
}

static void labelstat(LexState *ls, TString *label, int line) {
    FuncState *fs = ls->fs;
    Labellist *ll = &ls->dyd->label;
    checkrepeated(fs, ll, label);
    checknext(ls, TK_DBCOLON);
    // The label's position is a jump target: nothing may be merged across it.
    int l = newlabelentry(ls, ll, label, line, luaK_getlabel(fs));
    skipnoopstat(ls);
    // This lets a goto jump forward to a label at the end of a block past locals declared later in
    // that block, as in `while c do goto cont; local x = 1; ::cont:: end`.
    if (block_follow(ls, false)) {
        // The last statement of its block: outside the block's locals.
        ll->arr[l].nactvar = fs->bl->nactvar;
    }
    findgotos(ls, &ll->arr[l]);
}

static void whilestat(LexState *ls, int line) {
    FuncState *fs = ls->fs;
    BlockCnt bl;
    luaX_next(ls);
    int whileinit = luaK_getlabel(fs);
    // The condition is parsed outside the loop block. Its false exits are patched after
    // leaveblock, so they land at the same pc as the loop's break label.
    int condexit = cond(ls);
    enterblock(fs, &bl, 1);
    checknext(ls, TK_DO);
    block(ls);
    luaK_jumpto(fs, whileinit);
    check_match(ls, TK_END, TK_WHILE, line);
    leaveblock(fs);
    luaK_patchtohere(fs, condexit);  // false conditions end the loop
}

static void repeatstat(LexState *ls, int line) {
    FuncState *fs = ls->fs;
    int repeat_init = luaK_getlabel(fs);
    BlockCnt bl1, bl2;
    enterblock(fs, &bl1, 1);  // the loop
    // The condition after 'until' is parsed while bl2 is still open, so it can read locals
    // declared in the loop body.
    enterblock(fs, &bl2, 0);  // its scope, which the condition sees
    luaX_next(ls);
    statlist(ls);
    check_match(ls, TK_UNTIL, TK_REPEAT, line);
    int condexit = cond(ls);
    // A false condition jumps back to the start. If the body's locals were captured, that backward
    // jump must close them first.
    if (bl2.upval) luaK_patchclose(fs, condexit, bl2.nactvar);
    leaveblock(fs);
    luaK_patchlist(fs, condexit, repeat_init);  // false: go round again
    leaveblock(fs);
}

static int exp1(LexState *ls) {
    expdesc e;
    expr(ls, &e);
    // Puts the value in the next free register and returns that register. fornum's three calls
    // therefore fill base, base + 1 and base + 2.
    luaK_exp2nextreg(ls->fs, &e);
    return e.u.info;
}

static void forbody(LexState *ls, int base, int line, int nvars, bool isnum) {
    BlockCnt bl;
    FuncState *fs = ls->fs;
    // Activates the three hidden control locals, which lie in registers base to base + 2.
    adjustlocalvars(ls, 3);  // the control variables
    checknext(ls, TK_DO);
    // A numeric loop starts with OP_FORPREP. A generic loop starts with a plain jump to the
    // OP_TFORCALL emitted after the body. Either way, prep is patched to land just after the body.
    int prep = isnum ? luaK_codeAsBx(fs, OP_FORPREP, base, NO_JUMP) : luaK_jump(fs);
    enterblock(fs, &bl, 0);  // the declared variables
    adjustlocalvars(ls, nvars);
    luaK_reserveregs(fs, nvars);
    block(ls);
    leaveblock(fs);
    luaK_patchtohere(fs, prep);
    int endfor;
    if (isnum) {
        endfor = luaK_codeAsBx(fs, OP_FORLOOP, base, NO_JUMP);
    } else {
        luaK_codeABC(fs, OP_TFORCALL, base, 0, nvars);
        luaK_fixline(fs, line);
        // OP_TFORLOOP works on register base + 2, the control variable. The jump list is patched
        // back to prep + 1, the first instruction of the body.
        endfor = luaK_codeAsBx(fs, OP_TFORLOOP, base + 2, NO_JUMP);
    }
    luaK_patchlist(fs, endfor, prep + 1);
    luaK_fixline(fs, line);
}

static void fornum(LexState *ls, TString *varname, int line) {
    FuncState *fs = ls->fs;
    // The hidden index, limit and step go in base, base + 1 and base + 2. The visible variable is
    // in base + 3.
    int base = fs->freereg;
    new_localvarliteral(ls, "(for index)");
    new_localvarliteral(ls, "(for limit)");
    new_localvarliteral(ls, "(for step)");
    new_localvar(ls, varname);
    checknext(ls, '=');
    exp1(ls);  // initial value
    checknext(ls, ',');
    exp1(ls);  // limit
    if (testnext(ls, ',')) {
        exp1(ls);  // step
    } else {
        // No step: 1.0.
        luaK_codek(fs, fs->freereg, luaK_numberK(fs, 0x10000));
        luaK_reserveregs(fs, 1);
    }
    forbody(ls, base, line, 1, true);
}

static void forlist(LexState *ls, TString *indexname) {
    FuncState *fs = ls->fs;
    expdesc e;
    int nvars = 4;  // generator, state, control and the first name
    int base = fs->freereg;
    new_localvarliteral(ls, "(for generator)");
    new_localvarliteral(ls, "(for state)");
    new_localvarliteral(ls, "(for control)");
    new_localvar(ls, indexname);
    while (testnext(ls, ',')) {
        new_localvar(ls, str_checkname(ls));
        nvars++;
    }
    checknext(ls, TK_IN);
    int line = ls->linenumber;
    // The expression list is forced to exactly three values: generator, state and control.
    adjust_assign(ls, 3, explist(ls, &e), &e);
    // The generator call needs three more registers, beyond the hidden locals, for its copies of
    // generator, state and control.
    luaK_checkstack(fs, 3);  // room to call the generator
    forbody(ls, base, line, nvars - 3, false);
}

static void forstat(LexState *ls, int line) {
    FuncState *fs = ls->fs;
    BlockCnt bl;
    // This outer block is the loop, so a 'break' anywhere inside goes past the whole for
    // statement.
    enterblock(fs, &bl, 1);  // the loop and its control variables
    luaX_next(ls);
    TString *varname = str_checkname(ls);
    // The token after the first name decides the loop form: '=' starts a numeric loop, and ',' or
    // 'in' a generic one.
    switch (ls->t.token) {
        case '=':
            fornum(ls, varname, line);
            break;
        case ',':
        case TK_IN:
            forlist(ls, varname);
            break;
        default:
            luaX_syntaxerror(ls, "'=' or 'in' expected");
    }
    check_match(ls, TK_END, TK_FOR, line);
    leaveblock(fs);
}

static void test_then_block(LexState *ls, int *escapelist) {
    BlockCnt bl;
    FuncState *fs = ls->fs;
    expdesc v;
    int jf;  // the jump over the block when the condition fails
    luaX_next(ls);  // skip if or elseif
    expr(ls, &v);
    checknext(ls, TK_THEN);
    if (ls->t.token == TK_GOTO || ls->t.token == TK_BREAK) {
        // A true condition jumps straight to the goto's label and a false one falls through. If
        // the block holds only the goto, nothing else is emitted.
        luaK_goiffalse(ls->fs, &v);  // jump straight to the label when true
        enterblock(fs, &bl, 0);
        gotostat(ls, v.t);
        skipnoopstat(ls);
        if (block_follow(ls, false)) {  // nothing else in the block
            leaveblock(fs);
            return;
        }
        // Other statements follow the goto, so this jump carries the false case past them.
        jf = luaK_jump(fs);
    } else {
        luaK_goiftrue(ls->fs, &v);
        enterblock(fs, &bl, 0);
        jf = v.f;
    }
    statlist(ls);
    leaveblock(fs);
    // The jump to the end of the whole if is only needed when another branch follows. The failed
    // condition then lands at the start of that branch.
    if (ls->t.token == TK_ELSE || ls->t.token == TK_ELSEIF) luaK_concat(fs, escapelist, luaK_jump(fs));
    luaK_patchtohere(fs, jf);
}

static void ifstat(LexState *ls, int line) {
    FuncState *fs = ls->fs;
    // Collects the jumps out of every branch that is followed by another. All are patched to the
    // end of the if.
    int escapelist = NO_JUMP;  // exits of the branches to the end
    test_then_block(ls, &escapelist);
    while (ls->t.token == TK_ELSEIF) test_then_block(ls, &escapelist);
    if (testnext(ls, TK_ELSE)) block(ls);
    check_match(ls, TK_END, TK_IF, line);
    luaK_patchtohere(fs, escapelist);
}

static void localfunc(LexState *ls) {
    expdesc b;
    FuncState *fs = ls->fs;
    new_localvar(ls, str_checkname(ls));
    // The local is active before the body is parsed, so the function can refer to itself by name
    // as an upvalue.
    adjustlocalvars(ls, 1);  // the function can call itself
    body(ls, &b, false, ls->linenumber);
    // The closure's register serves as the local's index. This works because a statement starts
    // with freereg equal to nactvar, so the new local is in the next free register.
    getlocvar(fs, b.u.info)->startpc = fs->pc;  // debug information starts after the closure
}

static void localstat(LexState *ls) {
    int nvars = 0;
    int nexps;
    expdesc e;
    do {
        new_localvar(ls, str_checkname(ls));
        nvars++;
    } while (testnext(ls, ','));
    // Without '=', nexps 0 and VVOID make adjust_assign fill every new local with nil.
    if (testnext(ls, '=')) {
        nexps = explist(ls, &e);
    } else {
        e.k = VVOID;
        nexps = 0;
    }
    adjust_assign(ls, nvars, nexps, &e);
    // The locals are activated only after the expressions, so the initialisers cannot see the new
    // names.
    adjustlocalvars(ls, nvars);
}

static bool funcname(LexState *ls, expdesc *v) {
    bool ismethod = false;
    singlevar(ls, v);
    while (ls->t.token == '.') fieldsel(ls, v);
    // Only the last part of the name may follow ':'. It marks a method, which gets an implicit
    // self.
    if (ls->t.token == ':') {
        ismethod = true;
        fieldsel(ls, v);
    }
    return ismethod;
}

static void funcstat(LexState *ls, int line) {
    expdesc v, b;
    luaX_next(ls);  // skip function
    bool ismethod = funcname(ls, &v);
    body(ls, &b, ismethod, line);
    // The new closure is stored into the target named by funcname, such as a global or a field.
    luaK_storevar(ls->fs, &v, &b);
    luaK_fixline(ls->fs, line);  // the definition "happens" on the first line
}

static void exprstat(LexState *ls) {
    FuncState *fs = ls->fs;
    LHS_assign v;
    suffixedexp(ls, &v.v);
    if (ls->t.token == '=' || ls->t.token == ',') {
        v.prev = nullptr;
        assignment(ls, &v, 1);
    } else {
        // An expression used as a statement must be a call. Anything else that is not an
        // assignment is a syntax error.
        check_condition(ls, v.v.k == VCALL, "syntax error");
        // C = 1 asks the call for zero results.
        SETARG_C(getcode(fs, &v.v), 1);  // a call statement keeps no results
    }
}

static void retstat(LexState *ls) {
    FuncState *fs = ls->fs;
    expdesc e;
    int first, nret;
    if (block_follow(ls, true) || ls->t.token == ';') {
        first = nret = 0;  // return no values
    } else {
        nret = explist(ls, &e);
        if (hasmultret(e.k)) {
            luaK_setmultret(fs, &e);
            // Only a single call gives a tail call. A call at the end of a longer list stays a
            // normal OP_CALL.
            if (e.k == VCALL && nret == 1) SET_OPCODE(getcode(fs, &e), OP_TAILCALL);
            // The values begin at the first register above the active locals, since a statement
            // starts with freereg equal to nactvar.
            first = fs->nactvar;
            nret = LUA_MULTRET;
        } else if (nret == 1) {
            // A single value may stay in any register, for example a local's own register, without
            // being moved.
            first = luaK_exp2anyreg(fs, &e);
        } else {
            luaK_exp2nextreg(fs, &e);  // the values go to consecutive registers
            first = fs->nactvar;
        }
    }
    luaK_ret(fs, first, nret);
    // An optional ';' may follow the return.
    testnext(ls, ';');
}

static void statement(LexState *ls) {
    int line = ls->linenumber;
    // Updated before any nested statement is parsed, so after a nested statement it holds that
    // statement's line.
    vemox_last_line_number = line;
    enterlevel(ls);
    switch (ls->t.token) {
        case ';':
            luaX_next(ls);
            break;
        case TK_IF:
            ifstat(ls, line);
            break;
        case TK_WHILE:
            whilestat(ls, line);
            break;
        case TK_DO:
            luaX_next(ls);
            block(ls);
            check_match(ls, TK_END, TK_DO, line);
            break;
        case TK_FOR:
            forstat(ls, line);
            break;
        case TK_REPEAT:
            repeatstat(ls, line);
            break;
        case TK_FUNCTION:
            funcstat(ls, line);
            break;
        case TK_LOCAL:
            luaX_next(ls);
            if (testnext(ls, TK_FUNCTION))
                localfunc(ls);
            else
                localstat(ls);
            break;
        case TK_DBCOLON:
            luaX_next(ls);
            labelstat(ls, str_checkname(ls), line);
            break;
        case TK_RETURN:
            luaX_next(ls);
            retstat(ls);
            break;
        case TK_BREAK:
        case TK_GOTO:
            gotostat(ls, luaK_jump(ls->fs));
            break;
        default:
            exprstat(ls);
            break;
    }
    // After every statement the temporary registers are released, leaving only the active locals.
    ls->fs->freereg = ls->fs->nactvar;  // free the statement's registers
    leavelevel(ls);
}

// The main function: vararg, with the one upvalue _ENV.
static void mainfunc(LexState *ls, FuncState *fs) {
    BlockCnt bl;
    expdesc v;
    open_func(ls, fs, &bl);
    fs->f->is_vararg = 1;
    // With instack set and index 0, the main function's single upvalue is described as slot 0 of
    // the code that loads it.
    init_exp(&v, VLOCAL, 0);  // _ENV comes from the loader's stack slot 0
    newupvalue(fs, ls->envn, &v);
    luaX_next(ls);
    statlist(ls);
    // The main function must end at end of input. A stray 'end', 'else' or 'until' stops statlist
    // and is rejected here.
    check(ls, TK_EOS);
    close_func(ls);
}

Closure *luaY_parser(lua_State *L, ZIO *z, Mbuffer *buff, Dyndata *dyd, const char *name, int firstchar) {
    LexState lexstate;
    FuncState funcstate;
    // A closure with one upvalue slot, for _ENV. It stays on the stack, so the collector keeps it
    // and its prototype during the parse, and it is left there when this function returns.
    Closure *cl = luaF_newLclosure(L, 1);
    setclLvalue(L, L->top, &cl->l);  // anchor the closure
    incr_top(L);
    funcstate.f = cl->l.p = luaF_newproto(L);
    funcstate.f->source = luaS_new(L, name);
    lexstate.buff = buff;
    lexstate.dyd = dyd;
    // The shared lists are emptied. Their arrays are kept, so growth during a parse reuses
    // storage.
    dyd->actvar.n = dyd->gt.n = dyd->label.n = 0;
    luaX_setinput(L, &lexstate, z, funcstate.f->source, firstchar);
    mainfunc(&lexstate, &funcstate);
    return cl;
}

// ---------------------------------------------------------------------------
// Loading.

struct SParser {
    // Collects the arguments for f_parser, which runs under luaD_rawrunprotected and can only
    // receive one pointer. The buffer and lists are freed by luaD_protectedparser on every
    // outcome.
    ZIO *z;
    Mbuffer buff;  // the lexer's token text
    Dyndata dyd;   // the parser's lists
    const char *mode;
    const char *name;
};

static void checkmode(lua_State *L, const char *mode, const char *x) {
    // A null mode allows both kinds of chunk. Otherwise the mode must contain the first letter of
    // the kind: mode "t" rejects a binary chunk because it has no 'b'.
    if (mode && std::strchr(mode, x[0]) == nullptr) {
        luaO_pushfstring(L, "attempt to load a %s chunk (mode is '%s')", x, mode);
        luaD_throw(L, LUA_ERRSYNTAX);
    }
}

static void f_parser(lua_State *L, void *ud) {
    SParser *p = static_cast<SParser *>(ud);
    // The first character is read here to choose the loader. For a text chunk it is passed to the
    // lexer as firstchar, since it has already been taken from the stream.
    int c = zgetc(p->z);  // the first character
    Closure *cl;
    if (c == LUA_SIGNATURE[0]) {
        checkmode(L, p->mode, "binary");
        cl = luaU_undump(L, p->z, &p->buff, p->name);
    } else {
        checkmode(L, p->mode, "text");
        cl = luaY_parser(L, p->z, &p->buff, &p->dyd, p->name, c);
    }
    // The closure's upvalues start as fresh closed upvalues.
    for (int i = 0; i < cl->l.nupvalues; i++) {
        // Each new upvalue is stored into the closure, and the collector is told about the new
        // reference.
        UpVal *up = luaF_newupval(L);
        cl->l.upvals[i] = up;
        luaC_objbarrier(L, cl, up);
    }
}

int luaD_protectedparser(lua_State *L, ZIO *z, const char *name, const char *mode) {
    SParser p;
    p.z = z;
    p.name = name;
    p.mode = mode;
    p.dyd.actvar.arr = nullptr;
    p.dyd.actvar.size = 0;
    p.dyd.gt.arr = nullptr;
    p.dyd.gt.size = 0;
    p.dyd.label.arr = nullptr;
    p.dyd.label.size = 0;
    luaZ_initbuffer(L, &p.buff);
    ptrdiff_t oldtop = savestack(L, L->top);
    // Counting the parse as non-yieldable stops a coroutine from suspending partway through a
    // parse.
    L->nny++;  // a parse cannot yield
    // The previous compiling state is saved and restored after the protected call whether or not
    // it failed, so a failed parse cannot leave the flag on.
    bool was_compiling = lua_cpu_set_compiling(true);
    int status = luaD_rawrunprotected(L, f_parser, &p);
    lua_cpu_set_compiling(was_compiling);
    if (status != LUA_OK) {
        // Keep only the error message, where the stack top was.
        StkId top = restorestack(L, oldtop);
        if (status == LUA_ERRMEM)  // nothing was pushed: the fixed message
            setsvalue2s(L, top, G(L)->memerrmsg);
        else
            setobjs2s(L, top, L->top - 1);
        L->top = top + 1;
    }
    luaZ_freebuffer(L, &p.buff);
    // The lists are freed with the sizes they last grew to, whether the parse succeeded or failed.
    luaM_freearray(L, p.dyd.actvar.arr, static_cast<size_t>(p.dyd.actvar.size));
    luaM_freearray(L, p.dyd.gt.arr, static_cast<size_t>(p.dyd.gt.size));
    luaM_freearray(L, p.dyd.label.arr, static_cast<size_t>(p.dyd.label.size));
    L->nny--;
    return status;
}
