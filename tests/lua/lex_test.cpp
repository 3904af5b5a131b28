// The lexer and its input streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_fixture.h"
#include "lua/lcode.h"
#include "lua/llex.h"
#include "lua/lzio.h"

namespace {

// The tokens of a text, each as its printable form; names, strings and
// numerals as name:<text>, string:<text> and number:<raw value>.
struct lexed {
    // Printable forms in source order; the end-of-stream token is never added.
    std::vector<std::string> tokens;
    std::vector<int> lines;  // line of each token
    std::string error;       // the message when the lexer failed
};

// Runs the lexer over src inside run_protected, so a lexical error unwinds to here and becomes
// out.error, while tokens read before the error stay in out.tokens.
lexed lex(const std::string &src) {
    // A fresh state per call, so no string or buffer carries over from one text to the next.
    test_state st;
    lua_State *L = st.L;
    lexed out;
    text_reader r{&src};
    ZIO z;
    luaZ_init(L, &z, text_reader::fn, &r);
    Mbuffer buff;
    luaZ_initbuffer(L, &buff);
    int status = run_protected(L, [&] {
        LexState ls;
        FuncState fs{};
        ls.buff = &buff;
        // The leading '=' makes the chunk name print as given, so messages start with "lex:1:" as
        // the error tests expect.
        TString *source = luaS_new(L, "=lex");
        setsvalue(L, L->top, source);  // keep the name alive
        L->top++;
        luaX_setinput(L, &ls, &z, source, zgetc(&z));
        fs.h = luaH_new(L);  // where the lexer anchors its strings
        // Pushed for the same reason as the name: on the stack the table stays reachable while the
        // lexer fills it.
        sethvalue(L, L->top, fs.h);
        L->top++;
        // The lexer reaches that table through ls.fs, so it must be set before the first
        // luaX_next.
        ls.fs = &fs;
        for (;;) {
            luaX_next(&ls);
            int t = ls.t.token;
            // <eof> ends the loop and is not recorded, so an empty text gives no tokens.
            if (t == TK_EOS) break;
            std::string s;
            if (t == TK_NAME)
                s = "name:" + std::string(getstr(ls.t.seminfo.ts), ls.t.seminfo.ts->len);
            else if (t == TK_STRING)
                s = "string:" + std::string(getstr(ls.t.seminfo.ts), ls.t.seminfo.ts->len);
            else if (t == TK_NUMBER)
                s = "number:" + std::to_string(ls.t.seminfo.r);
            else
                s = luaX_token2str(&ls, t);
            out.tokens.push_back(s);
            out.lines.push_back(ls.linenumber);
        }
    });
    // A failed run leaves its message on top of the stack.
    if (status != LUA_OK) out.error = top_message(L);
    // Freed whether or not lexing failed.
    luaZ_freebuffer(L, &buff);
    return out;
}

std::vector<std::string> toks(std::initializer_list<const char *> l) { return {l.begin(), l.end()}; }

}  // namespace

// Each case checks that the longest operator wins, so "<<>" is one token. "a<<=b" splits into '<<'
// and '=' because "<<=" is not an operator.
TEST(Lexer, NewOperatorsAreReadGreedily) {
    struct {
        const char *src;
        std::vector<std::string> want;
    } cases[] = {
        {"a<<>b", toks({"name:a", "'<<>'", "name:b"})},
        {"a>><b", toks({"name:a", "'>><'", "name:b"})},
        {"a>>>b", toks({"name:a", "'>>>'", "name:b"})},
        {"a<<=b", toks({"name:a", "'<<'", "'='", "name:b"})},
        {"a>>b a>=b a<=b a<b", toks({"name:a", "'>>'", "name:b", "name:a", "'>='", "name:b", "name:a", "'<='",
                                     "name:b", "name:a", "'<'", "name:b"})},
        {"x^^y x^y", toks({"name:x", "'^^'", "name:y", "name:x", "'^'", "name:y"})},
        {"@a %a $a", toks({"'@'", "name:a", "'%'", "name:a", "'$'", "name:a"})},
        {"~a ~= b == c", toks({"'~'", "name:a", "'~='", "name:b", "'=='", "name:c"})},
        {"a \\ b & c | d # e", toks({"name:a", "'\\'", "name:b", "'&'", "name:c", "'|'", "name:d", "'#'", "name:e"})},
        {"::l:: a..b ...", toks({"'::'", "name:l", "'::'", "name:a", "'..'", "name:b", "'...'"})},
        {"! ? ;", toks({"'!'", "'?'", "';'"})},
    };
    for (auto &c : cases) {
        lexed l = lex(c.src);
        // An empty error means the lexer reached the end without failing.
        EXPECT_EQ(l.error, "") << c.src;
        EXPECT_EQ(l.tokens, c.want) << c.src;
    }
}

// Bytes 0x80 to 0xff and the control bytes 0x1e and 0x1f go into names like letters. A reserved
// word is a token only as a whole word, so "whilex" stays a name.
TEST(Lexer, NamesTakeGlyphBytesAndReservedWordsAreTokens) {
    lexed l = lex("\x80\xff x\x1e\x1fy _a1 while whilex and");
    EXPECT_EQ(l.tokens, toks({"name:\x80\xff", "name:x\x1e\x1fy", "name:_a1", "'while'", "name:whilex", "'and'"}));
    // A source that ends inside a name ends the name, then gives <eof>.
    EXPECT_EQ(lex("abc").tokens, toks({"name:abc"}));
}

// Each numeral lexes to a 16.16 raw value. "0x1.8" is 1.5, that is 0x18000. "0xffff" keeps its low
// 16 whole bits as -1.0, that is -65536. "2e-1" is 0.2 times 65536, which is 13107.2, truncated to
// 0x3333.
TEST(Lexer, NumeralsAreFixedPoint) {
    struct {
        const char *src;
        lua_Number raw;
    } cases[] = {
        {"1", 0x10000},      {"0x10", 0x100000},   {"0x1.8", 0x18000},  {"0b1011", 0xB0000},
        {"1e3", 1000 << 16}, {".5", 0x8000},       {"3.25", 0x34000},   {"32768", (lua_Number)0x80000000},
        {"0xffff", -65536},  {"0b101.1", 0x58000}, {"1E+2", 100 << 16}, {"2e-1", 0x3333},
    };
    for (auto &c : cases) {
        lexed l = lex(c.src);
        ASSERT_EQ(l.error, "") << c.src;
        // The expected token is built the same way lex() prints numbers.
        EXPECT_EQ(l.tokens, toks({("number:" + std::to_string(c.raw)).c_str()})) << c.src;
    }
    // A numeral runs on through letters that are hexadecimal digits.
    EXPECT_EQ(lex("0x1p4").error, "lex:1: malformed number near '0x1p4'");
    // Dots are taken in too, so "3..2" is one bad numeral rather than 3, '..' and 2.
    EXPECT_EQ(lex("3..2").error, "lex:1: malformed number near '3..2'");
    EXPECT_EQ(lex("12a").error, "lex:1: malformed number near '12a'");
}

TEST(Lexer, StringsAndEscapes) {
    // \x41 and the decimal \65 both give 'A', and \0 stays a byte, so the first string is 7 bytes
    // long and its token 14. Inside single quotes an unescaped double quote is plain text.
    EXPECT_EQ(lex(R"("a\tb\x41\65\0z" 'q"\'')").tokens,
              (std::vector<std::string>{std::string("string:a\tbAA\0z", 14), "string:q\"'"}));
    // \z skips the white space that follows, newlines included.
    EXPECT_EQ(lex("'a\\z  \n\t b'").tokens, toks({"string:ab"}));
    // A backslash before a newline keeps a newline.
    EXPECT_EQ(lex("'a\\\nb'").tokens, toks({"string:a\nb"}));
    // Long strings: a first newline is dropped, inner newlines become "\n".
    EXPECT_EQ(lex("[==[\nx]]y\r\nz]==]").tokens, toks({"string:x]]y\nz"}));
    // An empty long string still yields a string token, with empty text.
    EXPECT_EQ(lex("[[]]").tokens, toks({"string:"}));
}

TEST(Lexer, StringsKeepEmbeddedZeros) {
    lexed l = lex("'a\\0b'");
    ASSERT_EQ(l.tokens.size(), 1u);
    // The explicit length keeps the zero byte in the expected text, which a plain C string would
    // cut off after "a".
    EXPECT_EQ(l.tokens[0], std::string("string:a\0b", 10));
}

TEST(Lexer, CommentsAndLineCounting) {
    // Expected lines: a on 1, b on 2, c on 3 after the long comment's newline, d on 4 after
    // "\r\n", e on 5 after "\n\r", and f, '-' and g on 7 after "\r\r".
    lexed l = lex("a -- comment\nb --[[ long\n comment ]] c\r\nd\n\re\r\rf - g");
    EXPECT_EQ(l.tokens, toks({"name:a", "name:b", "name:c", "name:d", "name:e", "name:f", "'-'", "name:g"}));
    // "\r\n" and "\n\r" count once; "\r\r" twice.
    EXPECT_EQ(l.lines, (std::vector<int>{1, 2, 3, 4, 5, 7, 7, 7}));
    // A "--[" that opens no long bracket is a line comment.
    EXPECT_EQ(lex("--[= x\ny").tokens, toks({"name:y"}));
}

// Each message quotes what was read of the bad token up to the error, or <eof> when the text ran
// out; '\x4g' is shown for a hexadecimal escape that stops at g.
TEST(Lexer, ErrorsNameTheTextReadSoFar) {
    struct {
        const char *src;
        const char *msg;
    } cases[] = {
        {"'\\x4g'", "lex:1: hexadecimal digit expected near '\\x4g'"},
        {"'\\256'", "lex:1: decimal escape too large near '\\256'"},
        {"'\\q'", "lex:1: invalid escape sequence near '\\q'"},
        {"'abc", "lex:1: unfinished string near <eof>"},
        {"'abc\nd'", "lex:1: unfinished string near ''abc'"},
        {"x = [[abc", "lex:1: unfinished long string near <eof>"},
        {"--[[abc\n", "lex:2: unfinished long comment near <eof>"},
        {"[==x", "lex:1: invalid long string delimiter near '[=='"},
    };
    for (auto &c : cases) EXPECT_EQ(lex(c.src).error, c.msg) << c.src;
}

TEST(Lexer, SyntaxErrorsPrintTheLineAsAWholeNumber) {
    std::string src(11, '\n');
    src += "x = = 1";
    compile_result r(src, "=cart");
    // The '=' before "cart" in the name is dropped from the message, and the line shows as the
    // plain digits 12.
    EXPECT_EQ(r.message, "cart:12: unexpected symbol near '='");
    // A source name that is the text itself is shown by the chunk-id rules.
    compile_result r2("x = )", "x = )");
    EXPECT_EQ(r2.message, "[string \"x = )\"]:1: unexpected symbol near ')'");
    // Single characters are quoted as they are, printable or not.
    compile_result r3("x = \x01");
    EXPECT_EQ(r3.message, "t:1: unexpected symbol near '\x01'");
}

// The same source is read whole and in blocks of 1, 2 and 7 bytes, so block edges fall inside
// names, escapes, the long string and the numerals. The compiled listings must still match.
TEST(InputStream, BlocksOfAnySizeGiveTheSameCode) {
    const std::string src = "local t = {'abc', [[long\nstring]], 0x1f, x = 3.5}\nfor i = 1, #t do print(t[i]) end\n";
    compile_result whole(src);
    ASSERT_TRUE(whole.ok()) << whole.message;
    for (size_t block : {1, 2, 7}) {
        compile_result pieces(src, "=t", block);
        ASSERT_TRUE(pieces.ok()) << pieces.message;
        EXPECT_EQ(pieces.listing(), whole.listing()) << block;
    }
}

TEST(InputStream, ReadCopiesAcrossBlocksAndReportsWhatIsMissing) {
    test_state st;
    const std::string src = "abcdefghij";
    text_reader r{&src, 0, 3};
    ZIO z;
    luaZ_init(st.L, &z, text_reader::fn, &r);
    EXPECT_EQ(zgetc(&z), 'a');
    char out[16] = {};
    // luaZ_read returns how many bytes it could not supply; 0 here means all five came, across
    // block edges.
    EXPECT_EQ(luaZ_read(&z, out, 5), 0u);
    EXPECT_EQ(std::string(out), "bcdef");
    EXPECT_EQ(luaZ_read(&z, out, 8), 4u);  // only "ghij" was left
    EXPECT_EQ(std::string(out, 4), "ghij");
    // After the last byte the stream gives EOZ.
    EXPECT_EQ(zgetc(&z), EOZ);
}

TEST(InputStream, TextBufferNeverShrinksBelowTheMinimum) {
    test_state st;
    Mbuffer b;
    luaZ_initbuffer(st.L, &b);
    // A request for 3 bytes still allocates the 32-byte floor.
    luaZ_openspace(st.L, &b, 3);
    EXPECT_EQ(luaZ_sizebuffer(&b), 32u);
    luaZ_openspace(st.L, &b, 100);
    EXPECT_EQ(luaZ_sizebuffer(&b), 100u);
    // A request smaller than the current size leaves the 100 bytes in place.
    luaZ_openspace(st.L, &b, 10);
    EXPECT_EQ(luaZ_sizebuffer(&b), 100u);
    luaZ_freebuffer(st.L, &b);
}
