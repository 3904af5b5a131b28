// Value, math and text bindings, called from script text.
#include "api_fixture.h"
#include "console/script_services.h"
#include "console/state.h"
#include "console/values.h"
#include "lua/lcartlib.h"
#include "lua/lnum.h"
#include "lua/lrandom.h"

namespace {

// Each binding is registered under its script name, so the cases below call them as scripts would.
struct Values : ::testing::Test {
    api_state s{{
        {"flr", vx_flr},     {"ceil", vx_ceil},   {"sgn", vx_sgn},       {"abs", vx_abs},
        {"min", vx_min},     {"max", vx_max},     {"mid", vx_mid},       {"cos", vx_cos},
        {"sin", vx_sin},     {"sqrt", vx_sqrt},   {"atan2", vx_atan2},   {"band", vx_band},
        {"bor", vx_bor},     {"bxor", vx_bxor},   {"bnot", vx_bnot},     {"shl", vx_shl},
        {"shr", vx_shr},     {"lshr", vx_lshr},   {"rotl", vx_rotl},     {"rotr", vx_rotr},
        {"rnd", vx_rnd},     {"srand", vx_srand}, {"time", vx_time},     {"tostr", vx_tostr},
        {"tonum", vx_tonum}, {"chr", vx_chr},     {"ord", vx_ord},       {"split", vx_split},
    }};
    // Copied when the fixture is built, before SetUp installs the console's number hooks; TearDown
    // restores it so later tests see the hooks as they were.
    vx_num_hooks_t saved_hooks = vx_num_hooks;
    void SetUp() override {
        vemox_install_num_hooks();
        vemox_add_cart_lib_functions(s.L);
    }
    void TearDown() override { vx_num_hooks = saved_hooks; }
};

TEST_F(Values, RawResults) {
    // Results that are not whole numbers are shown as raw bits: abs(-2.5) gives raw:00028000,
    // which is 2.5 with 16 fraction bits. ceil(32767.5) wraps round to -32768.
    const std::pair<const char *, const char *> cases[] = {
        {"flr(-0.5), flr(2.9), flr(-32768)", "-1 2 -32768"},
        {"ceil(-0.5), ceil(1.25), ceil(32767.5)", "0 2 -32768"},
        {"sgn(0), sgn(-0.1), sgn()", "1 -1 1"},
        {"abs(-32768), abs(-2.5), abs(3)", "raw:7fffffff raw:00028000 3"},
        {"min(5), max(-3), min(2, 1, -9), max(1, 7, 99)", "0 0 1 7"},
        {"mid(3, 1, 2), mid(1, 3), mid(2, 9, 5), mid(1, 2, 3)", "2 1 5 2"},
        {"bnot(0), band(0x0f0f, 0x00ff), bor(1, 0.5), bxor(3, 1)", "raw:ffffffff 15 raw:00018000 2"},
        {"shl(1, 4), shl(1, 32), shl(16, -2), shr(-16, 2), shr(-1, 40), lshr(-1, 28)",
         "16 0 4 -4 raw:ffffffff raw:0000000f"},
        {"rotl(0x8000, 1), rotr(1, 17), rotl(1, 48)", "raw:00000001 -32768 raw:00000001"},
        {"sin(0.25), cos(0), cos(0.5), sin(0)", "-1 1 -1 0"},
        {"atan2(0, 1), atan2(1, 0), atan2(0, -1), atan2(-1, 0)", "raw:0000c000 0 raw:00004000 raw:00008000"},
        {"sqrt(16), sqrt(-4), sqrt(2)", "4 0 raw:00016a09"},
        {"tostr(-1, true), tostr(nil), tostr(1.5), tostr('x'), tostr(true)",
         "'0xffff.0000' '[nil]' '1.5' 'x' 'true'"},
        {"tostr({}), tostr(12, false), tostr(0.5, 1)", "'[table]' '12' '0x0000.8000'"},
        {"tonum(' 12 '), tonum('0x10'), tonum(3), tonum('-2', 7), tonum('-0x8000')", "12 16 3 -2 -32768"},
        {"ord(65), ord('ab', 2), ord('ab', 2.9)", "54 98 98"},
        {"chr(65), chr(321), chr(-191), chr(-191.5), #chr()", "'A' 'A' 'A' '@' 1"},
        {"split('1,2,,x')", "{1 2 '' 'x'}"},
        {"split('1,2', ',', false), split('ab1', ''), split('a;b;', ';;')", "{'1' '2'} {'a' 'b' 1} {'a' 'b' ''}"},
        {"split('10203', 0), split(''), split('1.5|0x10|-2|x1', '|')", "{1 2 3} {''} {raw:00018000 16 -2 'x1'}"},
        {"rnd({}), rnd(0), rnd({7}), rnd({7}, 5)", "nil 0 7 7"},
    };
    for (auto &c : cases) EXPECT_EQ(s.values(c.first), c.second) << c.first;
    // Calls that give no value at all, which differs from nil in a count.
    for (const char *call : {"tostr()", "tonum('abc')", "tonum({})", "ord('')", "ord('a', 0)", "ord('a', 2)",
                             "ord({})", "ord()", "split(nil)", "split()", "srand(1)"})
        EXPECT_EQ(s.values(std::string("select('#', ") + call + ")"), "0") << call;
}

TEST_F(Values, RandomNumbersRepeatAfterSeeding) {
    // rnd(0) and rnd({}) leave the generator alone.
    vx_m_high = 1, vx_m_low = 2;
    s.values("rnd(0), rnd({})");
    EXPECT_EQ(vx_m_high, 1u);
    EXPECT_EQ(vx_m_low, 2u);

    std::string first = s.values("srand(7), rnd(), rnd(100), rnd(-1), rnd()");
    EXPECT_EQ(s.values("srand(7), rnd(), rnd(100), rnd(-1), rnd()"), first);
    EXPECT_NE(s.values("srand(8), rnd(), rnd(100), rnd(-1), rnd()"), first);
    // Bit 31 of the seed is ignored; rnd() lies in [0, 1).
    EXPECT_EQ(s.values("srand(7 | 0x8000), rnd(), rnd(100), rnd(-1), rnd()"), first);
    // Returns the first pair that falls outside its range, so a failure shows the values that
    // broke it.
    EXPECT_EQ(s.values("(function() for i = 1, 500 do local a, b = rnd(), rnd(3) "
                       "if a < 0 or a >= 1 or b < 0 or b >= 3 then return a, b end end return 'in range' end)()"),
              "'in range'");
}

TEST_F(Values, TimeCountsSixtiethsOfTicks) {
    // pstate is shared with other tests, so its ticks are put back at the end.
    const int saved = pstate.ticks;
    // One second is 60 ticks at 30 fps (2 an update) and at 60 fps (1).
    pstate.ticks = 60;
    EXPECT_EQ(s.values("time()"), "1");
    pstate.ticks = 1;
    // One tick is 1/60 of a second: 65536 / 60 = 1092.27, cut down to 1092, which is 0x444.
    EXPECT_EQ(s.values("time()"), "raw:00000444");
    pstate.ticks = 60 * 40000;  // past 32767 seconds the product needs 64 bits
    // 40,000 seconds overflows the whole-number range: 40000 - 65536 = -25536.
    EXPECT_EQ(s.values("time()"), "-25536");
    pstate.ticks = saved;
}

// Cycle charges per call; negative entries are refunds, and 0 means no change from the base cost.
TEST_F(Values, ChargesAndRefunds) {
    struct charge_case {
        const char *function, *args;
        int64_t cycles;
    } table[] = {
        {"tostr", "1", 4},       {"tonum", "'1'", 4},     {"chr", "65", 2},
        {"ord", "'a'", 2},       {"ord", "{}", 0},        {"split", "'abcd'", 8},
        {"split", "''", 2},      {"rnd", "2", 8},         {"rnd", "{1, 2}", 0},
        {"srand", "3", 16},      {"sqrt", "4", 28},       {"sqrt", "-4", 12},
        {"flr", "1.5", -2},      {"flr", "1.5, 2", 0},    {"ceil", "1", -2},
        {"bnot", "1", -2},       {"band", "1, 2", -4},    {"rotr", "1, 2", -4},
        {"shl", "1", 0},         {"bor", "1, 2, 3", 0},   {"abs", "-1", 0},
        {"time", "", 0},         {"mid", "1, 2, 3", 0},
    };
    for (auto &c : table) EXPECT_EQ(s.charge(c.function, c.args), c.cycles) << c.function << "(" << c.args << ")";
}

}  // namespace
