// The interpreter's memory path: every block goes through the state's
// allocator, and the collector's debt follows every change.
#include "lua/lmem.h"

#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lstate.h"

void *luaM_growaux_(lua_State *L, void *block, int *size, size_t size_elems, int limit, const char *what) {
    int newsize;
    if (*size >= limit / 2) {
        if (*size >= limit)
            // Message numbers are fixed-point, so the limit goes in shifted.
            luaG_runerror(L, "too many %s (limit is %d)", what,
                          static_cast<int>(static_cast<unsigned>(limit) << 16));
        newsize = limit;
    } else {
        newsize = (*size) * 2;
        if (newsize < MINSIZEARRAY) newsize = MINSIZEARRAY;
    }
    void *newblock = luaM_reallocv(L, block, static_cast<size_t>(*size), static_cast<size_t>(newsize), size_elems);
    *size = newsize;  // only once the reallocation succeeded
    return newblock;
}

bool (*lua_memory_refused_hook)(lua_State *L, size_t bytes) = nullptr;

void luaM_needroom(lua_State *L, size_t bytes) {
    if (bytes > 0 && lua_memory_refused_hook && lua_memory_refused_hook(L, bytes)) luaD_throw(L, LUA_ERRMEM);
}

void luaM_toobig(lua_State *L) {
    luaG_runerror(L, "memory allocation error: block too big");
}

void *luaM_realloc_(lua_State *L, void *block, size_t osize, size_t nsize) {
    global_State *g = G(L);
    // For a new block osize carries the object kind, not a size.
    size_t realosize = block ? osize : 0;
    void *newblock = (*g->frealloc)(g->ud, block, osize, nsize);
    if (newblock == nullptr && nsize > 0) {
        if (g->gcrunning) {
            luaC_fullgc(L, 1);  // free what can be freed and try once more
            newblock = (*g->frealloc)(g->ud, block, osize, nsize);
        }
        if (newblock == nullptr) luaD_throw(L, LUA_ERRMEM);
    }
    g->GCdebt = (g->GCdebt + static_cast<l_mem>(nsize)) - static_cast<l_mem>(realosize);
    return newblock;
}
