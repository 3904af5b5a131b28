// Screenshots and GIF recordings: names on the desktop, scales, the GIF's
// bytes and what decoders read back, the recording ring, the label, and the
// run-length code.
#include "shell/record.h"

#include <gif_lib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/run_chain.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/log_capture.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/p_common.h"
#include "framework/pod.h"
#include "framework/sdl2.h"
#include "framework/write_allowance.h"
#include "lua/lib_fixture.h"
#include "shell/app_state.h"
#include "shell/hooks.h"
#include "shell/saver.h"
#include "support/test_support.h"

namespace {

// A cart that can call extcmd, the player's hooks in place, with the page
// given as the screen page until it ends. Each reading of the clock is a
// second after the last, so that no request comes too soon after another.
struct extcmd_cart {
    cbitmap *saved_screen = pstate.screen_page;
    mebo_clock_funcs saved_clock = mebo_clock;
    lib_state lua{lib_state::cart_only};
    static inline int now = 0;
    explicit extcmd_cart(cbitmap *page) {
        vemox_install_hooks();
        pstate.screen_page = page;
        lua_pushcclosure(lua.L, vx_extcmd, 0);
        lua_setglobal(lua.L, "extcmd");
        for (int &next : pstate.cart_save_next) next = 0;
        mebo_clock.get_time = [] { return now += VEMOX_CART_SAVE_INTERVAL_MS; };
    }
    ~extcmd_cart() {
        pstate.screen_page = saved_screen;
        mebo_clock = saved_clock;
    }
};

struct record_test : ::testing::Test {
    test_temp_dir desk;
    cpalette *saved_palette = mebo_palette;
    char saved_desktop[sizeof cconfig.desktop_path];
    cbitmap *frame = mebo_create_bitmap(128, 128, 8);

    void SetUp() override {
        std::memcpy(saved_desktop, cconfig.desktop_path, sizeof saved_desktop);
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s/", desk.path.c_str());
        // Colour i of the palette is (i, 2i, 3i).
        mebo_palette = mebo_create_palette();
        for (int i = 0; i < 256; i++)
            for (int ch = 0; ch < 3; ch++) mebo_palette[i * 3 + ch] = (cpalette)(i * (ch + 1));
        app.gif_len = 8;
        app.gif_scale = 3;
        app.screenshot_scale = 4;
        reset_video();
    }
    void TearDown() override {
        saver_wait_all();
        std::memcpy(cconfig.desktop_path, saved_desktop, sizeof saved_desktop);
        mebo_destroy_palette(mebo_palette);
        mebo_palette = saved_palette;
        mebo_destroy_bitmap(frame);
        set_title(nullptr);
        reset_video();
    }
    // The embedded carts' title, or none.
    static void set_title(const char *title) {
        if (wcart.resource_pod) mebo_destroy_pod(wcart.resource_pod);
        wcart.resource_pod = nullptr;
        if (!title) return;
        wcart.resource_pod = mebo_create_pod(8);
        for (int i = 0; i < 5; i++) {
            cbuffer *b = mebo_create_buffer(64);
            if (i == 4) cbuffer_add_data(b, title, (int)std::strlen(title));
            cpod_add_item(wcart.resource_pod, CPOD_STREAM, b);
        }
    }
    void record(std::initializer_list<std::pair<int, int>> pixels, int fill = 1) {
        std::memset(frame->pixels, fill, 128 * 128);
        for (auto [at, colour] : pixels) frame->pixels[at] = (uint8_t)colour;
        record_video_frame(frame);
    }
    std::string only_file() {
        std::vector<std::string> names = files();
        return names.size() == 1 ? names[0] : "(" + std::to_string(names.size()) + " files)";
    }
    // The desktop's files once every pending save is written.
    std::vector<std::string> files() {
        EXPECT_TRUE(saver_wait_idle(60000)) << "the saver's worker is stuck";
        std::vector<std::string> names;
        cfind f;
        for (int r = mebo_find_first(desk.path.c_str(), "", &f, MEBO_FIND_FILES); r == 0; r = mebo_find_next(&f))
            names.push_back(f.name);
        mebo_find_close(&f);
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The blocks of a GIF file after its screen descriptor and global table,
// as "ext F9: 01 03 00 11", "image 84", "end".
struct gif_bytes {
    std::string data;
    int width() const { return (uint8_t)data[6] | (uint8_t)data[7] << 8; }
    int packed() const { return (uint8_t)data[10]; }
    std::vector<std::string> blocks() const {
        std::vector<std::string> out;
        size_t at = 13 + 3 * (size_t(2) << (packed() & 7));
        char text[64];
        while (at < data.size()) {
            uint8_t kind = data[at];
            if (kind == 0x3B) {
                out.push_back(at + 1 == data.size() ? "end" : "end, then more");
                break;
            }
            if (kind == 0x21) {
                std::string s;
                std::snprintf(text, sizeof text, "ext %02X:", (uint8_t)data[at + 1]);
                s = text;
                at += 2;
                while (uint8_t n = data[at]) {
                    s += " [";
                    for (int i = 1; i <= n; i++) {
                        uint8_t c = data[at + i];
                        std::snprintf(text, sizeof text, std::isgraph(c) ? "%c" : "%02x", c);
                        s += text;
                    }
                    s += "]";
                    at += 1 + n;
                }
                at++;
                out.push_back(s);
            } else if (kind == 0x2C) {
                uint8_t p = data[at + 9];
                std::snprintf(text, sizeof text, "image %02X code %d", p, (uint8_t)data[at + 10 + (p & 0x80 ? 3 * (2 << (p & 7)) : 0)]);
                out.push_back(text);
                at += 10 + (p & 0x80 ? 3 * (2 << (p & 7)) : 0) + 1;
                while (uint8_t n = data[at]) at += 1 + n;
                at++;
            } else {
                out.push_back("junk");
                break;
            }
        }
        return out;
    }
};

// The frames as giflib's decoder reads them.
struct decoded_gif {
    GifFileType *gif = nullptr;
    explicit decoded_gif(const std::string &path) {
        int error = 0;
        gif = DGifOpenFileName(path.c_str(), &error);
        if (gif && DGifSlurp(gif) != GIF_OK) {
            DGifCloseFile(gif, &error);
            gif = nullptr;
        }
    }
    ~decoded_gif() {
        int error;
        if (gif) DGifCloseFile(gif, &error);
    }
    int pixel(int frame, int x, int y) const {
        const SavedImage &image = gif->SavedImages[frame];
        return image.RasterBits[y * image.ImageDesc.Width + x];
    }
    int transparent(int frame) const {
        GraphicsControlBlock gcb;
        DGifSavedExtensionToGCB(gif, frame, &gcb);
        return gcb.TransparentColor;
    }
};

std::string identify(const std::string &path) {
    if (std::system("command -v identify >/dev/null 2>&1") != 0) return "";
    std::string out;
    FILE *p = popen(("identify -format '%m %wx%h;' '" + path + "' 2>&1").c_str(), "r");
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}

}  // namespace

TEST_F(record_test, NamesTakeTheTitleAndTheFirstFreeNumber) {
    set_title("My Game! 2");
    EXPECT_STREQ(get_output_file_name_base(), "My Game  2");
    ASSERT_EQ(save_png_screenshot(frame, 1), 0);
    ASSERT_EQ(save_png_screenshot(frame, 1), 0);
    record({});
    ASSERT_EQ(save_gif(1), 0);
    ASSERT_EQ(save_gif(1), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"My Game  2_0.gif", "My Game  2_000.png", "My Game  2_001.png",
                                                 "My Game  2_1.gif"}));
    set_title(nullptr);
    EXPECT_STREQ(get_output_file_name_base(), "VEMO-X");
    set_title("a/../b");
    EXPECT_STREQ(get_output_file_name_base(), "a    b") << "no separator reaches the path";
}

TEST_F(record_test, ScreenshotScalesAndColourZero) {
    cbitmap *two = mebo_create_bitmap(2, 1, 8);
    two->rows[0][1] = 5;  // (0, 0) stays colour 0
    struct {
        int scale, setting, side;
    } cases[] = {{0, 4, 8}, {3, 4, 6}, {40, 4, 64}, {0, 0, 2}, {0, 50, 64}};
    for (auto c : cases) {
        app.screenshot_scale = c.setting;
        ASSERT_EQ(save_png_screenshot(two, c.scale), 0);
        std::string path = desk.file(only_file());
        unsigned char *rgba = nullptr;
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng_decode32_file(&rgba, &w, &h, path.c_str()), 0u);
        EXPECT_EQ(w, (unsigned)c.side) << c.scale << " " << c.setting;
        EXPECT_EQ(h, (unsigned)c.side / 2);
        // Colour 0 is written as colour 16, opaque; colour 5 as itself.
        EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{16, 32, 48, 255}));
        EXPECT_EQ(std::vector<int>(rgba + (w - 1) * 4, rgba + w * 4), (std::vector<int>{5, 10, 15, 255}));
        std::string id = identify(path);
        if (!id.empty()) {
            EXPECT_EQ(id, "PNG " + std::to_string(c.side) + "x" + std::to_string(c.side / 2) + ";");
        }
        free(rgba);
        std::remove(path.c_str());
    }
    mebo_destroy_bitmap(two);
}

TEST_F(record_test, GifOfSixteenColoursByteForByte) {
    record({});
    record({{1, 2}});
    record({{1, 2}});
    ASSERT_EQ(save_gif(1), 0);
    std::string path = desk.file(only_file());
    gif_bytes g{test_read_file(path)};
    EXPECT_EQ(g.data.substr(0, 6), "GIF89a");
    EXPECT_EQ(g.width(), 128);
    EXPECT_EQ(g.packed(), 0x94);
    EXPECT_EQ(g.data[11], 0) << "background";
    EXPECT_EQ(g.data[12], 0) << "aspect";
    for (int i = 0; i < 32; i++) {
        int want = i < 18 ? i : 0;
        EXPECT_EQ((uint8_t)g.data[13 + 3 * i], want) << "entry " << i;
        EXPECT_EQ((uint8_t)g.data[13 + 3 * i + 2], 3 * want) << "entry " << i;
    }
    EXPECT_EQ(g.blocks(), (std::vector<std::string>{
                              "ext FF: [NETSCAPE2.0] [010000]", "ext F9: [01030011]", "image 84 code 5",
                              "ext F9: [01030011]", "image 00 code 5", "ext F9: [01030011]", "image 00 code 5", "end"}));

    decoded_gif d(path);
    ASSERT_NE(d.gif, nullptr);
    ASSERT_EQ(d.gif->ImageCount, 3);
    EXPECT_EQ(d.pixel(0, 0, 0), 1);
    EXPECT_EQ(d.pixel(0, 1, 0), 1);
    EXPECT_EQ(d.pixel(1, 0, 0), 17) << "unchanged";
    EXPECT_EQ(d.pixel(1, 1, 0), 2);
    EXPECT_EQ(d.pixel(2, 1, 0), 17);
    EXPECT_EQ(d.transparent(2), 17);
    std::string id = identify(path);
    if (!id.empty()) {
        EXPECT_EQ(id, "GIF 128x128;GIF 128x128;GIF 128x128;");
    }
}

TEST_F(record_test, GifOfAllColoursKeepsChangedPixelsVisible) {
    // Colour 17 is a real colour here: a pixel changed to it must not
    // read as unchanged, so the transparent index is one no frame uses.
    record({{0, 140}, {2, 17}});
    record({{0, 140}, {2, 17}, {1, 17}});
    ASSERT_EQ(save_gif(1), 0);
    std::string path = desk.file(only_file());
    gif_bytes g{test_read_file(path)};
    EXPECT_EQ(g.packed(), 0xF7);
    decoded_gif d(path);
    ASSERT_NE(d.gif, nullptr);
    int t = d.transparent(1);
    EXPECT_NE(t, 17);
    EXPECT_NE(t, -1);
    EXPECT_EQ(d.pixel(1, 1, 0), 17);
    EXPECT_EQ(d.pixel(1, 0, 0), t);
    EXPECT_EQ(g.blocks()[2], "image 87 code 8");
    std::remove(path.c_str());

    // Every index in use: no transparency at all, every pixel as it is.
    reset_video();
    for (int f = 0; f < 2; f++) {
        for (int i = 0; i < 128 * 128; i++) frame->pixels[i] = (uint8_t)(i + f);
        record_video_frame(frame);
    }
    for (int i = 0; i < 128 * 128; i++) frame->pixels[i] = (uint8_t)(i + 1);
    record_video_frame(frame);
    ASSERT_EQ(save_gif(1), 0);
    decoded_gif all(desk.file(only_file()));
    ASSERT_NE(all.gif, nullptr);
    EXPECT_EQ(all.transparent(2), -1);
    EXPECT_EQ(all.pixel(2, 5, 0), 6);
}

TEST_F(record_test, GifScales) {
    struct {
        int scale, setting, side;
    } cases[] = {{0, 10, 1024}, {2, 10, 256}, {0, 0, 128}, {0, -3, 128}, {9, 1, 1024}};
    record({});
    for (auto c : cases) {
        app.gif_scale = c.setting;
        ASSERT_EQ(save_gif(c.scale), 0);
        std::string path = desk.file(only_file());
        EXPECT_EQ(gif_bytes{test_read_file(path)}.width(), c.side) << c.scale << " " << c.setting;
        std::remove(path.c_str());
    }
}

TEST_F(record_test, RingKeepsTheNewestFrames) {
    EXPECT_EQ(save_gif(0), 9) << "nothing recorded";
    for (int f = 0; f < 300; f++) record({}, f & 0xFF);
    EXPECT_EQ(video_clip_index, 239);
    EXPECT_EQ(get_current_gif_len(), 7);
    // Slots 0-238 hold frames 61-299 in order.
    EXPECT_EQ(video_clip[0]->pixels[0], 61);
    EXPECT_EQ(video_clip[238]->pixels[0], 299 & 0xFF);
    reset_video();
    EXPECT_EQ(video_clip_index, 0);
    EXPECT_EQ(save_gif(0), 9);

    app.gif_len = 200;  // two minutes at most
    for (int f = 0; f < 3602; f++) record({}, f & 0xFF);
    EXPECT_EQ(video_clip_index, 3599);
    EXPECT_EQ(video_clip[3598]->pixels[0], 3601 & 0xFF);

    app.gif_len = 0;
    reset_video();
    record({});
    EXPECT_EQ(video_clip_index, 0);
    EXPECT_EQ(save_gif(0), GIF_RECORDING_OFF);
}

TEST_F(record_test, UnwritableDesktopFails) {
    test_write_file(desk.file("plain"), "x");
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s/plain/sub/", desk.path.c_str());
    record({});
    {
        // The log names the file, and the folder that could not be made with the system's reason.
        log_capture log;
        EXPECT_EQ(save_png_screenshot(frame, 1), 1);
        EXPECT_EQ(save_gif(1), 1);
        std::string folder = desk.path + "/plain/sub/";
        for (const char *file : {"VEMO-X_000.png", "VEMO-X_0.gif"})
            EXPECT_TRUE(log.has("could not write " + folder + file + ": could not make the folder " + folder +
                                ": Not a directory\n"))
                << log.text();
    }

    // A cart asking for them hears of the failure.
    extcmd_cart cart{frame};
    lib_state &lua = cart.lua;
    struct {
        const char *command, *message;
    } cases[] = {{"screen", "** failed to save screenshot"}, {"video", "** failed to save video"}};
    for (auto &c : cases) {
        lua.run(std::string("extcmd('") + c.command + "')");
        EXPECT_STREQ(app.message_bar.text, c.message);
    }
    reset_video();
    lua.run("extcmd('video')");
    EXPECT_STREQ(app.message_bar.text, "no video recorded (rec: ctrl-8)");
    app.gif_len = 0;
    lua.run("extcmd('rec') extcmd('video')");
    EXPECT_STREQ(app.message_bar.text, "recording off: gif_len is 0");
    app.gif_len = 8;
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s/", desk.path.c_str());
    lua.run("extcmd('screen')");
    EXPECT_STREQ(app.message_bar.text, "saved screenshot to desktop");
}

// Without a desktop_path the desktop is HOME/Desktop, made (0755) when a
// fresh account has none; a named desktop folder is made with the folders
// above it that are missing.
TEST_F(record_test, TheDesktopIsMadeWhenMissing) {
    test_temp_dir user;
    struct desktop {
        std::string home, setting, folder;
    } desktops[] = {
        {user.path, "", user.path + "/Desktop"},
        {user.path + "/gone", user.path + "/new/account/Desktop", user.path + "/new/account/Desktop"},
        {user.path, user.path + "/one/two/three/", user.path + "/one/two/three"},
        {user.path, user.path + "/four//five", user.path + "/four/five"},
    };
    for (const desktop &d : desktops) {
        SCOPED_TRACE(d.folder);
        test_env_var home("HOME", d.home.c_str());
        std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", d.setting.c_str());
        mode_t mask = umask(022);
        EXPECT_EQ(save_png_screenshot(frame, 1), 0);
        saver_wait_all();
        umask(mask);
        struct stat st;
        ASSERT_EQ(stat(d.folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_EQ(stat((d.folder + "/VEMO-X_000.png").c_str(), &st), 0);
    }
}

// Under a home that is not there nothing is made: a screenshot or GIF,
// asked for by key or by a cart, is refused, and says why.
TEST_F(record_test, NothingIsSavedUnderAMissingHome) {
    test_temp_dir user;
    std::string home = user.path + "/gone";
    test_env_var home_variable("HOME", home.c_str());
    cconfig.desktop_path[0] = 0;
    record({});
    {
        log_capture log;
        EXPECT_EQ(save_png_screenshot(frame, 1), 1);
        EXPECT_EQ(save_gif(1), 1);
        for (const char *file : {"VEMO-X_000.png", "VEMO-X_0.gif"})
            EXPECT_TRUE(log.has("could not write " + home + "/Desktop/" + file + ": no home folder (" + home +
                                " does not exist)\n"))
                << log.text();
    }
    extcmd_cart cart{frame};
    struct {
        const char *command, *message;
    } cases[] = {{"screen", "** failed to save screenshot: no home folder"},
                 {"video", "** failed to save video: no home folder"}};
    for (auto &c : cases) {
        cart.lua.run(std::string("extcmd('") + c.command + "')");
        EXPECT_STREQ(app.message_bar.text, c.message);
    }
    struct stat st;
    EXPECT_NE(stat(home.c_str(), &st), 0) << "the home was made";
}

TEST_F(record_test, LabelTakesTheScreenPage) {
    vemox_cart *cart = mebo_create_vemox_cart();
    pitem[0].cart = cart;
    cbitmap *saved_screen = pstate.screen_page;
    pstate.screen_page = frame;
    frame->rows[5][7] = 9;
    EXPECT_EQ(set_cart_label(nullptr), 0);
    ASSERT_NE(cart->label, nullptr);
    EXPECT_EQ(cart->label->rows[5][7], 9);
    frame->rows[5][7] = 3;
    EXPECT_EQ(cart->label->rows[5][7], 9) << "a copy";
    pstate.screen_page = saved_screen;
    pitem[0].cart = nullptr;
    mebo_destroy_vemox_cart(cart);
}

TEST(rle, OneAndTwoByteLengths) {
    struct {
        int run;
        std::vector<int> code;
    } cases[] = {
        {1, {1, 7}},
        {127, {127, 7}},
        {128, {128, 0, 7}},
        {383, {128, 255, 7}},
        {384, {129, 0, 7}},
        {32512, {254, 128, 7}},
        {32513, {254, 128, 7, 1, 7}},  // runs stop at 32,512
    };
    for (auto &c : cases) {
        std::vector<unsigned char> data(c.run, 7);
        cbuffer *b = mebo_create_buffer(16);
        EXPECT_EQ(rle_compress(data.data(), c.run, b), (int)c.code.size()) << c.run;
        EXPECT_EQ(std::vector<int>(b->data, b->data + b->size), c.code) << c.run;
        mebo_destroy_buffer(b);
    }
    unsigned char mixed[] = {1, 1, 2, 3, 3, 3};
    cbuffer *b = mebo_create_buffer(16);
    EXPECT_EQ(rle_compress(mixed, 6, b), 6);
    EXPECT_EQ(std::vector<int>(b->data, b->data + b->size), (std::vector<int>{2, 1, 1, 2, 3, 3}));
    mebo_destroy_buffer(b);
}

// ---- saving off the cart's thread ----

namespace {

// Holds the saver's worker on a job of its own until released: the saves
// asked for meanwhile stay pending, so a test sees what a call did before
// any encoding.
struct held_worker {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    char path[MEBO_PATH_MAX];

    held_worker() {
        int fd = saver_create_file("%s_held_%d", "test", "held_worker", path);
        EXPECT_GE(fd, 0);
        if (fd >= 0) saver_add({hold, drop, this, "held_worker", "held"}, fd, path);
    }
    ~held_worker() {
        release();
        saver_wait_all();
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
    static int hold(void *data, int, const char **) {
        held_worker *self = static_cast<held_worker *>(data);
        std::unique_lock<std::mutex> hold(self->lock);
        self->changed.wait(hold, [self] { return self->released; });
        return 0;
    }
    static void drop(void *data, bool) { std::remove(static_cast<held_worker *>(data)->path); }
};

long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// A whole PNG file: its side, or 0 when it does not decode.
unsigned png_side(const std::string &path) {
    unsigned char *rgba = nullptr;
    unsigned w = 0, h = 0;
    unsigned error = lodepng_decode32_file(&rgba, &w, &h, path.c_str());
    std::free(rgba);
    return error || w != h ? 0 : w;
}

}  // namespace

// The costliest requests a cart can make return before any encoding: the
// file is reserved (empty) while the worker is busy, and comes out whole.
TEST_F(record_test, WorstRequestsReturnBeforeTheirWork) {
    extcmd_cart cart{frame};
    lib_state &lua = cart.lua;
    for (int f = 0; f < 300; f++) record({{f, 3}}, 1 + f % 15);  // a full 8-second ring
    struct {
        const char *call, *message, *file;
        int side;
    } cases[] = {
        {"extcmd('screen', 0x7fff)", "saved screenshot to desktop", "VEMO-X_000.png", 4096},
        {"extcmd('video', 0x7fff)", "saved gif to desktop", "VEMO-X_0.gif", 1024},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.call);
        {
            held_worker worker;
            lua.run(c.call);
            EXPECT_STREQ(app.message_bar.text, c.message);
            EXPECT_EQ(file_size(desk.file(c.file)), 0) << "reserved, not yet written";
            EXPECT_EQ(saver_held(), 2);
        }
        std::string path = desk.file(only_file());
        if (c.side == 4096) {
            EXPECT_EQ(png_side(path), 4096u);
        } else {
            gif_bytes g{test_read_file(path)};
            std::vector<std::string> blocks = g.blocks();
            EXPECT_EQ(g.width(), 1024);
            EXPECT_EQ(blocks.back(), "end");
            EXPECT_EQ(std::count(blocks.begin(), blocks.end(), "image 00 code 5"), 238);
        }
        std::remove(path.c_str());
    }
}

// The save keys pressed every frame: the saves not yet written are bounded,
// the requests beyond them fail at once and write nothing.
TEST_F(record_test, PendingSavesAreBounded) {
    record({});
    int saved = 0, failed = 0;
    for (int i = 0; i < 20; i++) (save_png_screenshot(frame, 0x7fff) == 0 ? saved : failed)++;
    EXPECT_EQ(saved, SAVER_JOBS_MAX);
    EXPECT_EQ(failed, 20 - SAVER_JOBS_MAX);
    EXPECT_EQ(save_gif(0), 1) << "GIFs wait in the same queue";
    std::vector<std::string> names = files();
    ASSERT_EQ((int)names.size(), SAVER_JOBS_MAX);
    for (const std::string &name : names) EXPECT_EQ(png_side(desk.file(name)), 4096u) << name;
    EXPECT_EQ(saver_held(), 0);
    EXPECT_EQ(save_png_screenshot(frame, 1), 0) << "room again once written";
}

// A cart asking every frame holds at most one save of each kind: the
// requests while its last one is being written are dropped without a word,
// so that an ending player waits for no more.
TEST_F(record_test, CartRequestsWaitForTheirLastOfTheKind) {
    record({});
    extcmd_cart cart{frame};
    lib_state &lua = cart.lua;
    {
        held_worker worker;
        for (int i = 0; i < 5; i++) lua.run("extcmd('screen', 1) extcmd('video', 1)");
        EXPECT_EQ(saver_held(), 3) << "the held job, a screenshot and a GIF";
        EXPECT_TRUE(cart_save_writing(VEMOX_CART_SCREENSHOT));
        EXPECT_TRUE(cart_save_writing(VEMOX_CART_GIF));
        EXPECT_EQ(save_png_screenshot(frame, 1), 0) << "the keys are never held back";
    }
    EXPECT_EQ(files().size(), 3u);
    EXPECT_FALSE(cart_save_writing(VEMOX_CART_SCREENSHOT));
    lua.run("extcmd('screen', 1)");
    EXPECT_EQ(saver_held(), 1) << "taken again once written";
}

// A cart's pictures count against the run's write allowance, once written;
// when it is spent the cart's requests fail as a full desktop would, while
// the keys still save.
TEST_F(record_test, CartPicturesSpendTheWriteAllowance) {
    record({});
    extcmd_cart cart{frame};
    write_allowance_reset();
    cart.lua.run("extcmd('screen', 1)");
    saver_wait_all();
    EXPECT_EQ(write_allowance.files, 1);
    EXPECT_EQ(write_allowance.bytes, file_size(desk.file("VEMO-X_000.png")));
    write_allowance.files = WRITE_ALLOWANCE_FILES;
    for (const char *call : {"extcmd('screen', 1)", "extcmd('video', 1)"}) {
        cart.lua.run(call);
        EXPECT_STREQ(app.message_bar.text, call[8] == 's' ? "** failed to save screenshot" : "** failed to save video");
    }
    EXPECT_EQ(save_png_screenshot(frame, 1), 0);
    EXPECT_EQ(save_gif(1), 0);
    EXPECT_EQ(files().size(), 3u);
    EXPECT_EQ(write_allowance.files, WRITE_ALLOWANCE_FILES) << "the keys' saves are the user's";
    write_allowance_reset();
}

// A cart's save whose file is not kept gives back what it took: a desktop
// that is not a folder takes no share of the allowance however often the
// cart asks; a GIF the allowance stops before its first frame gives back
// its file; a save whose writes fail (files limited to 4 KiB, past which a
// write fails) gives back its file and the bytes it wrote.
TEST_F(record_test, ACartsSaveThatFailsGivesBackWhatItTook) {
    record({});
    extcmd_cart cart{frame};
    write_allowance_reset();
    test_write_file(desk.file("plain"), "x");
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s/plain/sub/", desk.path.c_str());
    cart.lua.run("for i=1,600 do extcmd('screen', 1) extcmd('video', 1) end");
    EXPECT_STREQ(app.message_bar.text, "** failed to save video");
    EXPECT_EQ(write_allowance.files, 0);
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s/", desk.path.c_str());

    write_allowance.bytes = WRITE_ALLOWANCE_BYTES - 10;
    cart.lua.run("extcmd('video', 1)");
    EXPECT_EQ(files(), std::vector<std::string>{"plain"});
    saver_reap();
    EXPECT_EQ(write_allowance.files, 0);
    EXPECT_EQ(write_allowance.bytes.load(), WRITE_ALLOWANCE_BYTES - 10);

    write_allowance_reset();
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    sighandler_t saved_signal = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    // Noise takes more than 4 KiB in either form.
    srand(5);
    for (int i = 0; i < 128 * 128; i++) frame->pixels[i] = (uint8_t)(std::rand() % 16);
    record_video_frame(frame);
    cart.lua.run("extcmd('screen', 4) extcmd('video', 4)");
    EXPECT_TRUE(saver_wait_idle(60000));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_signal);
    EXPECT_EQ(files(), std::vector<std::string>{"plain"});
    saver_reap();
    EXPECT_STREQ(app.message_bar.text, "** failed to save video");
    EXPECT_EQ(write_allowance.files, 0);
    EXPECT_EQ(write_allowance.bytes.load(), 0);
    write_allowance_reset();
}

// A cart's GIF still being written when the user starts the next program
// counts against the program that asked for it, not the next one.
TEST_F(record_test, ACartsGifWrittenAfterTheNextProgramStartsIsNotCharged) {
    record({});
    extcmd_cart cart{frame};
    write_allowance_reset();
    int asked = write_allowance.program;
    {
        held_worker busy;
        cart.lua.run("extcmd('video', 1)");
        EXPECT_EQ(write_allowance.files, 1);
        write_allowance_reset();
    }
    saver_wait_all();
    long size = file_size(desk.file("VEMO-X_0.gif"));
    EXPECT_GT(size, 0);
    EXPECT_EQ(write_allowance.files, 0);
    EXPECT_EQ(write_allowance.bytes.load(), 0);
    EXPECT_EQ(write_allowance.ended_bytes, size) << "the program " << asked << " that asked";
    write_allowance_reset();
}

// The screenshot is the picture the framework's writer makes of the page
// scaled up with colour 0 as colour 16, byte for byte, whatever colours
// the page uses: many, two, one, only greys, two indices of one colour, a
// width whose rows do not fill whole bytes.
TEST_F(record_test, ScreenshotBytesAreThePictureScaledUp) {
    struct picture {
        const char *what;
        int width, scale;
        int (*colour)(int i);
    } pictures[] = {
        {"twenty colours and 140", 128, 3, [](int i) { return i == 5 ? 140 : (i / 3 + i / 128) % 20; }},
        {"two", 128, 1, [](int i) { return i % 3 == 0 ? 7 : 0; }},
        {"one", 128, 2, [](int) { return 0; }},
        {"greys", 128, 2, [](int i) { return 200 + i % 5; }},
        {"one colour twice", 128, 1, [](int i) { return i % 2 ? 5 : 6; }},
        {"odd width", 3, 3, [](int i) { return i % 3; }},
    };
    test_temp_dir other;
    for (auto &p : pictures) {
        SCOPED_TRACE(p.what);
        for (int i = 0; i < 256; i++)
            for (int ch = 0; ch < 3; ch++) mebo_palette[i * 3 + ch] = (cpalette)(i >= 200 ? i : i * (ch + 1));
        std::memcpy(mebo_palette + 6 * 3, mebo_palette + 5 * 3, 3);  // colours 5 and 6 look the same
        cbitmap *page = mebo_create_bitmap(p.width, 128, 8);
        for (int i = 0; i < p.width * 128; i++) page->pixels[i] = (uint8_t)p.colour(i);
        ASSERT_EQ(save_png_screenshot(page, p.scale), 0);
        page->pixels[1] = 9;  // drawn after the call: not in the picture
        mebo_palette[9 * 3] = 1;
        std::string saved = test_read_file(desk.file(only_file()));
        page->pixels[1] = (uint8_t)p.colour(1);
        mebo_palette[9 * 3] = 9;
        cbitmap *big = mebo_create_bitmap(p.width * p.scale, 128 * p.scale, 8);
        for (int y = 0; y < big->height; y++)
            for (int x = 0; x < big->width; x++) {
                uint8_t v = page->rows[y / p.scale][x / p.scale];
                big->rows[y][x] = v ? v : 16;
            }
        std::string path = other.file("want.png");
        ASSERT_EQ(mebo_save_png(path.c_str(), big), 0);
        EXPECT_TRUE(saved == test_read_file(path)) << saved.size();
        mebo_destroy_bitmap(big);
        mebo_destroy_bitmap(page);
        std::remove(desk.file(only_file()).c_str());
    }
}

// A GIF holds the frames recorded when it was asked for, though the cart
// records on over every one of them before it is written; two GIFs may
// share frames; the ring goes on as before.
TEST_F(record_test, GifHoldsTheFramesOfItsCall) {
    app.gif_len = 1;  // 30 slots: 29 frames
    for (int f = 0; f < 40; f++) record({{0, f % 16}}, 1 + f % 15);
    {
        held_worker worker;
        ASSERT_EQ(save_gif(1), 0);
        record({{0, 5}}, 7);
        ASSERT_EQ(save_gif(1), 0);
        for (int f = 0; f < 40; f++) record({{0, 2}}, 2);
    }
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 2u);
    for (int g = 0; g < 2; g++) {
        SCOPED_TRACE(g);
        decoded_gif d(desk.file(names[g]));
        ASSERT_NE(d.gif, nullptr);
        ASSERT_EQ(d.gif->ImageCount, 29);
        // Frames 11-39 for the first; 12-39 and the one recorded between
        // the two calls for the second.
        int first = 11 + g;
        EXPECT_EQ(d.pixel(0, 0, 0), first % 16);
        EXPECT_EQ(d.pixel(0, 1, 0), 1 + first % 15);
        EXPECT_EQ(d.pixel(27, 1, 0), g == 0 ? 1 + 38 % 15 : 1 + 39 % 15);
        EXPECT_EQ(d.pixel(28, 1, 0), g == 0 ? 1 + 39 % 15 : 7);
    }
    EXPECT_EQ(video_clip_index, 29);
    EXPECT_EQ(video_clip[28]->pixels[0], 2) << "the ring holds what was recorded after";
    EXPECT_EQ(video_clip[0]->user, 0) << "the ring's bitmaps are lent to nobody now";
}

// Waiting for an idle saver ends at its deadline while a job is stuck,
// and reaps the jobs as soon as all have ended.
TEST_F(record_test, WaitingForAnIdleSaverHasADeadline) {
    {
        held_worker worker;
        ASSERT_EQ(save_png_screenshot(frame, 1), 0);
        EXPECT_FALSE(saver_wait_idle(10));
        EXPECT_EQ(saver_held(), 2);
        worker.release();
        EXPECT_TRUE(saver_wait_idle(60000));
        EXPECT_EQ(saver_held(), 0);
    }
    EXPECT_EQ(files(), std::vector<std::string>{"VEMO-X_000.png"});
}

// A save whose writing fails leaves no file behind; the player says so and
// the log names the file and the reason.
TEST_F(record_test, SaveFailingLaterRemovesItsFile) {
    char path[MEBO_PATH_MAX];
    int fd = saver_create_file("%s_%03d.png", "late", "late_writer", path);
    ASSERT_GE(fd, 0);
    std::snprintf(app.message_bar.text, sizeof app.message_bar.text, "before");
    log_capture log;
    auto half_then_full = [](void *, int fd, const char **) {
        int error = mebo_write_all(fd, "PNG", 3);
        return error ? error : ENOSPC;
    };
    saver_add({half_then_full, nullptr, nullptr, "late_writer", "** failed to save screenshot"}, fd, path);
    saver_wait_all();
    EXPECT_EQ(files(), std::vector<std::string>{});
    EXPECT_STREQ(app.message_bar.text, "** failed to save screenshot");
    EXPECT_TRUE(log.has(std::string("late_writer: could not write ") + path + ": No space left on device\n"))
        << log.text();
}

// The name is the save's from the call: the next save takes the next
// number, and a link in the way is never written through.
TEST_F(record_test, NamesAreReservedAtTheCall) {
    test_temp_dir elsewhere;
    std::string target = elsewhere.file("target");
    ASSERT_EQ(symlink(target.c_str(), desk.file("VEMO-X_000.png").c_str()), 0);
    {
        held_worker worker;
        ASSERT_EQ(save_png_screenshot(frame, 1), 0);
        ASSERT_EQ(save_png_screenshot(frame, 1), 0);
        EXPECT_EQ(file_size(desk.file("VEMO-X_002.png")), 0);
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"VEMO-X_001.png", "VEMO-X_002.png"}));
    EXPECT_EQ(file_size(target), -1) << "the dangling link is left as it was";
    struct stat st;
    EXPECT_TRUE(lstat(desk.file("VEMO-X_000.png").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_EQ(png_side(desk.file("VEMO-X_002.png")), 128u);
}
