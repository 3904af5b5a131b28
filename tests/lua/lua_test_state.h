#pragma once
// Fixture pieces for interpreter tests: a state over the counting allocator
// and protected runs of test code.
#include <functional>
#include <string>

#include "lua/lapi.h"
#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua_test_alloc.h"

// Runs body under a recovery point; returns the status.
inline int run_protected(lua_State *L, const std::function<void()> &body) {
    auto trampoline = [](lua_State *, void *ud) { (*static_cast<const std::function<void()> *>(ud))(); };
    return luaD_rawrunprotected(L, trampoline, const_cast<std::function<void()> *>(&body));
}

// The error message on top of the stack (after a failed protected run).
inline std::string top_message(lua_State *L) {
    size_t len = 0;
    const char *s = lua_tolstring(L, -1, &len);
    return s ? std::string(s, len) : std::string("(not a string)");
}

inline TValue number_value(lua_Number raw) {
    TValue v;
    setnvalue(&v, raw);
    return v;
}

inline TValue string_value(lua_State *L, const char *s) {
    TValue v;
    setsvalue(L, &v, luaS_new(L, s));
    return v;
}

// Keeps a state open over a counting allocator; closes it at the end and
// checks that nothing leaked.
struct test_state {
    test_alloc alloc;
    lua_State *L = nullptr;
    test_state() { L = lua_newstate(test_alloc::fn, &alloc); }
    ~test_state() {
        if (L) lua_close(L);
    }
    void close() {
        lua_close(L);
        L = nullptr;
    }
    // The table on top of the stack.
    Table *top_table() { return hvalue(L->top - 1); }
};
