// Carts run through vxrun, their --png pictures read back as console
// colours: the screen page as presented, palettes, secondary-palette modes
// and screen modes included.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

// Digits of a picture: 0-9, a-f for colours 0-15, g-v for 128-143.
std::map<uint32_t, char> palette_digits() {
    std::map<uint32_t, char> digits;
    std::ifstream in(test_source_dir() + "/assets/palette.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int index, r, g, b;
        if (!(fields >> index >> r >> g >> b)) continue;
        if (index < 16) digits[(uint32_t)(r << 16 | g << 8 | b)] = "0123456789abcdef"[index];
        if (index >= 128 && index < 144) digits[(uint32_t)(r << 16 | g << 8 | b)] = (char)('g' + index - 128);
    }
    return digits;
}

struct picture {
    unsigned width = 0, height = 0;
    std::string digits;  // row by row; '?' for a colour outside the palette
    char at(int x, int y) const { return digits[(size_t)y * width + x]; }
    std::string rows(int x0, int y0, int x1, int y1) const {
        std::string s;
        for (int y = y0; y <= y1; y++) {
            if (y > y0) s += '|';
            for (int x = x0; x <= x1; x++) s += at(x, y);
        }
        return s;
    }
};

class vxrun_pictures : public ::testing::Test {
protected:
    test_temp_dir dir;
    std::map<uint32_t, char> digits = palette_digits();

    // Runs the code as a text cart for a few frames; its exit status.
    int run(const std::string &code, picture &out, int frames = 3, const std::string &cart_path = "") {
        std::string cart = cart_path;
        if (cart.empty()) {
            cart = dir.file("cart.vx");
            test_write_file(cart, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n" + code + "\n");
        }
        std::string png = dir.file("out.png");
        std::remove(png.c_str());
        std::string command = "HOME=" + dir.path + " " + test_emulator() + test_binary_dir() + "/vxrun " + cart +
                              " -f " + std::to_string(frames) + " --png " + png + " > /dev/null 2>&1";
        int status = std::system(command.c_str());
        unsigned char *rgba = nullptr;
        if (lodepng_decode32_file(&rgba, &out.width, &out.height, png.c_str()) != 0) return -1;
        out.digits.clear();
        for (unsigned i = 0; i < out.width * out.height; i++) {
            uint32_t rgb = (uint32_t)(rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2]);
            auto it = digits.find(rgb);
            out.digits += it == digits.end() ? '?' : it->second;
        }
        std::free(rgba);
        return WEXITSTATUS(status);
    }
};

const char *secondary_ramp = "for c = 0, 15 do poke(0x5f60 + c, 0x80 + c) end ";

}  // namespace

TEST_F(vxrun_pictures, PalettesAndSecondaryModes) {
    struct picture_case {
        std::string draw;
        int x0, y0, x1, y1;
        const char *want;
    } cases[] = {
        {"pal(1, 0x8c, 1) poke(0x5f12, 0x7d) rectfill(0, 0, 1, 0, 1) rectfill(2, 0, 3, 0, 2)", 0, 0, 3, 0, "ssdd"},
        {std::string(secondary_ramp) + "poke(0x5f5f, 0x10) poke(0x5f70, 1) cls(3)", 0, 0, 0, 1, "j|3"},
        {std::string(secondary_ramp) + "poke(0x5f5f, 0x20) poke(0x5f2c, 1) cls() pset(0, 0, 4) pset(64, 0, 1)",
         0, 0, 3, 0, "kk00"},
        {std::string(secondary_ramp) + "poke(0x5f5f, 0x3c) poke(0x5f71, 2) cls(12) pset(1, 0, 3)", 0, 0, 1, 17,
         "g3|gg|gg|gg|gg|gg|gg|gg|hh|ii|hh|hh|hh|hh|hh|hh|ii|ii"},
        {"poke(0x5f2c, 3) cls() pset(0, 0, 9) pset(63, 63, 8)", 0, 0, 1, 1, "99|99"},
        {"poke(0x5f2c, 0xc7) cls() pset(0, 0, 9)", 0, 126, 1, 127, "00|90"},
    };
    for (const picture_case &c : cases) {
        picture p;
        ASSERT_EQ(run("function _draw() " + c.draw + " end", p), 0) << c.draw;
        ASSERT_EQ(p.width, 128u);
        EXPECT_EQ(p.rows(c.x0, c.y0, c.x1, c.y1), c.want) << c.draw;
    }
}

TEST_F(vxrun_pictures, DemoCartsShowTheirPictures) {
    for (const char *name : {"orchard.vx", "coil.vx"}) {
        picture p;
        ASSERT_EQ(run("", p, 60, test_source_dir() + "/assets/carts/" + name), 0) << name;
        std::map<char, int> colours;
        for (char d : p.digits) colours[d]++;
        EXPECT_EQ(colours.count('?'), 0u) << name;
        EXPECT_GE(colours.size(), 5u) << name << " draws a picture of several colours";
    }
}

// A stop message printed on a full page shows whole above the "stopped"
// bar: its four lines read as they do at the top of an empty page.
TEST_F(vxrun_pictures, AStopMessageOnAFullPageShowsWhole) {
    const std::string message =
        "stop('a long message that goes on and on past the edge of the screen so that it must wrap somewhere "
        "sensible')";
    picture alone, full;
    ASSERT_EQ(run("cls() " + message, alone), 0);
    ASSERT_EQ(run("cls() for i=1,20 do print('line '..i) end " + message, full), 0);
    ASSERT_EQ(full.width, 128u);
    std::string lines = alone.rows(0, 0, 127, 23);
    EXPECT_NE(lines.find_first_not_of("0|"), std::string::npos) << "the message is on the page";
    // Four lines of text end where the cursor's line begins, at row 120.
    EXPECT_EQ(full.rows(0, 96, 127, 119), lines);
}
