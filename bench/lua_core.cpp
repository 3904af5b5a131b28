// Measures the interpreter's core: table stores and lookups, string
// interning, and collection pauses on a large heap and on a chain of weak
// keys. Run by hand.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_program.h"
#include "lua/lapi.h"
#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"

static void *plain_alloc(void *, void *ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

using bench_clock = std::chrono::steady_clock;

// Text of a counter (snprintf: the string operators trip a compiler warning).
static const char *numbered(const char *prefix, int i) {
    static char text[32];
    snprintf(text, sizeof(text), "%s%d", prefix, i);
    return text;
}

static double ms_since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_lua_core\n"
                    "  Table stores and lookups, string interning and collection pauses.");
    lua_State *L = lua_newstate(plain_alloc, nullptr);
    const int n = 30000;

    lua_newtable(L);
    auto start = bench_clock::now();
    for (int round = 0; round < 20; round++)
        for (int i = 1; i <= 32767; i++) {
            lua_pushnumber(L, i);
            lua_rawseti(L, 1, i);
        }
    printf("array stores: %.1f ns each\n", ms_since(start) * 1e6 / (20.0 * 32767));

    lua_newtable(L);
    start = bench_clock::now();
    for (int i = 0; i < n; i++) {
        lua_pushnumber(L, i * 7 + 3);  // fractional keys: hash part
        lua_pushnumber(L, i);
        lua_rawset(L, 2);
    }
    printf("hash inserts: %.1f ns each\n", ms_since(start) * 1e6 / n);
    start = bench_clock::now();
    long found = 0;
    for (int round = 0; round < 20; round++)
        for (int i = 0; i < n; i++) {
            TValue key;
            setnvalue(&key, i * 7 + 3);
            found += !ttisnil(luaH_get(L, hvalue(L->top - 1), &key));
        }
    printf("hash lookups: %.1f ns each (%ld found)\n", ms_since(start) * 1e6 / (20.0 * n), found);

    start = bench_clock::now();
    for (int i = 0; i < n; i++) luaS_new(L, numbered("name", i % 1000));
    printf("short string interning: %.1f ns each\n", ms_since(start) * 1e6 / n);

    // A heap of 100,000 small tables, then full and incremental collection.
    lua_newtable(L);
    for (int i = 1; i <= 100000; i++) {
        lua_newtable(L);
        lua_pushstring(L, numbered("v", i));
        lua_rawseti(L, -2, 1);
        lua_rawseti(L, 3, i);
    }
    start = bench_clock::now();
    lua_gc(L, LUA_GCCOLLECT, 0);
    printf("full collection, %d KiB live: %.2f ms\n", lua_gc(L, LUA_GCCOUNT, 0), ms_since(start));
    double longest = 0;
    int steps = 0;
    do {
        auto step_start = bench_clock::now();
        int ended = lua_gc(L, LUA_GCSTEP, 0);
        double took = ms_since(step_start);
        if (took > longest) longest = took;
        steps++;
        if (ended) break;
    } while (true);
    printf("incremental cycle: %d steps, longest %.3f ms\n", steps, longest);
    lua_settop(L, 0);

    // A weak-keyed table whose every value is the key of the entry before
    // it in traversal order, the last key anchored: one chain of keys.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, 1);
    for (int i = 0; i < 26000; i++) {
        lua_newtable(L);
        lua_pushboolean(L, 1);
        lua_rawset(L, 1);
    }
    lua_newtable(L);  // 2: the keys in traversal order
    int keys = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_rawseti(L, 2, ++keys);
    }
    for (int i = 1; i <= keys; i++) {
        lua_rawgeti(L, 2, i);
        if (i > 1)
            lua_rawgeti(L, 2, i - 1);
        else
            lua_pushnil(L);
        lua_rawset(L, 1);
    }
    lua_rawgeti(L, 2, keys);
    lua_replace(L, 2);
    start = bench_clock::now();
    lua_gc(L, LUA_GCCOLLECT, 0);
    double took = ms_since(start);
    int kept = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        kept++;
        lua_pop(L, 1);
    }
    printf("full collection, chain of %d weak keys: %.2f ms (%d entries kept)\n", keys, took, kept);
    lua_close(L);
    return 0;
}
