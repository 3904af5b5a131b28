// The cycle budget: slice counting, forced yields and their resumption,
// carried overruns, and cuts that must wait for a point that can yield.
#include "script_fixture.h"

#include <string>

#include "lua/lcartlib.h"
#include "lua/linit.h"
#include "lua/lopcodes.h"
#include "lua/lstring.h"
#include "support/colliding_texts.h"

namespace {

TEST(Budget, JumpLoopIsCutWhenTheCounterPassesTheLimitAndResumedAtTheJump) {
    script_state s;
    lua_State *T = s.thread("while true do end");
    script_state::budget(279620);  // 30 frames per second
    ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
    // 2 cycles a jump; the check trips once the counter is above the limit,
    // so 139,811 jumps ran.
    EXPECT_EQ(vx_cpu.slice, 279622);
    EXPECT_EQ(lua_gettop(T), 0);  // a forced yield hands over no values
    EXPECT_EQ(GET_OPCODE(*T->ci->u.l.savedpc), OP_JMP);
    EXPECT_TRUE(T->ci->callstatus & CIST_SUPERYIELD);
    EXPECT_TRUE(lua_get_thread_superyielded(T));
    // The overrun carries into the next slice.
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(vx_cpu.slice, 2);
    EXPECT_EQ(lua_get_cpu_cycles(), 279622);
    lua_cpu_prepare_for_resume();
    // The check did not trip on the cut jump, so the mark stayed on the
    // frame: the next trip runs one more jump before the yield
    // (2 carried + 139,811 jumps).
    ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
    EXPECT_EQ(vx_cpu.slice, 279624);
}

// A counter's step and the loop's jump back run together when no cut falls
// between them: every limit must cut where the two alone would.
TEST(Budget, CounterLoopIsCutAfterItsStepAndAfterItsJumpAlike) {
    for (int64_t limit = 1; limit <= 9; limit++) {
        script_state s;
        lua_State *T = s.thread("local n = 0 while true do n = n + 1 end");
        script_state::budget(limit);
        ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
        // LOADK 2 cycles, then ADD 1 and JMP 2 in turn; the check before an
        // instruction trips once the counter is above the limit.
        int64_t counter = 2;
        int steps = 0;
        OpCode next = OP_ADD;
        while (counter <= limit) {
            counter += next == OP_ADD ? 1 : 2;
            steps += next == OP_ADD;
            next = next == OP_ADD ? OP_JMP : OP_ADD;
        }
        EXPECT_EQ(vx_cpu.slice, counter) << limit;
        EXPECT_EQ(luaP_source_opcode(GET_OPCODE(*T->ci->u.l.savedpc)), next) << limit;
        EXPECT_EQ(nvalue(T->ci->u.l.base), steps * ONE) << limit;
    }
}

TEST(Budget, SliceStartCarriesWholeLimits) {
    script_state::budget(279620);
    vx_cpu.slice = 279620 + 1000;
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(vx_cpu.cycles, 279620);
    EXPECT_EQ(vx_cpu.slice, 1000);
    // A slice under the limit adds nothing.
    vx_cpu.slice = 5000;
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(vx_cpu.cycles, 279620);
    EXPECT_EQ(vx_cpu.slice, 0);
    // Several limits over: the rest stays in (0, limit].
    vx_cpu.cycles = 0;
    vx_cpu.slice = 3 * 279620;
    lua_cpu_prepare_for_slice();
    EXPECT_EQ(vx_cpu.cycles, 2 * 279620);
    EXPECT_EQ(vx_cpu.slice, 279620);
    script_state::budget(0x22222);
}

TEST(Budget, CountersGoPastThirtyTwoBits) {
    script_state::budget(INT64_C(1) << 40);
    lua_add_cpu_cycles(INT64_C(3) << 31);
    lua_add_cpu_cycles(5);
    lua_add_cpu_cycles(-3);
    EXPECT_EQ(lua_get_cpu_cycles(), (INT64_C(3) << 31) + 2);
    EXPECT_EQ(distance(INT64_C(1) << 32, (INT64_C(1) << 32) + 7), 7);
    script_state::budget(0x22222);
}

TEST(Budget, InstructionAfterARequestRunsExactlyOnceOnTheNextResume) {
    script_state s;
    lua_State *T = s.thread("hits = 0 for i = 1, 3 do flip() hits = hits + 1 end done = true");
    int yields = 0;
    int status;
    while ((status = lua_resume(T, nullptr, 0)) == LUA_YIELD) {
        // Each stop comes right after flip: its count is not yet raised.
        EXPECT_EQ(s.number("hits"), yields * ONE);
        // flip reset the counters; from the second stop on, the mark left by
        // the first cut lets one more instruction (2 cycles) run first.
        EXPECT_EQ(lua_get_cpu_cycles(), yields == 0 ? 0 : 2);
        yields++;
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
    }
    EXPECT_EQ(status, LUA_OK);
    EXPECT_EQ(yields, 3);
    EXPECT_EQ(s.number("hits"), 3 * ONE);
}

TEST(Budget, CutMarkRunsTheCutInstructionEvenWhenTheCheckTripsAgain) {
    script_state s;
    lua_State *T = s.thread("n = 0 while true do n = n + 1 end");
    script_state::budget(10);
    int64_t last = -1;
    for (int i = 0; i < 50; i++) {
        // The request stays set: every resume runs one instruction only.
        lua_cpu_superyield();
        ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
        int64_t now = lua_get_cpu_cycles();
        EXPECT_GT(now, last);  // progress on every resume
        last = now;
    }
    EXPECT_GT(s.number("n"), 0);
}

TEST(Budget, CutInsideACallThatCannotYieldWaitsForAPointThatCan) {
    script_state s;
    lua_State *T = s.thread(
        "inner = 0 outer = 0\n"
        "callnoyield(function() flip() inner = 1 for i = 1, 100 do inner = inner + 1 end end)\n"
        "outer = 1");
    ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_YIELD);
    // The function called without a continuation ran to its end; the thread
    // stopped at the first instruction after the call.
    EXPECT_EQ(s.number("inner"), 101 * ONE);
    EXPECT_EQ(s.number("outer"), 0);
    lua_cpu_prepare_for_resume();
    EXPECT_EQ(lua_resume(T, nullptr, 0), LUA_OK);
    EXPECT_EQ(s.number("outer"), ONE);
}

TEST(Budget, MainThreadKeepsRunningWhenTheBudgetTrips) {
    script_state s;
    script_state::budget(100);
    EXPECT_EQ(s.run("n = 0 for i = 1, 1000 do n = n + 1 end"), "");
    EXPECT_EQ(s.number("n"), 1000 * ONE);
}

TEST(Budget, ForcedYieldIsRecordedPerThread) {
    script_state s;
    lua_State *cut = s.thread("flip() x = 1");
    lua_State *plain = s.thread("yield(7) y = 1");
    ASSERT_EQ(lua_resume(cut, nullptr, 0), LUA_YIELD);
    lua_cpu_prepare_for_resume();
    ASSERT_EQ(lua_resume(plain, nullptr, 0), LUA_YIELD);
    EXPECT_TRUE(lua_get_thread_superyielded(cut));
    EXPECT_FALSE(lua_get_thread_superyielded(plain));
    EXPECT_EQ(lua_gettop(plain), 1);
    EXPECT_EQ(lua_tonumber(plain, 1), 7 * ONE);
}

TEST(Budget, CutInsideAScriptMetamethodResumesAndFinishesTheInstruction) {
    script_state s;
    lua_State *T = s.thread(
        "local t = setmeta({}, function(t, k) local s = 0 for i = 1, 50 do s = s + i end return s + k end)\n"
        "a = t[5] + t[6]");
    s.def("setmeta", [](lua_State *L) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, 2);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, 1);
        lua_settop(L, 1);
        return 1;
    });
    script_state::budget(3);
    int status;
    int yields = 0;
    while ((status = lua_resume(T, nullptr, 0)) == LUA_YIELD) {
        yields++;
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
    }
    ASSERT_EQ(status, LUA_OK) << lua_tostring(T, -1);
    EXPECT_GT(yields, 100);
    EXPECT_EQ(s.number("a"), (1275 + 5 + 1275 + 6) * ONE);
}

// A program touching every kind of instruction and the charging library
// functions: arithmetic (wrapping, fractional, powers), table reads and
// writes, strings and numbers joined, closures and upvalues, method calls
// through __index, metamethods, varargs, tail calls, coroutines, errors,
// and table and string library calls.
const char *const mixed_program = R"(
local acc = 0
for i = 1, 300 do acc = (acc + i * 3 - (i \ 7) + (i % 5) / 4) % 30000 end
local f = 0
for i = -20, 20, 3 do f = f + i / 3 + 2 ^ 0.5 - (i << 2 >> 1) + (i & 7 | 2 ^^ 1) + ~i end
local arr, map = {}, {}
for i = 1, 200 do arr[i] = i * 2 map["k" .. i] = i end
local s = 0
for i = #arr, 1, -1 do s = s + arr[i] - map["k" .. i] end
local txt = ""
for i = 1, 60 do txt = txt .. sub("abcdef", i % 6 + 1, i % 6 + 2) .. tostring(i / 8) .. "," end
local function counter()
  local n = 0
  return function(d) n = n + (d or 1) return n end
end
local c1, c2 = counter(), counter()
for i = 1, 50 do c1() c2(i) end
local V = {}
V.__index = V
V.__add = function(a, b) return setmetatable({x = a.x + b.x}, V) end
V.__eq = function(a, b) return a.x == b.x end
V.__lt = function(a, b) return a.x < b.x end
V.__len = function(a) return a.x end
V.__concat = function(a, b) return "v" .. (type(a) == "table" and a.x or a) .. (type(b) == "table" and b.x or b) end
V.__call = function(self, k) return self.x * k end
function V:get() return self.x end
local v = setmetatable({x = 1}, V)
for i = 1, 40 do v = v + setmetatable({x = i}, V) end
local w = setmetatable({x = v:get()}, V)
local vs = (v == w and 1 or 0) + (v < w and 1 or 0) + #v + v(2)
local cat = v .. 7
local proxy = setmetatable({}, {__index = function(t, k) return k * 2 end, __newindex = function(t, k, x) rawset(t, k, x + 1) end})
proxy[3] = 4
local pv = proxy[3] + proxy[10]
local function sum(...)
  local t, r = {...}, 0
  for _, x in ipairs(t) do r = r + x end
  return r, select("#", ...)
end
local function down(n, a) if n == 0 then return a end return down(n - 1, a + n) end
local co = cocreate(function(a)
  local b = 0
  for i = 1, 30 do b = b + coroutine.yield(a + i) end
  return b
end)
local got = 0
local ok, x = coroutine.resume(co, 5)
while coroutine.status(co) ~= "dead" do got = got + x ok, x = coroutine.resume(co, 2) end
local okp, err = pcall(function() local z = nil return z.field end)
local list = {}
for i = 1, 40 do add(list, (i * 37) % 41) end
table.sort(list)
del(list, 5)
deli(list, 1)
local keys = 0
for k, x in pairs(map) do keys = keys + x end
local words = {}
for word in string.gmatch("one two three four", "%a+") do words[#words + 1] = string.upper(word) end
result = table.concat({acc, f, s, #txt, c1(0), c2(0), vs, cat, pv, sum(1, 2, 3), down(40, 0), got, x,
  okp and "ok" or "err", #list, list[1], keys, table.concat(words, "-"), string.format("%d", 12)}, " ")
)";

// The program's cycle count and cut points, as the interpreter gave them
// before its loop was tuned for speed, plus the charge long strings pay by
// their length (txt and the concatenated result) and the values moved in
// numbers the code does not fix (varargs, unpack, calls with all of another's
// results): the count must never move.
TEST(Budget, MixedProgramChargesTheRecordedCycles) {
    const char *recorded_result =
        "9279 108.4653 20100 411 50 1275 2464 v8217 25 6 820 615 60 err 38 2 20100 ONE-TWO-THREE-FOUR 786432";
    struct {
        int64_t limit;
        int64_t cycles;
        int yields;
    } recorded[] = {{INT64_MAX, 18632, 0}, {997, 18632, 18}, {97, 18632, 192}};
    for (auto &r : recorded) {
        script_state s;
        vemox_open_standard_libs(s.L);
        vemox_add_cart_lib_globals(s.L);
        lua_State *T = s.thread(mixed_program);
        script_state::budget(r.limit);
        int status;
        int yields = 0;
        while ((status = lua_resume(T, nullptr, 0)) == LUA_YIELD) {
            yields++;
            lua_cpu_prepare_for_slice();
            lua_cpu_prepare_for_resume();
        }
        ASSERT_EQ(status, LUA_OK) << lua_tostring(T, -1);
        EXPECT_EQ(s.text("result"), recorded_result) << r.limit;
        EXPECT_EQ(lua_get_cpu_cycles(), r.cycles) << r.limit;
        EXPECT_EQ(yields, r.yields) << r.limit;
    }
}

// The compiler's tables of constants grow with the function it reads: that is
// the loader's work, never the cart's.
TEST(Budget, CompilingChargesNothing) {
    std::string source = "local function f() return {";
    for (int i = 1; i <= 2500; i++) source += "'c" + std::to_string(i) + "', " + std::to_string(i) + ".5, ";
    source += "} end";
    script_state s;
    lua_reset_cpu_cycles();
    ASSERT_EQ(script_state::load(s.L, source), LUA_OK) << lua_tostring(s.L, -1);
    EXPECT_EQ(lua_get_cpu_cycles(), 0);
}

// The string hash seed, drawn afresh for every run, decides which nodes of a
// table are empty; what an ordinary program is charged must not follow it.
// Filling and walking tables, and a small set whose keys come and go, cost
// the same under every seed.
TEST(Budget, OrdinaryTablesChargeTheSameUnderEverySeed) {
    struct {
        const char *program;
        int64_t cycles;  // or 0: only the same under every seed
    } programs[] = {
        // The instructions alone: every rehash here grows the array, and a
        // rehash that grows is never charged.
        {"local t = {} for i = 1, 2000 do t[i] = i end", 8014},
        {"h = {} for i = 1, 40 do h['key'..i] = i end "
         "for j = 1, 20 do for k, v in pairs(h) do end end", 0},
        {"h = {} for i = 1, 100 do h[i..''] = i end "
         "for j = 101, 600 do h[j..''] = j h[j - 100 ..''] = nil "
         "if j % 10 == 0 then for k, v in pairs(h) do end end end", 0},
        {"m = {} for i = 1, 12 do m[i] = i m['f'..i] = i end "
         "for j = 1, 30 do for k in pairs(m) do end end", 0},
        // Mostly emptied, then walked: the walks pass more empty slots than
        // their steps earn, and pay for them.
        {"h = {} for i = 1, 1000 do h['k'..i] = i end for i = 11, 1000 do h['k'..i] = nil end "
         "for j = 1, 8 do for k, v in pairs(h) do end end", 0},
        {"m = {} for i = 1, 300 do m[i] = i m['f'..i] = i end "
         "for i = 1, 290 do m[i] = nil m['f'..i] = nil end "
         "for j = 1, 8 do for k in pairs(m) do end end", 0},
        // Then filled again.
        {"h = {} for i = 1, 1000 do h['k'..i] = i end for i = 11, 1000 do h['k'..i] = nil end "
         "for j = 1, 4 do for k, v in pairs(h) do end end for i = 1001, 1600 do h['k'..i] = i end", 0},
        // A full table whose keys are replaced one at a time: a removed
        // key's node stays, so most new keys rehash the table at its size.
        {"h = {} for i = 1, 128 do h['k'..i] = i end "
         "for j = 129, 900 do h['k'..j - 128] = nil h['k'..j] = j end", 0},
        {"h = {} for i = 1, 128 do h['k'..i] = i end "
         "for j = 129, 900 do h['k'..j - 128] = nil h['k'..j] = j "
         "if j % 50 == 0 then for k, v in pairs(h) do end end end", 0},
        {"h = {} for i = 1, 128 do h['k'..i] = i end "
         "for j = 1, 150 do for i = 5 * j - 4, 5 * j do h['k'..i] = nil end "
         "for i = 5 * j + 124, 5 * j + 128 do h['k'..i] = i end end", 0},
        // The first key found, over and over, in a filled table.
        {"h = {} for i = 1, 200 do h['k'..i] = i end for j = 1, 300 do local k = next(h) end", 0},
        // Texts longer than 31 bytes, short and long, that differ in a few
        // bytes only: half removed, then as many new.
        {"h = {} local p = string.rep('-', 42) "
         "for i = 1, 3000 do h[p .. i + 1000] = i end for i = 1, 1500 do h[p .. i + 1000] = nil end "
         "for i = 3001, 6000 do h[p .. i + 1000] = i end", 0},
        {"h = {} local p = string.rep('-', 32) "
         "for i = 1, 3000 do h[p .. i + 1000] = i end for i = 1, 1500 do h[p .. i + 1000] = nil end "
         "for i = 3001, 6000 do h[p .. i + 1000] = i end "
         "for j = 1, 4 do for k, v in pairs(h) do end end", 0},
        // Tables and functions as keys, whose places follow their addresses:
        // a full set whose keys are replaced one at a time.
        {"s = {} local ks = {} for i = 1, 128 do ks[i] = {} s[ks[i]] = i end "
         "for j = 129, 900 do s[ks[j - 128]] = nil ks[j] = {} s[ks[j]] = j end", 0},
        {"s = {} local ks = {} for i = 1, 128 do ks[i] = function() return i end s[ks[i]] = i end "
         "for j = 129, 900 do s[ks[j - 128]] = nil ks[j] = function() return j end s[ks[j]] = j "
         "if j % 50 == 0 then for k, v in pairs(s) do end end end", 0},
    };
    // Under other seeds, and with objects at other addresses.
    const struct {
        unsigned seed;
        size_t pad;
    } runs[] = {{1u, 0}, {0x5EED2026u, 16}, {0x9E3779B9u, 48}, {0xDEADBEEFu, 8},
                {77777u, 112}, {2u, 24}, {0xC0FFEEu, 200}, {0x1234567u, 64}};
    for (auto &p : programs) {
        int64_t first = -1;
        for (auto run : runs) {
            lua_fixed_hash_seed = run.seed;
            size_t pad = run.pad;
            script_state s(script_alloc_padded, &pad);
            vemox_open_standard_libs(s.L);
            lua_State *T = s.thread(p.program);
            script_state::budget(INT64_MAX);
            ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_OK) << lua_tostring(T, -1);
            if (first < 0) first = lua_get_cpu_cycles();
            EXPECT_EQ(lua_get_cpu_cycles(), first) << p.program << " seed " << run.seed << " pad " << pad;
        }
        if (p.cycles != 0) {
            EXPECT_EQ(first, p.cycles) << p.program;
        }
    }
    lua_fixed_hash_seed = 0;
}

// A full table whose keys are replaced one at a time rehashes at its size
// for every key (a removed key's node stays until then), whatever node the
// new key's hash names: past the credit the key earns, each rehash pays for
// the slots it counts, half a cycle each.
TEST(Budget, AFullTableRehashedForEveryNewKeyPaysForItsSlots) {
    lua_fixed_hash_seed = 0x5EED2026u;
    int64_t cycles[2];
    const int sizes[2] = {256, 1024};
    for (int k = 0; k < 2; k++) {
        std::string size = std::to_string(sizes[k]);
        script_state s;
        ASSERT_EQ(s.run("h = {} for i = 1, " + size + " do h['k'..i] = i end"), "");
        lua_reset_cpu_cycles();
        ASSERT_EQ(s.run("for j = 1, 200 do h['k'..j] = nil h['n'..j] = j end"), "");
        cycles[k] = lua_get_cpu_cycles();
    }
    lua_fixed_hash_seed = 0;
    // The first rehash spends the credit the keys that filled the table
    // earned; each of the 199 others counts 768 slots more in the larger.
    EXPECT_EQ(cycles[1] - cycles[0], 199 * (1024 - 256) / 2);
}

TEST(Budget, ChainsAreChargedToTheRunNeverToTheCompiler) {
    // 400 texts as constants: colliding, their chains cost the compiler
    // nothing more. Then, run, a new text of the same chain walks it.
    int64_t compiled[2], ran[2];
    for (int colliding = 0; colliding < 2; colliding++) {
        script_state s;
        vemox_open_standard_libs(s.L);
        // 512 texts of 27 bytes, all of one hash under the state's seed, or
        // as many that differ in their last bytes.
        colliding_blocks blocks = find_colliding_blocks(G(s.L)->seed, 9);
        auto text = [&](unsigned k) {
            return colliding ? blocks.text(k) : blocks.text(0).substr(0, 24) + std::to_string(100 + k);
        };
        std::string src = "keep = {";
        for (unsigned k = 0; k < 400; k++) src += script_literal(text(k)) + ",";
        src += "}";
        lua_reset_cpu_cycles();
        ASSERT_EQ(script_state::load(s.L, src), LUA_OK);
        compiled[colliding] = lua_get_cpu_cycles();
        ASSERT_EQ(lua_pcall(s.L, 0, 0, 0), LUA_OK);
        std::string last = text(400);
        lua_State *T = s.thread("made = " + script_literal(last.substr(0, 3)) + " .. " + script_literal(last.substr(3)));
        lua_reset_cpu_cycles();
        ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_OK);
        ran[colliding] = lua_get_cpu_cycles();
    }
    EXPECT_EQ(compiled[1], compiled[0]);
    // At least 400 steps, 384 past the free ones: 2 cycles per 4 (and a few
    // more where other texts share the string table's bucket).
    EXPECT_GE(ran[1] - ran[0], 192);
    EXPECT_LE(ran[1] - ran[0], 200);
}

// Class-style chains of up to three __index levels above the object, and a
// __newindex chain of two, all on short hash chains: charged what their
// instructions are and no more, as these were before long chains were
// charged.
TEST(Budget, ShortMetatableChainsChargeTheirInstructionsAlone) {
    const char *program = R"(
local Base = {} Base.__index = Base
Base.kind = 1
function Base:get() return self.x end
local Mid = setmetatable({}, Base) Mid.__index = Mid
function Mid:twice() return self:get() * 2 end
local Leaf = setmetatable({}, Mid) Leaf.__index = Leaf
local o = setmetatable({x = 3}, Leaf)
local sum = 0
for i = 1, 200 do sum = sum + o:get() + o:twice() + o.kind + (o.missing or 0) end
local store = {}
local proxy = setmetatable({}, {__newindex = setmetatable({}, {__newindex = store})})
for i = 1, 200 do proxy[i] = i proxy["k" .. i % 7] = i end
result = sum + #store
)";
    script_state s;
    vemox_open_standard_libs(s.L);
    lua_State *T = s.thread(program);
    script_state::budget(INT64_MAX);
    ASSERT_EQ(lua_resume(T, nullptr, 0), LUA_OK) << lua_tostring(T, -1);
    EXPECT_EQ(s.number("result"), (200 * (3 + 6 + 1) + 200) * ONE);
    EXPECT_EQ(lua_get_cpu_cycles(), 10095);
}

// Texts of four letters that share the main position of "__index" in a
// table of 32 nodes, under the state's hash seed.
std::string texts_sharing_index_position(lua_State *L, int count) {
    unsigned mask = 31, index = luaS_hash("__index", 7, G(L)->seed) & mask;
    std::string list;
    for (int k = 0; count > 0; k++) {
        char text[] = {'k', static_cast<char>('a' + k % 26), static_cast<char>('a' + k / 26 % 26),
                       static_cast<char>('a' + k / 676 % 26), 0};
        if ((luaS_hash(text, 4, G(L)->seed) & mask) != index) continue;
        list += std::string(list.empty() ? "" : ",") + "'" + text + "'";
        count--;
    }
    return list;
}

TEST(Budget, LongMetatableChainsPayForEveryLevelAndStep) {
    // Chains of N tables. In "far", each holds 19 numbers on one chain with
    // the key read, which it misses; in "near", the key read misses at once;
    // in "named", the metatables hold 16 texts on the chain of "__index".
    // Past the first levels, each level is charged its steps and one unit,
    // 2 cycles for each 4: the read's charge grows with N at that rate.
    const char *chain_of =
        "function chain_of(n, event, far, named) "
        "  local t = nil "
        "  for level = 1, n do "
        "    local below = {} "
        "    for k = 1, 19 do below[far and k * 0x0.001f or k] = k end "
        "    if t then "
        "      local mt = {} "
        "      if named then mt[named[1]] = 1 end "
        "      mt[event] = t "
        "      if named then for i = 2, #named do mt[named[i]] = 1 end end "
        "      setmetatable(below, mt) "
        "    end "
        "    t = below "
        "  end "
        "  return t "
        "end "
        "miss = 20 * 0x0.001f ";
    struct {
        const char *event;
        bool far, named;
        const char *access;
        double cycles_each;  // at least, for each level
    } forms[] = {
        {"__index", true, false, "v = t[miss]", 2.0 * (19 + 4) / 4 - 2},
        {"__newindex", true, false, "t[miss] = 1", 2.0 * (19 + 4) / 4 - 2},
        {"__index", false, false, "v = t[miss]", 2.0 * 4 / 4},
        {"__index", false, true, "v = t[miss]", 2.0 * (8 + 4) / 4},
    };
    // Where "__index" falls on its chain follows the seed.
    lua_fixed_hash_seed = 0x5EED2026u;
    for (auto &form : forms) {
        int64_t cycles[3];
        int levels[3] = {20, 40, 60};
        for (int k = 0; k < 3; k++) {
            script_state s;
            vemox_open_standard_libs(s.L);
            std::string named = form.named ? "{" + texts_sharing_index_position(s.L, 16) + "}" : "nil";
            ASSERT_EQ(s.run(std::string(chain_of) + "t = chain_of(" + std::to_string(levels[k]) + ", '" +
                            form.event + "', " + (form.far ? "true" : "false") + ", " + named + ")"),
                      "");
            lua_reset_cpu_cycles();
            ASSERT_EQ(s.run(form.access), "");
            cycles[k] = lua_get_cpu_cycles();
        }
        int64_t half = cycles[1] - cycles[0], whole = cycles[2] - cycles[0];
        EXPECT_GE(static_cast<double>(whole), form.cycles_each * 40) << form.event << " " << form.access;
        EXPECT_NEAR(static_cast<double>(whole), 2.0 * static_cast<double>(half), 4.0) << form.access;
    }
    lua_fixed_hash_seed = 0;
}

}  // namespace
