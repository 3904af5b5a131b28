// Code compression: exact output of the writer, round trips, the older
// format, and refusal of crafted streams without reading or writing outside
// the given buffers.
#include "cart/compress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds a bit stream least significant bit first, as the format stores it.
struct bit_builder {
    std::vector<uint8_t> bytes;
    int bits = 0;
    void put(int bit) {
        if (bits % 8 == 0) bytes.push_back(0);
        if (bit) bytes.back() |= (uint8_t)(1 << (bits % 8));
        bits++;
    }
    void put(std::initializer_list<int> list) {
        for (int b : list) put(b);
    }
    void field(int value, int count) {
        for (int i = 0; i < count; i++) put((value >> i) & 1);
    }
};

// Header of a `pxa` block; the block size is patched in by finish().
bit_builder pxa_header(int text_length) {
    bit_builder b;
    for (int v : {0x00, (int)'p', (int)'x', (int)'a', text_length >> 8, text_length & 0xFF, 0, 0}) b.field(v, 8);
    return b;
}

std::vector<uint8_t> finish(bit_builder b) {
    size_t total = b.bytes.size();
    b.bytes[6] = (uint8_t)(total >> 8);
    b.bytes[7] = (uint8_t)(total & 0xFF);
    return b.bytes;
}

std::vector<uint8_t> compress(const std::string &text) {
    std::vector<uint8_t> out(0x40000, 0xEE);
    int n = compress_mini(text.data(), out.data(), (int)text.size());
    EXPECT_GE(n, 0);
    out.resize((size_t)n);
    return out;
}

// Decompresses from an input of exactly its size into an output of exactly
// `capacity` bytes, so that any access outside either is caught.
std::string decompress(const std::vector<uint8_t> &stream, int capacity, int *result) {
    std::vector<uint8_t> in(stream);
    std::vector<char> out((size_t)capacity, 'Z');
    *result = decompress_mini(in.data(), (int)in.size(), out.data(), capacity);
    size_t len = 0;
    while (len < out.size() && out[len] != 0) len++;
    return std::string(out.data(), len);
}

std::string round_trip(const std::string &text) {
    std::vector<uint8_t> packed = compress(text);
    if (is_compressed_format_header(packed.data(), (int)packed.size()) == 0)
        return std::string(packed.begin(), packed.end());  // stored plain
    int result = 0;
    std::string back = decompress(packed, 65537, &result);
    EXPECT_EQ(result, 0);
    return back;
}

// Lua-like text with the repetition real cart code has.
std::string sample_code(size_t length, unsigned seed) {
    static const char *words[] = {"function", "end",   "local", "if",  "then", "else", "for",
                                  "in",       "pairs", "spr(",  "x",   "y",    "+=",   "==",
                                  "return",   "self",  "0x7f",  "\n",  "  ",   "dx",   "(t%8)"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < length) {
        s += words[rng() % (sizeof words / sizeof *words)];
        s += (rng() % 3 == 0) ? "\n" : " ";
    }
    s.resize(length);
    return s;
}

}  // namespace

TEST(Compress, EmptyAndShortTextsAreStoredPlain) {
    std::vector<uint8_t> out(16, 0xEE);
    EXPECT_EQ(compress_mini("", out.data(), 0), 0);
    EXPECT_EQ(compress(std::string("q7#")), std::vector<uint8_t>({'q', '7', '#'}));
    std::string once = "abcdefghijklmnopqrstuvwxyz012345";
    std::vector<uint8_t> plain = compress(once);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), once);
}

TEST(Compress, RunOfSpacesIsOneLiteralAndOneReference) {
    bit_builder b = pxa_header(100);
    b.put({1, 1, 0});  // literal, list position 16..47
    b.field(32 - 16, 5);
    b.put({0, 1, 1});  // reference, 5-bit offset field
    b.field(0, 5);
    for (int i = 0; i < 13; i++) b.field(7, 3);  // length 99: e = 96 = 13 x 7 + 5
    b.field(5, 3);
    std::vector<uint8_t> expected = finish(b);
    EXPECT_EQ(expected.size(), 16u);
    EXPECT_EQ(compress(std::string(100, ' ')), expected);
}

TEST(Compress, CostlyLiteralsBecomeARawRun) {
    std::string once = "abcdefghijklmnopqrstuvwxyz012345";
    bit_builder b = pxa_header(64);
    b.put({0, 1, 0});  // raw-run marker: 10-bit offset field of 0
    b.field(0, 10);
    for (int i = 0; i < 24; i++) b.field(once[i], 8);
    b.field(0, 8);
    // 'y' and 'z' at list positions 121, 122; the digits then at 50 + k.
    for (int x : {121, 122}) {
        b.put({1, 1, 1, 1, 0});
        b.field(x - 112, 7);
    }
    for (int k = 0; k < 6; k++) {
        b.put({1, 1, 1, 0});
        b.field(50 + k - 48, 6);
    }
    b.put({0, 1, 1});  // distance 32: offset field 31 in 5 bits
    b.field(31, 5);
    for (int chunk : {7, 7, 7, 7, 1}) b.field(chunk, 3);  // length 32
    std::vector<uint8_t> expected = finish(b);
    EXPECT_EQ(expected.size(), 48u);
    EXPECT_EQ(compress(once + once), expected);
    EXPECT_EQ(round_trip(once + once), once + once);
}

TEST(Compress, RoundTripsTextsUpToTheLongest) {
    std::mt19937 rng(1234);
    std::string every;
    for (int v = 1; v < 256; v++) every += (char)v;
    std::vector<std::string> texts = {every, every + every + every, sample_code(65535, 7),
                                      std::string(65535, 'a')};
    for (int len : {1, 2, 3, 4, 31, 32, 33, 1000, 4097, 40000, 65535}) {
        std::string random_bytes(len, ' ');
        for (char &c : random_bytes) c = (char)(1 + rng() % 255);
        texts.push_back(random_bytes);
        std::string low_entropy(len, ' ');
        for (char &c : low_entropy) c = "ab \n"[rng() % 4];
        texts.push_back(low_entropy);
        texts.push_back(sample_code(len, len));
    }
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.size());
        EXPECT_EQ(round_trip(text), text);
    }
    std::vector<uint8_t> packed = compress(sample_code(65535, 7));
    EXPECT_EQ(is_compressed_format_header(packed.data(), (int)packed.size()), 2);
    EXPECT_LT(packed.size(), 65535u / 2);
}

TEST(Compress, TextsTooLongForTheIndexAreStoredPlain) {
    std::string text = sample_code(70000, 3);
    std::vector<uint8_t> packed = compress(text);
    EXPECT_EQ(std::string(packed.begin(), packed.end()), text);
}

TEST(Compress, HeaderRecognition) {
    struct {
        std::vector<uint8_t> bytes;
        int expected;
    } cases[] = {
        {{':', 'c', ':', 0x00}, 1}, {{0x00, 'p', 'x', 'a'}, 2}, {{'p', 'x', 'a', 0}, 0},
        {{':', 'c', ':', 'x'}, 0},  {{0x00, 'p', 'x'}, 0},
    };
    for (auto &c : cases) EXPECT_EQ(is_compressed_format_header(c.bytes.data(), (int)c.bytes.size()), c.expected);
}

TEST(PxaReader, StoredLengthAboveCapacityStopsAtCapacity) {
    std::string text = sample_code(3000, 11);
    std::vector<uint8_t> packed = compress(text);
    for (int capacity : {1, 2, 10, 1000, 2999, 3000, 3001}) {
        SCOPED_TRACE(capacity);
        int result = -2;
        std::string back = decompress(packed, capacity, &result);
        EXPECT_EQ(result, 0);
        // Room for capacity - 1 characters and the NUL at least.
        size_t keep = std::min((size_t)capacity - 1, text.size());
        EXPECT_GE(back.size(), keep);
        EXPECT_EQ(back.substr(0, keep), text.substr(0, keep));
    }
}

TEST(PxaReader, CraftedStreamsAreRefused) {
    auto literal = [](bit_builder &b, int x) {  // list position below 16
        b.put(1);
        b.put(0);
        b.field(x, 4);
    };
    struct crafted {
        const char *what;
        std::vector<uint8_t> stream;
        int capacity = 10;
    };
    std::vector<crafted> cases;
    {
        bit_builder b = pxa_header(10);
        b.put({0, 1, 1});  // reference before any output
        b.field(0, 5);
        b.field(0, 3);
        cases.push_back({"distance before the start", finish(b)});
    }
    {
        bit_builder b = pxa_header(10);
        b.put({1, 1, 1, 1, 1, 0});  // list position 240 + 255
        b.field(255, 8);
        cases.push_back({"list position above 255", finish(b)});
    }
    {
        bit_builder b = pxa_header(10);
        for (int i = 0; i < 5; i++) b.put(1), b.put(1);  // endless one-bits
        cases.push_back({"too many prefix bits", finish(b)});
    }
    {
        bit_builder b = pxa_header(60000);
        literal(b, 3);
        b.put({0, 1, 1});
        b.field(0, 5);
        for (int i = 0; i < 40000; i++) b.field(7, 3);
        cases.push_back({"endless length chunks", finish(b)});
    }
    {
        bit_builder b = pxa_header(10);
        literal(b, 3);
        b.put({0, 1, 1});
        b.field(0, 5);
        b.field(7, 3);
        b.field(5, 3);  // length 15 into a buffer of 10
        cases.push_back({"copy past the output", finish(b)});
    }
    {
        bit_builder b = pxa_header(10);
        literal(b, 3);
        b.put({0, 1, 0});
        b.field(0, 10);
        b.field('a', 8);  // raw run that the input ends inside
        std::vector<uint8_t> s = finish(b);
        s[6] = 0x40;  // block size beyond the input
        cases.push_back({"raw run past the input", s});
    }
    {
        std::vector<uint8_t> s = compress(sample_code(5000, 2));
        s.resize(s.size() / 2);
        s[6] = s[7] = 0xFF;
        cases.push_back({"truncated block", s, 6000});
    }
    for (const crafted &c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        decompress(c.stream, c.capacity, &result);
        EXPECT_EQ(result, -1);
        std::vector<uint8_t> in(c.stream);
        std::vector<char> out((size_t)c.capacity);
        EXPECT_EQ(pxa_decompress(in.data(), (int)in.size(), out.data(), (int)out.size()), -1);
    }
}

TEST(PxaReader, RandomStreamsStayInBounds) {
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> s(8 + rng() % 200);
        for (uint8_t &b : s) b = (uint8_t)rng();
        std::memcpy(s.data(), "\0pxa", 4);
        int result = 0;
        decompress(s, 1 + (int)(rng() % 300), &result);
        EXPECT_TRUE(result == 0 || result == -1);
    }
}

namespace {

std::vector<uint8_t> legacy_stream(int length, std::vector<uint8_t> codes) {
    const uint8_t header[] = {':', 'c', ':', 0, (uint8_t)(length >> 8), (uint8_t)(length & 0xFF), 0, 0};
    codes.insert(codes.begin(), std::begin(header), std::end(header));
    return codes;
}

// Codes that spell a text with literal bytes only.
std::vector<uint8_t> legacy_literals(const std::string &text) {
    std::vector<uint8_t> codes;
    for (char c : text) codes.push_back(0), codes.push_back((uint8_t)c);
    return codes;
}

}  // namespace

TEST(LegacyReader, DecodesTableCharactersLiteralsAndCopies) {
    // 'h' is index 20, 'i' 21, ' ' 2; code 60 + c copies (c >> 4) + 2 bytes
    // from distance ((code - 60) << 4) | (c & 15).
    std::vector<uint8_t> s = legacy_stream(12, {20, 21, 2, 0, 'Q', 60, 0x24, 61, 0x01});
    int result = 0;
    std::string text = decompress(s, 100, &result);
    EXPECT_EQ(result, -1);  // after 8 characters, distance 17 reaches before the start

    s = legacy_stream(13, {20, 21, 2, 0, 'Q', 60, 0x24, 60, 0x21, 1});
    text = decompress(s, 100, &result);
    EXPECT_EQ(result, 13);
    EXPECT_EQ(text, "hi Qhi QQQQQ\n");
}

TEST(LegacyReader, FrameLoopGlueIsCutOff) {
    std::string glue1 = "if(_update60)_update=function()_update60()_update60()end";
    std::string glue2 = "if(_update60)_update=function()_update60()_update_buttons()_update60()end";
    ASSERT_EQ(glue1.size(), 56u);
    ASSERT_EQ(glue2.size(), 73u);
    struct {
        std::string stored, expected;
    } cases[] = {
        {"x=1\n" + glue1, "x=1\n"},
        {"x=1\n" + glue2, "x=1\n"},
        {"x=1\n" + glue2 + glue1, "x=1\n"},
        {"x=1\n" + glue1 + "\n", "x=1\n" + glue1 + "\n"},
    };
    for (auto &c : cases) {
        int result = 0;
        std::string text = decompress(legacy_stream((int)c.stored.size(), legacy_literals(c.stored)), 400, &result);
        EXPECT_EQ(result, (int)c.expected.size());
        EXPECT_EQ(text, c.expected);
    }
}

TEST(LegacyReader, SmallCapacityAndCraftedStreams) {
    int result = 0;
    decompress(legacy_stream(5, legacy_literals("hello")), 4, &result);
    EXPECT_EQ(result, 1);
    // The input ends before the stored length is reached.
    decompress(legacy_stream(5, legacy_literals("hel")), 10, &result);
    EXPECT_EQ(result, -1);
    decompress(legacy_stream(5, {0}), 10, &result);
    EXPECT_EQ(result, -1);
    decompress(legacy_stream(5, {20, 61}), 10, &result);
    EXPECT_EQ(result, -1);
    // A copy that runs past the stored length stops there.
    std::string text = decompress(legacy_stream(3, {20, 60, 0xF1}), 3, &result);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(text, "hhh");
    // No header: nothing happens.
    std::vector<uint8_t> plain = {'p', 'r', 'i', 'n', 't'};
    EXPECT_EQ(decompress_mini(plain.data(), (int)plain.size(), (char *)plain.data(), 5), 0);
}

TEST(LegacyReader, RandomStreamsStayInBounds) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> s(8 + rng() % 100);
        for (uint8_t &b : s) b = (uint8_t)rng();
        std::memcpy(s.data(), ":c:\0", 4);
        s[4] = 0;
        int capacity = 1 + (int)(rng() % 300);
        int result = 0;
        decompress(s, capacity, &result);
        EXPECT_TRUE(result == -1 || result == 1 || (result >= 0 && result <= capacity));
    }
}

TEST(Compress, OlderMatchSearchUsesTheWritersTable) {
    compress("abcdefgh--abcdefgh");  // leaves "abc" last seen at 10
    std::string text = "abcdefgh--abcdefgh--abcdefgh";
    int distance = -1;
    int length = find_repeatable_block((const uint8_t *)text.data(), 20, (int)text.size(), &distance);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(distance, 20);  // ties go to the earliest start
    EXPECT_EQ(find_repeatable_block((const uint8_t *)text.data(), 2, (int)text.size(), &distance), 0);
}
