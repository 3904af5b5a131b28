// Carts run through vxrun reaching the files and channels of the player: the
// serial sound channel heard in the mixer's output, a screenshot and a GIF
// asked for by the cart written to the desktop vxrun is given, and never to
// the user's own.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct vxrun_files : ::testing::Test {
    test_temp_dir dir;
    // Runs the code as a text cart; its exit status.
    int run(const std::string &code, int frames, const std::string &extra = "") {
        std::string cart = dir.file("cart.vx");
        test_write_file(cart, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n" + code + "\n");
        std::string command = "HOME=" + dir.path + " TMPDIR=" + tmp() + " " + test_emulator() + test_binary_dir() + "/vxrun " + cart +
                              " -f " + std::to_string(frames) + " " + extra + " > /dev/null 2>&1";
        return WEXITSTATUS(std::system(command.c_str()));
    }
    // vxrun's own temporary folders go here.
    std::string tmp() {
        std::filesystem::create_directories(dir.path + "/tmp");
        return dir.path + "/tmp";
    }
    std::vector<std::string> files_in(const std::string &folder) {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder))
            for (auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> desktop_files() { return files_in(dir.path + "/pictures"); }
    // Whether tmp() empties within two minutes: after a signal a program of
    // its own removes the run's home.
    bool tmp_empties() {
        for (int i = 0; i < 12000 && !files_in(tmp()).empty(); i++) usleep(10000);
        return files_in(tmp()).empty();
    }
    // Starts vxrun on a cart that takes one screenshot and runs for ever, its
    // temporary folders in tmp(); the child's id.
    pid_t start_endless_run() {
        std::string cart = dir.file("cart.vx");
        test_write_file(cart, std::string("vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n") +
                                  "function _update() if not shot then shot = 1 extcmd('screen') end end "
                                  "function _draw() cls(8) end\n");
        std::string vxrun = test_binary_dir() + "/vxrun";
        std::string tmp_env = "TMPDIR=" + tmp();
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            putenv(tmp_env.data());
            execl(vxrun.c_str(), vxrun.c_str(), cart.c_str(), "-f", "10000000", (char *)nullptr);
            _exit(127);
        }
        return child;
    }
    // Waits for that run to be going: its folder holds the screenshot. The
    // run's home, or empty when it never got going.
    std::string wait_for_screenshot() {
        for (int i = 0; i < 6000; i++) {
            for (const std::string &run_home : files_in(tmp()))
                if (!files_in(run_home + "/desktop").empty()) return run_home;
            usleep(10000);
        }
        return "";
    }
};

const char *const picture_cart =
    "n = 0 function _update() n += 1 if n == 20 then extcmd('screen') extcmd('video') end end "
    "function _draw() cls(8) end";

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
    ASSERT_EQ(run(picture_cart, 25, "--desktop " + dir.path + "/pictures/"), 0);
    std::vector<std::string> files = desktop_files();
    ASSERT_EQ(files.size(), 2u);
    const std::string &gif = files[0], &png = files[1];
    EXPECT_EQ(gif.substr(gif.size() - 6), "_0.gif");
    EXPECT_EQ(png.substr(png.size() - 8), "_000.png");
    struct stat gif_stat, png_stat;
    ASSERT_EQ(stat(gif.c_str(), &gif_stat), 0);
    ASSERT_EQ(stat(png.c_str(), &png_stat), 0);
    EXPECT_EQ(gif_stat.st_mode & 0777, png_stat.st_mode & 0777) << "a GIF is saved as a screenshot is";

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

// Saves still being written when the run ends are finished first: every
// frame asks for the largest screenshot, the last one at the last frame.
TEST_F(vxrun_files, TheRunsEndWaitsForItsSaves) {
    ASSERT_EQ(run("function _update() extcmd('screen', 32) end", 3, "--desktop " + dir.path + "/pictures/"), 0);
    std::vector<std::string> files = desktop_files();
    ASSERT_FALSE(files.empty());
    for (const std::string &png : files) {
        unsigned char *rgba = nullptr;
        unsigned w = 0, h = 0;
        EXPECT_EQ(lodepng_decode32_file(&rgba, &w, &h, png.c_str()), 0u) << png;
        EXPECT_EQ(w, 4096u) << png;
        std::free(rgba);
    }
}

TEST_F(vxrun_files, WithoutDesktopPicturesStayInTheRunsOwnFolder) {
    std::filesystem::create_directory(dir.path + "/Desktop");
    ASSERT_EQ(run(picture_cart, 25), 0);
    EXPECT_TRUE(files_in(dir.path + "/Desktop").empty()) << "the user's desktop is left alone";
    EXPECT_TRUE(files_in(tmp()).empty()) << "the temporary folder is removed";
}

// SIGTERM and SIGINT in the middle of a long run: the run's temporary
// folder, pictures included, is gone, and vxrun ends by the signal.
TEST_F(vxrun_files, KilledRunRemovesItsTemporaryFolder) {
    if (!test_emulator().empty()) GTEST_SKIP() << "signals go to the emulator";
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        pid_t child = start_endless_run();
        ASSERT_GE(child, 0);
        ASSERT_NE(wait_for_screenshot(), "");
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(tmp_empties());
    }
}

// The run's home is thrown away at its end: nothing kept for later runs is
// written there (config.txt at the end, the controller list at the start),
// only the log. Every file the home gets is seen: those made before the
// watch by the listing, the rest, up to the home's removal, by the watch.
TEST_F(vxrun_files, TheRunsHomeGetsNoSettings) {
    if (!test_emulator().empty()) GTEST_SKIP() << "signals go to the emulator";
    pid_t child = start_endless_run();
    ASSERT_GE(child, 0);
    std::string home = wait_for_screenshot();
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool watched = watch >= 0 && !home.empty() && inotify_add_watch(watch, home.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    std::set<std::string> files;
    for (auto &entry : std::filesystem::directory_iterator(home))
        if (!entry.is_directory()) files.insert(entry.path().filename().string());
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(watched);
    ASSERT_TRUE(tmp_empties()) << "the run ended and its home was removed";
    // The events stay queued after the folder has gone.
    alignas(inotify_event) char events[16384];
    ssize_t n;
    while ((n = read(watch, events, sizeof events)) > 0)
        for (char *at = events; at < events + n; at += sizeof(inotify_event) + ((inotify_event *)at)->len) {
            const inotify_event *event = (const inotify_event *)at;
            if (event->len > 0 && !(event->mask & IN_ISDIR)) files.insert(event->name);
        }
    close(watch);
    EXPECT_EQ(files, std::set<std::string>{"log.txt"});
}

// A cart named by a path that does not fit the player's buffer must not be
// cut to another cart's name; a pipe, a device or a folder is no cart and
// must not block the run.
TEST_F(vxrun_files, CartNamesThatAreNoPlainFileAreRefused) {
    std::string cart = "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nprinth('ran')\n";
    // A cart file whose path is exactly as long as the buffer keeps.
    std::string folder = dir.path;
    while (folder.size() < 900) folder += "/" + std::string(100, 'd');
    std::filesystem::create_directories(folder);
    std::string cut = folder + "/" + std::string(1023 - folder.size() - 1, 'c');
    ASSERT_EQ(cut.size(), 1023u);
    test_write_file(cut, cart);
    std::string pipe = dir.file("pipe.vx");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    struct refused {
        std::string name;
        const char *reason;  // the line after "could not load NAME"
    };
    for (const refused &r : {refused{cut + ".vx", "file name too long"}, refused{pipe, "not a regular file"},
                             refused{"/dev/zero", "not a regular file"}, refused{dir.path, "a folder, not a file"}}) {
        std::string errors = dir.file("errors.txt");
        std::string command = "HOME=" + dir.path + " TMPDIR=" + tmp() + " " + test_emulator() + test_binary_dir() +
                              "/vxrun " + r.name + " -f 5 2> " + errors;
        FILE *out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        char text[64] = {};
        size_t n = std::fread(text, 1, sizeof text - 1, out);
        int status = pclose(out);
        EXPECT_EQ(std::string(text, n), "") << r.name.size();
        EXPECT_EQ(WEXITSTATUS(status), 1) << r.name.size();
        std::string said = test_read_file(errors);
        size_t line = said.find("could not load ");
        ASSERT_NE(line, std::string::npos) << said;
        size_t next = said.find('\n', line) + 1;
        EXPECT_EQ(said.substr(next, said.find('\n', next) - next), r.reason);
    }
    EXPECT_EQ(run("printh('ran')", 5), 0) << "an ordinary cart still runs";
}
