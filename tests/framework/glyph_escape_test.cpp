#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/glyph_escape.h"
#include "framework/mem.h"

static std::string escape(const std::string &text, int keep_letters = 1) {
    std::vector<char> out(text.size() * GLYPH_ESCAPED_MAX + 1, '#');
    convert_glyphs_to_escaped_ex(text.c_str(), out.data(), keep_letters);
    return out.data();
}

static std::string unescape(const std::string &text) {
    std::vector<char> out(text.size() + 1, '#');
    convert_escaped_to_glyphs(text.c_str(), out.data());
    return out.data();
}

static std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += (char)v;
    return s;
}

// Every console byte but 0 and carriage return must read back as itself,
// alone and next to every other byte (a glyph's UTF-8 followed by another's
// must never read as a third glyph).
TEST(GlyphEscape, EveryConsoleByteSurvivesTheRoundTrip) {
    for (int keep = 0; keep <= 1; keep++) {
        for (int a = 1; a < 256; a++) {
            if (a == 13)
                continue;
            std::string one(1, (char)a);
            ASSERT_EQ(unescape(escape(one, keep)), one) << "byte " << a << " keep " << keep;
            for (int b = 1; b < 256; b++) {
                if (b == 13)
                    continue;
                std::string two = one + (char)b;
                ASSERT_EQ(unescape(escape(two, keep)), two) << "bytes " << a << "," << b;
            }
        }
    }
}

TEST(GlyphEscape, EscapedFormsOfSingleBytes) {
    struct {
        int byte;
        int keep_letters;
        std::string utf8;
    } cases[] = {
        {131, 1, bytes({0xE2, 0xAC, 0x87, 0xEF, 0xB8, 0x8F})},  // arrow + variation selector
        {65, 1, "A"},
        {65, 0, bytes({0xF0, 0x9D, 0x98, 0xA2})},  // italic small a
        {90, 0, bytes({0xF0, 0x9D, 0x98, 0xBB})},
        {97, 0, "a"},
        {9, 0, "\t"},
        {10, 0, "\n"},
        {13, 0, "\r"},
        {1, 0, bytes({0xC2, 0xB9})},
        {8, 0, bytes({0xE2, 0x81, 0xB8})},
        {11, 0, bytes({0xE1, 0xB5, 0x87})},
        {15, 0, bytes({0xE1, 0xB6, 0xA0})},
        {16, 0, bytes({0xE2, 0x96, 0xAE})},
        {26, 0, bytes({0xC2, 0xA5})},
        {127, 0, bytes({0xE2, 0x97, 0x8B})},
        {130, 0, bytes({0xF0, 0x9F, 0x90, 0xB1})},
        {142, 0, bytes({0xF0, 0x9F, 0x85, 0xBE, 0xEF, 0xB8, 0x8F})},  // the longest: 7 bytes
        {154, 0, bytes({0xE3, 0x81, 0x82})},
        {203, 0, bytes({0xE3, 0x82, 0x87})},
        {204, 0, bytes({0xE3, 0x82, 0xA2})},
        {253, 0, bytes({0xE3, 0x83, 0xA7})},
        {254, 0, bytes({0xE2, 0x97, 0x9C})},
        {255, 0, bytes({0xE2, 0x97, 0x9D})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escape(std::string(1, (char)c.byte), c.keep_letters), c.utf8) << "byte " << c.byte;
    // The plain form keeps letters as ASCII.
    char out[8];
    EXPECT_STREQ(convert_glyphs_to_escaped("A", out), "A");
}

TEST(GlyphEscape, ReadingUtf8) {
    struct {
        std::string utf8;
        std::string console;
    } cases[] = {
        {bytes({0xE2, 0xAC, 0x87, 0xEF, 0xB8, 0x8F}), bytes({131})},
        // Without its variation selector the arrow is no glyph: its bytes stay.
        {bytes({0xE2, 0xAC, 0x87}), bytes({226, 172, 135})},
        {bytes({0xF0, 0x9D, 0x98, 0xA2}), "A"},
        {"\r\n", "\n"},
        {"a\rb", "ab"},
        {bytes({0xE2, 0x81, 0xB9}), bytes({0xE2, 0x81, 0xB9})},  // superscript nine is not a console glyph
        {bytes({0xE2, 0x81, 0xB0}), bytes({0xE2, 0x81, 0xB0})},  // nor is superscript zero
        {bytes({0xE3, 0x81, 0x82, 0xE3, 0x82, 0xA2}), bytes({154, 204})},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unescape(c.utf8), c.console);
    char out[4] = "###";
    EXPECT_STREQ(convert_glyphs_to_escaped("", out), "");
}

// Sequences cut short, stray continuation bytes and unknown characters pass
// through byte by byte; nothing is read past the terminating NUL (the address
// sanitizer checks the exact-size copies).
TEST(GlyphEscape, MalformedUtf8PassesThroughByteByByte) {
    std::string cases[] = {
        bytes({0xE2}),
        bytes({0xE2, 0xAC}),
        bytes({0xE2, 0xAC, 0x87, 0xEF, 0xB8}),  // arrow with a cut selector
        bytes({0xF0, 0x9D, 0x98}),              // italic letter cut short
        bytes({0xE3}),
        bytes({0xE3, 0x81}),
        bytes({0xE3, 0xFF, 0xFF}),
        bytes({0x80, 0xBF, 0xFE, 0xFF}),
        bytes({0xC2}),
        bytes({0xC0, 0x80}),  // over-long encoding of NUL
    };
    for (const std::string &c : cases) {
        std::vector<char> exact(c.begin(), c.end());
        exact.push_back(0);
        std::vector<char> out(exact.size());
        convert_escaped_to_glyphs(exact.data(), out.data());
        EXPECT_EQ(std::string(out.data()), c);
    }
    // A kana takes its own three bytes only: the continuation bytes after it
    // are not read as a second kana.
    EXPECT_EQ(unescape(bytes({0xE3, 0x81, 0x82, 0x81, 0x84})), bytes({154, 0x81, 0x84}));
}

TEST(GlyphEscape, BoundedFormsNeverCutAGlyphOrOverrun) {
    std::string text = bytes({'a', 131, 'b'});  // 1 + 6 + 1 bytes escaped
    char out[16];
    memset(out, '#', sizeof out);
    EXPECT_EQ(glyph_escape_bounded(text.c_str(), out, 7, 1), 1);  // room for 6 bytes: the arrow does not fit
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(out[7], '#');
    EXPECT_EQ(glyph_escape_bounded(text.c_str(), out, 8, 1), 7);
    EXPECT_EQ(glyph_escape_bounded(text.c_str(), out, 1, 1), 0);
    EXPECT_STREQ(out, "");

    std::string utf8 = escape(bytes({154, 155, 156}));
    memset(out, '#', sizeof out);
    EXPECT_EQ(glyph_unescape_bounded(utf8.c_str(), out, 3), 2);
    EXPECT_EQ(std::string(out), bytes({154, 155}));
    EXPECT_EQ(out[3], '#');
}

// A cut at any length keeps the most whole glyphs that fit: every console
// byte's UTF-8 in a row, and a host's character with its variation selector.
TEST(GlyphEscape, CutsEndBetweenGlyphs) {
    std::string text;
    std::vector<size_t> ends = {0};
    for (int b = 1; b < 256; b++) {
        text += escape(bytes({b}));
        ends.push_back(text.size());
    }
    for (size_t most = 0; most <= text.size() + 1; most++) {
        size_t want = *std::prev(std::upper_bound(ends.begin(), ends.end(), std::min(most, text.size())));
        ASSERT_EQ(glyph_escaped_cut(text.c_str(), text.size(), most), want) << "at most " << most;
    }
    std::string smile = "a\xE2\x98\xBA\xEF\xB8\x8F";  // a, U+263A U+FE0F
    for (size_t most = 1; most < smile.size(); most++)
        EXPECT_EQ(glyph_escaped_cut(smile.c_str(), smile.size(), most), 1u) << "at most " << most;
    // Bytes that are no character are cut where asked.
    std::string loose(10, '\x80');
    EXPECT_EQ(glyph_escaped_cut(loose.c_str(), loose.size(), 7), 7u);
}

// Un-escaping never grows the text, and escaping stays within 7 bytes a glyph.
TEST(GlyphEscape, LengthBounds) {
    std::string all;
    for (int b = 1; b < 256; b++)
        all += (char)b;
    for (int keep = 0; keep <= 1; keep++)
        EXPECT_LE(escape(all, keep).size(), all.size() * GLYPH_ESCAPED_MAX);
    EXPECT_LE(unescape(all).size(), all.size());
}

// A long text converts piece by piece, wherever the pieces end, to what it
// converts to whole; a zero byte among the bytes writes nothing.
TEST(GlyphEscape, SpansConvertPieceByPieceAsTheWholeDoes) {
    std::string all;
    for (int b = 1; b < 256; b++)
        all += (char)b;
    all += all;
    for (int keep = 0; keep <= 1; keep++) {
        for (size_t piece : {1, 7, 100, 510}) {
            std::string joined;
            std::vector<char> out(piece * GLYPH_ESCAPED_MAX);
            for (size_t at = 0; at < all.size(); at += piece) {
                int n = (int)std::min(piece, all.size() - at);
                joined.append(out.data(), glyph_escape_span(all.data() + at, n, out.data(), keep));
            }
            EXPECT_EQ(joined, escape(all, keep)) << "pieces of " << piece << " keep " << keep;
        }
    }
    char out[3 * GLYPH_ESCAPED_MAX];
    EXPECT_EQ(std::string(out, glyph_escape_span("a\0b", 3, out, 1)), "ab");
}

TEST(GlyphEscape, NullOutputAllocatesATrackedBlock) {
    std::string text = bytes({'x', 142, 154});
    char *escaped = convert_glyphs_to_escaped_ex(text.c_str(), nullptr, 0);
    ASSERT_NE(escaped, nullptr);
    EXPECT_GE(mebo_block_length(escaped), (int)text.size() * GLYPH_ESCAPED_MAX + 1);
    char *back = convert_escaped_to_glyphs(escaped, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), text);
    mebo_free(escaped);
    mebo_free(back);
}

static std::string for_terminal(const std::string &text) {
    std::string out;
    glyph_escape_terminal(text.data(), text.size(), &out);
    return out;
}

// What a terminal would act on in UTF-8 output: a byte that is no part of
// a well-formed sequence, or a code point among the C0 controls (but tab
// and line feed), DEL or the C1 controls, or one that reorders or breaks
// the lines shown. Empty when there is none.
static std::string first_control(const std::string &text) {
    const auto *p = (const unsigned char *)text.data();
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + (size_t)length > n) return "byte at " + std::to_string(i);
        char32_t point = length == 1 ? c : c & (0x7F >> length);
        for (int k = 1; k < length; k++) {
            if ((p[i + k] & 0xC0) != 0x80) return "byte at " + std::to_string(i);
            point = point << 6 | (p[i + k] & 0x3F);
        }
        const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return "bad sequence at " + std::to_string(i);
        if ((point < 0x20 && point != '\t' && point != '\n') || (point >= 0x7F && point <= 0x9F))
            return "control " + std::to_string((unsigned)point) + " at " + std::to_string(i);
        if ((point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) || point == 0x2028 ||
            point == 0x2029 || point == 0xFEFF)
            return "reordering " + std::to_string((unsigned)point) + " at " + std::to_string(i);
        i += (size_t)length;
    }
    return "";
}

// Text from a cart bound for a terminal or the log: what a terminal acts on
// is shown as text, console glyphs and the host's UTF-8 (file names) read as
// they are, tab and line feed stay.
TEST(TerminalText, HostileTextsAreShownNotActedOn) {
    struct {
        std::string text, shown;
    } cases[] = {
        {"x = = \"\x1b]0;PWNED\x07\x1b[2J\"", "x = = \"\u2022]0;PWNED\u2077\u2022[2J\""},
        {"a\rb", "a\\rb"},
        {"tab\tand\nline feed", "tab\tand\nline feed"},
        {"del\x7f", "del\u25cb"},
        // A lone C1 byte (CSI) is the console's glyph, as printh writes it.
        {bytes({0x9B, '3', '1', 'm'}), "\u3044" "31m"},
        {bytes({0x90}), "\u2026"},
        {bytes({0x92}), "\u2605"},
        // U+009B spelled in UTF-8: each byte its glyph.
        {bytes({0xC2, 0x9B, 'm'}), escape(bytes({0xC2, 0x9B})) + "m"},
        {"caf\u00e9 \u2605 \U0001F431.vx", "caf\u00e9 \u2605 \U0001F431.vx"},  // UTF-8: as it is
        // What reorders or breaks the lines shown: each byte its glyph, as
        // for U+009B; the code points beside each range pass.
        {"\u202Aa\u202Eb\u2066c\u2069d", escape("\u202A") + "a" + escape("\u202E") + "b" + escape("\u2066") + "c" +
                                            escape("\u2069") + "d"},
        {"a\u2028b\u2029c\uFEFF", "a" + escape("\u2028") + "b" + escape("\u2029") + "c" + escape("\uFEFF")},
        {"\u2027\u202F\u2065\u206A\uFEFE\uFF00", "\u2027\u202F\u2065\u206A\uFEFE\uFF00"},
        // A cut sequence, an overlong one, a surrogate: glyphs byte by byte.
        {bytes({0xE2, 0x98}), escape(bytes({0xE2, 0x98}))},
        {bytes({0xC0, 0x9B}), escape(bytes({0xC0, 0x9B}))},
        {bytes({0xED, 0xA0, 0x80}), escape(bytes({0xED, 0xA0, 0x80}))},
        {bytes({0xF4, 0x90, 0x80, 0x80}), escape(bytes({0xF4, 0x90, 0x80, 0x80}))},  // past U+10FFFF
        {std::string("a\0b", 3), "ab"},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string shown = for_terminal(c.text);
        EXPECT_EQ(shown, c.shown) << "text " << ::testing::PrintToString(c.text);
        EXPECT_EQ(first_control(shown), "") << "text " << ::testing::PrintToString(c.text);
        EXPECT_EQ(for_terminal(shown), shown) << "shown again";
    }
    // What it appends goes after what is there.
    std::string out = "log: ";
    glyph_escape_terminal("\x1b", 1, &out);
    EXPECT_EQ(out, "log: \u2022");
}

// No text of one, two or three bytes (three: every byte among the ones
// that start or go on sequences, and the controls), nor any console byte,
// comes out with something a terminal acts on, and what comes out passes
// again unchanged.
TEST(TerminalText, NoByteSequenceLeavesAControl) {
    std::vector<int> telling = {0x07, 0x09, 0x0A, 0x0D, 0x1B, 0x41, 0x7F, 0x80, 0x8F, 0x9B, 0x9F, 0xA0,
                                0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE3, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    auto check = [](const std::string &text) {
        std::string shown = for_terminal(text);
        ASSERT_EQ(first_control(shown), "") << "text " << ::testing::PrintToString(text);
        ASSERT_EQ(for_terminal(shown), shown) << "text " << ::testing::PrintToString(text);
    };
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) check(bytes({a, b}));
    for (int a : telling)
        for (int b : telling)
            for (int c : telling) check(bytes({a, b, c}));
    // Every code point of the first plane, in UTF-8, after a letter.
    for (int point = 0x80; point < 0x10000; point++) {
        if (point >= 0xD800 && point <= 0xDFFF) continue;
        std::string text = "a";
        if (point < 0x800) {
            text += bytes({0xC0 | point >> 6, 0x80 | (point & 0x3F)});
        } else {
            text += bytes({0xE0 | point >> 12, 0x80 | (point >> 6 & 0x3F), 0x80 | (point & 0x3F)});
        }
        check(text);
    }
}
