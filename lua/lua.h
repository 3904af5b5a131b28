/*
 * Declares the interface through which a host drives the cart language: it creates states, moves
 * values across a thread's stack, calls and resumes functions, and controls the collector and
 * debug hooks. Values are named by stack index, and indices at or below LUA_REGISTRYINDEX reach
 * the registry and then the running host closure's upvalues instead of stack slots. Numbers
 * crossing it are the 16.16 fixed-point lua_Number of luaconf.h, while lua_Integer and
 * lua_Unsigned carry whole values. The macros near the end are shorthand over the declared calls,
 * such as lua_pop over lua_settop.
 */
#pragma once
// The host programming interface of the cart language.
#include <cstdarg>
#include <cstddef>

#include "lua/luaconf.h"

#define LUA_VERSION_NUM 502
// First bytes of a binary chunk.
#define LUA_SIGNATURE "\033Lua"

// Result count meaning "all results".
#define LUA_MULTRET (-1)

// Pseudo-indices: the registry, and below it the upvalues of the running
// host closure.
#define LUA_REGISTRYINDEX (-LUAI_MAXSTACK - 1000)
// Upvalue n lies n below the registry: with LUAI_MAXSTACK at 1000000, LUA_REGISTRYINDEX is
// -1001000 and lua_upvalueindex(1) is -1001001. The gap of 1000 keeps every pseudo-index below any
// negative index into a full stack, which reaches only -1000000.
#define lua_upvalueindex(i) (LUA_REGISTRYINDEX - (i))

// Thread status and error codes.
#define LUA_OK 0
// LUA_YIELD is a status rather than a failure; the error codes are 2 to 6.
#define LUA_YIELD 1
#define LUA_ERRRUN 2
#define LUA_ERRSYNTAX 3
#define LUA_ERRMEM 4
#define LUA_ERRGCMM 5
#define LUA_ERRERR 6

struct lua_State;
struct lua_Debug;

typedef int (*lua_CFunction)(lua_State *L);
typedef const char *(*lua_Reader)(lua_State *L, void *ud, size_t *sz);
typedef int (*lua_Writer)(lua_State *L, const void *p, size_t sz, void *ud);
// The one path for memory: free (nsize 0), new block (ptr null; osize then
// carries the kind of object), or resize.
typedef void *(*lua_Alloc)(void *ud, void *ptr, size_t osize, size_t nsize);
typedef void (*lua_Hook)(lua_State *L, lua_Debug *ar);

// Basic types.
#define LUA_TNONE (-1)
#define LUA_TNIL 0
#define LUA_TBOOLEAN 1
#define LUA_TLIGHTUSERDATA 2
#define LUA_TNUMBER 3
#define LUA_TSTRING 4
#define LUA_TTABLE 5
#define LUA_TFUNCTION 6
#define LUA_TUSERDATA 7
#define LUA_TTHREAD 8
// One past the last basic tag, LUA_TTHREAD; the internal proto and upval tags lie beyond it and
// appear only in luaT_typenames_.
#define LUA_NUMTAGS 9

// Free slots a host function may use without checking.
#define LUA_MINSTACK 20

// Registry slots.
#define LUA_RIDX_MAINTHREAD 1
// Integer keys of the registry table; lua_pushglobaltable reads slot 2 with a raw get, so no
// metamethod of the registry is consulted.
#define LUA_RIDX_GLOBALS 2
#define LUA_RIDX_LAST LUA_RIDX_GLOBALS

// Operation codes of lua_arith (code + 6 is the metamethod event).
#define LUA_OPADD 0
#define LUA_OPSUB 1
#define LUA_OPMUL 2
#define LUA_OPDIV 3
#define LUA_OPMOD 4
#define LUA_OPPOW 5
#define LUA_OPBAND 6
#define LUA_OPBOR 7
#define LUA_OPBXOR 8
#define LUA_OPSHL 9
#define LUA_OPSHR 10
#define LUA_OPLSHR 11
#define LUA_OPROTL 12
#define LUA_OPROTR 13
#define LUA_OPBNOT 14
#define LUA_OPIDIV 15
#define LUA_OPPEEK 16
#define LUA_OPPEEK2 17
#define LUA_OPPEEK4 18
// Worked through the rule above: LUA_OPUNM is 19, and 19 + 6 = 25 is TM_UNM; luaV_arith goes the
// other way, passing op - TM_ADD to luaO_arith.
#define LUA_OPUNM 19

// Codes of lua_compare, a separate numbering: LUA_OPEQ shares the value 0 with LUA_OPADD, so the
// two sets must not be mixed.
#define LUA_OPEQ 0
#define LUA_OPLT 1
#define LUA_OPLE 2

// State.
// When non-zero, new states take this string hash seed instead of one made
// from the time and addresses, so that a test host's runs repeat exactly.
extern unsigned int lua_fixed_hash_seed;
lua_State *lua_newstate(lua_Alloc f, void *ud);
void lua_close(lua_State *L);
lua_State *lua_newthread(lua_State *L);
void lua_reset_call_state_vemox(lua_State *L);
lua_CFunction lua_atpanic(lua_State *L, lua_CFunction panicf);
const lua_Number *lua_version(lua_State *L);
lua_Alloc lua_getallocf(lua_State *L, void **ud);
void lua_setallocf(lua_State *L, lua_Alloc f, void *ud);

// Stack.
int lua_absindex(lua_State *L, int idx);
int lua_gettop(lua_State *L);
void lua_settop(lua_State *L, int idx);
void lua_pushvalue(lua_State *L, int idx);
void lua_remove(lua_State *L, int idx);
void lua_insert(lua_State *L, int idx);
void lua_replace(lua_State *L, int idx);
void lua_copy(lua_State *L, int fromidx, int toidx);
int lua_checkstack(lua_State *L, int sz);
void lua_xmove(lua_State *from, lua_State *to, int n);

// Access.
int lua_isnumber(lua_State *L, int idx);
int lua_isstring(lua_State *L, int idx);
int lua_iscfunction(lua_State *L, int idx);
int lua_isuserdata(lua_State *L, int idx);
int lua_type(lua_State *L, int idx);
const char *lua_typename(lua_State *L, int tp);
lua_Number lua_tonumberx(lua_State *L, int idx, int *isnum);
lua_Integer lua_tointegerx(lua_State *L, int idx, int *isnum);
lua_Unsigned lua_tounsignedx(lua_State *L, int idx, int *isnum);
int lua_toboolean(lua_State *L, int idx);
const char *lua_tolstring(lua_State *L, int idx, size_t *len);
size_t lua_rawlen(lua_State *L, int idx);
lua_CFunction lua_tocfunction(lua_State *L, int idx);
void *lua_touserdata(lua_State *L, int idx);
lua_State *lua_tothread(lua_State *L, int idx);
const void *lua_topointer(lua_State *L, int idx);

// Comparison and arithmetic.
void lua_arith(lua_State *L, int op);
int lua_rawequal(lua_State *L, int idx1, int idx2);
int lua_compare(lua_State *L, int idx1, int idx2, int op);

// Push.
void lua_pushnil(lua_State *L);
void lua_pushnumber(lua_State *L, lua_Number n);
void lua_pushinteger(lua_State *L, lua_Integer n);
void lua_pushunsigned(lua_State *L, lua_Unsigned n);
const char *lua_pushlstring(lua_State *L, const char *s, size_t l);
const char *lua_pushstring(lua_State *L, const char *s);
const char *lua_pushvfstring(lua_State *L, const char *fmt, va_list argp);
const char *lua_pushfstring(lua_State *L, const char *fmt, ...);
void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n);
void lua_pushboolean(lua_State *L, int b);
void lua_pushlightuserdata(lua_State *L, void *p);
int lua_pushthread(lua_State *L);

// Get.
void lua_getglobal(lua_State *L, const char *var);
void lua_gettable(lua_State *L, int idx);
void lua_getfield(lua_State *L, int idx, const char *k);
void lua_rawget(lua_State *L, int idx);
void lua_rawgeti(lua_State *L, int idx, int n);
void lua_rawgetp(lua_State *L, int idx, const void *p);
void lua_createtable(lua_State *L, int narr, int nrec);
void *lua_newuserdata(lua_State *L, size_t sz);
int lua_getmetatable(lua_State *L, int objindex);
void lua_getuservalue(lua_State *L, int idx);

// Set.
void lua_setglobal(lua_State *L, const char *var);
void lua_settable(lua_State *L, int idx);
void lua_setfield(lua_State *L, int idx, const char *k);
void lua_rawset(lua_State *L, int idx);
void lua_rawseti(lua_State *L, int idx, int n);
void lua_rawsetp(lua_State *L, int idx, const void *p);
int lua_setmetatable(lua_State *L, int objindex);
void lua_setuservalue(lua_State *L, int idx);

// Load and call.
void lua_callk(lua_State *L, int nargs, int nresults, int ctx, lua_CFunction k);
int lua_getctx(lua_State *L, int *ctx);
int lua_pcallk(lua_State *L, int nargs, int nresults, int errfunc, int ctx, lua_CFunction k);
int lua_load(lua_State *L, lua_Reader reader, void *dt, const char *chunkname, const char *mode);
int lua_dump(lua_State *L, lua_Writer writer, void *data);
// Both pass a context of 0 and no continuation function.
#define lua_call(L, n, r) lua_callk(L, (n), (r), 0, NULL)
#define lua_pcall(L, n, r, f) lua_pcallk(L, (n), (r), (f), 0, NULL)

// Coroutines.
int lua_yieldk(lua_State *L, int nresults, int ctx, lua_CFunction k);
int lua_resume(lua_State *L, lua_State *from, int narg);
int lua_status(lua_State *L);
#define lua_yield(L, n) lua_yieldk(L, (n), 0, NULL)

// Collector; the results are plain integers.
#define LUA_GCSTOP 0
#define LUA_GCRESTART 1
#define LUA_GCCOLLECT 2
#define LUA_GCCOUNT 3
#define LUA_GCCOUNTB 4
#define LUA_GCSTEP 5
#define LUA_GCSETPAUSE 6
#define LUA_GCSETSTEPMUL 7
#define LUA_GCSETMAJORINC 8
#define LUA_GCISRUNNING 9
#define LUA_GCGEN 10
#define LUA_GCINC 11
int lua_gc(lua_State *L, int what, int data);

// Miscellaneous.
int lua_error(lua_State *L);
int lua_next(lua_State *L, int idx);
void lua_concat(lua_State *L, int n);
void lua_len(lua_State *L, int idx);

// Conveniences.
#define lua_tonumber(L, i) lua_tonumberx(L, (i), NULL)
#define lua_tointeger(L, i) lua_tointegerx(L, (i), NULL)
#define lua_tounsigned(L, i) lua_tounsignedx(L, (i), NULL)
// lua_pop(L, 2) becomes lua_settop(L, -3), leaving the value that was third from the top as the
// new top.
#define lua_pop(L, n) lua_settop(L, -(n) - 1)
#define lua_newtable(L) lua_createtable(L, 0, 0)
#define lua_pushcfunction(L, f) lua_pushcclosure(L, (f), 0)
#define lua_isfunction(L, n) (lua_type(L, (n)) == LUA_TFUNCTION)
#define lua_istable(L, n) (lua_type(L, (n)) == LUA_TTABLE)
#define lua_islightuserdata(L, n) (lua_type(L, (n)) == LUA_TLIGHTUSERDATA)
#define lua_isnil(L, n) (lua_type(L, (n)) == LUA_TNIL)
#define lua_isboolean(L, n) (lua_type(L, (n)) == LUA_TBOOLEAN)
#define lua_isthread(L, n) (lua_type(L, (n)) == LUA_TTHREAD)
#define lua_isnone(L, n) (lua_type(L, (n)) == LUA_TNONE)
// Covers both LUA_TNONE (-1) and LUA_TNIL (0).
#define lua_isnoneornil(L, n) (lua_type(L, (n)) <= 0)
// The empty literal before s makes the macro accept only a string literal; sizeof less one drops
// the terminator, so "abc" pushes 3 bytes with no strlen, and an embedded zero byte is kept.
#define lua_pushliteral(L, s) lua_pushlstring(L, "" s, (sizeof(s) / sizeof(char)) - 1)
#define lua_pushglobaltable(L) lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS)
#define lua_tostring(L, i) lua_tolstring(L, (i), NULL)

// Debug interface.
#define LUA_HOOKCALL 0
#define LUA_HOOKRET 1
#define LUA_HOOKLINE 2
#define LUA_HOOKCOUNT 3
#define LUA_HOOKTAILCALL 4

// One bit per hook event; LUA_HOOKTAILCALL has no mask of its own here.
#define LUA_MASKCALL (1 << LUA_HOOKCALL)
#define LUA_MASKRET (1 << LUA_HOOKRET)
#define LUA_MASKLINE (1 << LUA_HOOKLINE)
#define LUA_MASKCOUNT (1 << LUA_HOOKCOUNT)

struct CallInfo;

// Filled by lua_getinfo according to the letters asked for, on a record whose frame lua_getstack
// has set.
struct lua_Debug {
    int event;
    const char *name;
    const char *namewhat;
    const char *what;
    const char *source;
    int currentline;
    int linedefined;
    int lastlinedefined;
    unsigned char nups;
    unsigned char nparams;
    char isvararg;
    char istailcall;
    // A printable chunk name, cut to fit LUA_IDSIZE bytes.
    char short_src[LUA_IDSIZE];
    CallInfo *i_ci;  // the frame this record describes
};

int lua_getstack(lua_State *L, int level, lua_Debug *ar);
int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar);
const char *lua_getlocal(lua_State *L, const lua_Debug *ar, int n);
const char *lua_setlocal(lua_State *L, const lua_Debug *ar, int n);
const char *lua_getupvalue(lua_State *L, int funcindex, int n);
const char *lua_setupvalue(lua_State *L, int funcindex, int n);
void *lua_upvalueid(lua_State *L, int fidx, int n);
void lua_upvaluejoin(lua_State *L, int fidx1, int n1, int fidx2, int n2);
int lua_sethook(lua_State *L, lua_Hook func, int mask, int count);
lua_Hook lua_gethook(lua_State *L);
int lua_gethookmask(lua_State *L);
int lua_gethookcount(lua_State *L);
