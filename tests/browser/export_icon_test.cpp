// The export's icon: sprites or label, transparency, the shadow, and the
// icon written into a Windows program and a macOS icon file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "browser/export_icon.h"
#include "cart/cart.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "support/test_support.h"

namespace {

// Each test gets a fresh cart, a 128x128 icon of 32-bit pixels read as ARGB (alpha in the top
// byte), and a 256-entry palette of three bytes per colour; TearDown destroys the icon and the
// cart.
struct icon_test : ::testing::Test {
    uint8_t rgb[768];
    vemox_cart *cart = nullptr;
    cbitmap *icon = nullptr;

    void SetUp() override {
        // Colour c gets red c, green 255-c and blue 7, so every entry is distinct and a pixel's
        // colour names its index; colour 9, for example, is red 9, green 246, blue 7.
        for (int i = 0; i < 256; i++) rgb[i * 3] = (uint8_t)i, rgb[i * 3 + 1] = (uint8_t)(255 - i), rgb[i * 3 + 2] = 7;
        cart = mebo_create_vemox_cart();
        icon = mebo_create_bitmap(128, 128, 32);
    }
    void TearDown() override {
        mebo_destroy_bitmap(icon);
        mebo_destroy_vemox_cart(cart);
    }
    uint32_t at(int x, int y) const { return reinterpret_cast<const uint32_t *>(icon->rows[y])[x]; }
    // Builds the opaque pixel make_export_icon should write for colour c; blue is the constant 7
    // because SetUp gives every entry that blue.
    uint32_t colour(int c) const { return 0xFF000000u | (uint32_t)rgb[c * 3] << 16 | (uint32_t)rgb[c * 3 + 1] << 8 | 7; }
    int alpha(int x, int y) const { return (int)(at(x, y) >> 24); }
};

// Sprite colours 1-15 by position, 0 on the diagonal.
int sheet_colour(int x, int y) { return x == y - 8 ? 0 : 1 + (x * 3 + y * 5) % 15; }

// Each case fits the sprites into 128 pixels: 2x2 sprites are 16 pixels at scale 7 (112) plus a
// border of 8 on each side; 4x4 is 32 at scale 4 with no border; 3x3 is 24 at scale 5 (120) with a
// border of 4.
TEST_F(icon_test, SpritesAreScaledIntoTheirBorderByNearestSampling) {
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) cart->gfx->rows[y][x] = (uint8_t)sheet_colour(x, y);
    const struct {
        int size, border, scale;
    } cases[] = {{2, 8, 7}, {4, 0, 4}, {3, 4, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        make_export_icon(icon, cart, true, 16, c.size, -1, rgb);  // sprite 16 is at (0, 8)
        int side = c.size * 8;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                // Samples the centre of each scaled block, so the test does not depend on block
                // edges; with border 8 and scale 7, sprite pixel 1 lands at 8 + 7 + 3 = 18.
                int ix = c.border + x * c.scale + c.scale / 2, iy = c.border + y * c.scale + c.scale / 2;
                // Sprite 16 starts at sheet row 8, so local pixel (x, y) comes from sheet (x, 8 +
                // y); its transparent pixels are the local diagonal x == y.
                int sc = sheet_colour(x, 8 + y);
                if (sc)
                    ASSERT_EQ(at(ix, iy), colour(sc)) << x << "," << y;
                else
                    ASSERT_LE(alpha(ix, iy), 80) << x << "," << y;  // colour 0 is transparent
            }
        if (c.border) {
            // The border is transparent, with at most a shadow.
            EXPECT_EQ(alpha(c.border - 4, c.border + 10), 0);
            EXPECT_LE(alpha(128 - c.border, 128 - c.border), 80);
        }
        // Local pixel (1, 0) has sheet colour 1 + (3 + 40) % 15 = 14, so it must be fully opaque.
        EXPECT_EQ(alpha(c.border + c.scale, c.border), 255);
    }
}

TEST_F(icon_test, TheTransparentColourAndTheOpaqueLabel) {
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) cart->gfx->rows[y][x] = (uint8_t)(x < 4 ? 5 : 0);
    // With colour 5 as the transparent colour, the four columns of colour 5 vanish, and colour 0
    // is drawn opaque like any other colour.
    make_export_icon(icon, cart, true, 0, 1, 5, rgb);  // -c 5: colour 0 shows, 5 does not
    EXPECT_EQ(alpha(8, 8), 0);
    EXPECT_EQ(at(100, 100), colour(0));

    cart->label = mebo_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) cart->label->rows[y][x] = (uint8_t)(x % 3 ? 0 : 9);
    // With -1 for the transparent colour, the label is copied one to one and every pixel is
    // opaque, colour 0 included.
    make_export_icon(icon, cart, false, 0, 1, -1, rgb);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) ASSERT_EQ(at(x, y), colour(x % 3 ? 0 : 9));  // opaque, colour 0 too
    // Column 1 is colour 0 and stays opaque; column 3 is colour 9, now left out, and only the
    // shadow cast from the columns to its left reaches it.
    make_export_icon(icon, cart, false, 0, 1, 9, rgb);
    EXPECT_EQ(alpha(1, 0), 255);
    EXPECT_GT(alpha(3, 0), 0);  // colour 9 left out, shadowed by its neighbours
    EXPECT_LE(alpha(3, 0), 80);
}

TEST_F(icon_test, TheShadowFallsTwoPixelsRightAndDown) {
    reinterpret_cast<uint32_t *>(icon->rows[60])[60] = 0xFF123456u;
    generate_shadow(icon);
    int total = 0;
    for (int dy = -5; dy <= 5; dy++)
        for (int dx = -5; dx <= 5; dx++) total += 2048 / std::max(dx * dx + dy * dy, 1);
    EXPECT_EQ(at(60, 60), 0xFF123456u);
    // The pixel at (60, 60) casts onto (62, 62), and its weight there is 2048 out of the window's
    // total, scaled so that a full window gives alpha 80.
    EXPECT_EQ(alpha(62, 62), 2048 * 80 / total);
    EXPECT_EQ(alpha(63, 62), 2048 * 80 / total);  // distances 0 and 1 weigh the same
    // Two pixels from the cast point the squared distance is 4, so the weight is 2048 / 4 = 512.
    EXPECT_EQ(alpha(64, 62), 512 * 80 / total);
    EXPECT_EQ(alpha(68, 62), 0);   // six pixels from the cast point
    EXPECT_EQ(alpha(56, 62), 0);   // left of the pixel: out of reach
    EXPECT_EQ(alpha(0, 0), 0);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            if (x != 60 || y != 60) {
                // The shadow adds alpha only: every pixel but the source keeps colour bits of 0.
                ASSERT_EQ(at(x, y) & 0x00FFFFFFu, 0u);
            }

    // Under a filled icon no pixel passes 80.
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            reinterpret_cast<uint32_t *>(icon->rows[y])[x] = (x + y) % 2 || x > 100 ? 0xFF000000u : 0x00FFFFFFu;
    generate_shadow(icon);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            if ((x + y) % 2 == 0 && x <= 100) {
                ASSERT_LE(alpha(x, y), 80);
                // The colour bits of a transparent cell are checked as well as its alpha, so the
                // shadow's effect on a transparent pixel's colour is pinned to the value shown.
                ASSERT_EQ(at(x, y) & 0x00FFFFFFu, 0x00FFFFFFu & 0x00100820u);
            }
}

TEST_F(icon_test, TheWindowsIconBlockLiesBeforeTheMarker) {
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) reinterpret_cast<uint32_t *>(icon->rows[y])[x] = 0x80000000u | y << 8 | x;
    const struct {
        int marker, size;
        bool injected;
    } cases[] = {
        {14631, 14631 + 65536, false},  // too close to the start
        {14632, 65536, true},
        {20000, 20000 - 14632 + 65535, false},  // the block would run past the end
        {20000, 20000 - 14632 + 65536, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.marker);
        // The file is filled with 'x' and is made long enough to hold the 16-byte marker even when
        // the block would be shorter.
        std::string image(c.size > c.marker + 16 ? c.size : c.marker + 16, 'x');
        std::memcpy(&image[c.marker], export_icon_marker, 16);
        const std::string before = image;
        cfile *exe = mebo_fopen_memory(image.data(), (int)image.size());
        // One means the icon was written in; zero means refused, and a refusal must leave every
        // byte as it was.
        ASSERT_EQ(inject_windows_icon(icon, exe), c.injected ? 1 : 0);
        mebo_fclose(exe);
        if (!c.injected) {
            EXPECT_EQ(image, before);
            continue;
        }
        const uint8_t *block = reinterpret_cast<const uint8_t *>(image.data()) + c.marker - 14632;
        // Bottom row first, blue green red alpha.
        EXPECT_EQ(std::vector<int>(block, block + 8), (std::vector<int>{0, 127, 0, 0x80, 1, 127, 0, 0x80}));
        const uint8_t *last = block + 65536 - 4;
        // The last pixel is from row 0, x 127, confirming the rows are stored bottom first.
        EXPECT_EQ(std::vector<int>(last, last + 4), (std::vector<int>{127, 0, 0, 0x80}));
        // Nothing past the end of the block changes.
        EXPECT_EQ(image.substr(c.marker - 14632 + 65536), before.substr(c.marker - 14632 + 65536));
    }
}

TEST_F(icon_test, TheIcnsFileHoldsTheImageAndItsMask) {
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            reinterpret_cast<uint32_t *>(icon->rows[y])[x] = (x < 64 ? 0xFF000000u : 0x10000000u) | x << 16 | y << 8 | 5;
    reinterpret_cast<uint32_t *>(icon->rows[1])[1] = 0x00ABCDEFu;
    test_temp_dir dir;
    ASSERT_EQ(save_icns(icon, dir.file("a.icns").c_str()), 0);
    std::string f = test_read_file(dir.file("a.icns"));
    // 8 bytes of file header, an it32 entry of 12 + 3 x 128 x 129 = 49,548 bytes, and a t8mk entry
    // of 8 + 128 x 128 = 16,392 bytes add up to 65,948.
    ASSERT_EQ(f.size(), 65948u);
    EXPECT_EQ(f.substr(0, 8), std::string("icns\x00\x01\x01\x9c", 8));
    EXPECT_EQ(f.substr(8, 12), std::string("it32\x00\x00\xc1\x8c\0\0\0\0", 12));
    // Each plane is 128 rows of 129 bytes, a count byte of 127 followed by the row's 128 values,
    // and the planes follow one another red, green, blue.
    const size_t plane = 128 * 129, red = 20, green = red + plane, blue = green + plane;
    EXPECT_EQ((uint8_t)f[red], 127);
    EXPECT_EQ((uint8_t)f[red + 1 + 3], 3);                // red of (3, 0) is its x
    EXPECT_EQ((uint8_t)f[green + 129 * 9 + 1 + 2], 9);    // green of (2, 9) is its y
    // The colour of a pixel with alpha 0 is still written into the planes; only the mask hides it.
    EXPECT_EQ((uint8_t)f[blue + 129 * 1 + 1 + 1], 0xEF);  // blue of (1, 1)
    const size_t mask = blue + plane;
    // The mask entry is one byte of alpha per pixel, 128 x 128, after its 8-byte header.
    EXPECT_EQ(f.substr(mask, 8), std::string("t8mk\x00\x00\x40\x08", 8));
    EXPECT_EQ((uint8_t)f[mask + 8], 255);
    EXPECT_EQ((uint8_t)f[mask + 8 + 128 + 1], 0);  // (1, 1) has alpha 0
    EXPECT_EQ((uint8_t)f[mask + 8 + 100], 255);    // alpha 0x10 counts as opaque
    // A file whose folder does not exist cannot be created, and save_icns reports that with 1.
    EXPECT_EQ(save_icns(icon, dir.file("missing/a.icns").c_str()), 1);
}

}  // namespace
