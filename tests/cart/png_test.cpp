// PNG carts: the payload in the low bits, the version and digest checks,
// every load error, the title lines, and truncated or foreign files.
#include "cart/png.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/image.h"
#include "cart/label.h"
#include "cart_fixtures.h"
#include "cart/working_state.h"
#include "console/print_hook.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/sha1.h"
#include "framework/text.h"
#include "shell/app_state.h"
#include "support/test_support.h"

namespace {

// Lines sent to the console through collect_print; SetUp clears the list and installs the hook.
std::vector<std::string> printed;
void collect_print(const char *text, int) { printed.push_back(text); }

// A 32-bit bitmap as PNG file bytes.
std::string encode(const cbitmap *b) {
    // Bitmap pixels are stored blue, green, red, alpha; this reorders them to the RGBA order that
    // lodepng_encode32 takes.
    std::vector<uint8_t> rgba((size_t)b->width * b->height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = b->pixels[i + 2];
        rgba[i + 1] = b->pixels[i + 1];
        rgba[i + 2] = b->pixels[i];
        rgba[i + 3] = b->pixels[i + 3];
    }
    unsigned char *png = nullptr;
    size_t size = 0;
    EXPECT_EQ(lodepng_encode32(&png, &size, rgba.data(), (unsigned)b->width, (unsigned)b->height), 0u);
    std::string bytes((const char *)png, size);
    // The buffer lodepng allocated is released with free once copied into the string.
    free(png);
    return bytes;
}

// Copies the bytes into a buffer that lives until the in-memory file is closed, loads the cart
// from it, and returns the cart or nullptr; the caller owns the result.
vemox_cart *read_png_bytes(const std::string &bytes) {
    std::vector<char> block(bytes.begin(), bytes.end());
    cfile *f = mebo_fopen_memory(block.data(), (int)block.size());
    vemox_cart *cart = load_vemox_cart_png_from_file(f);
    mebo_fclose(f);
    return cart;
}

int payload_byte(const cbitmap *b, int k) {
    const uint8_t *p = b->pixels + 4 * k;  // blue, green, red, alpha
    // Each payload byte is spread over the low two bits of pixel k's four channels: blue bits 0-1,
    // green 2-3, red 4-5, alpha 6-7. For example, low bits 1, 2, 3, 0 give 1|8|48 = 57.
    return (p[0] & 3) | (p[1] & 3) << 2 | (p[2] & 3) << 4 | (p[3] & 3) << 6;
}

void set_payload_byte(cbitmap *b, int k, int v) {
    // Replaces only the low two bits of each channel, keeping the six visible bits of the picture.
    for (int c = 0; c < 4; c++) b->pixels[4 * k + c] = (uint8_t)((b->pixels[4 * k + c] & 0xFC) | ((v >> (2 * c)) & 3));
}

// Each test starts from one cart and its cart picture. accept_future lives in the global wcart, so
// it is reset both before and after each test.
struct PngCart : ::testing::Test {
    owned_cart cart;
    cbitmap *picture = nullptr;
    void SetUp() override {
        printed.clear();
        console_print_hook = collect_print;
        wcart.accept_future = 0;
        fill_cart(cart.get(), 11, sample_code(3000));
        // result starts at -9 so the check proves the builder wrote it.
        int result = -9;
        picture = make_vemox_cart_png_bitmap(cart.get(), &result);
        ASSERT_EQ(result, 0);
        ASSERT_NE(picture, nullptr);
    }
    void TearDown() override {
        mebo_destroy_bitmap(picture);
        console_print_hook = nullptr;
        wcart.accept_future = 0;
    }
    void expect_same_cart(const vemox_cart *back) {
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(memory_image(back), memory_image(cart.get()));
        EXPECT_STREQ(back->code, cart->code);
    }
};

}  // namespace

TEST_F(PngCart, FileRoundTrip) {
    test_temp_dir dir;
    std::string path = dir.file("game.vx.png");
    ASSERT_EQ(save_vemox_cart_png(cart.get(), path.c_str()), 0);
    // png_load_error is preset to a non-OK value so the check proves the load set it.
    wcart.png_load_error = 9;
    owned_cart back(load_vemox_cart_png(path.c_str()));
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_OK);
    expect_same_cart(back.get());
    EXPECT_EQ(back->version, CART_PNG_VERSION);
    // A successful load prints nothing.
    EXPECT_TRUE(printed.empty());

    // The file's pixels carry the same payload as the bitmap.
    unsigned char *rgba = nullptr;
    unsigned w, h;
    ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, path.c_str()), 0u);
    ASSERT_EQ(w, 160u);
    ASSERT_EQ(h, 205u);
    for (int k = 0; k < CART_PNG_PAYLOAD; k++) {
        const unsigned char *p = rgba + 4 * k;
        // lodepng returns RGBA, so red is p[0] and blue p[2], the reverse of payload_byte's
        // layout. Matching bytes show that the saved file keeps the bitmap's payload.
        int v = (p[2] & 3) | (p[1] & 3) << 2 | (p[0] & 3) << 4 | (p[3] & 3) << 6;
        if (v != payload_byte(picture, k)) {
            ADD_FAILURE() << "payload byte " << k;
            break;
        }
    }
    free(rgba);
}

TEST_F(PngCart, PayloadLayout) {
    std::vector<uint8_t> image(CART_32K_SIZE);
    ASSERT_EQ(save_vemox_cart_32k(cart.get(), image.data()), 0);
    // The first CART_32K_SIZE payload bytes are exactly the 32 KiB image.
    for (int k = 0; k < CART_32K_SIZE; k++) ASSERT_EQ(payload_byte(picture, k), image[k]) << k;
    // The six bytes from 0x8000 begin with the version 29 that the loader checks (the future tests
    // set it to 30 and 31) and include the platform letter.
    const int block[6] = {29, 0, 2, 1, get_platform_char(), 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(payload_byte(picture, 0x8000 + i), block[i]) << i;
    char digest[MEBO_SHA1_TEXT_SIZE], stored[MEBO_SHA1_TEXT_SIZE] = {};
    mebo_sha1(image.data(), CART_32K_SIZE, digest);
    // The 20 bytes from 0x8006 hold the image's SHA-1 as raw bytes; they are turned into lowercase
    // hex to compare with mebo_sha1's text.
    for (int i = 0; i < 20; i++) snprintf(stored + 2 * i, 3, "%02x", payload_byte(picture, 0x8006 + i));
    EXPECT_STREQ(stored, digest);
    // Everything after the digest up to the payload's end is zero.
    for (int k = 0x801A; k < CART_PNG_PAYLOAD; k++) EXPECT_EQ(payload_byte(picture, k), 0) << k;
}

TEST_F(PngCart, DigestChecksAndZeroDigest) {
    // Flipping one bit of an image byte breaks the digest, so the load is refused as corrupted
    // with exactly one printed message.
    set_payload_byte(picture, 0x1234, payload_byte(picture, 0x1234) ^ 0x10);
    EXPECT_EQ(read_png_bytes(encode(picture)), nullptr);
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_CORRUPTED);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "cartridge data is corrupted");

    // With all 20 digest bytes zero no check is made, and the altered byte loads as it is.
    for (int i = 0; i < 20; i++) set_payload_byte(picture, 0x8006 + i, 0);
    owned_cart back(read_png_bytes(encode(picture)));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_OK);
    EXPECT_EQ(cart_image_read(back.get(), 0x1234), cart_image_read(cart.get(), 0x1234) ^ 0x10);
}

// Malformed code under a matching (or zero) digest is refused as corrupted.
TEST_F(PngCart, MalformedCodeIsCorrupted) {
    // The same back-reference damage as in the 32 KiB tests; with a zero digest, only the code
    // decoder can catch it.
    set_payload_byte(picture, CART_CODE_AREA + 8, 0);
    set_payload_byte(picture, CART_CODE_AREA + 9, 0xFF);
    for (int i = 0; i < 20; i++) set_payload_byte(picture, 0x8006 + i, 0);
    EXPECT_EQ(read_png_bytes(encode(picture)), nullptr);
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_CORRUPTED);
}

TEST_F(PngCart, FutureVersionNeedsTheSetting) {
    // Version 30 is refused and printed unless accept_future is set; once set, the cart loads with
    // its version kept and a notice in the message bar.
    set_payload_byte(picture, 0x8000, 30);
    std::string bytes = encode(picture);
    EXPECT_EQ(read_png_bytes(bytes), nullptr);
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_FUTURE);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "future version: 30");

    wcart.accept_future = 1;
    // The message bar is cleared so the check sees only the text from this load.
    app.message_bar.text[0] = 0;
    owned_cart back(read_png_bytes(bytes));
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_OK);
    expect_same_cart(back.get());
    EXPECT_EQ(back->version, 30);
    EXPECT_STREQ(app.message_bar.text, "loading future cart version");
}

TEST_F(PngCart, EveryLoadErrorHasItsCodeAndText) {
    test_temp_dir dir;
    cbitmap *short_picture = mebo_create_bitmap(160, 204, 32);
    std::string short_png = encode(short_picture);
    mebo_destroy_bitmap(short_picture);
    // Pictures of the size that hold no cart: plain white, and shades whose
    // low bits read as version 0 with a check that does not match.
    cbitmap *plain = mebo_create_bitmap(160, 205, 32);
    std::memset(plain->pixels, 0xFF, (size_t)160 * 205 * 4);
    std::string white_png = encode(plain);
    // Every channel alternates 0x40 and 0x83, whose low bits are 0 and 3, so payload bytes
    // alternate 0x00 and 0xFF; byte 0x8000 falls on an even pixel and reads as version 0.
    for (int k = 0; k < 160 * 205; k++)
        for (int c = 0; c < 4; c++) plain->pixels[4 * k + c] = (uint8_t)(k % 2 == 0 ? 0x40 : 0x83);
    std::string shades_png = encode(plain);
    mebo_destroy_bitmap(plain);
    // Version 31 gives the future case; the version is then put back to 29 and one image bit
    // flipped to give the corrupted case.
    set_payload_byte(picture, 0x8000, 31);
    std::string future = encode(picture);
    set_payload_byte(picture, 0x8000, 29);
    set_payload_byte(picture, 5, payload_byte(picture, 5) ^ 1);
    std::string corrupted = encode(picture);
    // A text cart saved under a PNG name is refused as not a PNG.
    test_write_file(dir.file("text.vx.png"), "vemo-x cartridge // x\nversion 29\n__lua__\n");

    struct {
        int code;
        std::string bytes;  // empty: read the named file instead
        std::string path;
    } cases[] = {
        {PNG_LOAD_NOT_PNG, "", dir.file("text.vx.png")},
        {PNG_LOAD_NO_STREAM, "", dir.file("missing.vx.png")},
        {PNG_LOAD_FUTURE, future, ""},
        {PNG_LOAD_CORRUPTED, corrupted, ""},
        {PNG_LOAD_WRONG_SIZE, short_png, ""},
        {PNG_LOAD_NOT_CART, white_png, ""},
        {PNG_LOAD_NOT_CART, shades_png, ""},
    };
    // Error texts are collected in case order after the text for 0; both not-a-cart cases add the
    // same text.
    std::vector<std::string> texts = {png_load_error_text(0)};
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        // The error is preset to -1 so each case must set its own code.
        wcart.png_load_error = -1;
        vemox_cart *got = c.path.empty() ? read_png_bytes(c.bytes) : load_vemox_cart_png(c.path.c_str());
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(wcart.png_load_error, c.code);
        texts.push_back(png_load_error_text(c.code));
    }
    // A null file reports no stream.
    EXPECT_EQ(load_vemox_cart_png_from_file(nullptr), nullptr);
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_NO_STREAM);
    EXPECT_EQ(texts, (std::vector<std::string>{"loaded", "not a readable png file", "could not open file",
                                               "future cart version refused", "cartridge data is corrupted",
                                               "picture is not 160x205", "picture is not a cart",
                                               "picture is not a cart"}));
}

// A cart picture whose image data inflates far past 160x205 is refused as
// unreadable before it costs time or memory.
TEST_F(PngCart, ImageDataBeyondItsHeaderIsRefusedCheaply) {
    // Unfiltered image data is one filter byte plus four bytes per pixel per row; for 160x205 that
    // is 205 * 641 = 131405 bytes, and data of exactly that size loads.
    const uint64_t exact = CART_PNG_HEIGHT * (1 + 4 * CART_PNG_WIDTH);
    owned_cart blank(read_png_bytes(test_inflating_png(CART_PNG_WIDTH, CART_PNG_HEIGHT, exact)));
    EXPECT_NE(blank.get(), nullptr);

    // The same header with 512 MiB of image data must be refused as not a PNG within 0.5 s of CPU.
    // Memory is checked only when peak_growth is measured, that is, not negative.
    std::string bomb = test_inflating_png(CART_PNG_WIDTH, CART_PNG_HEIGHT, 512u << 20);
    vemox_cart *loaded = nullptr;
    test_cost cost = test_measure([&] { loaded = read_png_bytes(bomb); });
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_NOT_PNG);
    EXPECT_LT(cost.cpu_seconds, 0.5);
    if (cost.peak_growth >= 0) {
        EXPECT_LT(cost.peak_growth, 16ll << 20);
    }
}

// A cart picture carrying many text chunks that inflate to 16 MiB each
// loads as the cart it holds, without inflating them.
TEST_F(PngCart, TextChunksCostNothing) {
    owned_cart plain(read_png_bytes(encode(picture)));
    ASSERT_NE(plain.get(), nullptr);
    // Forty text chunks, each inflating to 16 MiB; peak growth under 8 MiB shows they are skipped,
    // not inflated.
    std::string bytes = test_png_with_text(encode(picture), 40, 16u << 20);
    vemox_cart *loaded = nullptr;
    test_cost cost = test_measure([&] { loaded = read_png_bytes(bytes); });
    owned_cart cart(loaded);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->code, plain.get()->code);
    if (cost.peak_growth >= 0) {
        EXPECT_LT(cost.peak_growth, 8ll << 20);
    }
}

// Every prefix of a cart file and a spread of single-byte changes give a
// load error or a cart, never a crash or a read outside the data.
TEST_F(PngCart, TruncatedAndDamagedFilesAreLoadErrors) {
    std::string bytes = encode(picture);
    // Every prefix up to 200 bytes is tried, then every 97th length.
    for (size_t n = 0; n < bytes.size(); n += n < 200 ? 1 : 97) {
        vemox_cart *got = read_png_bytes(bytes.substr(0, n));
        EXPECT_EQ(got, nullptr) << n;
        // Prefixes under 33 bytes (signature plus header chunk) must report not-a-PNG. Longer ones
        // are compared with themselves here and restricted by the next check.
        EXPECT_EQ(wcart.png_load_error, n < 33 ? PNG_LOAD_NOT_PNG : wcart.png_load_error);
        EXPECT_TRUE(wcart.png_load_error == PNG_LOAD_NOT_PNG || wcart.png_load_error == PNG_LOAD_WRONG_SIZE) << n;
        // Releases the cart in case a prefix did load.
        mebo_destroy_vemox_cart(got);
    }
    // Damage starts past the 8-byte signature. A cart must come with PNG_LOAD_OK and a refusal
    // with any other code, so the error always agrees with the result.
    for (size_t at = 8; at < bytes.size(); at += 211) {
        std::string damaged = bytes;
        damaged[at] = (char)(damaged[at] ^ 0x5A);
        owned_cart got(read_png_bytes(damaged));
        if (got.get()) {
            EXPECT_EQ(wcart.png_load_error, PNG_LOAD_OK);
        } else {
            EXPECT_NE(wcart.png_load_error, PNG_LOAD_OK);
        }
    }
}

TEST_F(PngCart, CodeThatDoesNotFitWritesNothing) {
    test_temp_dir dir;
    fill_cart(cart.get(), 3, noise_code(CART_CODE_AREA_SIZE + 500, 4));
    std::string path = dir.file("big.vx.png");
    // Code that does not fit makes the save return 1 without creating the file; a path in a
    // missing folder returns 2.
    EXPECT_EQ(save_vemox_cart_png(cart.get(), path.c_str()), 1);
    EXPECT_FALSE(mebo_file_exists(path.c_str()));
    fill_cart(cart.get(), 3, "x=1");
    EXPECT_EQ(save_vemox_cart_png(cart.get(), dir.file("no/such/folder.vx.png").c_str()), 2);
}

// The title lines: "--" lines shown without their dashes and one space, cut
// to 31 characters; other lines show nothing.
TEST(PngCartTitle, CommentLines) {
    mebo_text_init();
    mebo_set_text_spacing(1);
    // draw_cart_comment draws with wcart.font_pod, which is reset at the end of the test.
    wcart.font_pod = mebo_font1;
    // drawn renders through draw_cart_comment at x 18; direct draws the expected text in the
    // single colour 0xFFFFF8F0.
    auto drawn = [](const char *text, int y) {
        cbitmap *b = mebo_create_bitmap(400, 205, 32);
        mebo_clear_bitmap(b);
        draw_cart_comment(b, text, 18, y);
        std::string pixels((const char *)b->pixels, 400 * 205 * 4);
        mebo_destroy_bitmap(b);
        return pixels;
    };
    auto direct = [](const char *text, int y) {
        cbitmap *b = mebo_create_bitmap(400, 205, 32);
        mebo_clear_bitmap(b);
        mebo_draw_text_ex(b, text, mebo_font1, 18, y, MEBO_TEXT_ONE_COLOUR, 0xFFFFF8F0);
        std::string pixels((const char *)b->pixels, 400 * 205 * 4);
        mebo_destroy_bitmap(b);
        return pixels;
    };
    // Compared as booleans: a failure would otherwise print every pixel.
    const std::string blank = direct("", 167);
    // Only the first line is drawn at this height, and "--" alone leaves it empty.
    EXPECT_TRUE(drawn("--\n-- title", 167) == blank);
    EXPECT_TRUE(drawn("-- title\nx", 175) == direct("title", 175));
    EXPECT_TRUE(drawn("--title", 175) == direct("title", 175));
    // Only one space after the dashes is removed.
    EXPECT_TRUE(drawn("--  two", 175) == direct(" two", 175));
    // A line that does not start with "--" draws nothing.
    EXPECT_TRUE(drawn("x=1 -- no", 167) == blank);
    EXPECT_TRUE(drawn("-- title", 167) != blank);
    std::string forty(40, 'a');
    // Forty characters are cut to 31; the next check shows that 31 and 32 characters draw
    // differently, so the cut is visible.
    EXPECT_TRUE(drawn(("-- " + forty).c_str(), 167) == direct(forty.substr(0, 31).c_str(), 167));
    EXPECT_TRUE(direct(forty.substr(0, 31).c_str(), 167) != direct(forty.substr(0, 32).c_str(), 167));

    // The writer draws the first line at 167 and the second at 175.
    owned_cart cart;
    // The empty "--" line leaves only "my game" at 175, above the grey "vemo-x cartridge" at 187.
    std::strcpy(cart->code, "--\n-- my game\nx=1\n");
    int result;
    cbitmap *picture = make_vemox_cart_png_bitmap(cart.get(), &result);
    ASSERT_NE(picture, nullptr);
    cbitmap *expected = mebo_create_bitmap(160, 205, 32);
    mebo_clear_bitmap(expected);
    mebo_draw_text_ex(expected, "my game", mebo_font1, 18, 175, MEBO_TEXT_ONE_COLOUR, 0xFFFFF8F0);
    mebo_draw_text_ex(expected, "vemo-x cartridge", mebo_font1, 18, 187, MEBO_TEXT_ONE_COLOUR, 0xFFA0A0A0);
    for (int i = 0; i < 160 * 205 * 4; i++)
        ASSERT_EQ(picture->pixels[i] & 0xFC, expected->pixels[i] & 0xFC) << "byte " << i;
    mebo_destroy_bitmap(expected);
    mebo_destroy_bitmap(picture);
    wcart.font_pod = nullptr;
    mebo_text_exit();
}

// The template picture of the resource pod lies under everything; the low
// bits of every channel are the payload's.
TEST(PngCartTitle, TemplateUnderneath) {
    // Placeholder 1x1 bitmaps fill every slot before CART_PNG_TEMPLATE_ITEM, so the template lands
    // at that index, as the returned index confirms.
    cpod *resources = mebo_create_pod(CART_PNG_TEMPLATE_ITEM + 1);
    for (int slot = 0; slot < CART_PNG_TEMPLATE_ITEM; slot++)
        cpod_add_item(resources, CPOD_BITMAP, mebo_create_bitmap(1, 1, 8));
    cbitmap *tmpl = mebo_create_bitmap(160, 205, 32);
    for (int y = 0; y < 205; y++)
        for (int x = 0; x < 160; x++) mebo_putpixel(tmpl, x, y, 0xFF000000u | (uint32_t)(x * 1000 + y * 7));
    ASSERT_EQ(cpod_add_item(resources, CPOD_BITMAP, tmpl), CART_PNG_TEMPLATE_ITEM);
    wcart.resource_pod = resources;
    owned_cart cart;
    int result;
    cbitmap *picture = make_vemox_cart_png_bitmap(cart.get(), &result);
    // The resource pod is detached right after the build, before the pod is destroyed.
    wcart.resource_pod = nullptr;
    ASSERT_NE(picture, nullptr);
    bool same = true;
    // Every channel's upper six bits equal the template's.
    for (int i = 0; i < 160 * 205 * 4; i++) same &= (picture->pixels[i] & 0xFC) == (tmpl->pixels[i] & 0xFC);
    EXPECT_TRUE(same);
    mebo_destroy_bitmap(picture);
    mebo_destroy_pod(resources);
}
