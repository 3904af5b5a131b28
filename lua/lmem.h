#pragma once
// The interpreter's only way to get and return memory.
#include "lua/llimits.h"
#include "lua/lua.h"

// Reallocates a vector of n elements of size e, refusing sizes that would
// overflow.
inline void *luaM_reallocv(lua_State *L, void *b, size_t on, size_t n, size_t e);

#define luaM_freemem(L, b, s) luaM_realloc_(L, (b), (s), 0)
#define luaM_free(L, b) luaM_realloc_(L, (b), sizeof(*(b)), 0)
#define luaM_freearray(L, b, n) luaM_reallocv(L, (b), (n), 0, sizeof((b)[0]))

#define luaM_malloc(L, s) luaM_realloc_(L, nullptr, 0, (s))
#define luaM_new(L, t) (static_cast<t *>(luaM_malloc(L, sizeof(t))))
#define luaM_newvector(L, n, t) (static_cast<t *>(luaM_reallocv(L, nullptr, 0, (n), sizeof(t))))
// A new object: the old-size argument carries its kind (type with variant).
#define luaM_newobject(L, tag, s) luaM_realloc_(L, nullptr, (tag), (s))

#define luaM_growvector(L, v, nelems, size, t, limit, e)                                       \
    do {                                                                                       \
        if ((nelems) + 1 > (size))                                                             \
            ((v) = static_cast<t *>(luaM_growaux_(L, (v), &(size), sizeof(t), (limit), (e)))); \
    } while (0)

#define luaM_reallocvector(L, v, oldn, n, t) \
    ((v) = static_cast<t *>(luaM_reallocv(L, (v), (oldn), (n), sizeof(t))))

// The host's memory limit, asked by an operation that knows what it will
// take before it builds anything (a concatenation's buffer and result):
// whether new blocks of `bytes` in all would be refused. When they would,
// the host has taken the path of a refused block (its report and marks).
// Null: nothing is asked, and each block meets the limit as it is taken.
extern bool (*lua_memory_refused_hook)(lua_State *L, size_t bytes);
// Raises the memory error, as a refused block does, when new blocks of
// `bytes` in all would be refused.
void luaM_needroom(lua_State *L, size_t bytes);

[[noreturn]] void luaM_toobig(lua_State *L);
void *luaM_realloc_(lua_State *L, void *block, size_t osize, size_t nsize);
void *luaM_growaux_(lua_State *L, void *block, int *size, size_t size_elem, int limit, const char *what);

inline void *luaM_reallocv(lua_State *L, void *b, size_t on, size_t n, size_t e) {
    if (n + 1 > MAX_SIZET / e) luaM_toobig(L);
    return luaM_realloc_(L, b, on * e, n * e);
}
