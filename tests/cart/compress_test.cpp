// Code compression: exact output of the writer, round trips, the older
// format, and refusal of crafted streams without reading or writing outside
// the given buffers.
#include "cart/compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/sha1.h"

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

namespace {

// Texts whose compressed form the writer must keep: each reaches a place
// where the match search chooses between starts.
struct guard_text {
    const char *what;
    std::string text;
};

// Letters from `alphabet` drawn by a seeded generator.
std::string random_letters(std::mt19937 *rng, int length, const char *alphabet) {
    std::string s((size_t)length, ' ');
    size_t count = std::strlen(alphabet);
    for (char &c : s) c = alphabet[(*rng)() % count];
    return s;
}

// Letters that never match digits, then a key of digits. Each piece copies
// `length` bytes of the key from its byte `from` on to `distance` before that
// byte, with a byte the key does not hold after them.
struct key_piece {
    int from, length, distance;
};

std::string key_pieces(std::vector<key_piece> pieces) {
    std::mt19937 rng((unsigned)pieces.size() * 1000003u + (unsigned)pieces[0].distance);
    int before = 40;
    for (const key_piece &k : pieces) before = std::max(before, k.distance - k.from + 40);
    std::string s = random_letters(&rng, before, "abcdefgh") + random_letters(&rng, 30, "0123456789");
    s += random_letters(&rng, 20, "abcdefgh");
    for (const key_piece &k : pieces) {
        int at = before + k.from - k.distance;
        s.replace((size_t)at, (size_t)k.length, s, (size_t)(before + k.from), (size_t)k.length);
        s[(size_t)(at + k.length)] = '#';
    }
    return s;
}

// Pieces copied from distances at the borders of the reference classes,
// between runs of letters.
std::string border_copies(unsigned seed, int length, const char *alphabet) {
    static const int distances[] = {1, 2, 30, 31, 32, 33, 1022, 1023, 1024, 1025, 32766, 32767, 32768, 32769};
    std::mt19937 rng(seed);
    std::string s;
    while ((int)s.size() < length) {
        int d = distances[rng() % (sizeof distances / sizeof *distances)];
        if (s.size() < 4 || rng() % 4 == 0 || d > (int)s.size()) {
            s += random_letters(&rng, 1 + (int)(rng() % 6), alphabet);
            continue;
        }
        int m = 2 + (int)(rng() % 30);
        for (int i = 0; i < m; i++) s += s[s.size() - (size_t)d];
    }
    s.resize((size_t)length);
    return s;
}

// Three-byte pieces of one hash (which a search by hashes meets as false
// starts), with one or two of their bytes between them.
std::string same_hash_pieces(unsigned seed, int length) {
    auto hash3 = [](const char *p) {
        return (7 * (uint8_t)p[0] + 1503 * (uint8_t)p[1] + 51717 * (uint8_t)p[2]) & 0xFFF;
    };
    std::vector<std::string> pieces;
    for (char a = 'a'; a <= 'z'; a++)
        for (char b = 'a'; b <= 'z'; b++)
            for (char c = 'a'; c <= 'z'; c++) {
                const char piece[3] = {a, b, c};
                if (hash3(piece) == 0x2A5) pieces.push_back(std::string(piece, 3));
            }
    std::mt19937 rng(seed);
    std::string s;
    while ((int)s.size() < length) {
        const std::string &piece = pieces[rng() % pieces.size()];
        s += rng() % 3 == 0 ? piece.substr(0, 1 + rng() % 2) : piece;
    }
    s.resize((size_t)length);
    return s;
}

// Copies of a random block at one distance, with a letter changed now and then.
std::string period_with_changes(unsigned seed, int period, int length) {
    std::mt19937 rng(seed);
    std::string block = random_letters(&rng, period, "abcdefgh");
    std::string s;
    while ((int)s.size() < length) s += block;
    s.resize((size_t)length);
    for (char &c : s)
        if (rng() % 40 == 0) c = (char)('a' + rng() % 8);
    return s;
}

// Copies of a block with a letter changed, between boxes of dashed lines of
// several lengths with blank lines around them.
std::string copies_between_boxes(unsigned seed, int length) {
    std::mt19937 rng(seed);
    std::string block = random_letters(&rng, 300, "abcdefgh \n"), s;
    while ((int)s.size() < length) {
        block[rng() % block.size()] = (char)('a' + rng() % 8);
        s += block + "\n\n\n";
        for (int n = 2 + (int)(rng() % 8); n > 0; n--) s += std::string(38 + rng() % 9, '-') + "\n";
        s += "\n\n";
    }
    s.resize((size_t)length);
    return s;
}

std::vector<guard_text> guard_texts() {
    std::mt19937 rng(75);
    return {
        {"a tie goes to the farther start", key_pieces({{0, 5, 20}, {0, 8, 40}})},
        {"a tie of all three classes", key_pieces({{0, 10, 20}, {0, 16, 1000}, {0, 21, 5000}})},
        {"the earliest of equal starts", key_pieces({{0, 6, 300}, {0, 6, 600}, {0, 6, 900}})},
        {"31 back is priced near", key_pieces({{0, 5, 31}, {0, 7, 100}})},
        {"32 back is priced middle", key_pieces({{0, 5, 32}, {0, 4, 10}})},
        {"1023 back is priced middle", key_pieces({{0, 8, 1023}, {0, 10, 1500}})},
        {"1024 back is priced far", key_pieces({{0, 8, 1024}, {0, 7, 500}})},
        {"32767 back is in reach", key_pieces({{0, 12, 32767}, {0, 10, 32700}})},
        {"32768 back is not", key_pieces({{0, 12, 32768}, {0, 10, 32700}})},
        {"a better match a byte on", key_pieces({{0, 3, 5000}, {1, 10, 100}})},
        {"a better match two bytes on", key_pieces({{0, 3, 5000}, {1, 3, 6000}, {2, 10, 100}})},
        {"copies at the class borders", border_copies(1, 40000, "abcd \n")},
        {"copies over two letters", border_copies(2, 65535, "ab")},
        {"two letters in no order", random_letters(&rng, 65535, "ab")},
        {"eight letters in no order", random_letters(&rng, 20000, "abcdefgh")},
        {"pieces of one hash", same_hash_pieces(3, 30000)},
        {"one block again and again", period_with_changes(4, 1024, 40000)},
        {"a block longer than the reach", period_with_changes(5, 32768, 65535)},
        {"copies between boxes of dashes", copies_between_boxes(6, 40000)},
    };
}

}  // namespace

// The writer's output is part of the cart hash and of every picture cart, so
// its match search must choose as it always did: the best score, ties to the
// farthest start, within 32,767 bytes, looking two bytes ahead. Sizes and
// digests were taken from the writer that looked through every earlier start.
TEST(Compress, WriterKeepsItsChoicesBetweenStarts) {
    struct expected {
        const char *what;
        int size;
        const char *sha1;
    } table[] = {
        {"a tie goes to the farther start", 107, "6f803867c58c140d5d3f09290aca0361e3dee294"},  // of 130
        {"a tie of all three classes", 2875, "8cdf2e4c0dee4d321b126c2efce975970111217d"},  // of 5090
        {"the earliest of equal starts", 633, "575d383bfbdbe580d27c820bfcaf0e406e61b88d"},  // of 990
        {"31 back is priced near", 149, "3177498d698c086014de449a27b34eda5a4ac6c3"},  // of 190
        {"32 back is priced middle", 106, "730d6b724702cfd32f2b52a8d91b3fc4c4cfda4c"},  // of 122
        {"1023 back is priced middle", 972, "081d5d7895480a0556916ac70a648d4fa34903d3"},  // of 1590
        {"1024 back is priced far", 709, "768a16ed9627f42830b2db8e53c515a89f26cb07"},  // of 1114
        {"32767 back is in reach", 17102, "463896858b5dbf737202e04c8df985ce5cf2fbbc"},  // of 32857
        {"32768 back is not", 17110, "c6b852288324e20777b394a7b0424783a98689db"},  // of 32858
        {"a better match a byte on", 2886, "bb5a41c5f9e7b3a3ba7582ae80564bbf25b3ea35"},  // of 5090
        {"a better match two bytes on", 3447, "0ff17a84604fbc80bff2f6046b78253ff0f37541"},  // of 6089
        {"copies at the class borders", 7794, "c55dd5d43517f7c6a95b78e7c714b4d5327e61b8"},  // of 40000
        {"copies over two letters", 8962, "86924c38d08b79b7ba0119677dc8ed36185856bd"},  // of 65535
        {"two letters in no order", 12605, "e25900acb82619f3ca1b4762d525c0d3a71905f6"},  // of 65535
        {"eight letters in no order", 10704, "5e24d3072ee4bfae70c458628ed7ca6e554239c9"},  // of 20000
        {"pieces of one hash", 9625, "c188df87a90fb46f537d111142cd7545a4e7a643"},  // of 30000
        {"one block again and again", 5245, "e84773e4389312b4c792d6065c75f376d67299cc"},  // of 40000
        {"a block longer than the reach", 33100, "078acd73cf4421984dcb574e96451d2b00ac76d5"},  // of 65535
        {"copies between boxes of dashes", 2911, "1b809751f01407ce24268b5f66bbf72e22539a9f"},  // of 40000
    };
    std::vector<guard_text> texts = guard_texts();
    ASSERT_EQ(texts.size(), sizeof table / sizeof *table);
    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE(texts[i].what);
        ASSERT_STREQ(texts[i].what, table[i].what);
        std::vector<uint8_t> packed = compress(texts[i].text);
        char digest[MEBO_SHA1_TEXT_SIZE];
        mebo_sha1(packed.data(), (int)packed.size(), digest);
        EXPECT_EQ((int)packed.size(), table[i].size);
        EXPECT_STREQ(digest, table[i].sha1);
        EXPECT_EQ(round_trip(texts[i].text), texts[i].text);
    }
}

TEST(Compress, TextsTooLongForTheIndexAreStoredPlain) {
    std::string text = sample_code(70000, 3);
    std::vector<uint8_t> packed = compress(text);
    EXPECT_EQ(std::string(packed.begin(), packed.end()), text);
}

TEST(Compress, TheLastLongTextIsWrittenOnce) {
    // A save writes the same code twice and a cart may call info() every
    // frame: the writer keeps the last long text's block, which a short
    // text (a hash's digest) does not replace, and writes any other afresh.
    std::string code = sample_code(20000, 4), other = sample_code(20000, 5);
    std::vector<uint8_t> first = compress(code);
    int64_t before = compress_steps_taken();
    EXPECT_EQ(compress("a short text"), compress("a short text"));
    int64_t after_short = compress_steps_taken();
    EXPECT_EQ(compress(code), first);
    EXPECT_EQ(compress_steps_taken(), after_short) << "no step for the kept text";
    EXPECT_GT(after_short, before);
    std::vector<uint8_t> fresh = compress(other);
    EXPECT_GT(compress_steps_taken(), after_short);
    int result = -1;
    EXPECT_EQ(decompress(fresh, 65537, &result), other);
    std::string changed = code;
    changed[10000] ^= 1;
    int64_t before_changed = compress_steps_taken();
    EXPECT_NE(compress(changed), first);
    EXPECT_GT(compress_steps_taken(), before_changed);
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
        // Room for capacity - 1 characters and the NUL at least; with room
        // for the whole text and one byte more, the text and its NUL.
        size_t keep = std::min((size_t)capacity - 1, text.size());
        EXPECT_GE(back.size(), keep);
        EXPECT_EQ(back.substr(0, keep), text.substr(0, keep));
        if ((size_t)capacity > text.size()) {
            EXPECT_EQ(back, text);
        }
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
