// Carts run through vxrun reaching the files and channels of the player: the
// serial sound channel heard in the mixer's output, and a screenshot and a
// GIF asked for by the cart written to the desktop.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct vxrun_files : ::testing::Test {
    test_temp_dir dir;
    // Runs the code as a text cart; its exit status.
    int run(const std::string &code, int frames, const std::string &extra = "") {
        std::string cart = dir.file("cart.vx");
        test_write_file(cart, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n" + code + "\n");
        std::string command = "HOME=" + dir.path + " " + test_emulator() + test_binary_dir() + "/vxrun " + cart +
                              " -f " + std::to_string(frames) + " " + extra + " > /dev/null 2>&1";
        return WEXITSTATUS(std::system(command.c_str()));
    }
    std::vector<std::string> desktop_files() {
        std::vector<std::string> names;
        std::filesystem::path desk = dir.path + "/Desktop";
        if (std::filesystem::exists(desk))
            for (auto &entry : std::filesystem::directory_iterator(desk)) names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(vxrun_files, SerialSoundIsMixedIntoTheOutput) {
    // Bytes of 200 sound as (200 - 128) * 256 over silence, four samples each.
    ASSERT_EQ(run("memset(0x4300, 200, 2048) function _update() serial(0x808, 0x4300, 512) end", 10,
                  "--wav " + dir.file("out.wav")),
              0);
    std::string wav = test_read_file(dir.file("out.wav"));
    size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    size_t count = (wav.size() - data - 8) / 2;
    ASSERT_GT(count, 7000u);
    std::vector<int16_t> samples(count);
    std::memcpy(samples.data(), wav.data() + data + 8, count * 2);
    EXPECT_EQ(samples[0], 18432);
    size_t loud = std::count(samples.begin(), samples.end(), (int16_t)18432);
    EXPECT_GT(loud, count * 9 / 10) << "the queue keeps up with the mixer";
}

TEST_F(vxrun_files, ScreenshotAndGifOfACart) {
    std::filesystem::create_directory(dir.path + "/Desktop");
    ASSERT_EQ(run("n = 0 function _update() n += 1 if n == 20 then extcmd('screen') extcmd('video') end end "
                  "function _draw() cls(8) end",
                  25),
              0);
    std::vector<std::string> files = desktop_files();
    ASSERT_EQ(files.size(), 2u);
    const std::string &gif = files[0], &png = files[1];
    EXPECT_EQ(gif.substr(gif.size() - 6), "_0.gif");
    EXPECT_EQ(png.substr(png.size() - 8), "_000.png");

    unsigned char *rgba = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, png.c_str()), 0u);
    EXPECT_EQ(w, 512u) << "scale 4 by default";
    EXPECT_EQ(h, 512u);
    uint32_t centre = (uint32_t)(rgba[(256 * w + 256) * 4] << 16 | rgba[(256 * w + 256) * 4 + 1] << 8 |
                                 rgba[(256 * w + 256) * 4 + 2]);
    std::free(rgba);

    int error = 0;
    GifFileType *g = DGifOpenFileName(gif.c_str(), &error);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(DGifSlurp(g), GIF_OK);
    EXPECT_EQ(g->SWidth, 384) << "scale 3 by default";
    EXPECT_GE(g->ImageCount, 10);
    // The newest frame shows the screen: its centre is the last value
    // written there, frames after it leaving it unchanged (17).
    int centre_index = 17;
    for (int i = g->ImageCount - 1; i >= 0 && centre_index == 17; i--)
        centre_index = g->SavedImages[i].RasterBits[192 * 384 + 192];
    const GifColorType &c = g->SColorMap->Colors[centre_index];
    EXPECT_EQ((uint32_t)(c.Red << 16 | c.Green << 8 | c.Blue), centre);
    DGifCloseFile(g, &error);
}
