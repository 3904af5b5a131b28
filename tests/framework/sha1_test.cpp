/*
 * Checks the SHA-1 routines against expected digests of fixed messages and of runs of 'a' around
 * the padding boundary, then checks the text form and the streaming context. mebo_sha1 digests a
 * byte range into a NUL-terminated hex string. The context path is SHA1Reset, any number of
 * SHA1Input calls, then SHA1Result. Input given after a result, or a bit count that passes 64
 * bits, marks the context corrupted, and a corrupted context makes SHA1Result return 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/sha1.h"

// Digests into a buffer of MEBO_SHA1_TEXT_SIZE chars and copies it out up to the terminating NUL;
// the int cast limits messages to sizes that fit an int.
static std::string sha1_text(const std::string &data) {
    char text[MEBO_SHA1_TEXT_SIZE];
    mebo_sha1(data.data(), (int)data.size(), text);
    return text;
}

TEST(Sha1, StandardTestMessages) {
    // A million bytes makes the digest run through many 64-byte blocks and a large running length.
    std::string million_a(1000000, 'a');
    std::string repeated;
    // Eighty copies of the 8-byte pattern give 640 bytes, exactly ten blocks, so the padding needs
    // a block of its own.
    for (int i = 0; i < 80; i++)
        repeated += "01234567";
    struct {
        std::string message;
        const char *digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {repeated, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    // The failure message gives the length, since printing the million-byte message would be
    // useless.
    for (const auto &c : cases)
        EXPECT_EQ(sha1_text(c.message), c.digest) << "length " << c.message.size();
}

// Lengths around the padding boundary: 55 fits the length in one final
// block, 56 and 64 need a second one.
TEST(Sha1, PaddingBoundaries) {
    // 119 bytes plus the 0x80 byte and the 8-byte length fill exactly two blocks, while 120 spills
    // into a third.
    struct {
        int length;
        const char *digest;
    } cases[] = {
        {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {65, "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {119, "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {120, "f34c1488385346a55709ba056ddd08280dd4c6d6"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sha1_text(std::string(c.length, 'a')), c.digest) << "length " << c.length;
}

TEST(Sha1, TextIsFortyLowercaseDigitsWithinGivenRoom) {
    // One spare byte past MEBO_SHA1_TEXT_SIZE is set to '#' so the test sees any write beyond the
    // room it is told to use.
    char text[MEBO_SHA1_TEXT_SIZE + 1];
    text[MEBO_SHA1_TEXT_SIZE] = '#';
    mebo_sha1("abc", 3, text);
    EXPECT_EQ(text[MEBO_SHA1_TEXT_SIZE], '#');
    // Forty digits plus the NUL, with the '#' untouched, means MEBO_SHA1_TEXT_SIZE is at least 41.
    ASSERT_EQ(std::string(text).size(), 40u);
    for (int i = 0; i < 40; i++)
        EXPECT_TRUE((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'));
    // Null data with length 0, or a negative length, digests the empty message.
    mebo_sha1(nullptr, 0, text);
    EXPECT_STREQ(text, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    mebo_sha1("abc", -5, text);
    EXPECT_STREQ(text, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, ContextStreamsInPiecesAndRefusesInputAfterResult) {
    sha1_context context;
    SHA1Reset(&context);
    const char *message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The 56-byte message goes in as 10 bytes, an empty piece, then the other 46, and must give
    // the same digest as the one-shot call in the first test.
    SHA1Input(&context, (const uint8_t *)message, 10);
    SHA1Input(&context, (const uint8_t *)message + 10, 0);
    SHA1Input(&context, (const uint8_t *)message + 10, 46);
    ASSERT_EQ(SHA1Result(&context), 1);
    // digest holds five 32-bit words; the first and last match the first and last eight hex digits
    // of that text.
    EXPECT_EQ(context.digest[0], 0x84983e44u);
    EXPECT_EQ(context.digest[4], 0xe54670f1u);
    // A second result call does not pad again.
    ASSERT_EQ(SHA1Result(&context), 1);
    EXPECT_EQ(context.digest[0], 0x84983e44u);
    // Input after a result is not hashed; it sets corrupted, and from then on SHA1Result returns
    // 0.
    SHA1Input(&context, (const uint8_t *)"x", 1);
    EXPECT_EQ(context.corrupted, 1);
    EXPECT_EQ(SHA1Result(&context), 0);
}

TEST(Sha1, BitLengthOverflowCorrupts) {
    sha1_context context;
    SHA1Reset(&context);
    // The bit count is set 8 short of 2^64, so the 16 bits of two more bytes carry it past
    // length_high.
    context.length_low = 0xFFFFFFF8u;
    context.length_high = 0xFFFFFFFFu;
    SHA1Input(&context, (const uint8_t *)"ab", 2);
    EXPECT_EQ(context.corrupted, 1);
    EXPECT_EQ(SHA1Result(&context), 0);
}
