// The library functions carts get: results, errors and cycle charges.
#include <gtest/gtest.h>

#include "console/script_services.h"
#include "console/state.h"
#include "lib_fixture.h"

namespace {

// Shows t[1..5] of the global T.
const char *kShow = "function show() local s = '' for i = 1, 5 do s = s .. tostring(T[i]) .. ' ' end return s end";

// Describes one table-function call, checked three ways: its result text, the cycles it charged
// and the first five slots of T afterwards.
struct table_case {
    const char *setup;   // makes the global T
    const char *fn;
    const char *args;
    const char *result;  // results as text, or "error: ..."
    // This is the charge that s.call reports through its out-parameter.
    int64_t cycles;
    const char *after;   // T[1..5] afterwards
};

TEST(CartLib, TableFunctionsResultsAndCharges) {
    // Worked charges: add of 9 to {1, 2} at position 1 moves both items and charges 4, and at 3 it
    // appends for 2. Position 4 is past the end and 0.9 is below 1, so both are refused with T
    // unchanged. unpack charges 2 per value returned: 2..3 gives two values for 4, and -1..1 on an
    // empty table gives three nils for 6. A first argument that is not a table (nil, 5) returns
    // nothing and charges nothing, except in unpack, which raises an error.
    const table_case cases[] = {
        {"T = {1, 2}", "add", "T, 9", "9", 0, "1 2 9 nil nil "},
        {"T = {1, 2}", "add", "T, 9, 1", "9", 4, "9 1 2 nil nil "},
        {"T = {1, 2}", "add", "T, 9, 3", "9", 2, "1 2 9 nil nil "},
        {"T = {1, 2}", "add", "T, 9, 4", "error: bad argument #3 to 'add' (position out of bounds)", 0,
         "1 2 nil nil nil "},
        {"T = {1, 2}", "add", "T, 9, 0.9", "error: bad argument #3 to 'add' (position out of bounds)", 0,
         "1 2 nil nil nil "},
        {"T = {1, 2}", "add", "T, 9, nil", "error: bad argument #3 to 'add' (number expected, got nil)", 0,
         "1 2 nil nil nil "},
        {"T = {1, 2}", "add", "T", "error: wrong number of arguments to 'insert'", 0, "1 2 nil nil nil "},
        {"T = {1, 2}", "add", "T, 1, 2, 3", "error: wrong number of arguments to 'insert'", 0, "1 2 nil nil nil "},
        {"T = {}", "add", "nil, 1", "", 0, "nil nil nil nil nil "},
        {"T = {}", "add", "5, 1", "", 0, "nil nil nil nil nil "},
        {"T = {}", "deli", "5", "", 0, "nil nil nil nil nil "},
        {"T = {}", "count", "3", "", 0, "nil nil nil nil nil "},
        {"T = {1}", "del", "T", "", 0, "1 nil nil nil nil "},
        {"T = {10, 20, 30}", "deli", "T, 2", "20", 2, "10 30 nil nil nil "},
        {"T = {10, 20, 30}", "deli", "T", "30", 2, "10 20 nil nil nil "},
        {"T = {10, 20, 30}", "deli", "T, 4", "", 0, "10 20 30 nil nil "},
        {"T = {10, 20, 30}", "deli", "T, 0", "", 0, "10 20 30 nil nil "},
        {"T = {10, 20, 30}", "deli", "T, 2.7", "20", 2, "10 30 nil nil nil "},
        {"T = {10, 20, 30, 40, 50}", "deli", "T, 1", "10", 8, "20 30 40 50 nil "},
        {"T = {}", "deli", "T", "nil", 2, "nil nil nil nil nil "},
        {"T = {1, 2, 1}", "del", "T, 1", "1", 6, "2 1 nil nil nil "},
        {"T = {1, 2}", "del", "T, 3", "", 4, "1 2 nil nil nil "},
        {"T = {}", "del", "T, 3", "", 2, "nil nil nil nil nil "},
        {"T = {1, 2, 1, 1}", "count", "T, 1", "3", 8, "1 2 1 1 nil "},
        {"T = {1, 2, 3}", "count", "T", "3", 2, "1 2 3 nil nil "},
        {"T = {}", "count", "T, 1", "0", 2, "nil nil nil nil nil "},
        {"T = {1, 2, 3}", "unpack", "T, 2", "2\t3", 4, "1 2 3 nil nil "},
        {"T = {1, 2, 3}", "unpack", "T, 3, 2", "", 0, "1 2 3 nil nil "},
        {"T = {}", "unpack", "T, -1, 1", "nil\tnil\tnil", 6, "nil nil nil nil nil "},
        {"T = {}", "unpack", "5", "error: bad argument #1 to 'unpack' (table expected, got number)", 0,
         "nil nil nil nil nil "},
    };
    // Each case gets a fresh state, so neither T nor a charge carries over from the case before.
    for (const auto &c : cases) {
        lib_state s(lib_state::cart_only);
        ASSERT_EQ(s.run(kShow), "");
        ASSERT_EQ(s.run(c.setup), "");
        // -1 matches no expected charge, so every case also checks that the call wrote one.
        int64_t charged = -1;
        std::string label = std::string(c.fn) + "(" + c.args + ") on " + c.setup;
        EXPECT_EQ(s.call(c.fn, c.args, &charged), c.result) << label;
        EXPECT_EQ(charged, c.cycles) << label;
        // show prints the text nil for empty slots, so the expected text always has five entries.
        EXPECT_EQ(s.run("return show()"), c.after) << label;
    }
}

TEST(CartLib, ChargesReachTheConsoleCounterToo) {
    lib_state s(lib_state::cart_only);
    s.run("T = {1, 2, 3, 4}");
    // The 8 cycles reported to the caller must equal the rise in the console's own counter.
    int64_t before = pstate.vemox_system_cycles;
    int64_t charged = 0;
    s.call("count", "T, 4", &charged);
    EXPECT_EQ(charged, 8);
    EXPECT_EQ(pstate.vemox_system_cycles - before, 8);
}

TEST(CartLib, EqualityHonoursEqMetamethods) {
    lib_state s(lib_state::cart_only);
    s.run("local mt = {__eq = function(a, b) return a.k == b.k end} "
          "A = setmetatable({k = 1, name = 'a'}, mt) B = setmetatable({k = 1, name = 'b'}, mt) "
          "C = setmetatable({k = 2}, mt) T = {C, A, A}");
    // A and B share the __eq metamethod and have equal k, so both A entries match B, while C (k =
    // 2) does not.
    EXPECT_EQ(s.run("return count(T, B)"), "2");
    // del removes only the first match, the A at index 2, and returns it; count with no value then
    // gives the remaining length, 2.
    EXPECT_EQ(s.run("return del(T, B).name, count(T)"), "a\t2");
    // del(t, nil) looks for the first hole below the border; count counts them.
    EXPECT_EQ(s.run("local t = {1, 2, 3} return count(t, nil), del(t, nil)"), "0");
}

TEST(CartLib, LengthsComeFromLen) {
    lib_state s(lib_state::cart_only);
    // __len reports 3 for an empty table: count returns it, and add stores 'x' at 3 + 1 = 4 and
    // returns the value.
    s.run("T = setmetatable({}, {__len = function() return 3 end})");
    EXPECT_EQ(s.run("return count(T), add(T, 'x'), rawget(T, 4)"), "3\tx\tx");
    // A __len result that is not a number is raised as an error from inside deli.
    EXPECT_EQ(s.run("return deli(setmetatable({}, {__len = function() return 'x' end}))"),
              "error: test:1: object length is not a number");
}

TEST(CartLib, PackAndUnpack) {
    lib_state s(lib_state::cart_only);
    // pack keeps the nil in the middle and records the argument count, 3, in n.
    EXPECT_EQ(s.run("local t = pack(1, nil, 3) return t[1], t[2], t[3], t.n"), "1\tnil\t3\t3");
    EXPECT_EQ(s.run("return pack().n"), "0");
}

TEST(CartLib, Sub) {
    lib_state s(lib_state::cart_only);
    const struct {
        const char *args;
        const char *result;
    } cases[] = {
        {"'hello', 2, 4", "ell"}, {"'hello', -3", "llo"},   {"'hello', 0", "hello"},
        {"'hello', 4, 2", ""},    {"'hello', 1.9, 2.9", "he"}, {"'hello', -10, -8", ""},
        {"12.5, 2", "2.5"},       {"'\\200\\201x', 2", "\xC9x"},
    };
    // Fractional positions are cut down (1.9, 2.9 gives 'he'), start 0 acts as 1, negative
    // positions count from the end, -10..-8 lies wholly before a five-character string, and a
    // number is turned into text first.
    for (const auto &c : cases) EXPECT_EQ(s.call("sub", c.args), c.result) << c.args;
    EXPECT_EQ(s.run("return sub({}, 1)"), "error: test:1: bad argument #1 to 'sub' (string expected, got table)");
    EXPECT_EQ(s.run("return sub('x', 'y')"), "error: test:1: bad argument #2 to 'sub' (number expected, got string)");
}

TEST(CartLib, SelectTypeNext) {
    lib_state s(lib_state::cart_only);
    // '#' counts every argument, the nil included.
    EXPECT_EQ(s.run("return select('#', 1, nil, 3)"), "3");
    EXPECT_EQ(s.run("return select(-1, 1, 2, 3)"), "3");
    EXPECT_EQ(s.run("return select(5, 1, 2)"), "");
    EXPECT_EQ(s.run("return select(0, 1)"), "error: test:1: bad argument #1 to 'select' (index out of range)");
    EXPECT_EQ(s.run("return select(-3, 1, 2)"), "error: test:1: bad argument #1 to 'select' (index out of range)");
    // print is not among the cart's globals, so type(print) sees nil.
    EXPECT_EQ(s.run("return type(nil), type(1), type('s'), type({}), type(print), type(cocreate(type))"),
              "nil\tnumber\tstring\ttable\tnil\tthread");
    EXPECT_EQ(s.run("return type()"), "error: test:1: bad argument #1 to 'type' (value expected)");
    EXPECT_EQ(s.run("return next({})"), "nil");
    EXPECT_EQ(s.run("local t = {5, 6} return next(t)"), "1\t5");
    EXPECT_EQ(s.run("local t = {5, 6} return next(t, 2)"), "nil");
    // A key that is not in the table is an error, not nil.
    EXPECT_EQ(s.run("return next({}, 'nokey')"), "error: invalid key to 'next'");
}

TEST(CartLib, RawFunctionsAndMetatables) {
    lib_state s(lib_state::cart_only);
    // 2^15 = 32768 characters plus 7232 more make 40000, and rawlen reports 40000 - 65536 =
    // -25536, the value wrapped to 16 bits.
    EXPECT_EQ(s.run("local s = 'x' for i = 1, 15 do s = s .. s end return rawlen(s .. sub(s, 1, 7232))"), "-25536");
    EXPECT_EQ(s.run("return rawlen(5)"), "error: test:1: bad argument #1 to 'rawlen' (table or string expected)");
    // Strings get no metatable here.
    EXPECT_EQ(s.run("return getmetatable('')"), "nil");
    EXPECT_EQ(s.run("return rawequal(1, 1), rawequal({}, {}), rawequal('a', 'a')"), "true\tfalse\ttrue");
    EXPECT_EQ(s.run("return rawequal(1)"), "error: test:1: bad argument #2 to 'rawequal' (value expected)");
    EXPECT_EQ(s.run("local t = {} return rawset(t, 1, 2) == t, rawget(t, 1)"), "true\t2");
    EXPECT_EQ(s.run("return rawset({}, 1)"), "error: test:1: bad argument #3 to 'rawset' (value expected)");
    // A __metatable field is what getmetatable returns in place of the metatable, and it makes
    // setmetatable fail.
    s.run("T = setmetatable({}, {__metatable = 'no'})");
    EXPECT_EQ(s.run("return getmetatable(T)"), "no");
    EXPECT_EQ(s.call("setmetatable", "T, {}"), "error: cannot change a protected metatable");
    EXPECT_EQ(s.run("return setmetatable({}, 5)"),
              "error: test:1: bad argument #2 to 'setmetatable' (nil or table expected)");
    // A missing second argument is treated as neither nil nor a table.
    EXPECT_EQ(s.run("return setmetatable({})"),
              "error: test:1: bad argument #2 to 'setmetatable' (nil or table expected)");
}

TEST(CartLib, AssertRecordsItsMessage) {
    lib_state s(lib_state::cart_only);
    EXPECT_EQ(s.run("assert(false, 'boom')"), "error: boom");
    // assert also stores its message where the console can read it back.
    EXPECT_STREQ(vemox_last_assert_message(), "boom");
    EXPECT_EQ(s.run("assert(nil)"), "error: assertion failed!");
    // With the default message, the stored text is empty.
    EXPECT_STREQ(vemox_last_assert_message(), "");
    EXPECT_EQ(s.run("assert(false, 12)"), "error: 12");
    // A numeric message is stored as its text.
    EXPECT_STREQ(vemox_last_assert_message(), "12");
    EXPECT_EQ(s.run("return assert(1, 2, 3)"), "1\t2\t3");
    std::string longer(300, 'm');
    EXPECT_EQ(s.run("assert(false, '" + longer + "')"), "error: " + longer);
    // The raised error keeps all 300 characters, but the stored copy stops at 254.
    EXPECT_EQ(strlen(vemox_last_assert_message()), 254u);
    // Passing nullptr clears the stored message.
    vemox_assert_message(nullptr);
    EXPECT_STREQ(vemox_last_assert_message(), "");
}

TEST(CartLib, Trace) {
    lib_state s(lib_state::cart_only);
    EXPECT_EQ(s.run("return sub(trace(), 1, 16)"), "stack traceback:");
    // A message that is not a string comes back unchanged, with no traceback.
    EXPECT_EQ(s.run("local t = {} return trace(t) == t"), "true");
    EXPECT_EQ(s.run("return sub(trace('m'), 1, 18)"), "m\nstack traceback:");
    EXPECT_EQ(s.run("return sub(__trace(), 1, 16)"), "stack traceback:");
    // When a coroutine comes first, the message is the second argument.
    EXPECT_EQ(s.run("local co = cocreate(function() end) return trace(co, 'x')"), "x\nstack traceback:");
}

TEST(CartLib, OnlyTheGivenGlobals) {
    lib_state s(lib_state::cart_only);
    // Standard library tables and functions outside the cart set stay nil.
    EXPECT_EQ(s.run("return table, string, math, _G, _VERSION, pcall, print, __pairs__, __select"),
              "nil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil");
    EXPECT_EQ(s.run("return type(__type), type(tostring), type(costatus), type(trace), type(__trace)"),
              "function\tfunction\tfunction\tfunction\tfunction");
}

}  // namespace
