// Compiles arbitrary bytes as source and runs them in a thread under a small
// cycle budget, resuming after every cut a bounded number of times, with the
// collector running often. Whatever the program does, the interpreter must
// end each resume with a status and close the state cleanly.
#include <cstdint>
#include <cstdlib>

#include "lua/lapi.h"
#include "lua/lcpu.h"
#include "lua/lstate.h"

namespace {

void *plain_alloc(void *, void *ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    // A bound on the heap keeps runaway programs short.
    return nsize > (8u << 20) ? nullptr : realloc(ptr, nsize);
}

struct once_reader {
    const uint8_t *data;
    size_t size;
    bool done = false;
    static const char *fn(lua_State *, void *ud, size_t *size) {
        once_reader *r = static_cast<once_reader *>(ud);
        if (r->done) return nullptr;
        r->done = true;
        *size = r->size;
        return reinterpret_cast<const char *>(r->data);
    }
};

int native_yield(lua_State *L) { return lua_yield(L, lua_gettop(L)); }

int native_call(lua_State *L) {
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int native_pcall(lua_State *L) {
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_pushboolean(L, status == LUA_OK);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int native_setmetatable(lua_State *L) {
    lua_settop(L, 2);
    if (lua_type(L, 1) == LUA_TTABLE && (lua_type(L, 2) == LUA_TTABLE || lua_isnil(L, 2))) lua_setmetatable(L, 1);
    lua_settop(L, 1);
    return 1;
}

int native_flip(lua_State *) {
    lua_cpu_superyield();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    lua_State *L = lua_newstate(plain_alloc, nullptr);
    if (L == nullptr) return 0;
    lua_gc(L, LUA_GCSETPAUSE, 100);
    const struct {
        const char *name;
        lua_CFunction f;
    } natives[] = {{"yield", native_yield},
                   {"call", native_call},
                   {"pcall", native_pcall},
                   {"setmetatable", native_setmetatable},
                   {"flip", native_flip}};
    for (auto &n : natives) {
        lua_pushcfunction(L, n.f);
        lua_setglobal(L, n.name);
    }
    lua_State *T = lua_newthread(L);
    once_reader reader{data, size};
    if (lua_load(T, once_reader::fn, &reader, "=fuzz", nullptr) == LUA_OK) {
        lua_set_cpu_cycles_slice_max(5000);
        lua_reset_cpu_cycles();
        for (int resumes = 0; resumes < 200; resumes++) {
            lua_cpu_prepare_for_slice();
            lua_cpu_prepare_for_resume();
            if (lua_resume(T, nullptr, 0) != LUA_YIELD) break;
            lua_settop(T, 0);
        }
        lua_set_cpu_cycles_slice_max(0x22222);
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_resume();
    }
    lua_close(L);
    return 0;
}
