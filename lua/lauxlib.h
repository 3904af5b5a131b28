#pragma once
// The auxiliary library: argument checks on 16.16 values, error positions,
// string buffers, chunk loading, tracebacks, metatable registries,
// references and library registration, built on the host interface.
#include <cstdio>

#include "lua/lua.h"

// Extra error status of the file loaders.
#define LUA_ERRFILE (LUA_ERRERR + 1)

// References made by luaL_ref.
#define LUA_NOREF (-2)
#define LUA_REFNIL (-1)

// The inline area of a string buffer: the standard input/output buffer size.
#define LUAL_BUFFERSIZE BUFSIZ

struct luaL_Reg {
    const char *name;
    lua_CFunction func;
};

// Version check and registration.
void luaL_checkversion_(lua_State *L, lua_Number ver);
#define luaL_checkversion(L) luaL_checkversion_(L, LUA_VERSION_NUM)
void luaL_setfuncs(lua_State *L, const luaL_Reg *l, int nup);
#define luaL_newlibtable(L, l) lua_createtable(L, 0, static_cast<int>(sizeof(l) / sizeof((l)[0]) - 1))
#define luaL_newlib(L, l) (luaL_newlibtable(L, l), luaL_setfuncs(L, l, 0))

// Metatables.
int luaL_getmetafield(lua_State *L, int obj, const char *e);
int luaL_callmeta(lua_State *L, int obj, const char *e);
int luaL_newmetatable(lua_State *L, const char *tname);
void luaL_setmetatable(lua_State *L, const char *tname);
void *luaL_testudata(lua_State *L, int ud, const char *tname);
void *luaL_checkudata(lua_State *L, int ud, const char *tname);
#define luaL_getmetatable(L, n) (lua_getfield(L, LUA_REGISTRYINDEX, (n)))

// Conversions and argument checks.
const char *luaL_tolstring(lua_State *L, int idx, size_t *len);
int luaL_argerror(lua_State *L, int numarg, const char *extramsg);
const char *luaL_checklstring(lua_State *L, int numArg, size_t *l);
const char *luaL_optlstring(lua_State *L, int numArg, const char *def, size_t *l);
lua_Number luaL_checknumber(lua_State *L, int numArg);
lua_Number luaL_optnumber(lua_State *L, int nArg, lua_Number def);
lua_Integer luaL_checkinteger(lua_State *L, int numArg);
lua_Integer luaL_optinteger(lua_State *L, int nArg, lua_Integer def);
lua_Unsigned luaL_checkunsigned(lua_State *L, int numArg);
lua_Unsigned luaL_optunsigned(lua_State *L, int numArg, lua_Unsigned def);
void luaL_checkstack(lua_State *L, int sz, const char *msg);
void luaL_checktype(lua_State *L, int narg, int t);
void luaL_checkany(lua_State *L, int narg);
int luaL_checkoption(lua_State *L, int narg, const char *def, const char *const lst[]);

#define luaL_argcheck(L, cond, numarg, extramsg) ((void)((cond) || luaL_argerror(L, (numarg), (extramsg))))
#define luaL_checkstring(L, n) (luaL_checklstring(L, (n), NULL))
#define luaL_optstring(L, n, d) (luaL_optlstring(L, (n), (d), NULL))
#define luaL_checkint(L, n) (static_cast<int>(luaL_checkinteger(L, (n))))
#define luaL_optint(L, n, d) (static_cast<int>(luaL_optinteger(L, (n), (d))))
#define luaL_typename(L, i) lua_typename(L, lua_type(L, (i)))
#define luaL_opt(L, f, n, d) (lua_isnoneornil(L, (n)) ? (d) : f(L, (n)))

// Errors. luaL_where also records the line for the console.
void luaL_where(lua_State *L, int lvl);
int luaL_error(lua_State *L, const char *fmt, ...);
// The messages of a type check: "%s expected, got %s".
int luaL_typeerror(lua_State *L, int narg, const char *tname);

// File and process results.
int luaL_fileresult(lua_State *L, int stat, const char *fname);
int luaL_execresult(lua_State *L, int stat);

// References.
int luaL_ref(lua_State *L, int t);
void luaL_unref(lua_State *L, int t, int ref);

// Loading.
int luaL_loadfilex(lua_State *L, const char *filename, const char *mode);
#define luaL_loadfile(L, f) luaL_loadfilex(L, f, NULL)
int luaL_loadbufferx(lua_State *L, const char *buff, size_t sz, const char *name, const char *mode);
#define luaL_loadbuffer(L, s, sz, n) luaL_loadbufferx(L, s, sz, n, NULL)
int luaL_loadstring(lua_State *L, const char *s);
#define luaL_dostring(L, s) (luaL_loadstring(L, s) || lua_pcall(L, 0, LUA_MULTRET, 0))
#define luaL_dofile(L, fn) (luaL_loadfile(L, fn) || lua_pcall(L, 0, LUA_MULTRET, 0))

// State.
lua_State *luaL_newstate(void);

// Misc.
int luaL_len(lua_State *L, int idx);
const char *luaL_gsub(lua_State *L, const char *s, const char *p, const char *r);
int luaL_getsubtable(lua_State *L, int idx, const char *fname);
void luaL_traceback(lua_State *L, lua_State *L1, const char *msg, int level);
void luaL_requiref(lua_State *L, const char *modname, lua_CFunction openf, int glb);

// ---------------------------------------------------------------------------
// String buffers. While the text fits in the inline area no stack slot is
// used; once it grows, its storage is a userdata box on the stack just above
// the values present when the buffer started.
struct luaL_Buffer {
    char *b;      // current storage
    size_t size;  // its size
    size_t n;     // bytes used
    lua_State *L;
    char initb[LUAL_BUFFERSIZE];
};

#define luaL_addchar(B, c) \
    ((void)((B)->n < (B)->size || luaL_prepbuffsize((B), 1)), ((B)->b[(B)->n++] = (c)))
#define luaL_addsize(B, s) ((B)->n += (s))

void luaL_buffinit(lua_State *L, luaL_Buffer *B);
char *luaL_prepbuffsize(luaL_Buffer *B, size_t sz);
void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l);
void luaL_addstring(luaL_Buffer *B, const char *s);
void luaL_addvalue(luaL_Buffer *B);
void luaL_pushresult(luaL_Buffer *B);
void luaL_pushresultsize(luaL_Buffer *B, size_t sz);
char *luaL_buffinitsize(lua_State *L, luaL_Buffer *B, size_t sz);
#define luaL_prepbuffer(B) luaL_prepbuffsize(B, LUAL_BUFFERSIZE)

// The writer of the string library's dump: appends each piece to the
// luaL_Buffer given as user data.
int writer_lstrlib(lua_State *L, const void *b, size_t size, void *B);

// ---------------------------------------------------------------------------
// Library opening. luaL_openlibs only prepares the registry's "_PRELOAD"
// table; carts get their functions one by one from the console.
void luaL_openlibs(lua_State *L);
int luaopen_io(lua_State *L);
