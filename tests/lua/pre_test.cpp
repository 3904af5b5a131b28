#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lua/pre.h"

namespace {

// Preprocesses a source into a full-size destination.
std::string preprocess(const std::string &source, int *result = nullptr) {
    std::vector<char> dest(VEMOX_PRE_OUT_SIZE, 'X');
    int r = vemox_preprocess(source.c_str(), dest.data(), dest.size());
    if (result) *result = r;
    return std::string(dest.data());
}

// Tables below write "·" for a space so that every blank is visible.
std::string spaces(std::string text) {
    for (size_t at; (at = text.find("·")) != std::string::npos;) text.replace(at, 2, 1, ' ');
    return text;
}

struct pre_case {
    const char *source;
    const char *expected;
};

void expect_cases(const std::vector<pre_case> &cases) {
    for (const pre_case &c : cases) {
        int result = -1;
        EXPECT_EQ(preprocess(spaces(c.source), &result), spaces(c.expected)) << "source: " << c.source;
        EXPECT_EQ(result, 0) << "source: " << c.source;
    }
}

TEST(Preprocess, ExampleTable) {
    expect_cases({
        {"a·+=·1", "a·=·a·+·(·1·)·"},
        {"x.y[i]·-=·f(z)·b·=·2", "x.y[i]·=·x.y[i]·-·(·f(z))··b·=·2·"},
        {"a·+=·1·b·+=·2", "a·=·a·+·(·1)···b·=·b·+·(·2·)·"},
        {"if·(x)·y·=·1", "if·(x)·then··y·=·1··end·"},
        {"while·(i·<·10)·i·+=·1", "while·(i·<·10·)·do··i·=·i·+·(·1·)··end·"},
        {"?a!=b", "print(a~=b)"},
        {"x=1", "x=1·"},
    });
}

TEST(Preprocess, CompoundAssignmentTargets) {
    expect_cases({
        // A whole bracketed target; a call's result is not one: only "x)" is taken.
        {"t[i][j]+=1", "t[i][j]·=·t[i][j]·+·(1·)·"},
        {"f(x)+=1", "f(x)·=·x)·+·(1·)·"},
        {"a.b:c[k].d·*=·2", "a.b:c[k].d·=·a.b:c[k].d·*·(·2·)·"},
        {"t[f(1)]·..=·\"s\"", "t[f(1·)]·=·t[f(1·)]·..·(·\"s\")·"},
        {"x·>>>=·y", "x·=·x·>>>·(·y)·"},
        {"x·^^=·y", "x·=·x·^^·(·y)·"},
        {"x·\\=·y", "x·=·x·\\·(·y)·"},
        // The right-hand side ends at the operand after a complete operand.
        {"x·+=·a·and·b·c()", "x·=·x·+·(·a·and·b)··c()"},
        {"x·+=·-1·y=2", "x·=·x·+·(·-1)···y=2·"},
        // No target: the line is left alone, and so is every later compound assignment.
        {"+=·1·a·+=·2", "+=·1··a·+=·2·"},
        // Operators inside strings are never touched.
        {"s·=·\"a+=1·!=\"", "s·=·\"a+=1·!=\""},
    });
}

TEST(Preprocess, InequalityAndPrintShorthand) {
    expect_cases({
        {"if·a!=b·or·c!=d·then·e()·end", "if·a~=b·or·c~=d·then·e()·end"},
        {"x·=·\"!=\"·..·(a!=b)", "x·=·\"!=\"·..·(a~=b)"},
        {"··?x,·\"?\"", "··print(x,·\"?\")"},
        {"x·=·1·?·2", "x·=·1··?·2·"},
    });
}

TEST(Preprocess, OneLineIfAndWhile) {
    expect_cases({
        {"if·(a)·b()·else·c()", "if·(a)·then··b()·else·c()·end·"},
        {"if(a)x()", "if(a)·then·x()·end·"},
        {"if·(f(\")\"))·x=1", "if·(f(\")\"))·then··x=1··end·"},
        {"while(n>0)·n-=1", "while(n>0·)·do··n·=·n·-·(1·)··end·"},
        // Left alone: no blank before the keyword, a condition that goes on,
        // then/do already there, no statement after the condition, inside a string.
        {"elseif·(c)·x·=·1", "elseif·(c)·x·=·1·"},
        {"if·(a)·and", "if·(a)·and"},
        {"if·(a)·then·b()·end", "if·(a)·then·b()·end"},
        {"while·(a)·do·b()·end", "while·(a)·do·b()·end"},
        {"if·(a)", "if·(a)"},
        {"s=\"if·(a)·b\"", "s=\"if·(a)·b\""},
        // An "if" found ends the search even when it does not fit the form.
        {"x.if·while·(a)·b()", "x.if·while·(a)·b()"},
    });
}

TEST(Preprocess, CommentsStringsAndLineNumbers) {
    expect_cases({
        {"", ""},
        {"--·x\n\n--[[a\nb]]\n", "\n\n\n\n"},
        {"a--[[x\ny\nz]]b\nc", "ab\n\n\nc"},
        {"x=1·//·note\ny=2", "x=1·\ny=2·"},
        {"s=[[a\nb·+=·1]]\nt=1", "s=[[a\nb·+=·1]]\nt=1·"},
        {"s='it\\'s·!='", "s='it\\'s·!='"},
    });
}

TEST(Preprocess, LongLinesArePiecedWithoutBreaks) {
    // Over 16,384 tokens on one line: the pieces follow each other directly.
    std::string line;
    for (int i = 0; i < 10000; i++) line += "a;";
    std::string source = line + "\nb=1";
    EXPECT_EQ(preprocess(source), line + "\nb=1 ");
}

TEST(Preprocess, OverLongLineIsAnErrorNotAnOverrun) {
    // Each rewrite repeats a 6,000-character target: the line outgrows its buffer.
    const std::string target(6000, 'v');
    std::string line;
    for (int i = 0; i < 20; i++) line += target + "+=1 ";
    int result = 0;
    std::string out = preprocess(line + "\nx+=1", &result);
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(vemox_preprocess_error(), "line 1 is too long after preprocessing");
    // The rest of the program is still processed and the line count kept.
    ASSERT_NE(out.find('\n'), std::string::npos);
    EXPECT_EQ(out.substr(out.find('\n')), "\nx = x + (1 ) ");

    // A source line that cannot even be gathered.
    std::string huge = "x=1\n" + std::string(VEMOX_PRE_LINE_SIZE + 10, 'a');
    preprocess(huge, &result);
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(vemox_preprocess_error(), "line 2 is too long");

    // Output that outgrows the destination stops inside it.
    std::vector<char> small(16, 'X');
    EXPECT_EQ(vemox_preprocess("a=1\nb=2\nc=3\nd=4\n", small.data(), small.size()), 1);
    EXPECT_STREQ(small.data(), "a=1 \nb=2 \nc=3 \n");
    EXPECT_STREQ(vemox_preprocess_error(), "program too long after preprocessing (line 4)");

    // A later good call clears the error.
    EXPECT_EQ(preprocess("a+=1", &result), "a = a + (1 ) ");
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(vemox_preprocess_error(), "");
}

TEST(Preprocess, RandomTextsKeepTheirLineCount) {
    // Whatever the text, every line end survives (in a token or counted).
    // Only a target that holds a string with a line end in it (a long string,
    // or a backslash before the line end) is written twice and adds lines.
    const char *pieces[] = {"a",  "t[i]", "f(x)", "+=", "-=",  "!=",    "..=", "^^=", ">>>=", "\\=", "?",
                            "if", "while", "then", "do", "and", "(",    ")",   "\"",  "'",    "[[",   "]]",
                            "--", "//",   " ",    "\t", "\n",  "1",   ".",   ":",   "\\",   "#include "};
    unsigned seed = 99;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::vector<char> dest(VEMOX_PRE_OUT_SIZE);
    for (int i = 0; i < 1000; i++) {
        std::string source;
        for (unsigned n = next(40); n > 0; n--) source += pieces[next(std::size(pieces))];
        const int result = vemox_preprocess(source.c_str(), dest.data(), dest.size());
        const std::string out(dest.data());
        // Garbage can make a line copy itself until it no longer fits.
        if (result != 0) {
            ASSERT_TRUE(std::string(vemox_preprocess_error()).ends_with(" is too long after preprocessing")) << source;
        }
        const auto lines_in = std::count(source.begin(), source.end(), '\n');
        const auto lines_out = std::count(out.begin(), out.end(), '\n');
        if (source.find("[[") == std::string::npos && source.find('\\') == std::string::npos)
            ASSERT_EQ(lines_out, lines_in) << source;
        else
            ASSERT_GE(lines_out, lines_in) << source;
    }
}

TEST(Preprocess, MaskedSearch) {
    const char *text = "a\"!=\"!=";
    const char mask[] = {0, 1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(pstrstr(text, "!=", mask), text + 5);
    EXPECT_EQ(pstrstr(text, "+=", mask), nullptr);
}

}  // namespace
