// Compiles arbitrary bytes as source and runs them in a thread under a small
// cycle budget, resuming after every cut a bounded number of times and
// within a bound on its whole work, with the collector running often. The
// run is on a fiber as in the player, so a cut inside a native call (a
// pcall, a sort's comparison) parks it rather than waiting for the native
// to return, which may be never. Whatever the program does, the interpreter
// must end each resume with a status and close the state cleanly. Programs
// see the libraries that touch no files (print says nothing) and a few
// natives that call, yield and cut in ways the libraries do not.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "fuzz/cstack_input.h"
#include "lua/lapi.h"
#include "lua/lauxlib.h"
#include "lua/lbaselib.h"
#include "lua/lbitlib.h"
#include "lua/lcorolib.h"
#include "lua/lcpu.h"
#include "lua/lcut.h"
#include "lua/lmathlib.h"
#include "lua/lstate.h"
#include "lua/lstrlib.h"
#include "lua/ltablib.h"

namespace {

// Bounds on each block and on the whole heap keep runaway programs short:
// a library call such as string.rep allocates much in one instruction.
size_t heap_bytes = 0;
constexpr size_t BLOCK_MAX = 8u << 20;
constexpr size_t HEAP_MAX = 64u << 20;

// Work charged by its size (long strings made, table library calls) costs
// cycles as in the console, so a program that joins ever longer strings is
// cut like any other rather than copying gigabytes within its budget.
constexpr int64_t CYCLES_PER_UNIT = 2;

// A bound on a run's whole work, its cycles with those charges: what
// copying the largest block four times is charged, far above what 200
// slices of instructions cost. Slices each spent on one long copy (joining
// a text of megabytes again and again) would otherwise take all the run's
// resumes, each a pass over megabytes: past a fuzzer's hang limit with
// address checks on.
constexpr int64_t RUN_CYCLES_MAX = CYCLES_PER_UNIT * static_cast<int64_t>(4 * BLOCK_MAX / LUA_BYTES_PER_UNIT);

void *bounded_alloc(void *, void *ptr, size_t osize, size_t nsize) {
    size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        free(ptr);
        heap_bytes -= old;
        return nullptr;
    }
    if (nsize > BLOCK_MAX || heap_bytes - old + nsize > HEAP_MAX) return nullptr;
    void *block = realloc(ptr, nsize);
    if (block) heap_bytes = heap_bytes - old + nsize;
    return block;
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

void spend_cpu(int n) {
    if (n >= 0) lua_add_cpu_cycles(CYCLES_PER_UNIT * (n == 0 ? 1 : n));
}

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

// Converts its arguments as printing would, and prints nothing.
int native_print(lua_State *L) {
    for (int i = 1, n = lua_gettop(L); i <= n; i++) {
        luaL_tolstring(L, i, nullptr);
        lua_pop(L, 1);
    }
    return 0;
}

int native_select_count(lua_State *L) {
    lua_pushinteger(L, lua_gettop(L));
    return 1;
}

void open_libraries(lua_State *L) {
    const luaL_Reg libs[] = {{"_G", luaopen_base},       {"coroutine", luaopen_coroutine},
                             {"table", luaopen_table},   {"string", luaopen_string},
                             {"bit32", luaopen_bit32},   {"math", luaopen_math}};
    for (const luaL_Reg &lib : libs) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    for (const char *name : {"dofile", "loadfile"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    // The pattern matcher backtracks with no cycle charge ('.-.-.-.-b' over
    // a long subject runs for hours) and no cut can reach it: carts have no
    // string library, and fuzz/lua_patterns.cpp tries it on short inputs.
    lua_getglobal(L, "string");
    for (const char *name : {"find", "match", "gmatch", "gsub"}) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

}  // namespace

static int one_input(const uint8_t *data, size_t size) {
    lua_State *L = lua_newstate(bounded_alloc, nullptr);
    if (L == nullptr) return 0;
    lua_spend_cpu_hook = spend_cpu;
    lua_gc(L, LUA_GCSETPAUSE, 100);
    open_libraries(L);
    const struct {
        const char *name;
        lua_CFunction f;
    } natives[] = {{"yield", native_yield},
                   {"call", native_call},
                   {"pcall", native_pcall},
                   {"setmetatable", native_setmetatable},
                   {"flip", native_flip},
                   {"print", native_print},
                   {"select_count", native_select_count}};
    for (auto &n : natives) {
        lua_pushcfunction(L, n.f);
        lua_setglobal(L, n.name);
    }
    lua_State *T = lua_newthread(L);
    once_reader reader{data, size};
    if (lua_load(T, once_reader::fn, &reader, "=fuzz", nullptr) == LUA_OK) {
        lua_set_cpu_cycles_slice_max(5000);
        lua_reset_cpu_cycles();
        for (int resumes = 0; resumes < 200 && lua_get_cpu_cycles() < RUN_CYCLES_MAX; resumes++) {
            lua_cpu_prepare_for_slice();
            lua_cpu_prepare_for_resume();
            if (lua_resume_cut(T, nullptr, 0) != LUA_YIELD) break;
            if (!lua_cut_parked(T)) lua_settop(T, 0);
        }
        lua_set_cpu_cycles_slice_max(0x22222);
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_resume();
    }
    lua_close(L);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_with_cstack(one_input, data, size);
}
