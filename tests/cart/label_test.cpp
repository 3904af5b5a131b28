// Labels read back from PNG carts and text carts, and the platform letter.
#include "cart/label.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cart/cart.h"
#include "cart/png.h"
#include "cart/text.h"
#include "cart_fixtures.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "support/test_support.h"

namespace {

// A palette of 16 colours and 16 extended ones, set as the framework's for
// the length of a test.
struct LabelTest : ::testing::Test {
    // saved keeps the framework's palette so TearDown can put it back; pal is the test palette,
    // owned by the fixture and destroyed in TearDown.
    cpalette *saved = nullptr;
    cpalette *pal = nullptr;
    void SetUp() override {
        saved = mebo_palette;
        pal = mebo_create_palette();
        for (int i = 0; i < 256; i++) {
            // Entries 0 to 127 repeat colours 0 to 15 and entries 128 to 255 repeat colours 16 to
            // 31; for example, entry 0x85 (133) is colour 16 + 5 = 21, with RGB 147, 150, 9.
            int c = i < 128 ? (i & 15) : 16 + (i & 15);
            pal[3 * i] = (uint8_t)(c * 7);
            pal[3 * i + 1] = (uint8_t)(255 - c * 5);
            pal[3 * i + 2] = (uint8_t)((c * 37) & 255);
        }
        // The palette is installed globally, so label reading during the test sees it.
        mebo_palette = pal;
    }
    void TearDown() override {
        mebo_palette = saved;
        mebo_destroy_palette(pal);
    }
};

// A 128x128 8-bit label of 8x8 squares cycling through 32 colours along the diagonals. Colours 16
// to 31 are stored as 0x80 + (c & 15), matching the palette layout; for example, x=120, y=16 gives
// c=17 and index 0x81.
cbitmap *sample_label() {
    cbitmap *label = mebo_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            int c = (x / 8 + y / 8) & 31;
            label->rows[y][x] = (uint8_t)(c < 16 ? c : 0x80 + (c & 15));
        }
    return label;
}

// Returns false if either bitmap is null. Otherwise compares width*height bytes from pixels, so it
// assumes rows are packed with no padding.
bool same_pixels(const cbitmap *a, const cbitmap *b) {
    return a && b && a->width == b->width && a->height == b->height &&
           std::memcmp(a->pixels, b->pixels, (size_t)a->width * a->height) == 0;
}

}  // namespace

TEST(Platform, LetterOfThisBuild) {
#if defined(__arm__)
    // ARM builds report 'r'; every other build reports 'l'.
    EXPECT_EQ(get_platform_char(), 'r');
#else
    EXPECT_EQ(get_platform_char(), 'l');
#endif
}

TEST_F(LabelTest, FromPngCartAndTextCart) {
    test_temp_dir dir;
    owned_cart cart;
    std::strcpy(cart->code, "-- labelled\n");
    cart->label = sample_label();

    std::string png = dir.file("game.vx.png");
    ASSERT_EQ(save_vemox_cart_png(cart.get(), png.c_str()), 0);
    // The label is read straight from the PNG file without loading the cart, and the indices must
    // match exactly, extended colours included.
    cbitmap *from_png = create_label_from_file(png.c_str());
    EXPECT_TRUE(same_pixels(from_png, cart->label));
    mebo_destroy_bitmap(from_png);
    owned_cart loaded(load_vemox_cart_png(png.c_str()));
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_TRUE(same_pixels(loaded->label, cart->label));

    std::string text = dir.file("game.vx");
    ASSERT_EQ(mebo_save_vemox_cart(cart.get(), text.c_str()), 0);
    // A text cart yields the same label.
    cbitmap *from_text = create_label_from_file(text.c_str());
    EXPECT_TRUE(same_pixels(from_text, cart->label));
    mebo_destroy_bitmap(from_text);

    mebo_destroy_bitmap(cart->label);
    cart->label = nullptr;
    ASSERT_EQ(mebo_save_vemox_cart(cart.get(), text.c_str()), 0);
    // After the label is removed and the cart saved again, the text cart gives no label.
    EXPECT_EQ(create_label_from_file(text.c_str()), nullptr);
}

TEST_F(LabelTest, NoLabelFromOtherFiles) {
    test_temp_dir dir;
    cbitmap *picture = mebo_create_bitmap(160, 204, 32);
    ASSERT_EQ(mebo_save_png(dir.file("short.png").c_str(), picture), 0);
    mebo_destroy_bitmap(picture);
    // A PNG that is not 160x205 gives no label, as do missing files and a null path.
    EXPECT_EQ(create_label_from_file(dir.file("short.png").c_str()), nullptr);
    EXPECT_EQ(create_label_from_file(dir.file("missing.vx.png").c_str()), nullptr);
    EXPECT_EQ(create_label_from_file(dir.file("missing.vx").c_str()), nullptr);
    EXPECT_EQ(create_label_from_file(nullptr), nullptr);

    // Without a palette a picture gives no label.
    picture = mebo_create_bitmap(160, 205, 32);
    ASSERT_EQ(mebo_save_png(dir.file("cart.png").c_str(), picture), 0);
    mebo_destroy_bitmap(picture);
    // A blank 160x205 picture yields a label even though it holds no cart.
    cbitmap *with = create_label_from_file(dir.file("cart.png").c_str());
    EXPECT_NE(with, nullptr);
    mebo_destroy_bitmap(with);
    // With no framework palette the same file gives nullptr; TearDown still restores the saved
    // palette.
    mebo_palette = nullptr;
    EXPECT_EQ(create_label_from_file(dir.file("cart.png").c_str()), nullptr);
}
