// The code generator: folding, constants, registers, jumps and the
// dialect's instructions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_fixture.h"
#include "lua/lgc.h"
#include "lua/lopcodes.h"

namespace {

// The instructions of a function as listing texts.
std::vector<std::string> code_of(const Proto *f) {
    std::vector<std::string> out;
    for (int pc = 0; pc < f->sizecode; pc++) out.push_back(luaP_instruction_text(f, pc));
    return out;
}

std::vector<std::string> code_of(const std::string &src) {
    compile_result r(src);
    EXPECT_TRUE(r.ok()) << src << ": " << r.message;
    return r.ok() ? code_of(r.main) : std::vector<std::string>{r.message};
}

using lines = std::vector<std::string>;

int count_op(const Proto *f, OpCode op) {
    int n = 0;
    for (int pc = 0; pc < f->sizecode; pc++) n += GET_OPCODE(f->code[pc]) == op;
    return n;
}

}  // namespace

TEST(CodeGenerator, ConstantsFoldExceptDivisionAndModuloByZero) {
    EXPECT_EQ(code_of("return 2+3"), (lines{"LOADK 0 k0 ; 5", "RETURN 0 2", "RETURN 0 1"}));
    EXPECT_EQ(code_of("return 2^3"), (lines{"LOADK 0 k0 ; 8", "RETURN 0 2", "RETURN 0 1"}));
    EXPECT_EQ(code_of("return 1/2"), (lines{"LOADK 0 k0 ; 0.5", "RETURN 0 2", "RETURN 0 1"}));
    EXPECT_EQ(code_of("return 1/0"), (lines{"DIV 0 k1 k0 ; 1 0", "RETURN 0 2", "RETURN 0 1"}));
    EXPECT_EQ(code_of("return 5%0"), (lines{"MOD 0 k1 k0 ; 5 0", "RETURN 0 2", "RETURN 0 1"}));
    EXPECT_EQ(code_of("return 1\\0"), (lines{"LOADK 0 k0 ; 32767", "RETURN 0 2", "RETURN 0 1"}));
    // Every binary operator of the dialect folds.
    struct {
        const char *expr;
        const char *value;
    } folds[] = {
        {"6&3", "2"},   {"6|3", "7"},      {"6^^3", "5"},  {"1<<4", "16"},   {"-16>>2", "-4"},
        {"-1>>>16", "1"}, {"1<<>16", "0"}, {"1>><1", "0.5"}, {"7\\2", "3"}, {"7%3", "1"},
        {"3*0.5", "1.5"}, {"32767+1", "-32768"},
    };
    for (auto &f : folds) {
        std::string want = std::string("LOADK 0 k0 ; ") + f.value;
        EXPECT_EQ(code_of(std::string("return ") + f.expr)[0], want) << f.expr;
    }
    // Numerals with pending jumps are not folded.
    EXPECT_EQ(code_of("local a return (a and 1 or 2) + 3")[1], "TEST 0 0");
}

TEST(CodeGenerator, UnaryMinusFoldsOnNumeralsOnly) {
    EXPECT_EQ(code_of("local x return -x"), (lines{"LOADNIL 0 0", "UNM 1 0", "RETURN 1 2", "RETURN 0 1"}));
    EXPECT_EQ(code_of("return -5")[0], "LOADK 0 k0 ; -5");
    // The raw 32-bit negation: -(-32768) stays -32768.
    compile_result r("return -(-32768)");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(nvalue(&r.main->k[0]), static_cast<lua_Number>(0x80000000));
    EXPECT_EQ(code_of("local t return #t"), (lines{"LOADNIL 0 0", "LEN 1 0", "RETURN 1 2", "RETURN 0 1"}));
}

TEST(CodeGenerator, BitwiseNotAndPeeksAreNeverFoldedAndCarryTheConstantZero) {
    EXPECT_EQ(code_of("return ~5"), (lines{"LOADK 0 k0 ; 5", "BNOT 0 0 k1 ; 0", "RETURN 0 2", "RETURN 0 1"}));
    EXPECT_EQ(code_of("local a return @a"), (lines{"LOADNIL 0 0", "PEEK 1 0 k0 ; 0", "RETURN 1 2", "RETURN 0 1"}));
    EXPECT_EQ(code_of("local a return %a")[1], "PEEK2 1 0 k0 ; 0");
    EXPECT_EQ(code_of("return $0x5f00")[1], "PEEK4 0 0 k1 ; 0");
    // The operand is a register even for a global or an upvalue.
    EXPECT_EQ(code_of("return @x"), (lines{"GETTABUP 0 0 k0 ; \"x\"", "PEEK 0 0 k1 ; 0", "RETURN 0 2", "RETURN 0 1"}));
}

TEST(CodeGenerator, NewBinaryOperatorsTakeRKOperands) {
    EXPECT_EQ(code_of("local a, b return a<<>b, a>><2, 3^^b, a\\b"),
              (lines{"LOADNIL 0 1", "ROTL 2 0 1", "ROTR 3 0 k0 ; 2", "BXOR 4 k1 1 ; 3", "IDIV 5 0 1", "RETURN 2 5",
                     "RETURN 0 1"}));
    EXPECT_EQ(code_of("local a return a<<1, a>>1, a>>>1, a&1, a|1")[1], "SHL 1 0 k0 ; 1");
    compile_result r("local a return a<<1, a>>1, a>>>1, a&1, a|1");
    EXPECT_EQ(code_of(r.main)[2], "SHR 2 0 k0 ; 1");
    EXPECT_EQ(code_of(r.main)[3], "LSHR 3 0 k0 ; 1");
    EXPECT_EQ(code_of(r.main)[4], "BAND 4 0 k0 ; 1");
    EXPECT_EQ(code_of(r.main)[5], "BOR 5 0 k0 ; 1");
}

TEST(CodeGenerator, ComparisonsAreConditionalJumps) {
    // a > b is b < a; a ~= b is EQ with A = 0.
    EXPECT_EQ(code_of("local a, b return a>b")[1], "LT 1 1 0");
    EXPECT_EQ(code_of("local a, b return a>=b")[1], "LE 1 1 0");
    EXPECT_EQ(code_of("local a, b return a~=b")[1], "EQ 0 0 1");
    EXPECT_EQ(code_of("local a, b return a<b"),
              (lines{"LOADNIL 0 1", "LT 1 0 1", "JMP 0 1", "LOADBOOL 2 0 1", "LOADBOOL 2 1 0", "RETURN 2 2",
                     "RETURN 0 1"}));
}

TEST(CodeGenerator, EachDistinctConstantTakesOneSlot) {
    std::string src = "local t = {} ";
    for (int i = 0; i < 300; i++) src += "t.s = 's' t[7] = 7 t[0] = 0 ";
    compile_result r(src);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.main->sizek, 3);  // "s" (name and value), 7, 0
    compile_result r2("local t t.a = nil t.b = nil t.c = false t.d = false t.e = true t.f = true");
    EXPECT_EQ(r2.main->sizek, 9);  // six names, nil, false, true
}

TEST(CodeGenerator, ConstantsBeyondTheRKRangeGoThroughRegisters) {
    std::string src = "local t = {} ";
    for (int i = 1; i <= 300; i++) src += "t[" + std::to_string(i) + "] = " + std::to_string(i) + " ";
    src += "t.x = true";
    compile_result r(src);
    ASSERT_TRUE(r.ok()) << r.message;
    std::vector<std::string> code = code_of(r.main);
    EXPECT_EQ(code[1], "SETTABLE 0 k0 k0 ; 1 1");
    EXPECT_EQ(code[256], "SETTABLE 0 k255 k255 ; 256 256");
    // The 257th constant: key and value are loaded into registers.
    EXPECT_EQ(code[257], "LOADK 1 k256 ; 257");
    EXPECT_EQ(code[258], "LOADK 2 k256 ; 257");
    EXPECT_EQ(code[259], "SETTABLE 0 1 2");
    // With more than 255 constants, true is loaded with LOADBOOL.
    EXPECT_EQ(code[code.size() - 3], "LOADBOOL 2 1 0");
}

TEST(CodeGenerator, ListItemsAreStoredFiftyAtATime) {
    std::string items;
    for (int i = 1; i <= 60; i++) items += std::to_string(i) + ",";
    compile_result r("return {" + items + "}");
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(count_op(r.main, OP_SETLIST), 2);
    std::vector<std::string> code = code_of(r.main);
    EXPECT_EQ(code[51], "SETLIST 0 50 1");
    EXPECT_EQ(code[62], "SETLIST 0 10 2");
    EXPECT_EQ(GETARG_B(r.main->code[0]), luaO_int2fb(60));
    // An open call at the end stores up to the stack top.
    EXPECT_EQ(code_of("return {1, f()}")[4], "SETLIST 0 0 1");
    EXPECT_EQ(code_of("return {x = 1}")[1], "SETTABLE 0 k0 k1 ; \"x\" 1");
}

TEST(CodeGenerator, ConditionsOnConstantsEmitNoTest) {
    EXPECT_EQ(code_of("while true do end"), (lines{"JMP 0 -1", "RETURN 0 1"}));
    EXPECT_EQ(code_of("if 1 then x = 1 end"), (lines{"SETTABUP 0 k0 k1 ; \"x\" 1", "RETURN 0 1"}));
    EXPECT_EQ(code_of("local a, b local c = a or b"), (lines{"LOADNIL 0 1", "TESTSET 2 0 1", "JMP 0 1", "MOVE 2 1",
                                                            "RETURN 0 1"}));
    EXPECT_EQ(code_of("local a if a then end"), (lines{"LOADNIL 0 0", "TEST 0 0", "JMP 0 0", "RETURN 0 1"}));
}

TEST(CodeGenerator, NilLoadsMergeButNeverAcrossAJumpTarget) {
    EXPECT_EQ(code_of("local a local b local c"), (lines{"LOADNIL 0 2", "RETURN 0 1"}));
    // Going back to the label must clear b again.
    EXPECT_EQ(code_of("local a ::l:: local b goto l"), (lines{"LOADNIL 0 0", "LOADNIL 1 0", "JMP 2 -2", "RETURN 0 1"}));
}

TEST(CodeGenerator, InstructionsCarryTheirLines) {
    compile_result r("local y x = 1 +\n2 *\ny");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(code_of(r.main), (lines{"LOADNIL 0 0", "MUL 1 k1 0 ; 2", "ADD 1 k2 1 ; 1", "SETTABUP 0 k0 1 ; \"x\"",
                                     "RETURN 0 1"}));
    // Each operator takes its own line; the store takes the last token's.
    EXPECT_EQ(r.main->lineinfo[1], 2);
    EXPECT_EQ(r.main->lineinfo[2], 1);
    EXPECT_EQ(r.main->lineinfo[3], 3);
}

TEST(CodeGenerator, ABigCartCompilesWhileTheCollectorRuns) {
    // Many strings, functions and tables, with the collector stepping hard.
    std::string src;
    for (int i = 0; src.size() < 60000; i++) {
        std::string n = std::to_string(i);
        src += "function f" + n + "(a, b) local t = {'s" + n + "', x" + n + " = a, [b] = 'long string number " + n +
               " of the cart'} return t, a .. '" + n + "' end\n";
    }
    test_state st;
    lua_State *L = st.L;
    lua_gc(L, LUA_GCSETPAUSE, 1);  // start a new cycle at once
    lua_gc(L, LUA_GCSETSTEPMUL, 1000);
    int freed_before = st.alloc.freed_kinds[LUA_TTABLE];
    text_reader r{&src};
    ZIO z;
    luaZ_init(L, &z, text_reader::fn, &r);
    ASSERT_EQ(luaD_protectedparser(L, &z, "=big", nullptr), LUA_OK) << top_message(L);
    Proto *p = clLvalue(L->top - 1)->p;
    // Every closed function's constant map was collected on the way.
    EXPECT_GT(st.alloc.freed_kinds[LUA_TTABLE] - freed_before, 100);
    luaC_fullgc(L, 0);
    // Everything the prototype refers to survived the collections.
    ASSERT_GT(p->sizep, 100);
    Proto *last = p->p[p->sizep - 1];
    EXPECT_EQ(std::string(getstr(rawtsvalue(&last->k[0]))).substr(0, 1), "s");
    EXPECT_EQ(std::string(getstr(last->source)), "=big");
    EXPECT_EQ(std::string(getstr(last->locvars[0].varname)), "a");
}

TEST(CodeGenerator, HugeFunctionsUseLoadkxAndSetlistExtraArguments) {
    // 262,200 distinct numbers in one list: constants beyond 262,143 need
    // LOADKX, and list blocks beyond 511 carry their number in EXTRAARG.
    std::string src = "return {";
    char item[32];
    const int n = 262200;
    for (int i = 1; i <= n; i++) {
        std::snprintf(item, sizeof item, "0x%x.%04x,", i >> 16, i & 0xffff);
        src += item;
    }
    src += "}";
    compile_result r(src);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.main->sizek, n);
    std::vector<std::string> code = code_of(r.main);
    int loadkx = count_op(r.main, OP_LOADKX);
    EXPECT_EQ(loadkx, n - 262144);
    EXPECT_EQ(count_op(r.main, OP_SETLIST), (n + 49) / 50);
    // Block 512 is the first whose number does not fit in C.
    int block = 0;
    for (int pc = 0; pc < r.main->sizecode; pc++) {
        if (GET_OPCODE(r.main->code[pc]) != OP_SETLIST) continue;
        block++;
        if (block == 511) {
            EXPECT_EQ(GETARG_C(r.main->code[pc]), 511);
        }
        if (block == 512) {
            EXPECT_EQ(GETARG_C(r.main->code[pc]), 0);
            EXPECT_EQ(code[pc + 1], "EXTRAARG 512");
        }
    }
    // The last constants are loaded with LOADKX and an EXTRAARG holding the index.
    int last_loadkx = -1;
    for (int pc = 0; pc < r.main->sizecode; pc++)
        if (GET_OPCODE(r.main->code[pc]) == OP_LOADKX) last_loadkx = pc;
    ASSERT_GE(last_loadkx, 0);
    EXPECT_EQ(GETARG_Ax(r.main->code[last_loadkx + 1]), n - 1);
}
