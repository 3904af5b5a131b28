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

[[noreturn]] void luaD_throw(lua_State *L, int errcode);
int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud);
void luaD_reallocstack(lua_State *L, int newsize);
void luaD_growstack(lua_State *L, int n);
void luaD_shrinkstack(lua_State *L);
