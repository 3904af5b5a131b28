/*
 * Tests the tokenizer and its helpers. get_first_token and get_next_token each return the position
 * just past the token they read, and leave that token's code in shared state, which get_token,
 * get_token_ident and get_last_token then read; so a walk must always pass the returned pointer
 * back in. Other tests check the keyword table against the cart API list, the bounded API name
 * list, character classes and colours, the quick string scan against the full lexer, include
 * flattening through the console print hook, and finding code tabs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/api_table.h"
#include "console/include.h"
#include "console/print_hook.h"
#include "lua/token.h"

namespace {

// The codes of every token of a text up to its end.
std::vector<int> token_codes(const char *text) {
    std::vector<int> codes;
    const char *p = get_first_token(text);
    // The first code is pushed before the loop, so an empty text still yields {TOKEN_END}, and the
    // final TOKEN_END is always the last element.
    codes.push_back(get_token());
    while (get_token() != TOKEN_END) {
        p = get_next_token(p);
        codes.push_back(get_token());
    }
    return codes;
}

TEST(TokenCount, Cases) {
    struct count_case {
        const char *text;
        int count;
    };
    // The counts show which texts form one token: "-1" after "=" or "return" is one number but "y
    // - 1" is three tokens; "+=" is one token while "^=" splits in two; comments, blank lines and
    // "end" count nothing.
    const count_case cases[] = {
        {"x = -1", 3},
        {"x = y - 1", 5},
        {"a.b", 2},
        {"f(x)", 3},
        {"-- only a comment", 0},
        {"// only a comment", 0},
        {"local x = 1 end", 3},
        {"x += 1", 3},
        {"x ^= 1", 4},
        {"x \\= 1", 4},
        {"x ..= 1", 4},
        {"x >>>= 1", 3},
        {"x ^^= 1", 3},
        {"t.end", 2},
        {"--[[ a\nb\nc ]] x", 1},
        {"--[[ unclosed\nx", 1},
        {"s = \"a b -- c\"", 3},
        {"s = 'it\\'s'", 3},
        {"s = [[a\n[[b]]\nc]]", 3},
        {"f(-1, -.5, ~1)", 5},
        {"return -x", 3},
        {"return -1", 2},
        {"y = 0x1f.8 + 0b101", 5},
        {"if a ~= b and c != d then end", 9},
        {"a <<> b >>< c ... d", 7},
        {"", 0},
        {"\n\n\n", 0},
    };
    for (const count_case &c : cases) EXPECT_EQ(count_tokens(c.text), c.count) << c.text;
}

TEST(Tokens, CodesAndPositions) {
    // ".." with "=" stays TOKEN_CONCAT followed by a plain '=', while "^^=" and "<<=" on the next
    // line each come back as one TOKEN_COMPOUND.
    EXPECT_EQ(token_codes("a..=b"), (std::vector<int>{TOKEN_NAME, TOKEN_CONCAT, '=', TOKEN_NAME, TOKEN_END}));
    EXPECT_EQ(token_codes("x^^=1\ny<<=2"),
              (std::vector<int>{TOKEN_NAME, TOKEN_COMPOUND, TOKEN_NUMBER, TOKEN_NEWLINE, TOKEN_NAME,
                                TOKEN_COMPOUND, TOKEN_NUMBER, TOKEN_END}));
    // The same word "end" is TOKEN_NAME after '.', but TOKEN_KW_END on its own, and nil reads as
    // TOKEN_CONSTANT.
    EXPECT_EQ(token_codes("if x then t.end=nil end"),
              (std::vector<int>{TOKEN_IF, TOKEN_NAME, TOKEN_THEN, TOKEN_NAME, '.', TOKEN_NAME, '=',
                                TOKEN_CONSTANT, TOKEN_KW_END, TOKEN_END}));
    // "#include x" comes back as a single TOKEN_INCLUDE that takes the rest of the line, and a
    // keyword after ':' is a plain name.
    EXPECT_EQ(token_codes("a:do() #include x\n"),
              (std::vector<int>{TOKEN_NAME, ':', TOKEN_NAME, '(', ')', TOKEN_INCLUDE, TOKEN_NEWLINE, TOKEN_END}));

    // A token's text includes the blanks in front of it; the end stays at the NUL.
    const char *text = " \t\r\bname  ";
    const char *p = get_first_token(text);
    // Four blank characters plus "name" make 8, so the returned pointer lies just past the word,
    // not past the trailing blanks.
    EXPECT_EQ(p, text + 8);
    EXPECT_STREQ(get_token_ident(), "name");
    p = get_next_token(p);
    EXPECT_EQ(get_token(), TOKEN_END);
    EXPECT_EQ(p, text + std::strlen(text));
    // At the end the pointer stays on the NUL, so further calls return it unchanged and a loop
    // cannot run past the text.
    EXPECT_EQ(get_next_token(p), p);

    // The previous token skips line ends and comments.
    p = get_first_token("x -- c\n");
    p = get_next_token(p);
    p = get_next_token(p);
    EXPECT_EQ(get_token(), TOKEN_NEWLINE);
    // This call reaches TOKEN_END, yet get_last_token still reports the name x, skipping the
    // comment and the newline.
    get_next_token(p);
    EXPECT_EQ(get_last_token(), TOKEN_NAME);
}

TEST(Tokens, KeywordTableHoldsEveryApiName) {
    // Building the table exits on a slot collision, so getting here at all
    // shows that the keywords and API names occupy distinct slots.
    int listed = 0;
    // Only rows marked listed are counted; each must tokenize as TOKEN_API. The count is pinned at
    // 120, so adding or removing an API row breaks this test on purpose.
    for (const cart_api_row &row : cart_api) {
        if (!row.listed) continue;
        listed++;
        get_first_token(row.name);
        EXPECT_EQ(get_token(), TOKEN_API) << row.name;
    }
    EXPECT_EQ(listed, API_LISTED_COUNT);
    EXPECT_EQ(API_LISTED_COUNT, 120);
    for (const char *name : {"foreach", "all", "menuitem", "pairs", "ipairs"}) {
        get_first_token(name);
        EXPECT_EQ(get_token(), TOKEN_API) << name;
    }
    // Registered but not API names; and a name after '.' is never a keyword.
    for (const char *name : {"t", "trace", "_update_buttons", "__print", "reboot", "spritesheet"}) {
        get_first_token(name);
        EXPECT_EQ(get_token(), TOKEN_NAME) << name;
    }
    // The walk from "a.spr" goes a, '.', then spr, which stays TOKEN_NAME even though spr alone
    // would be an API name.
    get_next_token(get_next_token(get_first_token("a.spr")));
    EXPECT_EQ(get_token(), TOKEN_NAME);
}

TEST(Tokens, ApiNameList) {
    init_api_function_names();
    // 300 names of 100 letters each: the list stops at API_NAME_SLOTS, and each stored name is cut
    // to API_NAME_SIZE - 1 characters plus its NUL.
    for (int i = 0; i < 300; i++) add_api_function_name(std::string(100, static_cast<char>('a' + i % 26)).c_str());
    EXPECT_EQ(api_function_names, API_NAME_SLOTS);
    EXPECT_EQ(std::strlen(api_function_name[0]), static_cast<size_t>(API_NAME_SIZE - 1));
    init_api_function_names();
    EXPECT_EQ(api_function_names, 0);
}

TEST(Tokens, CharacterClassesAndColours) {
    EXPECT_EQ(is_identifier_char('a'), 1);
    EXPECT_EQ(is_identifier_char(30), 1);
    EXPECT_EQ(is_identifier_char(200), 1);
    EXPECT_EQ(is_identifier_char('5'), 0);
    EXPECT_EQ(is_identifier_char(256 + 'a'), 0);
    EXPECT_EQ(is_alphanum('5'), 1);
    EXPECT_EQ(is_alphanum(256 + 'a'), 1);
    EXPECT_EQ(is_alphanum('.'), 0);

    // Each token class maps to one colour index: keywords 14, API names 11, comments 13, constants
    // 12, includes 9, names 6, and operators and compound assignments 7.
    EXPECT_EQ(get_token_color(TOKEN_WHILE), 14);
    EXPECT_EQ(get_token_color(TOKEN_OR), 14);
    EXPECT_EQ(get_token_color(TOKEN_API), 11);
    EXPECT_EQ(get_token_color(TOKEN_COMMENT), 13);
    EXPECT_EQ(get_token_color(TOKEN_CONSTANT), 12);
    EXPECT_EQ(get_token_color(TOKEN_INCLUDE), 9);
    EXPECT_EQ(get_token_color(TOKEN_NAME), 6);
    EXPECT_EQ(get_token_color('+'), 7);
    EXPECT_EQ(get_token_color(TOKEN_COMPOUND), 7);
}

// The string mask as read token by token.
std::string lexer_string_mask(const std::string &text) {
    // Each token's span runs from the end of the previous token, so it includes the blanks in
    // front of it; a string token marks that whole span with '1'.
    std::string mask(text.size(), '0');
    const char *base = text.c_str();
    const char *start = base;
    const char *p = get_first_token(base);
    for (;;) {
        if (get_token() == TOKEN_STRING) mask.replace(start - base, p - start, p - start, '1');
        // The check comes after the marking step, so the token found at the NUL is still handled
        // before the walk stops.
        if (!*p) break;
        start = p;
        p = get_next_token(p);
    }
    return mask;
}

TEST(Tokens, QuickStringScanAgreesWithTheLexer) {
    // Random texts made of every piece that starts, ends or hides a string.
    const char *pieces[] = {"\"", "'", "\\", "[[", "]]", "[", "]", "--", "-", "//", "/", "#include ", "#",
                            " ", "\t", "\r", "\b", "\n", "a", "1", "-1", ".", "=", "x.y", "0x1.f"};
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        // Linear congruential step with a fixed seed: every run builds the same 20,000 texts, so a
        // failure can be reproduced.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 20000; i++) {
        std::string text;
        for (unsigned n = next(30); n > 0; n--) text += pieces[next(std::size(pieces))];
        std::string quick(text.size(), 0);
        mark_string_tokens(text.c_str(), quick.data());
        // mark_string_tokens only promises zero or nonzero bytes, so they are turned into '0' and
        // '1' before the comparison.
        for (char &c : quick) c = c ? '1' : '0';
        ASSERT_EQ(quick, lexer_string_mask(text)) << "text: " << text;
    }
}

TEST(Tokens, MultilineEnd) {
    const char *text = "a [[b]] c]] d";
    // The inner "[[b]]" pair nests, so the end is the "]]" after c, and the returned pointer lies
    // just past it, at offset 11.
    EXPECT_EQ(find_multiline_end(text), text + 11);
    EXPECT_EQ(find_multiline_end("no end"), nullptr);
}

// Collects what the console would print.
std::string printed;
int printed_colour = -1;
// Keeps everything printed, but only the most recent colour.
void collect(const char *text, int colour) {
    printed += text;
    printed_colour = colour;
}

struct Flatten : testing::Test {
    // Filled with 'X', so the string checks pass only if the flattener wrote its own terminating
    // NUL.
    std::vector<char> out = std::vector<char>(VEMOX_FLATTEN_SIZE, 'X');
    void SetUp() override {
        printed.clear();
        printed_colour = -1;
        console_print_hook = collect;
    }
    // Clears the hook so that later tests do not print into this test's globals.
    void TearDown() override { console_print_hook = nullptr; }
};

TEST_F(Flatten, CopiesTextUnchanged) {
    const char *text = "x = 1 -- #include a.lua\n--[[ multi\nline ]] s = [[\n#include b.lua\n]]\ny = \"#include c\"\n";
    EXPECT_EQ(vemox_flatten_includes(text, out.data(), out.size()), 0);
    EXPECT_STREQ(out.data(), text);
    EXPECT_EQ(vemox_flatten_includes("", out.data(), out.size()), 0);
    EXPECT_STREQ(out.data(), "");
    // "#includes.lua" has no blank after the directive, so it is copied as plain text and no
    // included file is recorded.
    EXPECT_EQ(vemox_flatten_includes("#includes.lua\nx", out.data(), out.size()), 0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(last_included_files(), 0);
    EXPECT_EQ(included_name(0), nullptr);
    EXPECT_EQ(included_start(0), 0);
}

// The flattener only finds the line; the program runner reports it, and
// the commands that flatten on their own say it.
TEST_F(Flatten, RefusesIncludeLines) {
    const char *text = "x = 1\n \t #include lib.lua\ny = 2\n";
    // The line with leading blanks and tabs is still found; the result is 1, and the output stops
    // before that line.
    EXPECT_EQ(vemox_flatten_includes(text, out.data(), out.size()), 1);
    EXPECT_STREQ(out.data(), "x = 1\n");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(vemox_flatten_includes_or_say(text, out.data(), out.size()), 1);
    EXPECT_EQ(printed, "can not #include");
    EXPECT_EQ(printed_colour, 6);
}

TEST_F(Flatten, NeverWritesPastTheBuffer) {
    std::vector<char> small(8, 'X');
    // With only 8 bytes, the result is 2, and the output keeps "abc\n" as whole lines plus the
    // NUL.
    EXPECT_EQ(vemox_flatten_includes("abc\ndef\nghi\n", small.data(), small.size()), 2);
    EXPECT_STREQ(small.data(), "abc\n");
}

TEST(TabContent, FindsTabs) {
    const char *code = "a\n-->8\nbb\n-->8\nccc";
    int length = -1;
    EXPECT_EQ(find_tab_content(code, 0, &length), code);
    EXPECT_EQ(length, 1);
    // Tabs are split by "-->8" lines: "a\n" (2 bytes) plus "-->8\n" (5), "bb\n" (3) and "-->8\n"
    // (5) put tab 2 at offset 15; tab 3 does not exist.
    EXPECT_EQ(find_tab_content(code, 2, &length), code + 15);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(find_tab_content(code, 3, &length), nullptr);
}

}  // namespace
