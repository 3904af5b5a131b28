// Carts asking for screenshots and GIFs in a loop under the headless player:
// about one of each a second of frames reaches the desktop, and log.txt says
// once of each kind that the rest were dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/disk.h"
#include "framework/p_common.h"
#include "shell/headless.h"
#include "shell/headless_fixture.h"
#include "shell/saver.h"
#include "support/test_support.h"

namespace {

constexpr int SECONDS = 10, FRAMES = SECONDS * 30;

int count_lines(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

int count_files(const std::string &folder, const char *extension) {
    int n = 0;
    for (auto &entry : std::filesystem::directory_iterator(folder)) n += entry.path().extension() == extension;
    return n;
}

struct cart_saves : headless_test {};

}  // namespace

TEST_F(cart_saves, ALoopSavesAboutOneOfEachKindASecond) {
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
        test_write_file(cart, test_cart_text(l.code));
        headless_run_options options = {cart.c_str(), nullptr, desktop.c_str()};
        ASSERT_EQ(headless_run_start(options), 0);
        // Each save is written before the next frame, so that a slow worker
        // never refuses one for having too many in hand.
        int pictures = 0, gifs = 0;
        for (int f = 1; f <= FRAMES && !headless_run_ended(); f++) {
            headless_run_frame(0);
            if (!saver_wait_idle(60000)) {
                ADD_FAILURE() << "the saver's worker is stuck";
                break;
            }
            if (f % 30 != 0) continue;
            pictures = count_files(desktop, ".png");
            gifs = count_files(desktop, ".gif");
            if (pictures > f / 30 + 1 || gifs > f / 30 + 1) {
                ADD_FAILURE() << pictures << " screenshots and " << gifs << " GIFs after " << f << " frames";
                break;
            }
        }
        EXPECT_FALSE(headless_run_ended());
        char log_path[MEBO_PATH_MAX];
        std::string log = test_read_file(mebo_prefix_with_appdata_path("log.txt", log_path));
        headless_run_finish();
        EXPECT_GE(pictures, SECONDS - 1);
        EXPECT_GE(gifs, SECONDS - 1);
        EXPECT_EQ(count_lines(log, "extcmd screen: more than one a second"), 1) << log;
        EXPECT_EQ(count_lines(log, "extcmd video: more than one a second"), 1) << log;
    }
}
