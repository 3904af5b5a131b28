// The interpreter loop: cycle charges per opcode, values and comparisons,
// and instructions that do nothing.
#include "script_fixture.h"

#include <algorithm>
#include <vector>

#include "lua/lcpu.h"
#include "lua/lfunc.h"
#include "lua/linit.h"
#include "lua/lobject.h"
#include "lua/lopcodes.h"
#include "lua/lstring.h"
#include "lua/lvm.h"

namespace {

// Cycles charged by one call of a loaded chunk, from the host.
static int64_t cycles_of(script_state &s, const std::string &code) {
    EXPECT_EQ(script_state::load(s.L, code), LUA_OK) << code;
    int64_t before = lua_get_cpu_cycles();
    EXPECT_EQ(lua_pcall(s.L, 0, 0, 0), LUA_OK) << code;
    return lua_get_cpu_cycles() - before;
}

TEST(Vm, EachOperatorChargesOneOrTwoCycles) {
    script_state s;
    struct {
        const char *op;
        int charge;
    } binary[] = {{"+", 1},   {"-", 1},   {"&", 1},   {"|", 1},   {"^^", 1}, {"<<", 1}, {">>", 1},
                  {">>>", 1}, {"<<>", 1}, {">><", 1}, {"*", 2},   {"/", 2},  {"%", 2},  {"\\", 2},
                  {"^", 2}};
    // Locals a and b (LOADK, LOADK), then the operator, then RETURN: 6 cycles
    // around it.
    for (auto &c : binary) {
        std::string code = std::string("local a, b = 3, 2 local c = a ") + c.op + " b";
        EXPECT_EQ(cycles_of(s, code), 6 + c.charge) << c.op;
    }
    // Concatenation copies its operands first (two MOVEs); a comparison
    // loads one boolean after skipping the jump.
    EXPECT_EQ(cycles_of(s, "local a, b = 3, 2 local c = a .. b"), 6 + 4 + 2);
    EXPECT_EQ(cycles_of(s, "local a, b = 3, 2 local c = a == b"), 6 + 2 + 2);
    EXPECT_EQ(cycles_of(s, "local a, b = 3, 2 local c = a < b"), 6 + 2 + 2);
    struct {
        const char *op;
        int charge;
    } unary[] = {{"~", 1}, {"@", 1}, {"%", 1}, {"$", 1}, {"-", 2}, {"not ", 2}, {"#", 2}};
    for (auto &c : unary) {
        std::string code = std::string("local a = 3 local c = ") + c.op + (c.op[0] == '#' ? "'abc'" : "a");
        int64_t around = c.op[0] == '#' ? 2 + 2 + 2 : 2 + 2;  // LOADK(s) and RETURN
        EXPECT_EQ(cycles_of(s, code), around + c.charge) << c.op;
    }
}

// A native iterator: counts from the control value up to the state.
static int count_up(lua_State *L) {
    lua_Number limit = lua_tonumber(L, 1), at = lua_tonumber(L, 2);
    if (at >= limit) return 0;
    lua_pushnumber(L, at + ONE);
    return 1;
}

TEST(Vm, GenericLoopStepIsChargedOnceForCallAndTest) {
    script_state s;
    s.def("count_up", count_up);
    int64_t five = cycles_of(s, "for i in count_up, 5, 0 do end");
    int64_t six = cycles_of(s, "for i in count_up, 6, 0 do end");
    // One more pass: TFORCALL charged, the TFORLOOP after it free.
    EXPECT_EQ(six - five, 2);
}

// A long string key met in a table is compared byte by byte, and that is
// charged by its length whichever way the access takes (the field access's
// short way included): two equal 640-byte keys built apart cost ten units
// of two cycles on top of the access's own two.
TEST(Vm, LongStringKeysChargeTheirComparisonInFieldAccess) {
    script_state s;
    const std::string setup =
        "local p = '" + std::string(64, 'x') + "' local t = {} "
        "local k = p..p..p..p..p..p..p..p..p..p t[k] = 1 local k2 = p..p..p..p..p..p..p..p..p..p ";
    const int64_t compare = 640 / LUA_BYTES_PER_UNIT;
    int64_t base = cycles_of(s, setup);
    for (const char *access : {"local v = t[k2]", "t[k2] = 2"})
        EXPECT_EQ(cycles_of(s, setup + access) - base, 2 + 2 * compare) << access;
}

TEST(Vm, ChargeTableSplitsTheCheapOpcodesFromTheRest) {
    for (int op = 0; op < 64; op++) {
        bool cheap = op == OP_ADD || op == OP_SUB || (op >= OP_BAND && op <= OP_BNOT) ||
                     (op >= OP_PEEK && op <= OP_PEEK4);
        EXPECT_EQ(luaV_opcharge[op], cheap ? 1 : 2) << op;
    }
}

// Loading gives instructions with a register and a constant operand their
// faster forms; what they compute, the errors they raise and the
// metamethods they call are those of the source opcode, and listings and
// messages read the source opcode.
TEST(Vm, FasterFormsActAsTheirSourceOpcodes) {
    script_state s;
    const char *code =
        "local x, t = ... "
        "local r = {x + 1, x - 2, x + 'a', 3 - x, x == 'a', x == t, x < 1, 1 < x, x <= 1, 1 <= x, x < 'a'} "
        "t.f = t.f + t[1] g = g";
    ASSERT_EQ(script_state::load(s.L, code), LUA_OK);
    Proto *p = clLvalue(s.L->top - 1)->p;
    std::vector<OpCode> forms;
    for (int pc = 0; pc < p->sizecode; pc++) {
        OpCode op = GET_OPCODE(p->code[pc]);
        switch (luaP_source_opcode(op)) {
            case OP_ADD: case OP_SUB: case OP_EQ: case OP_LT: case OP_LE:
            case OP_GETTABUP: case OP_GETTABLE: case OP_SETTABUP: case OP_SETTABLE:
                forms.push_back(op);
                break;
            default:
                break;
        }
    }
    // A string where a number is needed, two registers, or a key that is
    // not a short string keep the general form.
    EXPECT_EQ(forms, (std::vector<OpCode>{OP_ADDK, OP_SUBK, OP_ADD, OP_SUB, OP_EQK, OP_EQ, OP_LTRK, OP_LTKR,
                                          OP_LERK, OP_LEKR, OP_LT, OP_GETFIELD, OP_GETTABLE, OP_ADD, OP_SETFIELD,
                                          OP_GETUPFIELD, OP_SETUPFIELD}));
    lua_pop(s.L, 1);

    s.def("setmeta", [](lua_State *L) {
        lua_settop(L, 2);
        lua_setmetatable(L, 1);
        return 1;
    });
    s.def("event", [](lua_State *L) {  // the name its caller was called by
        lua_Debug ar;
        lua_pushstring(L, lua_getstack(L, 1, &ar) && lua_getinfo(L, "n", &ar) && ar.name ? ar.name : "-");
        return 1;
    });
    EXPECT_EQ(s.run("local x = 5 a, b = x + 1, x - 2"), "");
    EXPECT_EQ(s.number("a"), 6 * ONE);
    EXPECT_EQ(s.number("b"), 3 * ONE);
    EXPECT_EQ(s.run("local x = setmeta({}, {__add = function(a, b) return b * 10 end,"
                    "                      __sub = function(a, b) return event() end})"
                    "a, b = x + 4, x - 1"),
              "");
    EXPECT_EQ(s.number("a"), 40 * ONE);
    EXPECT_EQ(s.text("b"), "__sub");
    EXPECT_EQ(s.run("local x x = x + 1"), "attempt to perform arithmetic on local 'x' (a nil value)");
    EXPECT_EQ(s.run("local t = {} t.n = t.n - 1"), "attempt to perform arithmetic on field 'n' (a nil value)");
}

TEST(Vm, ExtraArgumentAsAnInstructionDoesNothing) {
    script_state s;
    ASSERT_EQ(script_state::load(s.L, "local a = 7 local b = a return a"), LUA_OK);
    Proto *p = clLvalue(s.L->top - 1)->p;
    ASSERT_EQ(GET_OPCODE(p->code[1]), OP_MOVE);
    p->code[1] = CREATE_Ax(OP_EXTRAARG, 12345);
    int64_t before = lua_get_cpu_cycles();
    ASSERT_EQ(lua_pcall(s.L, 0, 1, 0), LUA_OK);
    EXPECT_EQ(lua_tonumber(s.L, -1), 7 * ONE);
    EXPECT_EQ(lua_get_cpu_cycles() - before, 2 + 2 + 2);
}

// Reads and writes of fields take the short way only where no metamethod
// can apply: holes, absent keys and keys removed from a metatable still
// reach __index and __newindex, and a metatable's cached "no such
// metamethod" is dropped when the metamethod is set again.
TEST(Vm, FieldAccessReachesMetamethodsWhereTheyApply) {
    script_state s;
    vemox_open_standard_libs(s.L);
    EXPECT_EQ(s.run(R"(
local log = ""
local mt = {}
local t = setmetatable({1, 2, nil, 4}, mt)
t[3] = 3
mt.__newindex = function(t, k, v) log = log .. k .. "," rawset(t, k, v * 10) end
t[3] = 30
t[5] = 5
t[2] = nil
t[2] = 2
t.x = 1
local g = {}
g.y = 1
g.y = nil
g.y = 2
mt.__index = function(t, k) return "i" .. k end
local a = t[7]
mt.__index = nil
local b = t[7]
mt.__index = function(t, k) return "again" end
local c = t[7]
_ENV.plain = 5
result = table.concat({log, t[2], t[3], t[5], t.x, g.y, a, tostring(b), c, plain, tostring(absent)}, " ")
)"),
              "");
    EXPECT_EQ(s.text("result"), "5,2,x, 20 30 50 10 2 i7 nil again 5 nil");
}

TEST(Vm, ValuesComparisonsAndLengths) {
    script_state s;
    EXPECT_EQ(s.run("a = 1 == '1' b = '10' < '9' c = #'abc' d = 1 .. 2 e = 'a\\0b' < 'a\\0c'\n"
                    "f = 'ab' < 'abc' g = 2^10 h = 7 \\ 2 i = -7 % 3 j = 0x7fff + 1"),
              "");
    lua_getglobal(s.L, "a");
    EXPECT_FALSE(lua_toboolean(s.L, -1));
    lua_getglobal(s.L, "b");
    EXPECT_TRUE(lua_toboolean(s.L, -1));
    EXPECT_EQ(s.number("c"), 0x30000);
    EXPECT_EQ(s.text("d"), "12");
    lua_getglobal(s.L, "e");
    EXPECT_TRUE(lua_toboolean(s.L, -1));
    lua_getglobal(s.L, "f");
    EXPECT_TRUE(lua_toboolean(s.L, -1));
    EXPECT_EQ(s.number("g"), 1024 * ONE);
    EXPECT_EQ(s.number("h"), 3 * ONE);
    EXPECT_EQ(s.number("i"), 2 * ONE);
    EXPECT_EQ(s.number("j"), -32768 * ONE);  // wraps
}

// Strings order piece by piece across zero bytes: a string that ends where
// the other has a zero byte comes first, and each piece after a zero byte
// is charged as a slot (4 to a unit of 2 cycles) beside the bytes (64 to a
// unit), however the pieces compare.
TEST(Vm, StringOrderAcrossZeroBytes) {
    script_state s;
    auto rep = [](const std::string &piece, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += piece;
        return out;
    };
    const std::string z(1, '\0');
    struct {
        std::string l, r;
        int order;  // of l against r
        size_t pieces;
    } cases[] = {
        {"", "", 0, 0},
        {"abc", "abd", -1, 0},
        {"ab", "abc", -1, 0},
        {"\x80", "a", 1, 0},
        {"a" + z + "b", "a" + z + "c", -1, 1},
        {"a" + z + "b", "ab", -1, 0},
        {"a" + z, "a", 1, 0},
        {"a" + z, "a" + z, 0, 1},
        {"a" + z + z, "a" + z, 1, 1},
        {z + z + "a", z + z + z, 1, 2},
        {"b", "a" + z + "z", 1, 0},
        {rep(z, 1000), rep(z, 1000), 0, 1000},
        {rep(z, 1000), rep(z, 1001), -1, 1000},
        {rep(z, 1000) + "a", rep(z, 1000) + "b", -1, 1000},
        {rep(z, 1000) + "b", rep(z, 999) + "b", -1, 999},
        {rep("x", 999) + "a", rep("x", 999) + "b", -1, 0},
        {rep("ab" + z, 300) + "c", rep("ab" + z, 300) + "d", -1, 300},
        {rep("ab" + z, 300) + "ab", rep("ab" + z, 300) + "a" + z, 1, 300},
        {rep("ab" + z, 300) + "c", rep("ab" + z, 299) + "ac", -1, 299},
    };
    auto set = [&](const char *name, const std::string &value) {
        lua_pushlstring(s.L, value.data(), value.size());
        lua_setglobal(s.L, name);
    };
    set("a", "x");
    set("b", "y");
    const int64_t base = cycles_of(s, "e = a < b");
    for (const auto &c : cases) {
        set("a", c.l);
        set("b", c.r);
        ASSERT_EQ(s.run("lt, le, gt, ge = a < b, a <= b, b < a, b <= a"), "");
        std::string got;
        for (const char *name : {"lt", "le", "gt", "ge"}) {
            lua_getglobal(s.L, name);
            got += lua_toboolean(s.L, -1) ? '1' : '0';
            lua_pop(s.L, 1);
        }
        const char *want = c.order < 0 ? "1100" : c.order == 0 ? "0101" : "0011";
        std::string label = testing::PrintToString(c.l) + " " + testing::PrintToString(c.r);
        EXPECT_EQ(got, want) << label;
        const int64_t bytes = static_cast<int64_t>(std::min(c.l.size(), c.r.size()) / LUA_BYTES_PER_UNIT);
        const int64_t slots = static_cast<int64_t>(c.pieces / LUA_SLOTS_PER_UNIT);
        EXPECT_EQ(cycles_of(s, "e = a < b") - base, 2 * (bytes + slots)) << label;
    }
}

TEST(Vm, NumeralStringsConvertInArithmeticAndForLoops) {
    script_state s;
    EXPECT_EQ(s.run("a = '0x10' + 1 b = ' 2 ' * '3' n = 0 for i = '1', '3' do n = n + i end"), "");
    EXPECT_EQ(s.number("a"), 17 * ONE);
    EXPECT_EQ(s.number("b"), 6 * ONE);
    EXPECT_EQ(s.number("n"), 6 * ONE);
    EXPECT_EQ(s.run("for i = 1, 'x' do end"), "'for' limit must be a number");
}

TEST(Vm, PeeksReadThroughTheConsoleHooks) {
    script_state s;
    vx_num_hooks_t saved = vx_num_hooks;
    vx_num_hooks.peek_1 = [](lua_Number addr) { return addr + ONE; };
    vx_num_hooks.peek_2 = [](lua_Number addr) { return addr + 2 * ONE; };
    vx_num_hooks.peek_4 = [](lua_Number addr) { return addr + 4 * ONE; };
    EXPECT_EQ(s.run("local a = 10 x = @a y = %a z = $a w = @'5'"), "");
    vx_num_hooks = saved;
    EXPECT_EQ(s.number("x"), 11 * ONE);
    EXPECT_EQ(s.number("y"), 12 * ONE);
    EXPECT_EQ(s.number("z"), 14 * ONE);
    EXPECT_EQ(s.number("w"), 6 * ONE);
}

TEST(Vm, ConcatenationJoinsLongRunsAndNumbers) {
    script_state s;
    EXPECT_EQ(s.run("local t = {} for i = 1, 300 do t[i] = 'ab' end\n"
                    "local s = '' for i = 1, 300 do s = s .. t[i] .. i .. '' end\n"
                    "n = #s x = 1.5 .. '|' .. -2 .. '|' .. 0x0.8"),
              "");
    EXPECT_EQ(s.number("n"), (300 * 2 + 9 + 90 * 2 + 201 * 3) * ONE);
    EXPECT_EQ(s.text("x"), "1.5|-2|0.5");
}

}  // namespace
