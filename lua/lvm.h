#pragma once
// The virtual machine: the interpreter loop and the generic operations on
// values it shares with the host interface (indexing with metamethods,
// comparison, length, concatenation, arithmetic).
#include "lua/ldo.h"
#include "lua/lobject.h"
#include "lua/ltm.h"

// Converts o to a number in place of n when it is a numeral string; returns
// the number's value holder or null.
const TValue *luaV_tonumber(const TValue *obj, TValue *n);
// Turns a number slot into its text; false when obj is neither.
int luaV_tostring(lua_State *L, StkId obj);

inline int tonumber_fast(const TValue *&o, TValue *n) {
    return ttisnumber(o) || (o = luaV_tonumber(o, n)) != nullptr;
}
inline int tostring_fast(lua_State *L, StkId o) { return ttisstring(o) || luaV_tostring(L, o); }

#define equalobj(L, o1, o2) (ttisequal(o1, o2) && luaV_equalobj_(L, o1, o2))
#define luaV_rawequalobj(o1, o2) equalobj(nullptr, o1, o2)
inline bool ttisequal(const TValue *a, const TValue *b) { return rttype(a) == rttype(b); }

int luaV_equalobj_(lua_State *L, const TValue *t1, const TValue *t2);
int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r);
int luaV_lessequal(lua_State *L, const TValue *l, const TValue *r);
void luaV_gettable(lua_State *L, const TValue *t, TValue *key, StkId val);
void luaV_settable(lua_State *L, const TValue *t, TValue *key, StkId val);
void luaV_finishOp(lua_State *L);
// Gives the instructions of p and its nested functions their faster forms
// (OP_ADDK and the like) where their operands allow; done once, on loading.
void luaV_specialise(Proto *p);
// Runs the current frame's function. at_resume: entered by a thread's resume
// (or its unrolling) with no native frame in between, so a forced yield
// returns there, the thread's status LUA_YIELD, instead of unwinding.
void luaV_execute(lua_State *L, bool at_resume = false);
void luaV_concat(lua_State *L, int total);
// R(A) := rb op rc with string coercion and metamethods; op is an event
// from TM_ADD to TM_UNM.
void luaV_arith(lua_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS op);
void luaV_objlen(lua_State *L, StkId ra, const TValue *rb);

// Calls metamethod f with p1, p2 (and p3 when there is no result); with a
// result it goes to p3.
void luaT_callTM(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, TValue *p3, int hasres);

// The cycles each opcode charges (1 or 2); indexed by the 6-bit opcode field.
extern const unsigned char luaV_opcharge[64];
