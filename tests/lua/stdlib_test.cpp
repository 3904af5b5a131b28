// The base, table, math, bit32, os, debug and package libraries as a host
// opens them, where the dialect's numbers change their results.
#include <gtest/gtest.h>

#include "lib_fixture.h"
#include "support/test_support.h"

namespace {

// One chunk and the text run should give back: its results joined by tabs, or "error: " followed
// by the message.
struct expr_case {
    const char *code;
    const char *result;
};

// Cases run in order on the one state, so a global set by one chunk, such as raw, is seen by the
// chunks after it.
void check_all(lib_state &s, const expr_case *cases, size_t n) {
    for (size_t i = 0; i < n; i++) EXPECT_EQ(s.run(cases[i].code), cases[i].result) << cases[i].code;
}

// The raw value of a number result, as text.
const char *kRaw = "function raw(x) return string.format('%d', x) end";

TEST(StdLib, Base) {
    lib_state s;
    // Defines the global raw for the cases below; its own result is not checked.
    s.run(kRaw);
    // tonumber('1e5') gives -31072, which is 100000 - 2 * 65536; tonumber('8', 8) is nil since 8
    // is no base-8 digit; a reader returning a table, and a chunk of the wrong mode, make load
    // return nil and a message rather than raise; select(3, ipairs({})) is the starting index 0.
    const expr_case cases[] = {
        {"return _VERSION, _G == _G._G", "Lua 5.2\ttrue"},
        {"return tonumber('0x10'), tonumber('  12  '), tonumber('1e5')", "16\t12\t-31072"},
        {"return raw(tonumber('10', 16)), raw(tonumber('z', 36)), raw(tonumber('-ff', 16))", "16\t35\t-255"},
        {"return tonumber('8', 8), tonumber({}), tonumber('1 0', 10)", "nil\tnil\tnil"},
        {"return tonumber('10', 1)", "error: test:1: bad argument #2 to 'tonumber' (base out of range)"},
        {"return tonumber()", "error: test:1: bad argument #1 to 'tonumber' (value expected)"},
        {"return tonumber({}, 10)", "error: test:1: bad argument #1 to 'tonumber' (string expected, got table)"},
        {"local kb, b = collectgarbage('count') return math.type, type(kb), type(b), b >= 0 and b < 1024",
         "nil\tnumber\tnumber\ttrue"},
        {"return collectgarbage('isrunning'), collectgarbage('step', 0) ~= nil, collectgarbage()", "true\ttrue\t0"},
        {"error('x', 0)", "error: x"},
        {"local ok, e = pcall(error, {}) return type(e)", "table"},
        {"error('lvl')", "error: test:1: lvl"},
        {"return select('#', pcall(error))", "2"},
        {"return xpcall(function() error('e', 0) end, function(m) return 'h' .. m end)", "false\the"},
        {"return xpcall(print)", "error: test:1: bad argument #2 to 'xpcall' (value expected)"},
        {"return pcall()", "error: test:1: bad argument #1 to 'pcall' (value expected)"},
        {"return load('return 2 + 3')()", "5"},
        {"return load('x x')", "nil\t[string \"x x\"]:1: syntax error near 'x'"},
        {"local i = 0 return load(function() i = i + 1 if i == 1 then return 'return 7' end end)()", "7"},
        {"return load(function() return {} end)", "nil\ttest:1: reader function must return a string"},
        {"return load('return y', 'c', 't', {y = 9})()", "9"},
        {"return load(string.dump(function() return 4 end), 'd', 't')",
         "nil\tattempt to load a binary chunk (mode is 't')"},
        {"return load('return 1', 'd', 'b')", "nil\tattempt to load a text chunk (mode is 'b')"},
        {"return select('#', ipairs({})), select(3, ipairs({}))", "3\t0"},
    };
    // Same checks as check_all, written out inline.
    for (const auto &c : cases) EXPECT_EQ(s.run(c.code), c.result) << c.code;
}

TEST(StdLib, Table) {
    lib_state s;
    // An always-true comparator raises only on the ten-element table; the three-element one sorts
    // without error. concat from 3 to 2 is empty. table.unpack from -1 to 1 reads indices -1 and
    // 0, which are empty, so two nils come before 1.
    const expr_case cases[] = {
        {"return table.concat({1, 2.5, 'x'}, ',')", "1,2.5,x"},
        {"return table.concat({1, {}, 3})", "error: test:1: invalid value (table) at index 2 in table for 'concat'"},
        {"return table.concat({}, ',', 3, 2) == ''", "true"},
        {"return table.concat({1, 2}, {})", "error: test:1: bad argument #2 to 'concat' (string expected, got table)"},
        {"local t = {} for i = 1, 10 do t[i] = 11 - i end table.sort(t, function() return true end)",
         "error: test:1: invalid order function for sorting"},
        {"local t = {3, 1, 2} table.sort(t, function() return true end) return #t", "3"},
        {"local t = {'b', 'a'} table.sort(t) return t[1]", "a"},
        {"table.sort({1, 2}, 3)", "error: test:1: bad argument #2 to 'sort' (function expected, got number)"},
        {"local t = {1, 2} table.insert(t, 9, 1) return table.concat(t, ' ')", "9 1 2"},
        {"local t = {1, 2, 3} return table.remove(t, 4), #t", "nil\t3"},
        {"return table.unpack({1, 2, 3}, -1, 1)", "nil\tnil\t1"},
        {"return table.pack(1, 2).n", "2"},
    };
    check_all(s, cases, std::size(cases));
}

TEST(StdLib, MathOnRawValues) {
    lib_state s;
    // raw is defined first because several expectations read a value through string.format('%d').
    s.run(kRaw);
    // Several results differ from plain Lua: math.floor and math.ceil leave 1.5 as it is,
    // math.sin(1) and math.modf(3.5) give 0, and math.pow(2, 3) and math.exp(100) come back as
    // 2147483647. random(0) fails on argument 1 and random(5, 3) on argument 2, both as an empty
    // interval.
    const expr_case cases[] = {
        {"return math.floor(1.5), math.ceil(1.5), math.abs(-2.5)", "1.5\t1.5\t2.5"},
        {"return math.max(1, 3, 2), math.min(4, -1, 2)", "3\t-1"},
        {"return math.fmod(5.5, 2), math.ldexp(1.5, 2)", "1.5\t6"},
        {"return math.sin(1), raw(math.sqrt(4)), math.deg(), math.rad(7)", "0\t512\t0\t0"},
        {"return math.rad()", "error: test:1: bad argument #1 to 'rad' (number expected, got no value)"},
        {"return math.modf(3.5)", "0\t0"},
        {"return raw(math.frexp(1)), math.frexp(1)", "0\t0\t17"},
        {"return raw(math.pi), raw(math.huge)", "3\t32766"},
        {"return math.random(), raw(math.random(5)), math.random(3, 5)", "0\t1\t3"},
        {"return math.random(0)", "error: test:1: bad argument #1 to 'random' (interval is empty)"},
        {"return math.random(5, 3)", "error: test:1: bad argument #2 to 'random' (interval is empty)"},
        {"return math.random(1, 2, 3)", "error: test:1: wrong number of arguments"},
        {"return select('#', math.randomseed(4))", "0"},
        {"return raw(math.log(1, 10)), raw(math.atan2(1, 1)), raw(math.pow(2, 3))", "0\t0\t2147483647"},
        {"return math.sqrt(-1), raw(math.exp(100))", "0\t2147483647"},
    };
    check_all(s, cases, std::size(cases));
}

TEST(StdLib, Bit32OnIntegerParts) {
    lib_state s;
    // lshift(1, 15) is -32768 and lshift(1, 16) is 0; bor(1.5, 2) gives 3 from the integer parts;
    // band with no arguments is -1, all bits set; shifts by -1 or 32 give 0, while arshift(-1, 40)
    // keeps -1; extract with field 30 and width 4 reaches past the last bit.
    const expr_case cases[] = {
        {"return bit32.band(3, 5), bit32.band(), bit32.bor(1.5, 2), bit32.bxor(5, 1)", "1\t-1\t3\t4"},
        {"return bit32.bnot(0), bit32.lshift(1, 15), bit32.lshift(1, 16)", "-1\t-32768\t0"},
        {"return bit32.rshift(-1, 1), bit32.arshift(-8, 1), bit32.rshift(256, 4)", "-1\t-4\t16"},
        {"return bit32.lshift(1, -1), bit32.lshift(5, 32), bit32.arshift(-1, 40)", "0\t0\t-1"},
        {"return bit32.extract(0xF0, 4, 4), bit32.replace(0, 7, 4, 3), bit32.btest(1, 2), bit32.btest()",
         "15\t112\tfalse\ttrue"},
        {"return bit32.lrotate(1, 33), bit32.rrotate(2, 1)", "2\t1"},
        {"return bit32.extract(1, -1)", "error: test:1: bad argument #2 to 'extract' (field cannot be negative)"},
        {"return bit32.extract(1, 1, 0)", "error: test:1: bad argument #3 to 'extract' (width must be positive)"},
        {"return bit32.extract(1, 30, 4)", "error: test:1: trying to access non-existent bits"},
    };
    check_all(s, cases, std::size(cases));
}

// The real clock, environment, locale and file system are used, so only types and fixed inputs are
// compared.
TEST(StdLib, Os) {
    lib_state s;
    s.run(kRaw);
    // Time zero with '!' is read as UTC: 1 January 1970, a Thursday, so wday is 5 counting Sunday
    // as 1. tmpname names a file under /tmp/lua_, and remove returning true shows a file of that
    // name existed.
    const expr_case cases[] = {
        {"local t = os.date('!*t', 0) return t.year, t.month, t.day, t.hour, t.min, t.sec, t.wday, t.yday, t.isdst",
         "1970\t1\t1\t0\t0\t0\t5\t1\tfalse"},
        {"return os.date('!%Y-%m-%d %H:%M', 0)", "1970-01-01 00:00"},
        {"return os.date('%Q')", "error: test:1: bad argument #1 to 'date' (invalid conversion specifier '%Q')"},
        {"return type(os.time({year = 2000, month = 1, day = 1}))", "number"},
        {"return os.time({year = 2000})", "error: test:1: field 'day' missing in date table"},
        {"return type(os.time()), type(os.clock())", "number\tnumber"},
        {"return os.difftime(10, 4), os.difftime(3)", "6\t3"},
        {"return os.getenv('VEMOX_SURELY_UNSET_VARIABLE')", "nil"},
        {"return os.setlocale('C'), os.setlocale(nil, 'numeric')", "C\tC"},
        {"return os.setlocale(nil, 'bogus')",
         "error: test:1: bad argument #2 to 'setlocale' (invalid option 'bogus')"},
        {"local n = os.tmpname() local ok = os.remove(n) return n:sub(1, 9), ok", "/tmp/lua_\ttrue"},
    };
    check_all(s, cases, std::size(cases));
}

TEST(StdLib, Debug) {
    lib_state s;
    const expr_case cases[] = {
        {"\n\nreturn debug.getinfo(1, 'l').currentline", "3"},
        {"return debug.getinfo(100)", "nil"},
        {"return debug.getinfo(1, 'q')", "error: test:1: bad argument #2 to 'getinfo' (invalid option)"},
        {"return debug.getinfo('x')", "error: test:1: bad argument #1 to 'getinfo' (function or level expected)"},
        {"local i = debug.getinfo(print) return i.what, i.short_src, i.nparams, i.isvararg", "C\t[C]\t0\ttrue"},
        {"local function f(a, b) end local i = debug.getinfo(f, 'Su') return i.what, i.linedefined, i.nparams",
         "Lua\t1\t2"},
        {"local x = 5 return debug.getlocal(1, 1)", "x\t5"},
        {"return debug.getlocal(print, 1)", "nil"},
        {"return debug.getlocal(50, 1)", "error: test:1: bad argument #1 to 'getlocal' (level out of range)"},
        {"local x = 1 debug.setlocal(1, 1, 8) return x", "8"},
        {"local u = 3 local function f() return u end return debug.getupvalue(f, 1)", "u\t3"},
        {"local u = 3 local function f() return u end return select('#', debug.getupvalue(f, 0))", "0"},
        {"local u = 3 local function f() return u end debug.setupvalue(f, 1, 4) return f()", "4"},
        {"local u local function f() return u end return debug.upvalueid(f, 0)",
         "error: test:1: bad argument #2 to 'upvalueid' (invalid upvalue index)"},
        {"local a, b = 1, 2 local function f() return a end local function g() return b end "
         "debug.upvaluejoin(f, 1, g, 1) return f(), debug.upvalueid(f, 1) == debug.upvalueid(g, 1)",
         "2\ttrue"},
        {"local function f() end debug.sethook(f, 'l') local h, m, c = debug.gethook() debug.sethook() "
         "return h == f, m, c, debug.gethook()",
         "true\tl\t0\tnil\t\t0"},
        {"return type(debug.getregistry()), debug.getmetatable(1)", "table\tnil"},
        {"debug.setmetatable(10, {__index = {twice = function(n) return n * 2 end}}) local v = (4):twice() "
         "debug.setmetatable(10, nil) return v",
         "8"},
        {"return debug.getuservalue(1)", "nil"},
        {"return debug.traceback(12)", "12\nstack traceback:\n\ttest:1: in main chunk"},
    };
    check_all(s, cases, std::size(cases));
}

TEST(StdLib, Package) {
    lib_state s;
    // A preload loader's result is both returned by require and stored in package.loaded; a loader
    // returning nothing leaves true in both. searchpath turns the dot in 'a.b' into '/'. loadlib
    // reports 'absent' as dynamic libraries are not enabled.
    const expr_case cases[] = {
        {"package.preload.m = function(name, extra) return name .. '!' end return require('m'), package.loaded.m",
         "m!\tm!"},
        {"package.preload.q = function() end return require('q'), package.loaded.q", "true\ttrue"},
        {"return package.searchpath('a.b', './?.lua')", "nil\t\n\tno file './a/b.lua'"},
        {"return package.loadlib('x.so', 'f')",
         "nil\tdynamic libraries not enabled; check your Lua installation\tabsent"},
        {"return package.config", "/\n;\n?\n!\n-\n"},
        {"return #package.searchers, require('string') == string", "4\ttrue"},
    };
    check_all(s, cases, std::size(cases));
    // Paths to files that do not exist make require list every searcher's attempt: the preload
    // field, the Lua path, the C path, and the C path again for the root name, so 'zz.yy' also
    // tries './nothere_zz.so'.
    s.run("package.path = './nothere_?.lua' package.cpath = './nothere_?.so'");
    EXPECT_EQ(s.run("require('zz.yy')"),
              "error: test:1: module 'zz.yy' not found:\n\tno field package.preload['zz.yy']\n"
              "\tno file './nothere_zz/yy.lua'\n\tno file './nothere_zz/yy.so'\n\tno file './nothere_zz.so'");
    // A real directory for the file searchers; require passes the module name as the chunk's first
    // argument, so mod.lua's table has name 'mod'.
    test_temp_dir dir;
    test_write_file(dir.path + "/mod.lua", "local n = ... return {name = n}");
    // An empty native.so is still found by the C searcher; loading it fails because dynamic
    // libraries are not enabled, and the error names the file.
    test_write_file(dir.path + "/native.so", "");
    s.run("package.path = '" + dir.path + "/?.lua' package.cpath = '" + dir.path + "/?.so'");
    EXPECT_EQ(s.run("return require('mod').name"), "mod");
    EXPECT_EQ(s.run("return require('native')"),
              "error: error loading module 'native' from file '" + dir.path +
                  "/native.so':\n\tdynamic libraries not enabled; check your Lua installation");
}

}  // namespace
