#pragma once
// A state for library tests: either every standard library (as a host opens
// them) or only the functions carts get. Runs chunks and reads their results
// as text, and measures what a native function charges to the cycle budget.
#include <cstdint>
#include <cstring>
#include <string>

#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/lcpu.h"
#include "lua/linit.h"
#include "lua/lua.h"

struct lib_state {
    lua_State *L;
    enum kind { all_libs, cart_only };
    explicit lib_state(kind k = all_libs) {
        L = luaL_newstate();
        if (k == all_libs) vemox_open_standard_libs(L);
        vemox_add_cart_lib_globals(L);
        // No slice limit: chunks run on the main thread, which cannot be cut;
        // nor a forced yield or a cut mode an earlier run left set.
        lua_cpu_prepare_for_resume();
        lua_cpu_set_raise_cut(0);
        lua_set_cpu_cycles_slice_max(INT64_MAX);
        lua_reset_cpu_cycles();
        // As at an update's start: host work has its free share, whatever an
        // earlier state spent.
        lua_host_work_new_update();
    }
    ~lib_state() { lua_close(L); }
    lib_state(const lib_state &) = delete;
    lib_state &operator=(const lib_state &) = delete;

    // The values from index `from` to the top as text joined by tabs; pops
    // them.
    std::string take_results(int from) {
        std::string out;
        int top = lua_gettop(L);
        for (int i = from; i <= top; i++) {
            size_t len;
            const char *s = luaL_tolstring(L, i, &len);
            if (i > from) out += '\t';
            out.append(s, len);
            lua_pop(L, 1);
        }
        lua_settop(L, from - 1);
        return out;
    }

    // Runs code as a chunk named "test"; its results as text, or "error: "
    // and the message.
    std::string run(const std::string &code) {
        int base = lua_gettop(L);
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string msg = std::string("error: ") + luaL_tolstring(L, -1, nullptr);
            lua_settop(L, base);
            return msg;
        }
        return take_results(base + 1);
    }

    // Calls the global function `name` from native code with the values that
    // the expression list `args` gives; stores the cycles the call charged.
    std::string call(const char *name, const std::string &args, int64_t *charged = nullptr) {
        int base = lua_gettop(L);
        std::string chunk = "return " + args;
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=args") != LUA_OK ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            lua_settop(L, base);
            return "error: bad arguments";
        }
        int nargs = lua_gettop(L) - base;
        lua_getglobal(L, name);
        lua_insert(L, base + 1);
        int64_t before = lua_get_cpu_cycles();
        int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
        if (charged) *charged = lua_get_cpu_cycles() - before;
        if (status != LUA_OK) {
            std::string msg = std::string("error: ") + luaL_tolstring(L, -1, nullptr);
            lua_settop(L, base);
            return msg;
        }
        return take_results(base + 1);
    }
};
