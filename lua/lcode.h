#pragma once
// The code generator: instructions, registers, constants and jump lists of
// the function being compiled.
#include "lua/llex.h"
#include "lua/lobject.h"
#include "lua/lopcodes.h"
#include "lua/lparser.h"

// The end of a jump list.
#define NO_JUMP (-1)

// Binary operators in the code generator's numbering: the arithmetic,
// bitwise, shift, rotate, integer-division and peek operators (0 to 18) plus
// OP_ADD are their instructions.
enum BinOpr {
    OPR_ADD,
    OPR_SUB,
    OPR_MUL,
    OPR_DIV,
    OPR_MOD,
    OPR_POW,
    OPR_BAND,
    OPR_BOR,
    OPR_BXOR,
    OPR_SHL,
    OPR_SHR,
    OPR_LSHR,
    OPR_ROTL,
    OPR_ROTR,
    OPR_BNOT,   // unary only
    OPR_IDIV,
    OPR_PEEK,   // unary only
    OPR_PEEK2,  // unary only
    OPR_PEEK4,  // unary only
    OPR_CONCAT,
    OPR_EQ,
    OPR_LT,
    OPR_LE,
    OPR_NE,
    OPR_GT,
    OPR_GE,
    OPR_AND,
    OPR_OR,
    OPR_NOBINOPR
};

// Unary operators; bitwise not and the peeks keep their binary numbers.
enum UnOpr {
    OPR_MINUS = 0,
    OPR_NOT = 1,
    OPR_LEN = 2,
    OPR_UBNOT = OPR_BNOT,
    OPR_UPEEK = OPR_PEEK,
    OPR_UPEEK2 = OPR_PEEK2,
    OPR_UPEEK4 = OPR_PEEK4,
    OPR_NOUNOPR = 28
};

#define getcode(fs, e) ((fs)->f->code[(e)->u.info])
#define luaK_codeAsBx(fs, o, A, sBx) luaK_codeABx(fs, o, A, (sBx) + MAXARG_sBx)
#define luaK_setmultret(fs, e) luaK_setreturns(fs, e, LUA_MULTRET)
#define luaK_jumpto(fs, t) luaK_patchlist(fs, luaK_jump(fs), t)

int luaK_code(FuncState *fs, Instruction i);
int luaK_codeABx(FuncState *fs, OpCode o, int a, unsigned int bc);
int luaK_codeABC(FuncState *fs, OpCode o, int a, int b, int c);
int luaK_codek(FuncState *fs, int reg, int k);
void luaK_fixline(FuncState *fs, int line);
void luaK_nil(FuncState *fs, int from, int n);
void luaK_reserveregs(FuncState *fs, int n);
void luaK_checkstack(FuncState *fs, int n);
int luaK_stringK(FuncState *fs, TString *s);
int luaK_numberK(FuncState *fs, lua_Number r);
void luaK_dischargevars(FuncState *fs, expdesc *e);
int luaK_exp2anyreg(FuncState *fs, expdesc *e);
void luaK_exp2anyregup(FuncState *fs, expdesc *e);
void luaK_exp2nextreg(FuncState *fs, expdesc *e);
void luaK_exp2val(FuncState *fs, expdesc *e);
int luaK_exp2RK(FuncState *fs, expdesc *e);
void luaK_self(FuncState *fs, expdesc *e, expdesc *key);
void luaK_indexed(FuncState *fs, expdesc *t, expdesc *k);
void luaK_goiftrue(FuncState *fs, expdesc *e);
void luaK_goiffalse(FuncState *fs, expdesc *e);
void luaK_storevar(FuncState *fs, expdesc *var, expdesc *e);
void luaK_setreturns(FuncState *fs, expdesc *e, int nresults);
void luaK_setoneret(FuncState *fs, expdesc *e);
int luaK_jump(FuncState *fs);
void luaK_ret(FuncState *fs, int first, int nret);
void luaK_patchlist(FuncState *fs, int list, int target);
void luaK_patchtohere(FuncState *fs, int list);
void luaK_patchclose(FuncState *fs, int list, int level);
void luaK_concat(FuncState *fs, int *l1, int l2);
int luaK_getlabel(FuncState *fs);
void luaK_prefix(FuncState *fs, UnOpr op, expdesc *v, int line);
void luaK_infix(FuncState *fs, BinOpr op, expdesc *v);
void luaK_posfix(FuncState *fs, BinOpr op, expdesc *v1, expdesc *v2, int line);
void luaK_setlist(FuncState *fs, int base, int nelems, int tostore);
