// The parser: operator priorities, statements, error messages and places,
// and limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_fixture.h"
#include "lua/lopcodes.h"

namespace {

// The opcode names of a function's code, space-separated.
std::string opnames(const Proto *f) {
    std::string s;
    for (int pc = 0; pc < f->sizecode; pc++) {
        if (!s.empty()) s += " ";
        s += luaP_opfullnames[GET_OPCODE(f->code[pc])];
    }
    return s;
}

// The raw value that "return <expr>" folds to; fails the test when the
// expression did not fold to one constant.
lua_Number folded(const std::string &expr) {
    compile_result r("return " + expr);
    EXPECT_TRUE(r.ok()) << expr << ": " << r.message;
    if (!r.ok()) return 0;
    EXPECT_EQ(opnames(r.main), "LOADK RETURN RETURN") << expr << "\n" << r.listing();
    const TValue *k = &r.main->k[GETARG_Bx(r.main->code[0])];
    EXPECT_TRUE(ttisnumber(k)) << expr;
    return nvalue(k);
}

constexpr lua_Number num(int n) { return static_cast<lua_Number>(static_cast<uint32_t>(n) << 16); }

// Compiles code behind the two lines of a header chunk, with the code as
// the text of tab 0, so that line n of the code is line n of tab 0.
struct cart_compile {
    code_tabs tabs;
    compile_result r;
    explicit cart_compile(const std::string &code) : r("\n\n" + code) { tabs.set(0, code); }
    // find_tab_line runs while compiling: the tabs must be set first.
    static std::string message(const std::string &code) {
        code_tabs tabs;
        tabs.set(0, code);
        compile_result r("\n\n" + code);
        return r.message;
    }
};

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// "p0,p1,...,p<n-1>"
std::string names(const char *prefix, int n, const char *sep = ",") {
    std::string out;
    for (int i = 0; i < n; i++) out += (i ? sep : "") + std::string(prefix) + std::to_string(i);
    return out;
}

}  // namespace

TEST(Parser, BinaryPrioritiesFoldAsTheTableSays) {
    struct {
        const char *expr;
        lua_Number want;
    } cases[] = {
        {"2^3^2", num(512)},     // right associative
        {"-2^2", num(-4)},       // power binds tighter than unary minus
        {"2^-1", 0x8000},        // a unary operator in the right operand
        {"1<<2+1", num(8)},      // addition binds tighter than shifts
        {"1<<2<<1", num(8)},     // shifts are left associative
        {"1|2^^3", num(1)},      // 1|(2^^3)
        {"1&3^^2", num(3)},      // (1&3)^^2
        {"6&3|8", num(10)},      // (6&3)|8
        {"7\\2*2", num(6)},      // (7\2)*2
        {"2*3%4", num(2)},       // (2*3)%4
        {"10-2-3", num(5)},      // left associative
        {"2+3*4", num(14)},
        {"-8>>1", num(-4)},      // unary minus binds tighter than shifts
        {"1<<>1", num(2)},
        {"-1>>>16", 0xFFFF},     // logical: the sign bits move down
        {"1\\0", num(32767)},    // integer division by zero is folded
    };
    for (auto &c : cases) EXPECT_EQ(folded(c.expr), c.want) << c.expr;
}

TEST(Parser, UnaryOperatorsBindTighterThanEveryBinaryOneButPower) {
    struct {
        const char *src;
        const char *ops;
    } cases[] = {
        {"local x, y return -x*y", "LOADNIL UNM MUL RETURN RETURN"},
        {"local x, y return -(x*y)", "LOADNIL MUL UNM RETURN RETURN"},
        {"local x, y return -x^y", "LOADNIL POW UNM RETURN RETURN"},
        {"local a return @a+1", "LOADNIL PEEK ADD RETURN RETURN"},
        {"local a, b return ~a&b", "LOADNIL BNOT BAND RETURN RETURN"},
        {"local a return $a..a", "LOADNIL PEEK4 MOVE CONCAT RETURN RETURN"},
        {"local t return #t*2", "LOADNIL LEN MUL RETURN RETURN"},
        {"local c x = %c+1", "LOADNIL PEEK2 ADD SETTABUP RETURN"},
    };
    for (auto &c : cases) {
        compile_result r(c.src);
        ASSERT_TRUE(r.ok()) << c.src << ": " << r.message;
        EXPECT_EQ(opnames(r.main), c.ops) << c.src << "\n" << r.listing();
    }
}

TEST(Parser, PercentIsAPeekWhereAnOperandIsExpectedAndModuloAfterOne) {
    compile_result mod("local b, c x = b%c");
    EXPECT_EQ(opnames(mod.main), "LOADNIL MOD SETTABUP RETURN");
    compile_result peek("local c x = %c");
    EXPECT_EQ(opnames(peek.main), "LOADNIL PEEK2 SETTABUP RETURN");
    // A line starting with %c continues the previous line's expression.
    compile_result cont("local b, c x = b\n%c");
    EXPECT_EQ(opnames(cont.main), "LOADNIL MOD SETTABUP RETURN");
}

TEST(Parser, ComparisonsBindLooserThanBitwiseOperators) {
    compile_result r("return 6&3==2");
    ASSERT_TRUE(r.ok()) << r.message;
    // (6&3)==2: both operands are the constant 2.
    EXPECT_EQ(luaP_instruction_text(r.main, 0), "EQ 1 k0 k0 ; 2 2");
    compile_result r2("return 1|2 == 3");
    EXPECT_EQ(luaP_instruction_text(r2.main, 0), "EQ 1 k0 k0 ; 3 3");
}

TEST(Parser, ConcatenationIsOneInstructionOverTheWholeChain) {
    compile_result r("local a, b, c return a..b..c");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(opnames(r.main), "LOADNIL MOVE MOVE MOVE CONCAT RETURN RETURN");
    EXPECT_EQ(luaP_instruction_text(r.main, 4), "CONCAT 3 3 5");
    // Concatenation binds looser than addition.
    compile_result r2("return 'a'..1+2");
    EXPECT_EQ(luaP_instruction_text(r2.main, 1), "LOADK 1 k1 ; 3");
}

TEST(Parser, NumericForWithoutStepUsesOne) {
    compile_result r("for i=1,3 do end");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(opnames(r.main), "LOADK LOADK LOADK FORPREP FORLOOP RETURN");
    const TValue *step = &r.main->k[GETARG_Bx(r.main->code[2])];
    EXPECT_EQ(nvalue(step), 0x10000);
    // The start value 1 and the step share one constant.
    EXPECT_EQ(GETARG_Bx(r.main->code[0]), GETARG_Bx(r.main->code[2]));
    EXPECT_EQ(GETARG_A(r.main->code[3]), 0);
    EXPECT_EQ(GETARG_sBx(r.main->code[3]), 0);   // straight to the FORLOOP
    EXPECT_EQ(GETARG_sBx(r.main->code[4]), -1);  // back to the body
}

TEST(Parser, StatementsCompile) {
    const char *src =
        "local t = {1, 2, x = 3, [4] = 5, 'six'; f = function(...) return ... end}\n"
        "function t.a.b:c(x, y) return self, x, y end\n"
        "local function fact(n) if n <= 1 then return 1 else return n * fact(n - 1) end end\n"
        "for k, v in pairs(t) do print(k, v) end\n"
        "while x do x = x - 1 if x == 3 then break end end\n"
        "repeat local y = 1 until y\n"
        "do local a, b = f() a, b = b, a end\n"
        "::top:: if x then goto top elseif y then x = 1 else x = 2 end\n"
        "local u = not nil and #t or -1; print(u);\n"
        "return fact(5)";
    compile_result r(src);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.main->sizep, 3);
    EXPECT_EQ(r.main->p[1]->numparams, 3);  // self, x, y
    EXPECT_EQ(r.main->p[0]->is_vararg, 1);
    EXPECT_EQ(r.main->is_vararg, 1);
    EXPECT_EQ(r.main->sizeupvalues, 1);
    EXPECT_EQ(std::string(getstr(r.main->upvalues[0].name)), "_ENV");
    // "return f(x)" is a tail call.
    EXPECT_NE(r.listing().find("TAILCALL"), std::string::npos);
}

TEST(Parser, AssignmentCopiesALocalThatAnEarlierTargetIndexesWith) {
    compile_result r("local a, t = 1, {} t[a], a = 2, 3");
    ASSERT_TRUE(r.ok()) << r.message;
    // a is copied before it is reassigned; t[copy] is stored last.
    EXPECT_EQ(opnames(r.main), "LOADK NEWTABLE MOVE LOADK LOADK SETTABLE RETURN");
    EXPECT_EQ(luaP_instruction_text(r.main, 2), "MOVE 2 0");
    EXPECT_EQ(luaP_instruction_text(r.main, 5), "SETTABLE 1 2 3");
}

TEST(Parser, SyntaxErrorsHaveTheirExactTexts) {
    struct {
        const char *code;
        const char *msg;
    } cases[] = {
        {"x = = 1", "t:3: unexpected symbol near '='"},
        {"f(1", "t:3: ')' expected near <eof>"},
        {"f(\n1", "t:4: ')' expected (to close '(' at line 1 (tab 0)) near <eof>"},
        {"t = {\n1,\n2", "t:5: '}' expected (to close '{' at line 1 (tab 0)) near <eof>"},
        {"if x then\nelse\n", "t:5: 'end' expected (to close 'if' at line 1 (tab 0)) near <eof>"},
        {"x", "t:3: syntax error near <eof>"},
        {"f() = 1", "t:3: syntax error near '='"},
        {"return 1 x = 2", "t:3: <eof> expected near 'x'"},
        {"local function f() return ... end", "t:3: cannot use '...' outside a vararg function near '...'"},
        {"a:b 1", "t:3: function arguments expected near '1'"},
        {"for x do end", "t:3: '=' or 'in' expected near 'do'"},
        {"function f(1) end", "t:3: <name> or '...' expected near '1'"},
        {"local 1", "t:3: <name> expected near '1'"},
        {"x = 1 +", "t:3: unexpected symbol near <eof>"},
        {"x = a ~ b", "t:3: unexpected symbol near '~'"},  // '~' is only unary
        {"::a:: ::a::", "t:3: label 'a' already defined on line 1 (tab 0)"},
        {"\ngoto l local x ::l:: print(x)", "t:4: <goto l> at line 2 (tab 0) jumps into the scope of local 'x'"},
        {"do goto nowhere end", "t:3: no visible label 'nowhere' for <goto> at line 1 (tab 0)"},
        {"\n\nbreak", "t:5: <break> at line 3 not inside a loop"},
    };
    for (auto &c : cases) EXPECT_EQ(cart_compile::message(c.code), c.msg) << c.code;
}

TEST(Parser, GotoToALabelAtTheEndOfABlockSkipsItsLocals) {
    compile_result r("do goto e local x = 1 ::e:: end while true do goto c local y ::c:: end");
    EXPECT_TRUE(r.ok()) << r.message;
}

TEST(Parser, AnUnclosedBlockNamesItsOpeningLineAndTab) {
    // Tabs 0 and 1 are empty (two lines each); line 5 of tab 2 is line 11
    // of the compiled text.
    code_tabs tabs;
    tabs.set(2, "1\n2\n3\n4\n5\n6\n7\n");
    compile_result r(std::string(10, '\n') + "function f()\nx = 1\n");
    EXPECT_EQ(r.message, "t:13: 'end' expected (to close 'function' at line 5 (tab 2)) near <eof>");
}

TEST(Parser, TheLastStatementLineIsPublished) {
    struct {
        const char *src;
        int line;
    } cases[] = {
        {"a = 1\nb = 2 c = )\nd = 3", 2},               // second statement of line 2
        {"a = 1\nt = {\n1,\n2,\n)\n}", 2},               // constructor without a function
        {"t = {\nf = function()\nx = 1\nend,\n)}", 3},  // the function's statement
    };
    for (auto &c : cases) {
        vemox_last_line_number = -1;
        compile_result r(c.src);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(vemox_last_line_number, c.line) << c.src;
    }
}

TEST(Parser, NestingDeeperThan200LevelsIsRefused) {
    // The statement and the expression take two levels; every parenthesis
    // opens one more.
    auto nested = [](int n) { return "x = " + repeat("(", n) + "1" + repeat(")", n); };
    EXPECT_TRUE(compile_result(nested(198)).ok());
    compile_result deep(nested(199));
    EXPECT_EQ(deep.message, "t:1: too many C levels (limit is 200) in main function near '1'");
    // Statements count as well.
    auto blocks = [](int n) { return repeat("do ", n) + repeat("end ", n); };
    EXPECT_TRUE(compile_result(blocks(200)).ok());
    EXPECT_NE(compile_result(blocks(201)).message.find("too many C levels (limit is 200)"), std::string::npos);
}

TEST(Parser, NestingCountsFromTheDepthAtWhichTheParseStarted) {
    test_state st;
    st.L->nCcalls = 10;
    std::string src = "x = " + repeat("(", 189) + "1" + repeat(")", 189);
    text_reader r{&src};
    ZIO z;
    luaZ_init(st.L, &z, text_reader::fn, &r);
    EXPECT_EQ(luaD_protectedparser(st.L, &z, "=t", nullptr), LUA_ERRSYNTAX);
    EXPECT_EQ(st.L->nCcalls, 10);
}

TEST(Parser, AFunctionHoldsAtMost200ActiveLocals) {
    EXPECT_TRUE(compile_result("local " + names("a", 200)).ok());
    EXPECT_EQ(compile_result("local " + names("a", 201) + " = 1").message,
              "t:1: too many local variables (limit is 200) in main function near '='");
    // In a function: its first line and tab.
    code_tabs tabs;
    tabs.set(0, "\n\n\n\n\n\n\n\n");
    compile_result r("\n\n\n\n\n\nfunction f() local " + names("a", 201) + " end");
    EXPECT_EQ(r.message, "t:7: too many local variables (limit is 200) in function at line 5 (tab 0) near 'end'");
    // Locals of ended blocks do not count.
    EXPECT_TRUE(compile_result(repeat("do local " + names("a", 150) + " end ", 3)).ok());
}

TEST(Parser, AFunctionHoldsAtMost255Upvalues) {
    // 200 locals in the main function and 100 in g; the innermost function
    // uses 255 or 256 of them.
    auto src = [](int used) {
        std::string inner;
        for (int i = 0; i < used; i++) inner += (i < 200 ? "a" + std::to_string(i) : "b" + std::to_string(i - 200)) + "=0 ";
        return "local " + names("a", 200) + "\nfunction g() local " + names("b", 100) + "\nreturn function() " + inner +
               "end end";
    };
    EXPECT_TRUE(compile_result(src(255)).ok());
    compile_result r(src(256));
    EXPECT_NE(r.message.find("too many upvalues (limit is 255) in function at line"), std::string::npos) << r.message;
}

TEST(Parser, AFrameOf250RegistersIsTooComplex) {
    EXPECT_TRUE(compile_result("f(" + names("", 248) + ")").ok());
    compile_result r("f(" + names("", 249) + ")");
    EXPECT_NE(r.message.find("function or expression too complex"), std::string::npos) << r.message;
}

TEST(Parser, FailedCompilesLeaveOnlyTheMessageAndFreeEverything) {
    test_state st;
    lua_State *L = st.L;
    int top = static_cast<int>(L->top - L->stack);
    std::string src = "local a = {1, 2, 3}\nfunction f() return 'x' .. ";
    text_reader r{&src};
    ZIO z;
    luaZ_init(L, &z, text_reader::fn, &r);
    EXPECT_EQ(luaD_protectedparser(L, &z, "=t", nullptr), LUA_ERRSYNTAX);
    EXPECT_EQ(static_cast<int>(L->top - L->stack), top + 1);
    EXPECT_EQ(top_message(L), "t:2: unexpected symbol near <eof>");
    // The closing of the state checks that no block leaked.
}

TEST(Parser, LoadingModesRefuseTheOtherKindOfChunk) {
    test_state st;
    std::string src = "return 1";
    text_reader r{&src};
    ZIO z;
    luaZ_init(st.L, &z, text_reader::fn, &r);
    EXPECT_EQ(luaD_protectedparser(st.L, &z, "=t", "b"), LUA_ERRSYNTAX);
    EXPECT_EQ(top_message(st.L), "attempt to load a text chunk (mode is 'b')");
}

TEST(Parser, ALongNameRightAfterAFunctionSurvivesTheCollector) {
    // The name after "end" is read while the function is still open; when it
    // closes, the name must stay alive for the statement that follows.
    std::string name(60, 'n');
    std::string src;
    for (int i = 0; i < 50; i++) src += "function f() end " + name + " = " + name + "\n";
    test_state st;
    lua_gc(st.L, LUA_GCSETPAUSE, 1);  // collect all the time
    lua_gc(st.L, LUA_GCSETSTEPMUL, 1000);
    text_reader r{&src};
    ZIO z;
    luaZ_init(st.L, &z, text_reader::fn, &r);
    EXPECT_EQ(luaD_protectedparser(st.L, &z, "=t", nullptr), LUA_OK) << top_message(st.L);
}
