// Measures the library functions carts lean on and the string library
// (loop counts stay below 32768, the largest whole number):
// add/del/count on a table, sort, concat, gsub and format. Run by hand.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "bench_program.h"
#include "lua/lauxlib.h"
#include "lua/lcartlib.h"
#include "lua/lcpu.h"
#include "lua/linit.h"

using bench_clock = std::chrono::steady_clock;

// Loads the chunk before starting the clock, so only running it is timed. On a load or run error
// it prints the label with the message, pops that message so the shared stack stays balanced for
// the next call, and prints no time.
static void measure(lua_State *L, const char *label, const char *code) {
    if (luaL_loadstring(L, code) != LUA_OK) {
        printf("%s: %s\n", label, lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    auto start = bench_clock::now();
    // No arguments, no results and no message handler, so on failure the error value alone sits on
    // top of the stack.
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        printf("%s: %s\n", label, lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    double ms = std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
    printf("%-40s %9.2f ms\n", label, ms);
}

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_lua_libs\n"
                    "  The library functions carts lean on: add, del, count, sort, concat, gsub and format.");
    lua_State *L = luaL_newstate();
    vemox_open_standard_libs(L);
    vemox_add_cart_lib_globals(L);
    // Raises the cycle slice maximum to the largest int64_t before any chunk runs, so that no
    // smaller slice limit applies to the long loops that follow.
    lua_set_cpu_cycles_slice_max(INT64_MAX);
    // Every measurement runs in the same state L. This one makes 1,000 rounds of 1,000 appends and
    // 1,000 removals from the end, which is 2,000,000 library calls.
    measure(L, "add/deli 1000 x 1000 (append, pop)",
            "local t = {} for r = 1, 1000 do for i = 1, 1000 do add(t, i) end for i = 1, 1000 do deli(t) end end");
    // Adds and removes at index 1, so each call works at the front of a table of up to 2,000
    // elements rather than at its end.
    measure(L, "add at 1 / deli at 1, 2000 elements",
            "local t = {} for i = 1, 2000 do add(t, i, 1) end for i = 1, 2000 do deli(t, 1) end");
    measure(L, "del and count, 1000 elements x 200",
            "local t = {} for i = 1, 1000 do t[i] = i end for r = 1, 200 do count(t, 500) del(t, 999) add(t, 999) end");
    // Fills each table from a repeated multiply-and-add taken modulo 30000. From x = 7 the first
    // value is 7*31+11 = 228, and every value stays below 30000.
    measure(L, "sort 20000 numbers x 5",
            "for r = 1, 5 do local t = {} local x = 7 for i = 1, 20000 do x = (x * 31 + 11) % 30000 t[i] = x end "
            "table.sort(t) end");
    // The Lua comparison a > b sorts in descending order, and each comparison calls back into a
    // Lua function.
    measure(L, "sort 5000 with a comparison x 5",
            "for r = 1, 5 do local t = {} for i = 1, 5000 do t[i] = (i * 7919) % 5003 end "
            "table.sort(t, function(a, b) return a > b end) end");
    measure(L, "concat 10000 x 20",
            "local t = {} for i = 1, 10000 do t[i] = i end for r = 1, 20 do table.concat(t, ',') end");
    // The text is 24,000 characters holding 4,000 words. Each word is passed to string.upper, so
    // 50 passes make 200,000 calls.
    measure(L, "gsub words 2000 x 50",
            "local s = string.rep('hello world ', 2000) for r = 1, 50 do s:gsub('%a+', string.upper) end");
    measure(L, "find/match 30000",
            "local s = 'key_17 = value_42;' for r = 1, 30000 do s:match('(%w+)%s*=%s*(%w+)') end");
    // The C escape "\\n" puts a backslash-n into the Lua source, so the Lua string holds a real
    // newline for %q to format.
    measure(L, "format 30000",
            "for r = 1, 30000 do string.format('%s:%5s|%q', r, 'ab', 'x\\n') end");
    lua_close(L);
    return 0;
}
