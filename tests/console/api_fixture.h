#pragma once
// Calling cart bindings from script text: a state with the bindings under
// test registered as globals, and the results of an expression list shown as
// one line ("1 -0x1 'a' nil true", raw numbers in hexadecimal).
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "lua/script_fixture.h"

struct api_state : script_state {
    api_state(std::initializer_list<std::pair<const char *, lua_CFunction>> functions) {
        for (auto &f : functions) def(f.first, f.second);
    }
    // Evaluates "return LIST" and describes every value returned: numbers
    // as whole numbers when they are, else as raw hexadecimal.
    std::string values(const std::string &list) {
        int top = lua_gettop(L);
        std::string src = "return " + list;
        if (load(L, src) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string msg = lua_tostring(L, -1);
            lua_settop(L, top);
            return "error: " + msg;
        }
        std::string out;
        for (int i = top + 1; i <= lua_gettop(L); i++) {
            if (!out.empty()) out += ' ';
            out += describe(i);
        }
        lua_settop(L, top);
        return out.empty() ? "(none)" : out;
    }
    std::string describe(int i) {
        char buf[64];
        switch (lua_type(L, i)) {
        case LUA_TNUMBER: {
            lua_Number v = lua_tonumber(L, i);
            if ((v & 0xFFFF) == 0)
                snprintf(buf, sizeof buf, "%d", v >> 16);
            else
                snprintf(buf, sizeof buf, "raw:%08x", static_cast<unsigned>(v));
            return buf;
        }
        case LUA_TSTRING: return "'" + std::string(lua_tostring(L, i)) + "'";
        case LUA_TBOOLEAN: return lua_toboolean(L, i) ? "true" : "false";
        case LUA_TNIL: return "nil";
        case LUA_TTABLE: {
            // A sequence, shown as {a b c}.
            std::string out = "{";
            for (int k = 1;; k++) {
                lua_rawgeti(L, i, k);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                if (k > 1) out += ' ';
                out += describe(lua_gettop(L));
                lua_pop(L, 1);
            }
            return out + "}";
        }
        default: return lua_typename(L, lua_type(L, i));
        }
    }
    // Cycles a call of the function charges beyond its instructions: the
    // run's cycles less those of the same call of a function doing nothing.
    int64_t charge(const std::string &function, const std::string &args) {
        def("nop", [](lua_State *) { return 0; });
        return cycles(function + "(" + args + ")") - cycles("nop(" + args + ")");
    }
    int64_t cycles(const std::string &src) {
        budget(INT64_MAX);
        EXPECT_EQ(run(src), "");
        return lua_get_cpu_cycles();
    }
};
