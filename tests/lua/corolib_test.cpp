// The coroutine functions: results, texts, status, and coroutines cut by
// the cycle budget.
#include <gtest/gtest.h>

#include "lib_fixture.h"
#include "lua/lcorolib.h"

namespace {

// Runs code as the main chunk of a thread the way the console runs a cart:
// slices of `slice` cycles, the thread resumed after every yield. Returns
// the global OUT, or the error.
std::string run_sliced(const std::string &code, int64_t slice) {
    // Each run gets a fresh state, so OUT and the budget settings start clean.
    lib_state s;
    // The chunk is loaded onto a new thread and runs as that thread's main function, the way the
    // console runs a cart.
    lua_State *co = lua_newthread(s.L);
    if (luaL_loadbuffer(co, code.data(), code.size(), "=sliced") != LUA_OK) return lua_tostring(co, -1);
    // Caps each slice at `slice` cycles; a cut ends lua_resume with LUA_YIELD, just like a real
    // yield of the main function.
    lua_set_cpu_cycles_slice_max(slice);
    lua_reset_cpu_cycles();
    int status;
    int slices = 0;
    do {
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        status = lua_resume(co, nullptr, 0);
        // Drops whatever a yield or cut left behind, so the next resume passes no arguments.
        if (status == LUA_YIELD) lua_settop(co, 0);
        slices++;
    } while (status == LUA_YIELD && slices < 1000000);
    // Restores an unlimited budget so that later code in the process is not cut.
    lua_set_cpu_cycles_slice_max(INT64_MAX);
    if (status != LUA_OK) return std::string("error: ") + lua_tostring(co, -1);
    lua_getglobal(s.L, "OUT");
    // lua_tostring gives null when OUT is nil, which is reported as "(no OUT)".
    std::string out = lua_tostring(s.L, -1) ? lua_tostring(s.L, -1) : "(no OUT)";
    return out;
}

TEST(CoroLib, ResumeResultsAndDeadTexts) {
    lib_state s;
    // The yield hands out 1 + 2 = 3 and 'y'. The second resume's 5 becomes the yield's result, so
    // the coroutine returns 10. A resume after that normal finish reports the 'corolib:' form of
    // the dead text.
    EXPECT_EQ(s.run("local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b, 'y') return c * 2 end) "
                    "local r1 = {coroutine.resume(co, 1, 2)} local r2 = {coroutine.resume(co, 5)} "
                    "return r1[1], r1[2], r1[3], r2[1], r2[2], coroutine.resume(co)"),
              "true\t3\ty\ttrue\t10\tfalse\tcorolib: cannot resume dead coroutine");
    // After the coroutine dies by an error, status is 'dead' and the dead text has no 'corolib:'
    // prefix.
    EXPECT_EQ(s.run("local co = coroutine.create(function() error('x', 0) end) "
                    "return coroutine.resume(co), coroutine.status(co), coroutine.resume(co)"),
              "false\tdead\tfalse\tcannot resume dead coroutine");
    // The coroutine's resume of itself fails inside it, but the outer resume succeeds and returns
    // that failure as results.
    EXPECT_EQ(s.run("local co co = coroutine.create(function() return coroutine.resume(co) end) return coroutine.resume(co)"),
              "true\tfalse\tcannot resume non-suspended coroutine");
}

TEST(CoroLib, Status) {
    lib_state s;
    // While inner runs, outer is resuming it, so outer reads 'normal' and inner itself reads
    // 'running'.
    EXPECT_EQ(s.run("local outer, inner, seen "
                    "inner = coroutine.create(function() seen = coroutine.status(outer) .. ' ' .. coroutine.status(inner) end) "
                    "outer = coroutine.create(function() coroutine.resume(inner) coroutine.yield() end) "
                    "local a = coroutine.status(outer) coroutine.resume(outer) "
                    "local b = coroutine.status(outer) coroutine.resume(outer) "
                    "return a, seen, b, coroutine.status(outer), coroutine.status(inner)"),
              "suspended\tnormal running\tsuspended\tdead\tdead");
    EXPECT_EQ(s.run("return coroutine.status(1)"),
              "error: test:1: bad argument #1 to 'status' (coroutine expected)");
}

TEST(CoroLib, CartNamesInArgumentErrors) {
    lib_state s(lib_state::cart_only);
    EXPECT_EQ(s.run("cocreate(5)"), "error: test:1: bad argument #1 to 'cocreate' (function expected, got number)");
    EXPECT_EQ(s.run("costatus({})"), "error: test:1: bad argument #1 to 'costatus' (coroutine expected)");
    // luaB_coresume is installed under a new global name, and the argument error names the local
    // it was called through.
    lua_pushcfunction(s.L, luaB_coresume);
    lua_setglobal(s.L, "_coresume");
    EXPECT_EQ(s.run("local _coresume = _coresume _coresume(1)"),
              "error: test:1: bad argument #1 to '_coresume' (coroutine expected)");
}

TEST(CoroLib, WrapRaisesWithTheCallersPosition) {
    lib_state s;
    EXPECT_EQ(s.run("local w = coroutine.wrap(function() error('inner', 0) end)\nw()"), "error: test:2: inner");
    // A table error object passes through wrap unchanged.
    EXPECT_EQ(s.run("local w = coroutine.wrap(function() error({}) end) local ok, e = pcall(w) return type(e)"),
              "table");
    EXPECT_EQ(s.run("local w = coroutine.wrap(function() end) w() w()"),
              "error: test:1: corolib: cannot resume dead coroutine");
    EXPECT_EQ(s.run("return select('#', coroutine.running())"), "2");
    EXPECT_EQ(s.run("return coroutine.yield(1)"), "error: attempt to yield from outside a coroutine");
}

// A coroutine cut by the budget never looks like a yield to its resumer:
// every resume gives exactly what the coroutine yielded.
TEST(CoroLib, CutsStayWithTheCutCoroutine) {
    // Each round sums 1..50 = 1275 and adds a, which stays 1 from the first resume (later resumes
    // pass 0 only as the yield's result), so every yield gives 1276.
    const char *code =
        "OUT = '' "
        "local co = coroutine.create(function(a) "
        "  for i = 1, 6 do local s = 0 for k = 1, 50 do s = s + k end coroutine.yield(i, s + a) end "
        "  return 'end' "
        "end) "
        "local arg = 1 "
        "repeat "
        "  local r = table.pack(coroutine.resume(co, arg)) r[1] = tostring(r[1]) "
        "  arg = 0 "
        "  OUT = OUT .. table.concat(r, ' ', 1, r.n) .. ';' "
        "until coroutine.status(co) == 'dead' ";
    const std::string expected =
        "true 1 1276;true 2 1276;true 3 1276;true 4 1276;true 5 1276;true 6 1276;true end;";
    // INT64_MAX never cuts, while the small slices cut inside the inner loop many times a round,
    // and the output must be the same for all of them.
    for (int64_t slice : {INT64_MAX, int64_t(5000), int64_t(300), int64_t(40), int64_t(3)})
        EXPECT_EQ(run_sliced(code, slice), expected) << "slice " << slice;
}

TEST(CoroLib, NestedCutsAndWrap) {
    // The wrapped generator yields 1..4 inside the wrapped outer, which multiplies by 10, so cuts
    // can land two coroutine levels deep.
    const char *code =
        "OUT = '' "
        "local function gen(n) return coroutine.wrap(function() "
        "  for i = 1, n do local s = 0 for k = 1, 30 do s = s + k end coroutine.yield(i) end end) end "
        "local outer = coroutine.wrap(function() "
        "  local g = gen(4) "
        "  for i = 1, 4 do coroutine.yield(g() * 10) end "
        "end) "
        "for i = 1, 4 do OUT = OUT .. outer() .. ',' end ";
    for (int64_t slice : {INT64_MAX, int64_t(200), int64_t(17), int64_t(2)})
        EXPECT_EQ(run_sliced(code, slice), "10,20,30,40,") << "slice " << slice;
}

// A resumer that cannot yield (a comparison called by sort) resumes the cut
// coroutine again at once.
TEST(CoroLib, CutUnderANonYieldableResumer) {
    // Every yield gives 1 + ... + 40 = 820. The comparison function called by table.sort resumes
    // co, so co's resumer cannot yield.
    const char *code =
        "OUT = '' "
        "local co = coroutine.wrap(function() while true do local s = 0 for k = 1, 40 do s = s + k end "
        "  coroutine.yield(s) end end) "
        "local t = {3, 1, 2} "
        "table.sort(t, function(a, b) OUT = OUT .. co() .. ' ' return a < b end) "
        "OUT = OUT .. table.concat(t, ',') ";
    // The middle of OUT depends on how many comparisons the sort makes, so only the first two
    // results and the sorted list are checked.
    std::string out = run_sliced(code, 400);
    EXPECT_EQ(out.substr(0, 8), "820 820 ") << out;
    EXPECT_EQ(out.substr(out.size() - 5), "1,2,3") << out;
}

}  // namespace
