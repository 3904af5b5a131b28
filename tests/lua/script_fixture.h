#pragma once
// Running script text in tests: a state over the system allocator, chunks
// loaded from strings, a few native helpers, and the cycle budget put back
// as it was afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "lua/lapi.h"
#include "lua/lcpu.h"
#include "lua/ldebug.h"
#include "lua/ldo.h"
#include "lua/lstate.h"
#include "lua/lua.h"

inline void *script_alloc(void *, void *ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

struct script_reader {
    const std::string *text;
    bool given = false;
    static const char *fn(lua_State *, void *ud, size_t *size) {
        script_reader *r = static_cast<script_reader *>(ud);
        if (r->given) {
            *size = 0;
            return nullptr;
        }
        r->given = true;
        *size = r->text->size();
        return r->text->data();
    }
};

// Native helpers scripts under test call.
inline int helper_flip(lua_State *) {
    lua_reset_cpu_cycles();
    lua_cpu_superyield();
    return 0;
}
inline int helper_yield(lua_State *L) { return lua_yield(L, lua_gettop(L)); }
// Calls its argument with no continuation: nothing inside may yield.
inline int helper_callnoyield(lua_State *L) {
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}
inline int helper_pcall(lua_State *L) {
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_pushboolean(L, status == LUA_OK);
    lua_insert(L, 1);
    return lua_gettop(L);
}

// script_alloc with every block `*ud` bytes larger than asked, so that
// objects fall at other addresses and other distances apart.
inline void *script_alloc_padded(void *ud, void *ptr, size_t osize, size_t nsize) {
    return script_alloc(nullptr, ptr, osize, nsize == 0 ? 0 : nsize + *static_cast<size_t *>(ud));
}

struct script_state {
    lua_State *L = nullptr;
    explicit script_state(lua_Alloc alloc = script_alloc, void *ud = nullptr) {
        L = lua_newstate(alloc, ud);
        budget(INT64_MAX);
        def("flip", helper_flip);
        def("yield", helper_yield);
        def("callnoyield", helper_callnoyield);
        def("pcall", helper_pcall);
    }
    ~script_state() {
        lua_close(L);
        budget(0x22222);
    }
    static void budget(int64_t limit) {
        lua_set_cpu_cycles_slice_max(limit);
        lua_reset_cpu_cycles();
        lua_cpu_prepare_for_resume();
    }
    void def(const char *name, lua_CFunction f) {
        lua_pushcfunction(L, f);
        lua_setglobal(L, name);
    }
    // Compiles src onto T's stack (the function, or the message).
    static int load(lua_State *T, const std::string &src, const char *name = "=test") {
        script_reader r{&src};
        return lua_load(T, script_reader::fn, &r, name, nullptr);
    }
    // Runs src protected on the main thread: "" or the error message.
    std::string run(const std::string &src) {
        int top = lua_gettop(L);
        int status = load(L, src);
        if (status == LUA_OK) status = lua_pcall(L, 0, 0, 0);
        std::string msg;
        if (status != LUA_OK) {
            const char *s = lua_tostring(L, -1);
            msg = s ? s : "(not a string)";
            if (msg.empty()) msg = "(empty message)";
        }
        lua_settop(L, top);
        return msg;
    }
    lua_Number number(const char *global) {
        lua_getglobal(L, global);
        lua_Number n = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return n;
    }
    std::string text(const char *global) {
        lua_getglobal(L, global);
        const char *s = lua_tostring(L, -1);
        std::string r = s ? s : "(nil)";
        lua_pop(L, 1);
        return r;
    }
    // A new thread (kept in the registry) with src loaded as its function.
    lua_State *thread(const std::string &src) {
        lua_State *T = lua_newthread(L);
        keep_thread();
        EXPECT_EQ(load(T, src), LUA_OK);
        return T;
    }

  private:
    int refs = 0;
    void keep_thread() { lua_rawseti(L, LUA_REGISTRYINDEX, 100 + refs++); }
};

constexpr lua_Number ONE = 0x10000;
