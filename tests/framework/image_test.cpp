/*
 * Loads and saves PNG, BMP and TGA pictures and checks round trips, pixel layout, side and size
 * limits, and the cost of hostile PNG data. Reference files come from lodepng or from byte strings
 * built with le_bytes and tga_header. Each refused file must return null and log one exact line.
 * test_palette swaps the global mebo_palette for the length of a test, because 8-bit bitmaps are
 * saved and converted through that palette.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/mem.h"
#include "framework/vdisk.h"
#include "log_capture.h"
#include "support/test_support.h"

namespace {

// Reads one pixel through the row pointers. It is only meaningful on 32-bit bitmaps.
uint32_t pixel32(cbitmap *b, int x, int y) { return ((uint32_t *)b->rows[y])[x]; }

// An RGBA PNG of the given size made by the library itself.
std::string make_png(unsigned w, unsigned h, uint8_t fill = 0x40) {
    // Every byte, and so every channel of every pixel, is fill: 0x80 gives pixels of 0x80808080.
    std::vector<unsigned char> rgba((size_t)w * h * 4, fill);
    unsigned char *png = nullptr;
    size_t size = 0;
    EXPECT_EQ(lodepng_encode32(&png, &size, rgba.data(), w, h), 0u);
    std::string out((const char *)png, size);
    free(png);
    return out;
}

// Builds little-endian bytes by chaining: u16(0x1234) appends 34 then 12, and u32 appends its low
// half first.
struct le_bytes {
    std::string s;
    le_bytes &u8(int v) {
        s += (char)v;
        return *this;
    }
    le_bytes &u16(int v) { return u8(v & 255).u8(v >> 8 & 255); }
    le_bytes &u32(uint32_t v) { return u16((int)(v & 0xFFFF)).u16((int)(v >> 16)); }
    le_bytes &raw(const std::string &more) {
        s += more;
        return *this;
    }
};

// An 18-byte TGA header.
le_bytes tga_header(int map_type, int image_type, int map_length, int map_bits, int w, int h, int depth,
                    int descriptor) {
    le_bytes b;
    // The 18 bytes are: id length 0, map type, image type, map origin 0, map length, map entry
    // bits, x origin 0, y origin 0, width, height, depth and descriptor.
    b.u8(0).u8(map_type).u8(image_type).u16(0).u16(map_length).u8(map_bits).u16(0).u16(0).u16(w).u16(h);
    return b.u8(depth).u8(descriptor);
}

// Installs a palette where no two neighbouring entries are alike and restores the previous pointer
// when destroyed. Entry i is (i*5, 255-i, i^0x5A), cut to bytes: entry 200 is (232, 55, 146).
struct test_palette {
    uint8_t colours[MEBO_PALETTE_BYTES] = {};
    cpalette *saved;
    test_palette() : saved(mebo_palette) {
        for (int i = 0; i < 256; i++) {
            colours[i * 3] = (uint8_t)(i * 5);
            colours[i * 3 + 1] = (uint8_t)(255 - i);
            colours[i * 3 + 2] = (uint8_t)(i ^ 0x5A);
        }
        mebo_palette = colours;
    }
    ~test_palette() { mebo_palette = saved; }
};

}  // namespace

TEST(Png, RoundTripKeepsEveryPixel) {
    // Rows of colours in no order, alpha too: the quick form's rows are
    // deflated one by one, and nothing in them may be lost.
    const int w = 37, h = 23;
    cbitmap *b = mebo_create_bitmap(w, h, 32);
    uint32_t seed = 1;
    // A linear congruential sequence gives every pixel a different colour and alpha. Pixel 0 is
    // then set to opaque red as a known value.
    for (int i = 0; i < w * h; i++) ((uint32_t *)b->pixels)[i] = seed = seed * 1103515245u + 12345u;
    ((uint32_t *)b->pixels)[0] = 0xFFFF0000;
    for (mebo_png_form form : {MEBO_PNG_SMALLEST, MEBO_PNG_RGBA_QUICK}) {
        test_temp_dir dir;
        std::string path = dir.file("pic.png");
        ASSERT_EQ(mebo_save_png(path.c_str(), b, form), 0) << form;

        // The red opaque pixel is R 255, G 0, B 0, A 255 in the file.
        unsigned char *rgba = nullptr;
        unsigned fw, fh;
        // Decoding with lodepng, not the loader under test, checks the bytes written to the file.
        ASSERT_EQ(lodepng_decode32_file(&rgba, &fw, &fh, path.c_str()), 0u) << form;
        EXPECT_EQ(fw, (unsigned)w);
        EXPECT_EQ(fh, (unsigned)h);
        EXPECT_EQ(rgba[0], 255);
        EXPECT_EQ(rgba[1], 0);
        EXPECT_EQ(rgba[2], 0);
        EXPECT_EQ(rgba[3], 255);
        free(rgba);

        cbitmap *back = mebo_load_png(path.c_str());
        ASSERT_NE(back, nullptr) << form;
        EXPECT_EQ(back->depth, 32);
        EXPECT_EQ(pixel32(back, 0, 0), 0xFFFF0000u);
        // The whole 37 x 23 x 4-byte pixel block must come back unchanged in both forms.
        EXPECT_EQ(memcmp(back->pixels, b->pixels, (size_t)w * h * 4), 0) << form;
        mebo_destroy_bitmap(back);
    }
    mebo_destroy_bitmap(b);
}

TEST(Png, EightBitBitmapsAreSavedThroughThePalette) {
    test_palette pal;
    test_temp_dir dir;
    std::string path = dir.file("indexed.png");
    cbitmap *b = mebo_create_bitmap(3, 1, 8);
    b->rows[0][0] = 0;
    b->rows[0][1] = 1;
    b->rows[0][2] = 200;
    ASSERT_EQ(mebo_save_png(path.c_str(), b), 0);
    cbitmap *back = mebo_load_png(path.c_str());
    ASSERT_NE(back, nullptr);
    cbitmap *want = mebo_create_bitmap(3, 1, 32);
    // The expected colours are made by converting the same 8-bit pixels through the same palette.
    mebo_convert_bitmap(b, want, pal.colours);
    for (int x = 0; x < 3; x++) EXPECT_EQ(pixel32(back, x, 0), pixel32(want, x, 0)) << x;
    EXPECT_EQ(pixel32(back, 0, 0) >> 24, 0u);  // colour 0 is transparent
    for (cbitmap *c : {b, back, want}) mebo_destroy_bitmap(c);
}

TEST(Png, SidesAreLimited) {
    struct size_case {
        unsigned w, h;
        bool loads;
    };
    // 16384 pixels per side loads, and one more is refused, for width and height alike.
    const size_case cases[] = {{16384, 1, true}, {1, 16384, true}, {16385, 1, false}, {1, 16385, false}};
    for (const size_case &c : cases) {
        std::string png = make_png(c.w, c.h);
        cfile *f = mebo_fopen_memory(&png[0], (int)png.size());
        cbitmap *b = mebo_load_png_from_file(f);
        EXPECT_EQ(b != nullptr, c.loads) << c.w << "x" << c.h;
        mebo_destroy_bitmap(b);
        mebo_fclose(f);
    }
}

// Every colour form, bit depth and interlacing must still inflate within
// the bound its header sets.
TEST(Png, EveryHeaderFormDecodesWithinItsBound) {
    struct form_case {
        LodePNGColorType type;
        unsigned depth, interlace, w, h;
    };
    const form_case cases[] = {{LCT_RGBA, 16, 1, 7, 13}, {LCT_GREY, 1, 1, 9, 3},   {LCT_RGB, 8, 1, 1, 1},
                               {LCT_GREY, 1, 0, 17, 2},  {LCT_RGBA, 16, 0, 5, 4},  {LCT_GREY_ALPHA, 8, 1, 2, 9}};
    for (const form_case &c : cases) {
        // All-0xFF input, so whatever form is written, the last pixel must decode as opaque white,
        // 0xFFFFFFFF.
        std::vector<unsigned char> rgba((size_t)c.w * c.h * 4, 0xFF);
        LodePNGState state;
        lodepng_state_init(&state);
        // Without auto_convert the encoder writes exactly the colour type, depth and interlacing
        // given, instead of picking its own.
        state.encoder.auto_convert = 0;
        state.info_png.color.colortype = c.type;
        state.info_png.color.bitdepth = c.depth;
        state.info_png.interlace_method = c.interlace;
        unsigned char *png = nullptr;
        size_t size = 0;
        ASSERT_EQ(lodepng_encode(&png, &size, rgba.data(), c.w, c.h, &state), 0u);
        lodepng_state_cleanup(&state);
        cfile *f = mebo_fopen_memory(png, (int)size);
        cbitmap *b = mebo_load_png_from_file(f);
        ASSERT_NE(b, nullptr) << c.type << "/" << c.depth << " interlace " << c.interlace;
        EXPECT_EQ(pixel32(b, (int)c.w - 1, (int)c.h - 1), 0xFFFFFFFFu);
        mebo_destroy_bitmap(b);
        mebo_fclose(f);
        free(png);
    }
}

// A small file whose image data inflates far past what its header needs is
// refused before it costs time or memory.
TEST(Png, ImageDataBeyondItsHeaderIsRefusedCheaply) {
    std::string exact = test_inflating_png(1, 1, 5);  // a filter byte and one pixel
    cfile *f = mebo_fopen_memory(&exact[0], (int)exact.size());
    cbitmap *b = mebo_load_png_from_file(f);
    EXPECT_NE(b, nullptr);
    mebo_destroy_bitmap(b);
    mebo_fclose(f);

    // The bound is checked on both time and memory. The memory check runs only when test_measure
    // could measure peak growth, which it marks as negative when it could not.
    std::string bomb = test_inflating_png(1, 1, 512u << 20);  // 512 KiB inflating to 512 MiB
    cbitmap *loaded = nullptr;
    test_cost cost = test_measure([&] {
        cfile *f = mebo_fopen_memory(&bomb[0], (int)bomb.size());
        loaded = mebo_load_png_from_file(f);
        mebo_fclose(f);
    });
    EXPECT_EQ(loaded, nullptr);
    EXPECT_LT(cost.cpu_seconds, 0.5);
    if (cost.peak_growth >= 0) {
        EXPECT_LT(cost.peak_growth, 16ll << 20);
    }
}

// Text chunks change no pixel: a file full of them that inflate to 16 MiB
// each decodes as its picture alone, its transparency (tRNS) kept.
TEST(Png, TextChunksCostNothing) {
    // 2 x 2 pixels: opaque red, two transparent blacks, opaque red. Finding tRNS shows the encoder
    // stored the transparency in that chunk, which the text chunks must not disturb.
    std::vector<unsigned char> rgba = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255};
    unsigned char *encoded = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode32(&encoded, &size, rgba.data(), 2, 2), 0u);
    std::string plain((const char *)encoded, size);
    free(encoded);
    ASSERT_NE(plain.find("tRNS"), std::string::npos);
    // 40 text chunks, each inflating to 16 MiB.
    std::string png = test_png_with_text(plain, 40, 16u << 20);
    cbitmap *b = nullptr;
    test_cost cost = test_measure([&] {
        cfile *f = mebo_fopen_memory(&png[0], (int)png.size());
        b = mebo_load_png_from_file(f);
        mebo_fclose(f);
    });
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pixel32(b, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel32(b, 1, 0) >> 24, 0u);
    EXPECT_EQ(pixel32(b, 1, 1), 0xFFFF0000u);
    mebo_destroy_bitmap(b);
    if (cost.peak_growth >= 0) {
        EXPECT_LT(cost.peak_growth, 8ll << 20);
    }
}

TEST(Png, MemoryStreamsDecodeFromTheirFirstByte) {
    std::string png = make_png(2, 2, 0x80);
    cfile *f = mebo_fopen_memory(&png[0], (int)png.size());
    // The position is moved away from the start on purpose. The load must read from byte 0 and
    // leaves the position at 0.
    f->position = 20;
    cbitmap *b = mebo_load_png_from_file(f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pixel32(b, 1, 1), 0x80808080u);
    EXPECT_EQ(f->position, 0);
    mebo_destroy_bitmap(b);
    mebo_fclose(f);

    // A path that names no disk file falls back to the virtual disk.
    cfile *v = mebo_fopen_vdisk("pictest.png", "w");
    ASSERT_NE(v, nullptr);
    mebo_fwrite(png.data(), 1, (int)png.size(), v);
    // The file was written as a bare name, yet the longer path finds it.
    b = mebo_load_png("some/folder/pictest.png");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 2);
    mebo_destroy_bitmap(b);
    EXPECT_EQ(mebo_load_png("/nonexistent/none.png"), nullptr);
}

TEST(Png, LibraryEntryPoints) {
    test_temp_dir dir;
    unsigned char *out = nullptr;
    unsigned w, h;
    // A null stream and an unopenable path each have their own error code.
    EXPECT_EQ(LodePNG_decode32_mebo_file(&out, &w, &h, nullptr), (unsigned)MEBO_PNG_NULL_STREAM);
    EXPECT_EQ(LodePNG_decode32_file(&out, &w, &h, dir.file("none.png").c_str()), (unsigned)MEBO_PNG_NOT_OPENED);

    unsigned char *block = nullptr;
    size_t size = 99;
    test_write_file(dir.file("empty"), "");
    // An empty file is not an error: size is set from 99 to 0.
    EXPECT_EQ(LodePNG_loadFile(&block, &size, dir.file("empty").c_str()), 0u);
    EXPECT_EQ(size, 0u);

    std::string png = make_png(3, 2, 0x22);
    test_write_file(dir.file("a.png"), png);
    ASSERT_EQ(LodePNG_decode32_file(&out, &w, &h, dir.file("a.png").c_str()), 0u);
    EXPECT_EQ(w * h, 6u);
    free(out);
    cfile *f = mebo_fopen(dir.file("a.png").c_str(), "rb");
    // Decoding to 8-bit grey gives one byte per pixel. Pixel 5 is the last of 3 x 2, and since R,
    // G and B are all 0x22 its grey is 0x22.
    ASSERT_EQ(LodePNG_decode_mebo_file(&out, &w, &h, f, LCT_GREY, 8), 0u);
    EXPECT_EQ(out[5], 0x22);
    free(out);
    EXPECT_EQ(LodePNG_decode_mebo_file(&out, &w, &h, f, 5, 8), 31u);  // no such colour type
    EXPECT_EQ(out, nullptr);
    mebo_fclose(f);

    // A file above 256 MiB is refused before it is read.
    std::string big = dir.file("big.png");
    test_write_file(big, png);
    // truncate extends the file past MEBO_PNG_MAX_FILE. All three entry points refuse it with
    // MEBO_PNG_TOO_LARGE.
    ASSERT_EQ(truncate(big.c_str(), MEBO_PNG_MAX_FILE + 1), 0);
    EXPECT_EQ(LodePNG_loadFile(&block, &size, big.c_str()), (unsigned)MEBO_PNG_TOO_LARGE);
    EXPECT_EQ(LodePNG_decode32_file(&out, &w, &h, big.c_str()), (unsigned)MEBO_PNG_TOO_LARGE);
    f = mebo_fopen(big.c_str(), "rb");
    EXPECT_EQ(LodePNG_decode32_mebo_file(&out, &w, &h, f), (unsigned)MEBO_PNG_TOO_LARGE);
    mebo_fclose(f);
}

TEST(Png, BrokenFilesGiveNullAndALogLine) {
    std::string png = make_png(4, 4);
    std::string flipped = png;
    flipped[40] ^= 0x55;  // inside the image data: the checksum no longer fits
    // Empty input, text, the first 30 bytes (cut inside the header chunk), the file short of its
    // last 5 bytes, and a flipped byte in the image data.
    const std::string inputs[] = {"", "garbage that is not a picture", png.substr(0, 30), png.substr(0, png.size() - 5),
                                  flipped};
    for (const std::string &data : inputs) {
        log_capture log;
        std::string copy = data;
        // Empty input opens a memory stream over a null pointer and zero length.
        cfile *f = mebo_fopen_memory(copy.empty() ? nullptr : &copy[0], (int)copy.size());
        EXPECT_EQ(mebo_load_png_from_file(f), nullptr) << data.size();
        EXPECT_TRUE(log.has("mebo_load_png: no image")) << data.size();
        mebo_fclose(f);
    }
}

TEST(Bmp, WritesAndReadsTwentyFourBitFiles) {
    test_temp_dir dir;
    std::string path = dir.file("two.bmp");
    cbitmap *b = mebo_create_bitmap(2, 2, 32);
    ((uint32_t *)b->rows[0])[0] = 0xFF102030;
    ((uint32_t *)b->rows[0])[1] = 0x80405060;
    ((uint32_t *)b->rows[1])[0] = 0x00708090;
    ((uint32_t *)b->rows[1])[1] = 0xFFA0B0C0;
    ASSERT_EQ(mebo_save_bmp(path.c_str(), b), 0);
    std::string file = test_read_file(path);
    // 66 bytes are the 54-byte header plus 12 pixel bytes for 2 x 2 pixels of 3 bytes.
    ASSERT_EQ(file.size(), 66u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    uint32_t image_size;
    memcpy(&image_size, file.data() + 34, 4);
    EXPECT_EQ(image_size, 48u);
    // Byte 54 is the first pixel byte. It is the blue of 0x00708090, the bottom-left pixel.
    EXPECT_EQ((uint8_t)file[54], 0x90);  // bottom row first, blue first
    cbitmap *back = mebo_load_bmp(path.c_str());
    ASSERT_NE(back, nullptr);
    // Alpha is not stored in the file, so 0xFF102030 reads back as 0x102030.
    EXPECT_EQ(pixel32(back, 0, 0), 0x102030u);
    EXPECT_EQ(pixel32(back, 1, 0), 0x405060u);
    EXPECT_EQ(pixel32(back, 0, 1), 0x708090u);
    EXPECT_EQ(pixel32(back, 1, 1), 0xA0B0C0u);
    mebo_destroy_bitmap(back);

    // Pixels outside the clip rectangle read, and are written, as 0.
    mebo_set_clip(b, 0, 0, 1, 2);
    ASSERT_EQ(mebo_save_bmp(path.c_str(), b), 0);
    // mebo_load_image picks the BMP reader for this file.
    back = mebo_load_image(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pixel32(back, 1, 1), 0u);
    EXPECT_EQ(pixel32(back, 0, 1), 0x708090u);
    mebo_destroy_bitmap(back);

    cbitmap *b8 = mebo_create_bitmap(2, 2, 8);
    // Only 32-bit bitmaps are saved: 8-bit and null both return 1.
    EXPECT_EQ(mebo_save_bmp(path.c_str(), b8), 1);
    EXPECT_EQ(mebo_save_bmp(path.c_str(), nullptr), 1);
    mebo_destroy_bitmap(b8);
    mebo_destroy_bitmap(b);
}

TEST(Bmp, OtherFormsAndBrokenFilesAreRefused) {
    test_temp_dir dir;
    le_bytes good;
    // Fields in order: file size 66, reserved, pixel offset 54, header size 40, 2 x 2, one plane,
    // 24 bits, no compression, image size 48, then four zero fields.
    good.raw("BM").u32(66).u32(0).u32(54).u32(40).u32(2).u32(2).u16(1).u16(24).u32(0).u32(48).u32(0).u32(0).u32(0).u32(0);
    std::string pixels(12, '\x11');
    struct bmp_case {
        const char *what;
        std::string data;
    };
    le_bytes top_down, paletted, packed, huge, largest;
    // A height of -2 marks a top-down file.
    top_down.raw("BM").u32(0).u32(0).u32(54).u32(40).u32(2).u32((uint32_t)-2).u16(1).u16(24).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    paletted.raw("BM").u32(0).u32(0).u32(54).u32(40).u32(2).u32(2).u16(1).u16(8).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    packed.raw("BM").u32(0).u32(0).u32(54).u32(40).u32(2).u32(2).u16(1).u16(24).u32(1).u32(0).u32(0).u32(0).u32(0).u32(0);
    // 30000 x 30000 pixels promised with only 12 bytes of pixel data.
    huge.raw("BM").u32(0).u32(0).u32(54).u32(40).u32(30000).u32(30000).u16(1).u16(24).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    largest.raw("BM").u32(0).u32(0).u32(54).u32(40).u32(0x7FFFFFFF).u32(0x7FFFFFFF).u16(1).u16(24).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    const bmp_case cases[] = {
        {"truncated pixels", good.s + pixels.substr(0, 7)},
        {"truncated header", good.s.substr(0, 30)},
        {"not BM", "XM" + good.s.substr(2) + pixels},
        {"top-down", top_down.s + pixels},
        {"8 bits", paletted.s + pixels},
        {"compressed", packed.s + pixels},
        {"sides far beyond the data", huge.s + pixels},
        {"largest sides (their byte count overflows 64 bits)", largest.s + pixels},
    };
    for (const bmp_case &c : cases) {
        std::string path = dir.file("x.bmp");
        test_write_file(path, c.data);
        log_capture log;
        EXPECT_EQ(mebo_load_bmp(path.c_str()), nullptr) << c.what;
        // Every refusal logs the same single line, whatever the cause.
        EXPECT_EQ(log.text(), "mebo_load_bmp " + path + " failed\n") << c.what;
    }
    test_write_file(dir.file("ok.bmp"), good.s + pixels);
    cbitmap *b = mebo_load_bmp(dir.file("ok.bmp").c_str());
    ASSERT_NE(b, nullptr);
    // Each 0x11 byte becomes one channel, with alpha 0.
    EXPECT_EQ(pixel32(b, 1, 1), 0x111111u);
    mebo_destroy_bitmap(b);
    log_capture log;
    EXPECT_EQ(mebo_load_bmp(dir.file("none.bmp").c_str()), nullptr);
    // A missing file has its own log line.
    EXPECT_EQ(log.text(), "mebo_load_bmp " + dir.file("none.bmp") + " not found\n");
}

TEST(Tga, ReadsColourMappedAndTrueColourFiles) {
    test_temp_dir dir;
    std::string path = dir.file("x.tga");
    // 2 x 2, 8 bits, a colour map of two 24-bit entries (B, G, R).
    le_bytes mapped = tga_header(1, 1, 2, 24, 2, 2, 8, 0);
    // Map entries are stored B, G, R: entry 0 is (R 1, G 2, B 3) and entry 1 is (R 4, G 5, B 6).
    // The 4 index bytes are the two rows of 2 pixels.
    mapped.raw(std::string("\x03\x02\x01\x06\x05\x04", 6)).raw(std::string("\x01\x02\x03\x04", 4));
    test_write_file(path, mapped.s);
    log_capture log;
    cbitmap *b = mebo_load_tga(path.c_str());
    ASSERT_NE(b, nullptr);
    // The bracket holds the image type, then the map type.
    EXPECT_EQ(log.text(), "mebo_load_tga " + path + " [1 1]ok\n");
    EXPECT_EQ(b->depth, 8);
    // Bottom-left origin: the first row in the file is the last one.
    EXPECT_EQ(b->rows[1][0], 1);
    EXPECT_EQ(b->rows[0][1], 4);
    // The palette holds R, G, B: entry 1 occupies indices 3 to 5, so index 5 is its blue, 6.
    EXPECT_EQ(get_tga_palette()[0], 1);
    EXPECT_EQ(get_tga_palette()[5], 6);
    mebo_destroy_bitmap(b);

    // Type 2, 32 bits, 1 x 2, with descriptor bit 0x20 setting a top-left origin.
    le_bytes top = tga_header(0, 2, 0, 0, 1, 2, 32, 0x20);
    top.u32(0xFF010203).u32(0x80040506);
    test_write_file(path, top.s);
    b = mebo_load_image(path.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pixel32(b, 0, 0), 0xFF010203u);  // top-left origin: first row first
    EXPECT_EQ(pixel32(b, 0, 1), 0x80040506u);
    mebo_destroy_bitmap(b);
}

TEST(Tga, SavedFilesReadBack) {
    test_palette pal;
    test_temp_dir dir;
    for (int depth : {8, 32}) {
        std::string path = dir.file("out.tga");
        cbitmap *b = mebo_create_bitmap(3, 2, depth);
        // 6 pixels of depth/8 bytes each: 6 bytes for depth 8 and 24 for depth 32.
        for (int i = 0; i < 6 * depth / 8; i++) b->pixels[i] = (uint8_t)(i * 13 + 1);
        ASSERT_EQ(mebo_save_tga(path.c_str(), b), 0);
        cbitmap *back = mebo_load_tga(path.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->depth, depth);
        EXPECT_EQ(memcmp(back->pixels, b->pixels, (size_t)6 * depth / 8), 0);
        if (depth == 8) {
            // An 8-bit file carries the global palette, which loading makes available through
            // get_tga_palette.
            EXPECT_EQ(memcmp(get_tga_palette(), pal.colours, MEBO_PALETTE_BYTES), 0);
        }
        mebo_destroy_bitmap(back);
        mebo_destroy_bitmap(b);
    }
    cbitmap *odd = mebo_create_bitmap(2, 2, 16);
    EXPECT_EQ(mebo_save_tga(dir.file("odd.tga").c_str(), odd), 1);
    EXPECT_EQ(mebo_save_tga(dir.file("null.tga").c_str(), nullptr), 1);
    mebo_destroy_bitmap(odd);
}

TEST(Tga, OtherFormsAndBrokenFilesAreRefused) {
    test_temp_dir dir;
    struct tga_case {
        const char *what;
        std::string data;
        const char *log_tail;
    };
    // "truncated header" logs no bracket, since the types were never read. "map longer" asks for
    // 300 entries, more than the palette's 256.
    const tga_case cases[] = {
        {"24 bits", tga_header(0, 2, 0, 0, 1, 1, 24, 0).raw("abc").s, "[2 0]failed\n"},
        {"run-length", tga_header(0, 10, 0, 0, 1, 1, 32, 0).raw("abcd").s, "[10 0]failed\n"},
        {"truncated pixels", tga_header(0, 2, 0, 0, 2, 2, 32, 0).raw("abcd").s, "[2 0]failed\n"},
        {"truncated header", std::string(10, '\0'), "failed\n"},
        {"map longer than the table", tga_header(1, 1, 300, 24, 1, 1, 8, 0).raw(std::string(901, 'x')).s,
         "[1 1]failed\n"},
        {"sides far beyond the data", tga_header(0, 2, 0, 0, 65535, 65535, 32, 0).raw("abcd").s, "[2 0]failed\n"},
        {"no pixels", tga_header(0, 2, 0, 0, 0, 5, 32, 0).s, "[2 0]failed\n"},
    };
    for (const tga_case &c : cases) {
        std::string path = dir.file("bad.tga");
        test_write_file(path, c.data);
        log_capture log;
        EXPECT_EQ(mebo_load_tga(path.c_str()), nullptr) << c.what;
        EXPECT_EQ(log.text(), "mebo_load_tga " + path + " " + c.log_tail) << c.what;
    }
}

TEST(ImageFiles, WriteFailuresAreReported) {
    cbitmap *b = mebo_create_bitmap(4, 4, 32);
    EXPECT_EQ(mebo_save_png("/nonexistent/folder/x.png", b), 1);
    EXPECT_EQ(mebo_save_tga("/nonexistent/folder/x.tga", b), 1);
    EXPECT_EQ(mebo_save_bmp("/nonexistent/folder/x.bmp", b), 1);
    // /dev/full opens but fails every write, so the savers must notice a failed write, not only a
    // failed open. The check is skipped where the device does not exist.
    if (FILE *full = fopen("/dev/full", "wb")) {
        fclose(full);
        EXPECT_EQ(mebo_save_png("/dev/full", b), 1);
        EXPECT_EQ(mebo_save_tga("/dev/full", b), 1);
        EXPECT_EQ(mebo_save_bmp("/dev/full", b), 1);
    }
    mebo_destroy_bitmap(b);
}
