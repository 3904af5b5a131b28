// The string library where the dialect differs from the stock language:
// whole-number positions, the raw values that format prints, glyph bytes in
// patterns, and the library's error texts.
#include <gtest/gtest.h>

#include "lib_fixture.h"
#include "lua/lstrlib.h"

namespace {

// One chunk of Lua source and the text that lib_state::run gives back for it; as the cases show,
// several results are joined by tabs and a raised error comes back as "error: " followed by its
// message.
struct expr_case {
    const char *code;
    const char *result;
};

// Every case runs in the same state, so a global set by one chunk is still there for the next; a
// failure message carries the chunk's source.
void check_all(lib_state &s, const expr_case *cases, size_t n) {
    for (size_t i = 0; i < n; i++) EXPECT_EQ(s.run(cases[i].code), cases[i].result) << cases[i].code;
}

// Positions and counts keep only their whole part: 1.9 starts the search at 1, sub(2.5, 3.99)
// takes bytes 2 to 3 ("el"), char(65.5) is 'A' and rep('x', 0.9) repeats zero times; -0.5 is still
// below zero and fails.
TEST(StrLib, PositionsAndBytes) {
    lib_state s;
    const expr_case cases[] = {
        {"return string.len(''), string.len('hello')", "0\t5"},
        {"return string.byte('A'), string.byte('abc', -1)", "65\t99"},
        {"return string.byte('abc', 2, 10)", "98\t99"},
        {"return select('#', string.byte('abc', 3, 2))", "0"},
        {"return string.char(72, 105), string.char() == '', string.char(65.5)", "Hi\ttrue\tA"},
        {"return string.char(256)", "error: test:1: bad argument #1 to 'char' (value out of range)"},
        {"return string.char(65, -0.5)", "error: test:1: bad argument #2 to 'char' (value out of range)"},
        {"return string.rep('ab', 3, ','), string.rep('x', 0) == '', string.rep('x', 0.9) == ''", "ab,ab,ab\ttrue\ttrue"},
        {"return string.find('hello', 'l')", "3\t3"},
        {"return string.find('a.b', '.', 1, true)", "2\t2"},
        {"return string.find('abc', 'b', 10)", "nil"},
        {"return string.find('abc', '')", "1\t0"},
        {"return string.find('abc', 'b', 1.9)", "2\t2"},
        {"return string.match('hello', '()ll()')", "3\t5"},
        {"return string.sub('hello', 2.5, 3.99)", "el"},
        {"return ('x'):rep(3)", "xxx"},
        {"return #string.rep('a', 40000)", "0"},  // 40000 itself wraps to -25536
        {"return #(string.rep('a', 20000) .. string.rep('a', 20000))", "-25536"},
    };
    // std::size counts the cases at compile time, so adding a row needs no other change.
    check_all(s, cases, std::size(cases));
}

// A number is held as its value times 65536, and the integer and float conversions print that raw
// value: 3 gives 3 × 65536 = 196608, 1.5 gives 98304, and -1 gives -65536, which %x shows as
// ffffffffffff0000; %X and %o of 1 show 65536 in hex (10000) and octal (200000). %c and %s convert
// the number instead: 65.9 prints 'A' and 1.5 prints "1.5".
TEST(StrLib, FormatPrintsRawValues) {
    lib_state s;
    const expr_case cases[] = {
        {"return string.format('%d', 3)", "196608"},
        {"return string.format('%d %i', 1.5, -1)", "98304 -65536"},
        {"return string.format('%x', -1)", "ffffffffffff0000"},
        {"return string.format('%X %o %u', 1, 1, 2)", "10000 200000 131072"},
        {"return string.format('%5.1f', 0.5)", "32768.0"},
        {"return string.format('%f', 1.5)", "98304.000000"},
        {"return string.format('%g', 1)", "65536"},
        {"return string.format('%c', 65)", "A"},
        {"return string.format('%c', 65.9)", "A"},
        {"return string.format('%5s|%-5s|%.2s', 'a', 'b', 'xyz')", "    a|b    |xy"},
        {"return string.format('%s %s', 1.5, {} ~= nil)", "1.5 true"},
        {"return string.format('%q', 'a\\nb\"\\\\')", "\"a\\\nb\\\"\\\\\""},
        {"return string.format('%q', '\\0' .. '1' .. '\\1' .. 'x')", "\"\\0001\\1x\""},
        {"return string.format('%q', 1.5)", "\"1.5\""},
        {"return #string.format('%s', string.rep('y', 300))", "300"},
        {"return #string.format('%.3s', string.rep('y', 300))", "3"},
        {"return string.format('%y', 1)", "error: test:1: invalid option '%y' to 'format'"},
        {"return string.format('%------d', 1)", "error: test:1: invalid format (repeated flags)"},
        {"return string.format('%100d', 1)", "error: test:1: invalid format (width or precision too long)"},
        {"return string.format('%.100f', 1)", "error: test:1: invalid format (width or precision too long)"},
        {"return string.format('%d')", "error: test:1: bad argument #2 to 'format' (no value)"},
        {"return string.format('%d', 'x')", "error: test:1: bad argument #2 to 'format' (number expected, got string)"},
        {"return string.format('%d', '2')", "131072"},
        {"return string.format('100%%')", "100%"},
    };
    // The string '2' is turned into the number 2 first, so %d prints 131072 like any other 2.
    check_all(s, cases, std::size(cases));
}

// Bytes 128-255, 30 and 31 are the console's glyphs: letters for %a, %l and
// %w, nothing else.
TEST(StrLib, GlyphBytesAreLetters) {
    // Each class is checked on byte 200 both as %x and inside a set, since sets and bare classes
    // are matched along separate paths; byte 30 is a glyph, not a control, while byte 29 still
    // counts as a control.
    lib_state s;
    const expr_case cases[] = {
        {"return string.find('\\200', '%a')", "1\t1"},
        {"return string.find('\\200', '%l')", "1\t1"},
        {"return string.find('\\200', '%w')", "1\t1"},
        {"return string.find('\\200', '%A')", "nil"},
        {"return string.find('\\200', '%p')", "nil"},
        {"return string.find('\\200', '%u')", "nil"},
        {"return string.find('\\200', '%c')", "nil"},
        {"return string.find('\\200', '%C')", "nil"},
        {"return string.find('\\200', '%g')", "nil"},
        {"return string.find('\\200', '%\\200')", "nil"},
        {"return string.find('\\200', '[%w]')", "1\t1"},
        {"return string.find('\\200', '[^%w]')", "nil"},
        {"return string.find('\\200', '[%p]')", "nil"},
        {"return string.find('\\200', '.')", "1\t1"},
        {"return string.find('\\200', '[\\128-\\255]')", "1\t1"},
        {"return string.find('\\30', '%c')", "nil"},
        {"return string.find('\\31', '%a')", "1\t1"},
        {"return string.find('\\29', '%c')", "1\t1"},
        {"return string.gsub('a\\200b\\150 c', '%a+', 'W')", "W W\t2"},
        {"return string.find('x \\200y', '%f[%a]%a+', 2)", "3\t4"},
        {"return string.upper('\\200a')", "\xC8" "A"},
    };
    // The upper case of byte 200 stays byte 200 (printed as \xC8), so only ASCII letters change
    // case.
    check_all(s, cases, std::size(cases));
}

// Replacement errors are raised when the replacement is used, not when gsub is called: '%2' fails
// only once 'b' has matched with no second capture.
TEST(StrLib, PatternAndReplacementErrors) {
    lib_state s;
    const expr_case cases[] = {
        {"return string.gsub('abc', 'b', '%2')", "error: test:1: invalid capture index"},
        {"return string.gsub('abc', 'b', '%x')", "error: test:1: invalid use of '%' in replacement string"},
        {"return string.gsub('abc', 'b', {b = {}})", "error: test:1: invalid replacement value (a table)"},
        {"return string.gsub('abc', 'b', true)",
         "error: test:1: bad argument #3 to 'gsub' (string/function/table expected)"},
        {"return string.find('a', '%')", "error: test:1: malformed pattern (ends with '%')"},
        {"return string.find('a', '[a')", "error: test:1: malformed pattern (missing ']')"},
        {"return string.find('a', '%b')", "error: test:1: malformed pattern (missing arguments to '%b')"},
        {"return string.find('a', '%fa')", "error: test:1: missing '[' after '%f' in pattern"},
        {"return string.find('a', '%1')", "error: test:1: invalid capture index %1"},
        {"return string.match('a', 'a)')", "error: test:1: invalid pattern capture"},
        {"return string.match('a', '(a')", "error: test:1: unfinished capture"},
        {"return string.find('a', string.rep('()', 33))", "error: test:1: too many captures"},
        {"return string.match(string.rep('a', 300), string.rep('a?', 300) .. 'b')",
         "error: test:1: pattern too complex"},
        {"return string.gsub('abc', '%w', '%0%0')", "aabbcc\t3"},
        {"return string.gsub('abc', '', '-')", "-a-b-c-\t4"},
        {"return string.gsub('hello', 'l', 'L')", "heLLo\t2"},
        {"return string.dump(print)", "error: test:1: unable to dump given function"},
    };
    // string.dump refuses a C function such as print, so its case gives only the error text.
    check_all(s, cases, std::size(cases));
}

// Under a step limit (a fuzzing harness sets one), a match that backtracks
// without end stops with an error, by every way in: lazy items before a
// byte the subject lacks, and %b and back-references walking the same bytes
// again at every start.
TEST(StrLib, RunawayBacktrackingEndsInAnErrorUnderAStepLimit) {
    // One state serves every call; only the chunk's locals change between them.
    lib_state s;
    // The limit is a process-wide global, so it is set here and put back at the end; the checks
    // below use EXPECT, not ASSERT, so the reset still runs when one of them fails.
    str_match_step_limit = 1 << 20;
    // The subject has 27 a's and no 'b', so at every start the seven lazy items try every way of
    // splitting the a's before the missing 'b' fails.
    const char *setup = "local a, lazy = string.rep('a', 27), string.rep('a-', 7) .. 'b' ";
    const char *calls[] = {
        "return string.find(a, lazy)",
        "return string.match(a, '^' .. lazy)",
        "for w in string.gmatch(a, lazy) do end",
        "return string.gsub(a, lazy, 'x')",
        "return string.find(string.rep('(', 3000), '%b()')",
        "return string.find(string.rep('a', 3000), '(a*)%1b')",
    };
    // The setup is prepended to each call, so each chunk declares its own a and lazy and every way
    // into the matcher hits the same error text.
    for (const char *call : calls)
        EXPECT_EQ(s.run(std::string(setup) + call), "error: test:1: pattern too complex (backtracks too much)")
            << call;
    // Zero means no limit, which is the default the later tests rely on.
    str_match_step_limit = 0;
}

// With no limit, as by default, a search that backtracks over every start
// answers as it would with no count of steps at all, however many it takes
// (tens of millions here; the back-reference's grow with the cube of the
// subject's length).
TEST(StrLib, QuadraticSearchesAnswerWithoutAStepLimit) {
    // Only whole answers are checked; the time such a search takes is not measured.
    lib_state s;
    const expr_case cases[] = {
        {"return string.find(string.rep('x', 5000), 'x.-y')", "nil"},
        {"return string.match(string.rep('x', 2000), '(x*)%1y')", "nil"},
        {"return string.find(string.rep('(', 5000), '%b()')", "nil"},
        {"return string.find(string.rep('x', 5000) .. 'y', 'x.-y')", "1\t5001"},
    };
    check_all(s, cases, std::size(cases));
}

// Patterns that walk their subject a few times run whole on subjects long
// enough that they take millions of steps.
TEST(StrLib, OrdinaryPatternsRunWholeOnLongSubjects) {
    // double is a global function, so it stays defined for every case in this state; a chunk that
    // returns nothing yields "", and the ASSERT stops the test if the definition failed.
    lib_state s;
    // double(t, n): t doubled n times.
    ASSERT_EQ(s.run("function double(t, n) for i = 1, n do t = t .. t end return t end"), "");
    // Doubling multiplies the length by 2^n: 'ab cd ' is 6 bytes, doubled 12 times it is 24576, so
    // the appended 'x=y' sits at 24577 to 24579; 'key=val,' doubled 12 times holds 4096 pairs, and
    // 'a' doubled 14 times plus 'b' ends at 16385.
    const expr_case cases[] = {
        {"return double('ab  cd\\t', 16):gsub('%s+', ' ') == double('ab cd ', 16)", "true"},
        {"local body = double('ab cd', 16) return ('  ' .. body .. ' \\n'):match('^%s*(.-)%s*$') == body", "true"},
        {"local n = 0 for k, v in double('key=val,', 12):gmatch('(%a+)=(%a+)') do n = n + 1 end return n", "4096"},
        {"return (double('ab cd ', 12) .. 'x=y'):find('(%a+)=(%a+)$')", "24577\t24579\tx\ty"},
        {"return (double('ab cd ', 16) .. 'zz zz'):match('(%a+) %1')", "zz"},
        {"return double('f(a(b)c)', 16):gsub('%b()', '') == double('f', 16)", "true"},
        {"return (string.rep('(', 8000) .. string.rep(')', 8000)):gsub('%b()', '')", "\t1"},
        {"return double('one two ', 16):gsub('%f[%a]%a+', 'w') == double('w w ', 16)", "true"},
        {"return (double('a', 14) .. 'b'):find('a-b')", "1\t16385"},
    };
    // The 8000 open brackets followed by 8000 closing ones form one balanced run, so %b() removes
    // it all in a single replacement.
    check_all(s, cases, std::size(cases));
}

// Offsets past 32,767 cannot be whole numbers; gmatch still walks a long
// string once, start to end.
TEST(StrLib, GmatchOverLongStrings) {
    lib_state s;
    // The 60000-byte subject gives 20000 words, and the last of them starts past offset 32767.
    EXPECT_EQ(s.run("local s = string.rep('ab ', 20000) local n, last = 0 "
                    "for w in s:gmatch('%a+') do n = n + 1 last = w end return n, last"),
              "20000\tab");
    // The only upper-case run is 'END', which begins at offset 40000, so gmatch has to walk past
    // both long runs to reach it.
    EXPECT_EQ(s.run("local s = string.rep('x', 20000) .. string.rep('y', 20000) .. 'END' local found "
                    "for w in s:gmatch('%u+') do found = w end return found"),
              "END");
    // 35000 bytes give 35001 empty matches (one before each byte and one at the end), and the
    // count wraps to 35001 - 65536 = -30535.
    EXPECT_EQ(s.run("local n = 0 for _ in string.gmatch(string.rep('aa', 17500), '') do n = n + 1 end return n"),
              "-30535");
}

TEST(StrLib, MetatableOfStrings) {
    lib_state s;
    // The string metatable sends method calls to the string table, so ('%d'):format(1) prints the
    // raw 65536.
    EXPECT_EQ(s.run("return getmetatable('').__index == string, ('abc'):upper(), ('%d'):format(1)"),
              "true\tABC\t65536");
    // A state built with cart_only sets no metatable on strings.
    lib_state cart(lib_state::cart_only);
    EXPECT_EQ(cart.run("return getmetatable('')"), "nil");
}

}  // namespace
