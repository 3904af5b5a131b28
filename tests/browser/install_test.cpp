// The installers of the carts data.pod may carry.
#include <string>

#include "browser/install.h"
#include "browser_fixture.h"
#include "framework/disk.h"
#include "framework/pod.h"
#include "framework/podfile.h"

namespace {

// Copies the bytes into a new buffer sized exactly to them, so an empty string gives an empty
// stream.
cbuffer *stream_of(const std::string &bytes) {
    cbuffer *b = mebo_create_buffer((int)bytes.size());
    cbuffer_add_data(b, bytes.data(), (int)bytes.size());
    return b;
}

// A pod of memory streams, written as a pod file into a memory stream.
cbuffer *pod_stream(const std::vector<std::string> &items) {
    cpod *pod = mebo_create_pod(16);
    for (const std::string &item : items) cpod_add_item(pod, CPOD_STREAM, stream_of(item));
    cbuffer *file = mebo_create_buffer(64);
    // The test expects 0 from the save; a non-zero result fails the test but the buffer is still
    // returned.
    EXPECT_EQ(mebo_save_pod_file("", pod, file), 0);
    mebo_destroy_pod(pod);
    return file;
}

struct install_test : browser_test {
    std::vector<std::string> demos, games;

    void SetUp() override {
        browser_test::SetUp();
        // Each demo body holds its index, so the file checks later can tell which cart landed
        // under which name.
        for (int i = 0; i < INSTALL_DEMO_COUNT; i++) demos.push_back("-- demo " + std::to_string(i) + "\n");
        // Row 0 of the games pod is left empty; the tests only check rows 1 and up.
        games.push_back("");
        for (int i = 1; i < INSTALL_GAME_ROWS; i++) games.push_back("picture " + std::to_string(i));
        // Items 0-2 and 4-5 are placeholders; 3 the demo pod, 6 the games pod.
        replace_data_pod(mebo_create_pod(8));
        // Seven items are needed so that both the demo index and the games index exist in the pod.
        for (int i = 0; i < 7; i++) {
            cbuffer *item = i == INSTALL_DEMO_ITEM ? pod_stream(demos)
                            : i == INSTALL_GAMES_ITEM ? pod_stream(games)
                                                      : stream_of("x");
            cpod_add_item(wcart.data_pod, CPOD_STREAM, item);
        }
    }
    void TearDown() override {
        // Clears the data pod before the base teardown runs.
        replace_data_pod(nullptr);
        browser_test::TearDown();
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const browser_line &l : browser_lines()) out.push_back(l.text);
        return out;
    }
};

// Installing twice must give the same output, lines and files both times. The heading line is
// drawn in colour 14.
TEST_F(install_test, DemoCartsTwiceTheSame) {
    std::vector<std::string> expected = {"installing demo carts to /demos/"};
    for (int i = 0; i < INSTALL_DEMO_COUNT; i++) expected.push_back(demo_cart_names[i]);
    for (int round = 0; round < 2; round++) {
        browser_lines().clear();
        install_demo_carts();
        EXPECT_EQ(lines(), expected);
        EXPECT_EQ(browser_lines()[0].colour, 14);
        for (int i = 0; i < INSTALL_DEMO_COUNT; i++)
            EXPECT_EQ(test_read_file(root + "demos/" + demo_cart_names[i]), demos[i]);
    }
}

// The root sits under a regular file, so no directory can be made there. The installer prints one
// error line in colour 8 and writes no carts.
TEST_F(install_test, UnwritableRootStopsAtTheFirstCart) {
    test_write_file(home.file("plain"), "a regular file");
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s/plain/root/", home.path.c_str());
    install_demo_carts();
    EXPECT_EQ(lines(), (std::vector<std::string>{"installing demo carts to /demos/", "could not write to disk"}));
    EXPECT_EQ(browser_lines()[1].colour, 8);
}

TEST_F(install_test, PreinstalledCartsLandInTheCacheAndGames) {
    install_preloaded_bbs_carts();
    std::vector<std::string> expected;
    for (int i = 1; i < INSTALL_GAME_ROWS; i++) expected.push_back(preinstalled_titles[i]);
    EXPECT_EQ(lines(), expected);
    for (int i = 1; i < INSTALL_GAME_ROWS; i++) {
        // The cache path comes from the numeric id: id 123456 gives bbs/12/123456.vx.png.
        int n = std::stoi(preinstalled_lids[i]);
        std::string cache = appdata("bbs/" + std::to_string(n / 10000) + "/" + std::to_string(n) + ".vx.png");
        EXPECT_EQ(test_read_file(cache), games[i]) << cache;
        EXPECT_EQ(test_read_file(root + "games/" + preinstalled_files[i]), games[i]);
    }
}

TEST_F(install_test, PlayersDataPodHoldsNoPodThere) {
    // The player's real data.pod is used here. The test expects it to hold no demo or games pod,
    // so each installer prints its message and no directories are created.
    replace_data_pod(mebo_load_pod((test_binary_dir() + "/data.pod").c_str()));
    ASSERT_NE(wcart.data_pod, nullptr);
    install_demo_carts();
    install_preloaded_bbs_carts();
    EXPECT_EQ(lines(), (std::vector<std::string>{"installing demo carts to /demos/", "no demo carts in this player",
                                                 "no games in this player"}));
    EXPECT_FALSE(mebo_directory_exists((root + "demos").c_str()));
    EXPECT_FALSE(mebo_directory_exists((root + "games").c_str()));
    EXPECT_FALSE(mebo_directory_exists(appdata("bbs").c_str()));
}

}  // namespace
