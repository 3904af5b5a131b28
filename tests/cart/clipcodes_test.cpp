// Clipboard and web text codes: exact forms, round trips, and texts that
// are short, malformed or name more than a cart holds.
#include "cart/clipcodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart_fixtures.h"
#include "framework/gfx.h"
#include "support/test_support.h"

namespace {

// Writes sfx 0 to n-1 as a code and checks that the returned length matches the text up to its
// NUL.
std::string sfx_code(const vemox_cart *cart, int n) {
    std::vector<char> buffer(BBS_CODE_SIZE);
    int length = convert_sfxes_to_bbs_code(cart, n, buffer.data(), 0);
    EXPECT_EQ(length, (int)std::string(buffer.data()).size());
    return buffer.data();
}

std::string pattern_code(const vemox_cart *cart, int n) {
    std::vector<char> buffer(BBS_CODE_SIZE);
    convert_patterns_to_bbs_code(cart, n, buffer.data(), 0);
    return buffer.data();
}

// Reads sfx s's CART_SFX_BYTES bytes from the cart image as two lowercase hex digits per byte,
// high digit first, so a byte 0x4a gives "4a"; both sides of a round trip use this to compare.
std::string sfx_bytes(const vemox_cart *cart, int s) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int c = 0; c < CART_SFX_BYTES; c++) {
        int v = cart_image_read(cart, CART_ADDR_SFX + CART_SFX_BYTES * s + c);
        out += hex[v >> 4];
        out += hex[v & 15];
    }
    return out;
}

}  // namespace

TEST(ClipCodes, SfxOfANewCart) {
    owned_cart cart;
    std::string zeros(128, '0');
    // The header "0200" puts the sfx count, 02, first. Each entry is then the sfx number in two
    // digits and its bytes in 136 digits: 128 zeros and "00010000" for a new cart. A count of 0
    // leaves only the header between the tags.
    EXPECT_EQ(sfx_code(cart.get(), 2),
              "[sfx]0200" "00" + zeros + "00010000" + "01" + zeros + "00100000" + "[/sfx]");
    EXPECT_EQ(sfx_code(cart.get(), 0), "[sfx]0000[/sfx]");
}

TEST(ClipCodes, PatternsListInstrumentsFirst) {
    owned_cart cart;
    cart->music[0][0] = 5;
    // The 0x40 bit marks a channel that names no sfx, so sfx 5 (0x45) is not listed from this
    // channel.
    cart->music[0][1] = 0x45;  // no sfx
    cart->music[0][2] = 5;     // listed once
    cart->music_flags[0] = 0x13;
    cart->sfx[5].notes[3] = {24, 2, 5, 0, 0x80};
    std::string code = pattern_code(cart.get(), 1);
    // The pattern line keeps the four channel bytes as written, then the flags as one hex digit,
    // so 0x13 becomes "3".
    EXPECT_EQ(code, "[sfx]0201" "02" + sfx_bytes(cart.get(), 2) + "05" + sfx_bytes(cart.get(), 5) +
                        "05450544" "3" "[/sfx]");
}

TEST(ClipCodes, SongRoundTrip) {
    owned_cart cart;
    fill_cart(cart.get(), 21, "");
    for (int p = 0; p < 4; p++)
        for (int k = 0; k < 4; k++) cart->music[p][k] = (p * 4 + k * 7) % 80;
    std::string code = pattern_code(cart.get(), 4);
    owned_cart back(convert_bbs_code_to_song(code.c_str()));
    ASSERT_NE(back.get(), nullptr);
    // The two digits after "[sfx]" give the number of listed sfx.
    int listed = std::stoi(code.substr(5, 2), nullptr, 16);
    EXPECT_GT(listed, 3);
    for (int i = 0; i < listed; i++) {
        // Entries start at 9, after "[sfx]" and the four-digit header, and take 138 digits each.
        // Entry 2, for example, has its number at 9 + 276 = 285.
        int s = std::stoi(code.substr(9 + 138 * i, 2), nullptr, 16);
        EXPECT_EQ(sfx_bytes(back.get(), s), sfx_bytes(cart.get(), s)) << s;
    }
    for (int p = 0; p < 4; p++) {
        for (int k = 0; k < 4; k++) EXPECT_EQ(back->music[p][k], cart->music[p][k]);
        // Flags travel as one digit, so only their low four bits come back.
        EXPECT_EQ(back->music_flags[p], cart->music_flags[p] & 15);
    }
    // A code with patterns sets gff to 64 and the pattern count. The sfx-only code below gives 3
    // and 0.
    EXPECT_EQ(back->gff[0], 64);
    EXPECT_EQ(back->gff[1], 4);

    owned_cart plain(convert_bbs_code_to_song(sfx_code(cart.get(), 3).c_str()));
    ASSERT_NE(plain.get(), nullptr);
    for (int s = 0; s < 3; s++) EXPECT_EQ(sfx_bytes(plain.get(), s), sfx_bytes(cart.get(), s));
    EXPECT_EQ(plain->gff[0], 3);
    EXPECT_EQ(plain->gff[1], 0);
}

// Short texts read as zeros; counts past what the cart holds do not reach
// beyond its 64 sfx and patterns.
TEST(ClipCodes, SongReaderEdgeCases) {
    EXPECT_EQ(convert_bbs_code_to_song("no code here"), nullptr);
    EXPECT_EQ(convert_bbs_code_to_song(nullptr), nullptr);
    const char *texts[] = {"[sfx]", "[sfx]0", "[sfx]05", "[sfx]ffff", "[sfx]01ff7f0102", "xx[sfx]zz00[/sfx]"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        owned_cart cart(convert_bbs_code_to_song(text));
        ASSERT_NE(cart.get(), nullptr);
    }
    // "00ff" lists no sfx and 255 patterns. Only 64 patterns fit, and their missing digits read as
    // zeros.
    owned_cart many(convert_bbs_code_to_song("[sfx]00ff"));
    EXPECT_EQ(many->gff[0], 64);
    EXPECT_EQ(many->gff[1], 255);
    EXPECT_EQ(many->music[63][0], 0);  // read as zeros from the missing digits
    // An sfx number above 63 wraps onto the cart's sfx.
    owned_cart wrapped(convert_bbs_code_to_song("[sfx]0100" "41" "0a"));
    EXPECT_EQ(wrapped->sfx[1].notes[0].pitch, 10);
}

TEST(ClipCodes, PictureRoundTripAndEdges) {
    cbitmap *b = mebo_create_bitmap(3, 2, 8);
    const uint8_t pixels[6] = {1, 2, 0x1F, 4, 0, 15};
    for (int i = 0; i < 6; i++) b->rows[i / 3][i % 3] = pixels[i];
    std::vector<char> buffer(BBS_CODE_SIZE);
    // The length is 5 + 4 + 6 + 6: the tag, the "0302" size, one digit per pixel and the closing
    // tag.
    EXPECT_EQ(convert_bmp_to_bbs_code(b, buffer.data(), 0), 21);
    EXPECT_STREQ(buffer.data(), "[gfx]030212f40f[/gfx]");
    mebo_destroy_bitmap(b);

    cbitmap *back = convert_bbs_code_to_bmp(buffer.data());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->width, 3);
    ASSERT_EQ(back->height, 2);
    // Pixel 0x1F was written as "f", so only its low four bits return.
    for (int i = 0; i < 6; i++) EXPECT_EQ(back->rows[i / 3][i % 3], pixels[i] & 15) << i;
    mebo_destroy_bitmap(back);

    // Extra digits are ignored, missing ones leave zeros, a zero side gives
    // nothing, and a picture too wide for two digits is not written.
    cbitmap *extra = convert_bbs_code_to_bmp("[gfx]0202123456789");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->rows[1][1], 4);
    mebo_destroy_bitmap(extra);
    cbitmap *missing = convert_bbs_code_to_bmp("[gfx]02027");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->rows[0][0], 7);
    EXPECT_EQ(missing->rows[1][1], 0);
    mebo_destroy_bitmap(missing);
    EXPECT_EQ(convert_bbs_code_to_bmp("[gfx]0005123"), nullptr);
    EXPECT_EQ(convert_bbs_code_to_bmp("[gfx]0"), nullptr);
    EXPECT_EQ(convert_bbs_code_to_bmp("picture"), nullptr);
    cbitmap *wide = mebo_create_bitmap(256, 1, 8);
    // A width of 256 does not fit two hex digits, so the result is -1.
    EXPECT_EQ(convert_bmp_to_bbs_code(wide, buffer.data(), 0), -1);
    mebo_destroy_bitmap(wide);
    cbitmap *largest = mebo_create_bitmap(255, 255, 8);
    EXPECT_EQ(convert_bmp_to_bbs_code(largest, buffer.data(), 0), 5 + 4 + 255 * 255 + 6);
    mebo_destroy_bitmap(largest);
}

TEST(ClipCodes, CartFilesRoundTrip) {
    test_temp_dir dir;
    std::string all;
    // Every byte value appears; the file below holds this run twice.
    for (int i = 0; i < 256; i++) all += (char)i;
    struct {
        const char *name;
        std::string bytes;
    } files[] = {{"empty.vx.png", ""}, {"all.vx.png", all + all}};
    for (auto &f : files) {
        SCOPED_TRACE(f.name);
        test_write_file(dir.file(f.name), f.bytes);
        std::string hex = dir.file(std::string(f.name) + ".hex");
        ASSERT_EQ(convert_binary_file_to_hex(dir.file(f.name).c_str(), hex.c_str()), 0);
        std::string code = test_read_file(hex);
        // 13 is "[cart]" plus "[/cart]", and each byte adds two hex digits.
        EXPECT_EQ(code.size(), 13 + 2 * f.bytes.size());
        if (f.bytes.empty()) {
            EXPECT_EQ(code, "[cart][/cart]");
        }
        std::string out = dir.file("out.bin");
        ASSERT_EQ(convert_hex_to_binary_file(code.c_str(), out.c_str()), 0);
        EXPECT_TRUE(test_read_file(out) == f.bytes);
    }
    // A missing input gives 1 and an unwritable output gives 2. The reverse conversion gives 1
    // when it cannot write.
    EXPECT_EQ(convert_binary_file_to_hex(dir.file("none").c_str(), dir.file("x.hex").c_str()), 1);
    EXPECT_EQ(convert_binary_file_to_hex(dir.file("all.vx.png").c_str(), dir.file("no/dir.hex").c_str()), 2);
    EXPECT_EQ(convert_hex_to_binary_file("[cart]00", dir.file("no/dir.bin").c_str()), 1);

    // Texts shorter than the tag, and an odd digit at the end.
    for (const char *text : {"", "[ca", "[cart]0", "[cart]4142f"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(convert_hex_to_binary_file(text, dir.file("odd.bin").c_str()), 0);
        // A text shorter than its tag gives an empty file. "4142f" gives "AB", and the odd final
        // digit is dropped.
        EXPECT_EQ(test_read_file(dir.file("odd.bin")), std::string(text) == "[cart]4142f" ? "AB" : "");
    }
}
