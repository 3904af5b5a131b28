// 32 KiB cart images and the cart hash.
#include "cart/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/compress.h"
#include "cart_fixtures.h"
#include "console/print_hook.h"
#include "framework/gfx.h"
#include "framework/sha1.h"
#include "support/test_support.h"

namespace {

// Saves the cart into a buffer pre-filled with 0xEE, so any byte the saver leaves unwritten stays
// 0xEE and shows up in comparisons. The save result is checked against expect (0 by default)
// inside the helper, and only the image is returned.
std::vector<uint8_t> image_of(const vemox_cart *cart, int expect = 0) {
    std::vector<uint8_t> image(CART_32K_SIZE, 0xEE);
    EXPECT_EQ(save_vemox_cart_32k(cart, image.data()), expect);
    return image;
}

// The CART_HASH_SIZE buffer filled by hash_cart is read as a C string, so the returned text ends
// at its first zero byte; a null cart gives forty '0' characters, as the hash test checks.
std::string hash_of(const vemox_cart *cart) {
    char hash[CART_HASH_SIZE];
    hash_cart(cart, hash);
    return hash;
}

// Print hook that discards console output, installed only while a save is expected to complain.
void quiet_print(const char *, int) {}

}  // namespace

TEST(Cart32k, RoundTripKeepsMemoryAndCode) {
    // The lengths cover empty code, a single character and two longer texts; only texts over 100
    // characters are required to be stored under the compressed header.
    for (int length : {0, 1, 300, 40000}) {
        SCOPED_TRACE(length);
        owned_cart cart;
        fill_cart(cart.get(), 7 + length, sample_code(length));
        std::vector<uint8_t> image = image_of(cart.get());
        // The image starts with the cart's memory image, byte for byte, and the code area follows
        // it.
        EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + CART_IMAGE_SIZE), memory_image(cart.get()));
        if (length > 100) {
            // The four bytes at the start of the code area must be recognised as compressed-format
            // header kind 2.
            EXPECT_EQ(is_compressed_format_header(image.data() + CART_CODE_AREA, 4), 2);
        }

        owned_cart back;
        // A fresh cart loaded from the image must get back both the memory and the exact code
        // text.
        ASSERT_EQ(load_vemox_cart_32k(back.get(), image.data()), 0);
        EXPECT_EQ(memory_image(back.get()), memory_image(cart.get()));
        EXPECT_STREQ(back->code, cart->code);
    }
}

TEST(Cart32k, CodeThatDoesNotFitLeavesTheAreaEmpty) {
    owned_cart cart;
    // Code one byte longer than the code area makes the save return 1.
    fill_cart(cart.get(), 1, noise_code(CART_CODE_AREA_SIZE + 1, 3));
    std::vector<uint8_t> image = image_of(cart.get(), 1);
    // Every byte from the code area to the end of the image is zero, overwriting the 0xEE fill,
    // while the memory part is still written in full.
    for (int i = CART_CODE_AREA; i < CART_32K_SIZE; i++) ASSERT_EQ(image[i], 0) << i;
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + CART_IMAGE_SIZE), memory_image(cart.get()));

    // Plain text that just fits is stored as it is.
    fill_cart(cart.get(), 1, noise_code(CART_CODE_AREA_SIZE, 3));
    // Text of exactly CART_CODE_AREA_SIZE bytes saves with result 0 and fills the area with no
    // room left for a terminator.
    image = image_of(cart.get(), 0);
    EXPECT_EQ(std::memcmp(image.data() + CART_CODE_AREA, cart->code, CART_CODE_AREA_SIZE), 0);
}

// A hand-built image whose code area is plain text with no zero byte anywhere; the loader must
// stop at the end of the area and still return all CART_CODE_AREA_SIZE bytes as the code.
TEST(Cart32k, PlainCodeAreaFillingEveryByteLoadsWhole) {
    std::vector<uint8_t> image(CART_32K_SIZE, 0);
    std::string text = noise_code(CART_CODE_AREA_SIZE, 9);
    std::memcpy(image.data() + CART_CODE_AREA, text.data(), text.size());
    owned_cart cart;
    ASSERT_EQ(load_vemox_cart_32k(cart.get(), image.data()), 0);
    EXPECT_EQ(std::string(cart->code), text);
}

TEST(Cart32k, FlatteningRefusesIncludes) {
    owned_cart cart;
    fill_cart(cart.get(), 2, "x=1\n#include other.lua\n");
    // The flattening save is expected to complain about the #include line; its message is
    // swallowed here, and the hook is reset afterwards so later tests print normally.
    console_print_hook = quiet_print;
    std::vector<uint8_t> image(CART_32K_SIZE);
    // An #include line makes the flattened save return 2.
    EXPECT_EQ(save_vemox_cart_32k_flattened(cart.get(), image.data()), 2);
    console_print_hook = nullptr;
    fill_cart(cart.get(), 2, "x=1\ny=2\n");
    // Without includes, the flattened save succeeds and the text loads back unchanged.
    EXPECT_EQ(save_vemox_cart_32k_flattened(cart.get(), image.data()), 0);
    owned_cart back;
    ASSERT_EQ(load_vemox_cart_32k(back.get(), image.data()), 0);
    EXPECT_STREQ(back->code, "x=1\ny=2\n");
}

// A crafted code area is a load error, never a read or write outside the
// image or the code block.
TEST(Cart32k, MalformedCompressedCodeIsALoadError) {
    owned_cart cart;
    fill_cart(cart.get(), 4, sample_code(5000));
    std::vector<uint8_t> good = image_of(cart.get());
    uint8_t *area = good.data() + CART_CODE_AREA;
    // Bytes 6 and 7 of the code area are read as a big-endian 16-bit block size (0x12 then 0x34
    // give 0x1234); the stream itself starts at byte 8, which the spoiling cases rely on.
    int block = area[6] << 8 | area[7];

    // Each case names a kind of damage, the load result it must give, and a function that spoils
    // the code area in place given that block size.
    struct {
        const char *what;
        int result;
        void (*spoil)(uint8_t *area, int block);
    } cases[] = {
        {"back-reference before the start", -1, [](uint8_t *a, int) { a[8] = 0x00; a[9] = 0xFF; a[10] = 0xFF; }},
        // Zero bits decode as short copies: wrong text, but a text.
        {"stream zeroed after a third", 0,
         [](uint8_t *a, int b) { std::memset(a + 8 + (b - 8) / 3, 0, CART_CODE_AREA_SIZE - 8 - (b - 8) / 3); }},
        {"block size past the area", -1, [](uint8_t *a, int) { a[6] = 0xFF; a[7] = 0xFF; std::memset(a + 8, 0, 16); }},
        {"every bit set", -1, [](uint8_t *a, int) { std::memset(a + 8, 0xFF, CART_CODE_AREA_SIZE - 8); }},
        {"legacy copy before the start", -1,
         [](uint8_t *a, int) { a[0] = ':'; a[1] = 'c'; a[2] = ':'; a[3] = 0; a[8] = 200; a[9] = 0xFF; }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy of the good image, so damage never accumulates across
        // cases.
        std::vector<uint8_t> image = good;
        c.spoil(image.data() + CART_CODE_AREA, block);
        owned_cart back;
        int result = load_vemox_cart_32k(back.get(), image.data());
        EXPECT_EQ(result, c.result);
        if (result != 0) {
            // A failed load leaves the code empty, never a partly decoded text.
            EXPECT_STREQ(back->code, "");
        }
        // Whatever the result, the decoded code never exceeds CART_CODE_MAX; this also covers the
        // zeroed stream, which loads as some other text.
        EXPECT_LE(std::strlen(back->code), (size_t)CART_CODE_MAX);
    }
}

TEST(Cart32k, RawFilesMustBeWholeImagesWithCompressedCode) {
    test_temp_dir dir;
    owned_cart cart;
    fill_cart(cart.get(), 5, sample_code(2000));
    std::vector<uint8_t> image = image_of(cart.get());
    std::string bytes(image.begin(), image.end());

    test_write_file(dir.file("good.bin"), bytes);
    owned_cart good(load_vemox_cart_raw(dir.file("good.bin").c_str()));
    ASSERT_NE(good.get(), nullptr);
    // A raw image loads as version 0.
    EXPECT_EQ(good->version, 0);
    EXPECT_EQ(memory_image(good.get()), memory_image(cart.get()));
    EXPECT_STREQ(good->code, cart->code);

    std::string plain = bytes;
    // Overwriting the start of the code area with 'a' removes the compressed header, leaving a
    // plain-text area. The 32 KiB loader accepts plain text, but the raw loader refuses it.
    std::memset(plain.data() + CART_CODE_AREA, 'a', 100);
    struct {
        const char *name;
        std::string data;
    } refused[] = {
        {"short.bin", bytes.substr(0, CART_32K_SIZE - 1)},
        {"long.bin", bytes + "x"},
        {"empty.bin", ""},
        {"plain.bin", plain},
    };
    // A file one byte short, one byte long, empty or holding plain code each gives nullptr.
    for (auto &r : refused) {
        SCOPED_TRACE(r.name);
        test_write_file(dir.file(r.name), r.data);
        EXPECT_EQ(load_vemox_cart_raw(dir.file(r.name).c_str()), nullptr);
    }
    EXPECT_EQ(load_vemox_cart_raw(dir.file("missing.bin").c_str()), nullptr);
    // A truncated stream inside a whole-size file.
    std::string cut = bytes;
    // Every stream byte after the eight-byte header is set to 0xFF. The raw load may fail or
    // succeed, and only the bound on the code length is required.
    std::memset(cut.data() + CART_CODE_AREA + 8, 0xFF, CART_CODE_AREA_SIZE - 8);
    test_write_file(dir.file("cut.bin"), cut);
    owned_cart spoilt(load_vemox_cart_raw(dir.file("cut.bin").c_str()));
    if (spoilt.get()) {
        EXPECT_LE(std::strlen(spoilt->code), (size_t)CART_CODE_MAX);
    }
}

TEST(Cart32k, HexAndBinaryMemoryFiles) {
    test_temp_dir dir;
    // Five hex digits: the last byte gets only its high digit.
    test_write_file(dir.file("short.hex"), "ab0c1");
    owned_cart hex(load_vemox_cart_hex(dir.file("short.hex").c_str()));
    ASSERT_NE(hex.get(), nullptr);
    std::vector<uint8_t> bytes = memory_image(hex.get());
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0x0C);
    EXPECT_EQ(bytes[2], 0x10);  // the missing digit reads as 0
    // Bytes past the file's text are zero.
    EXPECT_EQ(bytes[3], 0);
    // A hex memory file carries no code.
    EXPECT_STREQ(hex->code, "");

    test_write_file(dir.file("short.bin"), std::string("\x12\x34", 2));
    owned_cart bin(load_vemox_cart_bin(dir.file("short.bin").c_str()));
    ASSERT_NE(bin.get(), nullptr);
    EXPECT_EQ(cart_image_read(bin.get(), 0), 0x12);
    EXPECT_EQ(cart_image_read(bin.get(), 1), 0x34);
    EXPECT_EQ(cart_image_read(bin.get(), 0x3241), 0);  // the file's zeros, not the defaults
    // A missing file gives nullptr for both formats.
    EXPECT_EQ(load_vemox_cart_hex(dir.file("none").c_str()), nullptr);
    EXPECT_EQ(load_vemox_cart_bin(dir.file("none").c_str()), nullptr);
}

TEST(CartHash, FollowsTheImageOfTheCodeDigest) {
    // A null cart hashes to forty '0' characters.
    EXPECT_EQ(hash_of(nullptr), std::string(40, '0'));

    // The hash of a new cart, built by hand: the memory image, and in the code
    // area the compressed digest of the empty text.
    owned_cart cart;
    // Builds the expected hash by hand. A zeroed 32 KiB buffer gets the memory image at its start,
    // then the compressed 40-character SHA-1 text of the empty code at CART_CODE_AREA; the SHA-1
    // of the whole buffer must then equal the cart hash. The hash therefore covers a digest of the
    // code, not the code text itself.
    std::vector<uint8_t> image(CART_32K_SIZE, 0);
    std::vector<uint8_t> mem = memory_image(cart.get());
    std::copy(mem.begin(), mem.end(), image.begin());
    char digest[MEBO_SHA1_TEXT_SIZE];
    mebo_sha1("", 0, digest);
    std::vector<uint8_t> packed(CART_SCRATCH_SIZE);
    // compress_mini packs the 40 digest characters into the scratch buffer and returns the packed
    // length, which is copied into place.
    int n = compress_mini(digest, packed.data(), 40);
    std::copy(packed.begin(), packed.begin() + n, image.begin() + CART_CODE_AREA);
    char expected[MEBO_SHA1_TEXT_SIZE];
    mebo_sha1(image.data(), CART_32K_SIZE, expected);
    std::string empty_hash = hash_of(cart.get());
    EXPECT_EQ(empty_hash, expected);
    // The hash is lowercase hexadecimal only.
    EXPECT_EQ(empty_hash.find_first_not_of("0123456789abcdef"), std::string::npos);

    // The label takes no part; the code and every memory byte do.
    cart->label = mebo_create_bitmap(128, 128, 8);
    // Drawing on the label leaves the hash unchanged.
    mebo_putpixel(cart->label, 5, 5, 9);
    EXPECT_EQ(hash_of(cart.get()), empty_hash);
    std::strcpy(cart->code, "print(1)");
    std::string one = hash_of(cart.get());
    // Any change of code text changes the hash, including a change of a single character.
    EXPECT_NE(one, empty_hash);
    std::strcpy(cart->code, "print(2)");
    EXPECT_NE(hash_of(cart.get()), one);
    std::strcpy(cart->code, "print(1)");
    // Changing one memory byte with the code held fixed also changes the hash.
    cart_image_write(cart.get(), 0x42FF, 1);
    EXPECT_NE(hash_of(cart.get()), one);
}
