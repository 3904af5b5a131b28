// Carts asking for screenshots and GIFs in a loop under the headless player:
// about one of each a second of frames reaches the desktop, and log.txt says
// once of each kind that the rest were dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/disk.h"
#include "framework/p_common.h"
#include "shell/headless.h"
#include "shell/saver.h"
#include "support/test_support.h"

namespace {

constexpr int SECONDS = 10, FRAMES = SECONDS * 30;

int count_lines(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

}  // namespace

TEST(cart_saves, ALoopSavesAboutOneOfEachKindASecond) {
    struct loop {
        const char *what, *code;
    } loops[] = {
        {"every frame", "function _update() extcmd('screen') extcmd('video') end"},
        {"without end", "while true do extcmd('video') extcmd('screen') end"},
    };
    for (const loop &l : loops) {
        SCOPED_TRACE(l.what);
        test_temp_dir dir;
        std::string cart = dir.file("loop.vx"), desktop = dir.file("desk/");
        test_write_file(cart, std::string("vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n") + l.code +
                                  "\n");
        headless_run_options options = {cart.c_str(), nullptr, desktop.c_str()};
        ASSERT_EQ(headless_run_start(options), 0);
        // Each save written before the next frame: a slow worker must not
        // refuse any for having too many in hand.
        for (int f = 0; f < FRAMES && !headless_run_ended(); f++) {
            headless_run_frame(0);
            ASSERT_TRUE(saver_wait_idle(60000)) << "the saver's worker is stuck";
        }
        EXPECT_FALSE(headless_run_ended());
        char log_path[MEBO_PATH_MAX];
        std::string log = test_read_file(mebo_prefix_with_appdata_path("log.txt", log_path));
        headless_run_finish();

        int pictures = 0, gifs = 0;
        for (auto &entry : std::filesystem::directory_iterator(desktop)) {
            std::string name = entry.path().filename().string();
            pictures += name.ends_with(".png");
            gifs += name.ends_with(".gif");
        }
        EXPECT_GE(pictures, SECONDS - 1);
        EXPECT_LE(pictures, SECONDS + 1);
        EXPECT_GE(gifs, SECONDS - 1);
        EXPECT_LE(gifs, SECONDS + 1);
        EXPECT_EQ(count_lines(log, "extcmd screen: more than one a second"), 1) << log;
        EXPECT_EQ(count_lines(log, "extcmd video: more than one a second"), 1) << log;
    }
}
