#pragma once
// Error recovery, protected runs and stack growth. Errors unwind as C++
// exceptions carrying the recovery point they are meant for.
#include "lua/lobject.h"
#include "lua/lstate.h"

// A recovery point, chained to the previous one of the same thread.
struct lua_longjmp {
    lua_longjmp *previous;
    volatile int status;
};

#define savestack(L, p) (reinterpret_cast<char *>(p) - reinterpret_cast<char *>((L)->stack))
#define restorestack(L, n) (reinterpret_cast<TValue *>(reinterpret_cast<char *>((L)->stack) + (n)))

// Makes room for n more slots above the top.
#define luaD_checkstack(L, n) \
    do {                      \
        if ((L)->stack_last - (L)->top <= (n)) luaD_growstack(L, n); \
    } while (0)
#define incr_top(L)          \
    do {                     \
        (L)->top++;          \
        luaD_checkstack(L, 0); \
    } while (0)

// Stack size set while a stack overflow is being handled.
#define ERRORSTACKSIZE (LUAI_MAXSTACK + 200)

typedef void (*Pfunc)(lua_State *L, void *ud);

// Calls the value at func with the arguments above it; nresults results
// (LUA_MULTRET: all) are left from func up. Without allowyield the call
// cannot yield.
void luaD_call(lua_State *L, StkId func, int nresults, int allowyield);
inline void luaD_callnoyield(lua_State *L, StkId func, int nresults) { luaD_call(L, func, nresults, 0); }
// Prepares a call: a native function runs at once (returns 1); a script
// function gets its frame and the caller runs the interpreter (returns 0).
int luaD_precall(lua_State *L, StkId func, int nresults);
// Finishes a call whose results start at firstResult; returns the expected
// count + 1 (0: all).
int luaD_poscall(lua_State *L, StkId firstResult);
void luaD_hook(lua_State *L, int event, int line);
// Runs f protected with an error handler at stack offset ef; on error the
// stack is cut back to oldtop and the error value put there.
int luaD_pcall(lua_State *L, Pfunc func, void *u, ptrdiff_t oldtop, ptrdiff_t ef);
// Sets the error value for status errcode at oldtop (and the top above it).
void luaD_seterrorobj(lua_State *L, int errcode, StkId oldtop);

[[noreturn]] void luaD_throw(lua_State *L, int errcode);
int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud);
void luaD_reallocstack(lua_State *L, int newsize);
void luaD_growstack(lua_State *L, int n);
void luaD_shrinkstack(lua_State *L);
