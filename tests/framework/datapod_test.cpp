#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/compress.h"
#include "cart/image.h"
#include "cart/text.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/podfile.h"
#include "framework/text.h"
#include "support/test_support.h"

namespace {

// The build leaves data.pod at the root of the build tree; test programs sit
// one folder below it, so that is the fallback when CTest passes no folder.
std::string built_data_pod() {
    if (std::getenv("VEMOX_BINARY_DIR")) return test_binary_dir() + "/data.pod";
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "data.pod").string();
}

// The source tree: from CTest, else as the build tree's cache names it.
std::string source_tree() {
    if (std::getenv("VEMOX_SOURCE_DIR")) return test_source_dir();
    std::string cache = test_read_file((std::filesystem::path(built_data_pod()).parent_path() / "CMakeCache.txt").string());
    const std::string key = "\nCMAKE_HOME_DIRECTORY:INTERNAL=";
    size_t at = cache.find(key);
    if (at == std::string::npos) return ".";
    at += key.size();
    return cache.substr(at, cache.find('\n', at) - at);
}

// The data.pod the build leaves next to the program, read the way the shell
// reads it: the outer pod, then the pods inside items 1 and 2.
struct DataPod : ::testing::Test {
    cpod *data = nullptr, *resources = nullptr, *font = nullptr;
    void SetUp() override {
        std::string path = built_data_pod();
        data = mebo_load_pod(path.c_str());
        ASSERT_NE(data, nullptr) << path;
        resources = inner_pod(1);
        font = inner_pod(2);
    }
    void TearDown() override {
        mebo_destroy_pod(font);
        mebo_destroy_pod(resources);
        mebo_destroy_pod(data);
    }
    cfile *stream(int slot) { return (cfile *)cpod_get_item(data, slot, CPOD_STREAM); }
    cpod *inner_pod(int slot) {
        cfile *f = stream(slot);
        if (!f) return nullptr;
        f->position = 0;
        return mebo_load_pod_file("", f);
    }
    cbitmap *picture(int slot) { return (cbitmap *)cpod_get_item(resources, slot, CPOD_BITMAP); }
};

std::string stream_text(cfile *f) { return std::string((const char *)f->data, (size_t)f->size); }

// The embedded carts as the sources list them, head cart first.
std::vector<std::string> listed_carts() {
    std::vector<std::string> names;
    std::string list = test_read_file(source_tree() + "/assets/carts/carts.txt");
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        if (!line.empty() && line.compare(0, 2, "//") != 0) names.push_back(line);
        start = end + 1;
    }
    return names;
}

}  // namespace

TEST_F(DataPod, OuterItemsAreNamedMemoryStreams) {
    std::vector<std::string> names = {"boot.vx", "resources.pod", "font.pod"};
    std::vector<std::string> carts = listed_carts();
    ASSERT_GE(carts.size(), 2u);
    names.insert(names.end(), carts.begin(), carts.end());
    ASSERT_EQ(data->count, (int)names.size());
    for (int slot = 0; slot < data->count; slot++) {
        ASSERT_NE(stream(slot), nullptr) << slot;
        EXPECT_EQ(stream(slot)->name, names[slot]);
    }
    ASSERT_NE(resources, nullptr);
    ASSERT_NE(font, nullptr);
}

TEST_F(DataPod, BootCartIsATextCartWithAChime) {
    std::string text = stream_text(stream(0));
    EXPECT_EQ(text.rfind("vemo-x cartridge // ", 0), 0u);
    EXPECT_NE(text.find("\nversion 29\n"), std::string::npos);
    EXPECT_NE(text.find("\n__lua__\n"), std::string::npos);
    size_t sfx = text.find("\n__sfx__\n");
    ASSERT_NE(sfx, std::string::npos);
    std::string line = text.substr(sfx + 9, text.find('\n', sfx + 9) - sfx - 9);
    ASSERT_EQ(line.size(), 8u + 32 * 5);
    int audible = 0;
    for (int n = 0; n < 32; n++) audible += line[8 + 5 * n + 3] != '0';  // volume digit
    EXPECT_GE(audible, 4);
    EXPECT_NE(line.substr(2, 2), "00");  // a speed is set
}

// Items 3 and up are the 32 KiB images of the text carts under
// assets/carts, in the listed order; each holds its source's data and code.
TEST_F(DataPod, EmbeddedCartsAreImagesOfTheirSources) {
    std::vector<std::string> carts = listed_carts();
    for (size_t i = 0; i < carts.size(); i++) {
        SCOPED_TRACE(carts[i]);
        cfile *f = stream(3 + (int)i);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->size, CART_32K_SIZE);
        EXPECT_EQ(is_compressed_format_header(f->data + CART_CODE_AREA, 4), 2);
        vemox_cart *image = mebo_create_vemox_cart();
        ASSERT_EQ(load_vemox_cart_32k(image, f->data), 0);
        vemox_cart *source = mebo_load_vemox_cart((source_tree() + "/assets/carts/" + carts[i]).c_str());
        ASSERT_NE(source, nullptr);
        EXPECT_STREQ(image->code, source->code);
        bool same = true;
        for (int a = 0; a < CART_IMAGE_SIZE; a++) same &= cart_image_read(image, a) == cart_image_read(source, a);
        EXPECT_TRUE(same);
        char h1[CART_HASH_SIZE], h2[CART_HASH_SIZE];
        hash_cart(image, h1);
        hash_cart(source, h2);
        EXPECT_STREQ(h1, h2);
        // A title in its first line for the PNG form, and a game loop.
        EXPECT_EQ(std::string(image->code).rfind("-- ", 0), 0u);
        EXPECT_NE(std::strstr(image->code, "function _draw()"), nullptr);
        EXPECT_NE(std::strstr(image->code, "spr("), nullptr);
        mebo_destroy_vemox_cart(source);
        mebo_destroy_vemox_cart(image);
    }

    // The head cart is a game with sprites, sound effects and music.
    vemox_cart *head = mebo_create_vemox_cart();
    ASSERT_EQ(load_vemox_cart_32k(head, stream(3)->data), 0);
    int sprite_pixels = 0, audible_sfx = 0, music_patterns = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) sprite_pixels += head->gfx->rows[y][x] != 0;
    for (const sfx_record &sfx : head->sfx) {
        int notes = 0;
        for (const sfx_note &n : sfx.notes) notes += n.volume > 0;
        audible_sfx += notes >= 3;
    }
    for (int p = 0; p < 64; p++) music_patterns += head->music[p][0] < 64;
    EXPECT_GE(sprite_pixels, 200);
    EXPECT_GE(audible_sfx, 4);
    EXPECT_GE(music_patterns, 2);
    EXPECT_NE(head->music_flags[0] & 1, 0);  // the tune loops
    for (const char *call : {"sfx(", "music(", "btn(", "map("})
        EXPECT_NE(std::strstr(head->code, call), nullptr) << call;
    mebo_destroy_vemox_cart(head);
}

TEST_F(DataPod, ResourceItemsSitAtTheirSlotsWithTheirSizes) {
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(cpod_get_item(resources, 1, CPOD_PALETTE) != nullptr, true);
    cfile *title = (cfile *)cpod_get_item(resources, 4, CPOD_STREAM);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ((const char *)title->data, "vemox");
    EXPECT_EQ(title->size, 6);

    struct Item {
        int first, last;  // slots
        int depth, width, height;
    } items[] = {
        {2, 2, 8, 40, 10},        // logo
        {6, 6, 32, 128, 128},     // window icon
        {145, 145, 32, 160, 205}, // cart picture template
        {168, 175, 8, 48, 30},    // key configuration pictures
        {188, 188, 8, 7, 7},      // favourite star
        {212, 223, 8, 12, 12},    // busy spinner
        {226, 226, 8, 15, 15},    // devkit mouse
        {227, 227, 8, 17, 15},    // devkit keyboard
        {229, 244, 8, 12, 12},    // download spinner
        {245, 245, 8, 7, 7},      // pause menu pointer
        {246, 246, 8, 96, 96},    // controls picture
        {247, 248, 8, 7, 7},      // button frames
        {249, 249, 32, 32, 64},   // frame tint picture
    };
    std::set<int> used = {1, 4};
    for (const Item &it : items)
        for (int slot = it.first; slot <= it.last; slot++) {
            cbitmap *b = picture(slot);
            ASSERT_NE(b, nullptr) << slot;
            EXPECT_EQ(b->depth, it.depth) << slot;
            EXPECT_EQ(b->width, it.width) << slot;
            EXPECT_EQ(b->height, it.height) << slot;
            bool drawn = false;
            for (int y = 0; y < b->height; y++)
                for (int x = 0; x < b->width; x++) {
                    drawn |= mebo_getpixel(b, x, y) != 0;
                }
            EXPECT_TRUE(drawn) << "slot " << slot << " is empty";
            used.insert(slot);
        }
    EXPECT_EQ(resources->count, 250);
    for (int slot = 0; slot < resources->count; slot++)
        if (!used.count(slot)) {
            EXPECT_NE(picture(slot), nullptr) << "filler slot " << slot;
        }

    // The bobbing sprites of the update prompt use the top-left 10x10 of the
    // busy frames; those frames keep their drawing there.
    for (int slot = 212; slot <= 220; slot++) {
        cbitmap *b = picture(slot);
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 12; x++) {
                if (x >= 10 || y >= 10) {
                    EXPECT_EQ(mebo_getpixel(b, x, y), 0u) << slot;
                }
            }
    }
}

TEST_F(DataPod, PaletteHasDistinctColoursFromDarkToLight) {
    const uint8_t *pal = (const uint8_t *)cpod_get_item(resources, 1, CPOD_PALETTE);
    ASSERT_NE(pal, nullptr);
    std::set<int> seen;
    auto rgb = [&](int i) { return pal[i * 3] << 16 | pal[i * 3 + 1] << 8 | pal[i * 3 + 2]; };
    auto luma = [&](int i) { return 299 * pal[i * 3] + 587 * pal[i * 3 + 1] + 114 * pal[i * 3 + 2]; };
    for (int i = 0; i < 16; i++) {
        seen.insert(rgb(i));
        seen.insert(rgb(128 + i));
        EXPECT_LE(luma(0), luma(i));  // 0 the darkest, 7 the lightest
        EXPECT_GE(luma(7), luma(i));
    }
    EXPECT_EQ(seen.size(), 32u);
    // Text colours stand out on both the dark and the light end.
    EXPECT_GT(luma(7) - luma(0), 200000);
    for (int i : {8, 12}) {
        EXPECT_GT(luma(i) - luma(0), 60000) << i;
        EXPECT_GT(luma(7) - luma(i), 60000) << i;
    }
    // Entries outside the two sets repeat them.
    EXPECT_EQ(rgb(16 + 5), rgb(5));
    EXPECT_EQ(rgb(255), rgb(143));
}

TEST_F(DataPod, FontGlyphsFitTheirCells) {
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->count, 256);
    for (int c = 0; c < 256; c++) {
        cbitmap *g = (cbitmap *)cpod_get_item(font, c, CPOD_BITMAP);
        ASSERT_NE(g, nullptr) << c;
        EXPECT_EQ(g->depth, 8);
        EXPECT_EQ(g->width, c < 128 ? 3 : 7) << c;
        EXPECT_EQ(g->height, 5) << c;
    }
    // Every glyph drawn in its own cell of a grid lands inside that cell.
    mebo_set_text_spacing(1);
    cbitmap *page = mebo_create_bitmap(16 * 8, 16 * 6, 8);
    for (int c = 1; c < 256; c++) {
        char text[2] = {(char)c, 0};
        int cx = (c % 16) * 8, cy = (c / 16) * 6;
        mebo_draw_text_ex(page, text, font, cx, cy, MEBO_TEXT_ONE_COLOUR, (uint32_t)(c & 0xFF));
    }
    for (int y = 0; y < page->height; y++)
        for (int x = 0; x < page->width; x++) {
            int v = page->rows[y][x];
            if (!v) continue;
            int cx = (v % 16) * 8, cy = (v / 16) * 6;
            int w = v < 128 ? 3 : 7;
            ASSERT_TRUE(x >= cx && x < cx + w && y >= cy && y < cy + 5) << "glyph " << v << " at " << x << "," << y;
        }
    mebo_destroy_bitmap(page);

    // A console line holds 32 characters of 4 pixels; glyphs advance 4 or 8.
    EXPECT_EQ(mebo_get_text_width("abcdefghijklmnopqrstuvwxyz012345", font), 127);
    EXPECT_EQ(mebo_get_text_width("\x8e\x97", font), 15);
    // Wrapping the console's way: the 33rd character starts the next line.
    cbitmap *screen = mebo_create_bitmap(128, 128, 8);
    int y = mebo_draw_text_ex(screen, "abcdefghijklmnopqrstuvwxyz0123456", font, 0, 0, MEBO_TEXT_WRAP | 1, 7);
    EXPECT_EQ(y, 6);
    mebo_destroy_bitmap(screen);
}

TEST_F(DataPod, FontShowsEveryPrintableCharacterDistinctly) {
    auto pixels = [&](int c) {
        cbitmap *g = (cbitmap *)cpod_get_item(font, c, CPOD_BITMAP);
        return std::string((const char *)g->pixels, (size_t)g->width * g->height);
    };
    std::string blank3(15, 0), blank7(35, 0);
    EXPECT_EQ(pixels(' '), blank3);
    std::set<std::string> seen;
    for (int c = 33; c <= 126; c++) {
        EXPECT_NE(pixels(c), blank3) << c;
        EXPECT_TRUE(seen.insert(pixels(c)).second) << "glyph " << c << " repeats another";
    }
    seen.clear();
    for (int c = 128; c <= 255; c++) {
        EXPECT_NE(pixels(c), blank7) << c;
        EXPECT_TRUE(seen.insert(pixels(c)).second) << "glyph " << c << " repeats another";
    }
}

TEST_F(DataPod, ConsoleFontAlignsClipsAndShortens) {
    mebo_text_init();
    mebo_set_text_spacing(1);
    cbitmap *page = mebo_create_bitmap(128, 128, 8);
    auto lit = [&](int y0, int y1, int *first, int *last) {
        *first = *last = -1;
        for (int x = 0; x < 128; x++)
            for (int y = y0; y <= y1; y++)
                if (page->rows[y][x]) {
                    if (*first < 0) *first = x;
                    *last = x;
                }
    };
    int first, last;
    mebo_draw_text_ex(page, "ab", font, 100, 0, MEBO_TEXT_RIGHT, 0);
    lit(0, 4, &first, &last);
    EXPECT_EQ(first, 93);
    EXPECT_EQ(last, 99);
    EXPECT_EQ(page->rows[0][94], 7);  // own pixels: the glyphs' ink

    mebo_clear_bitmap(page);
    mebo_draw_text_ex(page, "ab\x8e", font, 64, 0, MEBO_TEXT_CENTRE | MEBO_TEXT_ONE_COLOUR, 8);
    lit(0, 4, &first, &last);
    EXPECT_EQ(first, 64 - 15 / 2);
    EXPECT_EQ(last, 64 - 7 + 14);

    // Clipped at the right edge; the ellipsis keeps the end of the text.
    mebo_clear_bitmap(page);
    mebo_set_clip(page, 0, 0, 40, 128);
    mebo_draw_text_ex(page, "0123456789abcdefghij", font, 0, 10, MEBO_TEXT_ELLIPSIS | 1, 12);
    lit(10, 14, &first, &last);
    EXPECT_EQ(first, 2);   // ".." in the built-in font
    EXPECT_EQ(last, 39);   // 'j' ends at the edge
    EXPECT_EQ(page->rows[14][2], 255);
    EXPECT_EQ(page->rows[10][39], 12);
    for (int x = 9; x < 15; x++)
        for (int y = 10; y < 15; y++) EXPECT_EQ(page->rows[y][x], 0) << x;  // between the dots and the text

    // Wrapping with the console's 4-pixel cells within the clip rectangle.
    mebo_clear_bitmap(page);
    int y = mebo_draw_text_ex(page, "aaaaaaaaaaaa", font, 0, 20, MEBO_TEXT_WRAP | 1, 7);
    EXPECT_EQ(y, 26);  // ten characters fit in 40 pixels, two go to the next line
    lit(26, 30, &first, &last);
    EXPECT_EQ(last, 6);
    mebo_destroy_bitmap(page);
    mebo_text_exit();
}

// The tool refuses broken sources without leaving a data.pod behind, and
// writes the same bytes from the same sources.
TEST_F(DataPod, ToolRefusesBrokenSources) {
    std::string tool = (std::filesystem::path(built_data_pod()).parent_path() / "mkdatapod").string();
    std::string assets = source_tree() + "/assets";
    if (!std::filesystem::exists(tool) || !std::filesystem::exists(assets)) GTEST_SKIP() << "no tool or sources";
    test_temp_dir dir;
    std::filesystem::copy(assets, dir.file("assets"), std::filesystem::copy_options::recursive);
    auto run = [&](const std::string &out) {
        std::string cmd = test_emulator() + "'" + tool + "' '" + dir.file("assets") + "' '" + out + "' 2>/dev/null";
        return std::system(cmd.c_str());
    };
    ASSERT_EQ(run(dir.file("again.pod")), 0);
    EXPECT_EQ(test_read_file(dir.file("again.pod")), test_read_file(built_data_pod()));

    struct Breakage {
        const char *file, *find, *replace;
    } cases[] = {
        {"font.txt", "glyph 65", "glyph 300"},
        {"font.txt", "\n###\n", "\n####\n"},
        {"palette.txt", "\n  7 ", "\n  7 999 "},
        {"pictures/star.txt", "picture 188", "picture 4"},
        {"pictures/star.txt", "...9...", "...9..z"},
        {"pictures/star.txt", "picture 188 depth 8", "picture 188 depth 16"},
        {"carts/carts.txt", "coil.vx", "missing.vx"},
        {"carts/carts.txt", "coil.vx", "orchard.vx"},
        {"carts/carts.txt", "coil.vx", "../boot.vx"},
        {"carts/coil.vx", "version 29", "version 30"},
        {"carts/coil.vx", "vemo-x cartridge", "vemo-x cartridgE"},
    };
    for (const Breakage &b : cases) {
        std::string path = dir.file("assets/") + b.file;
        std::string original = test_read_file(path);
        std::string broken = original;
        size_t at = broken.find(b.find);
        ASSERT_NE(at, std::string::npos) << b.find;
        broken.replace(at, strlen(b.find), b.replace);
        test_write_file(path, broken);
        EXPECT_NE(run(dir.file("broken.pod")), 0) << b.file << ": " << b.replace;
        EXPECT_FALSE(std::filesystem::exists(dir.file("broken.pod"))) << b.replace;
        EXPECT_FALSE(std::filesystem::exists(dir.file("broken.pod.part"))) << b.replace;
        test_write_file(path, original);
    }

    // A cart whose code cannot be compressed into its image is refused.
    std::string path = dir.file("assets/carts/coil.vx");
    std::string original = test_read_file(path);
    std::string noise;
    for (unsigned i = 0, v = 1; i < 20000; i++, v = v * 1103515245u + 12345u) noise += (char)('!' + (v >> 16) % 90);
    std::string big = original;
    big.insert(big.find("__lua__\n") + 8, "-- " + noise + "\n");
    test_write_file(path, big);
    EXPECT_NE(run(dir.file("broken.pod")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("broken.pod")));
    test_write_file(path, original);
}

// Set VEMOX_DATAPOD_PREVIEW to a file name to get a picture of the palette,
// the font and the resource pictures for looking at.
TEST_F(DataPod, PreviewWhenAsked) {
    const char *out = std::getenv("VEMOX_DATAPOD_PREVIEW");
    if (!out) GTEST_SKIP() << "set VEMOX_DATAPOD_PREVIEW to write a preview";
    const uint8_t *pal = (const uint8_t *)cpod_get_item(resources, 1, CPOD_PALETTE);
    const int W = 560, H = 900;
    std::vector<uint8_t> img((size_t)W * H * 4, 0);
    auto put = [&](int x, int y, uint32_t argb) {
        if (x < 0 || y < 0 || x >= W || y >= H) return;
        uint8_t *p = &img[((size_t)y * W + x) * 4];
        p[0] = argb >> 16 & 255, p[1] = argb >> 8 & 255, p[2] = argb & 255, p[3] = 255;
    };
    auto colour = [&](int i) { return (uint32_t)(pal[i * 3] << 16 | pal[i * 3 + 1] << 8 | pal[i * 3 + 2]); };
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) put(x, y, 0x303030);
    for (int i = 0; i < 32; i++) {
        int idx = i < 16 ? i : 112 + i;
        for (int y = 0; y < 14; y++)
            for (int x = 0; x < 14; x++) put(4 + (i % 16) * 16 + x, 4 + (i / 16) * 16 + y, colour(idx));
    }
    // The font, doubled, light on dark and dark on light.
    for (int pass = 0; pass < 2; pass++) {
        int oy = 40 + pass * 210;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 270; x++) put(4 + x, oy + y, colour(pass ? 7 : 0));
        for (int c = 0; c < 256; c++) {
            cbitmap *g = (cbitmap *)cpod_get_item(font, c, CPOD_BITMAP);
            for (int y = 0; y < g->height; y++)
                for (int x = 0; x < g->width; x++)
                    if (g->rows[y][x])
                        for (int k = 0; k < 4; k++)
                            put(8 + (c % 16) * 16 + x * 2 + k % 2, oy + 4 + (c / 16) * 12 + y * 2 + k / 2,
                                colour(pass ? 1 : 7));
        }
    }
    int x = 4, y = 460, row_h = 0;
    for (int slot = 0; slot < resources->count; slot++) {
        cbitmap *b = picture(slot);
        if (!b || b->width < 2) continue;
        if (x + b->width > W) {
            x = 4;
            y += row_h + 4;
            row_h = 0;
        }
        for (int py = 0; py < b->height; py++)
            for (int px = 0; px < b->width; px++) {
                uint32_t v = mebo_getpixel(b, px, py);
                if (b->depth == 8 && v) put(x + px, y + py, colour((int)v));
                if (b->depth == 32 && (v >> 24)) put(x + px, y + py, v);
            }
        x += b->width + 4;
        row_h = std::max(row_h, b->height);
    }
    EXPECT_EQ(lodepng_encode32_file(out, img.data(), W, H), 0u);
}
