#pragma once
// String and userdata objects; short strings are interned.
#include <cstring>

#include "lua/lgc.h"
#include "lua/lobject.h"
#include "lua/lstate.h"

#define sizestring(s) (sizeof(TString) + ((s)->len + 1) * sizeof(char))
#define sizeudata(u) (sizeof(Udata) + (u)->len)

#define luaS_newliteral(L, s) (luaS_newlstr(L, "" s, (sizeof(s) / sizeof(char)) - 1))

// A reserved word of the lexer (its index is in the extra byte).
#define isreserved(s) ((s)->tt == LUA_TSHRSTR && (s)->extra > 0)
// Short strings are equal only when they are the same object.
#define eqshrstr(a, b) ((a) == (b))

unsigned int luaS_hash(const char *str, size_t l, unsigned int seed);
int luaS_eqlngstr(TString *a, TString *b);
int luaS_eqstr(TString *a, TString *b);
void luaS_resize(lua_State *L, int newsize);
Udata *luaS_newudata(lua_State *L, size_t s, Table *e);
TString *luaS_newlstr(lua_State *L, const char *str, size_t l);
TString *luaS_new(lua_State *L, const char *str);
