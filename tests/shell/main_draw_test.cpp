// The shell's draw: what reaches the back page, the screen page and the
// recording copy, and the back page on a window of the dummy video driver.
#include "console/console_fixture.h"
#include "console/draw_fixture.h"
#include "console/present.h"
#include "framework/config.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "framework/window_fixture.h"
#include "shell/app_state.h"
#include "shell/message_bar.h"
#include "shell/vemox.h"
#include "support/test_support.h"

namespace {

// A fake clock, installed in SetUp and cleared in TearDown, so the timings of the message bar and
// the glitch are fixed numbers.
int now_ms;
int fake_time() { return now_ms; }

struct main_draw_test : console_test {
    cbitmap *back = nullptr;
    // The global back page is saved when the fixture is built and restored in TearDown before the
    // test's own bitmap is destroyed. video_frame becomes app.video_frame, which stands for the
    // recording copy.
    cbitmap *saved_back = mebo_back_page;
    cbitmap *video_frame = mebo_create_bitmap(128, 128, 8);

    void SetUp() override {
        console_test::SetUp();
        mebo_clock.get_time = fake_time;
        now_ms = 50000;
        wcart.font_pod = make_test_font();
        app.video_frame = video_frame;
        app.message_bar = message_bar_state{};
        app.pause_menu = app_pause_menu{};
        use_back_page(128, 128);
        reset_draw_registers();
    }
    void TearDown() override {
        mebo_back_page = saved_back;
        mebo_destroy_bitmap(back);
        app.video_frame = nullptr;
        mebo_destroy_bitmap(video_frame);
        mebo_destroy_pod(wcart.font_pod);
        wcart.font_pod = nullptr;
        app.message_bar = message_bar_state{};
        mebo_clock.get_time = nullptr;
        console_test::TearDown();
    }
    void use_back_page(int w, int h) {
        mebo_destroy_bitmap(back);
        // The previous test bitmap is destroyed first, so calling this twice in a test does not
        // leak.
        back = mebo_back_page = mebo_create_bitmap(w, h, 8);
    }
    // A cart whose frame is one colour, stepped until it has drawn.
    void run_drawing(const char *draw) {
        start_cart(std::string("function _draw() ") + draw + " end");
        // Three slices, then a check that the cart is still running, so the page holds the cart's
        // drawn frame when mebo_main_draw is called.
        run_slices(3);
        ASSERT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    }
    static int at(const cbitmap *b, int x, int y) { return b->rows[y][x]; }
};

}  // namespace

TEST_F(main_draw_test, PresentsTheScreenAndKeepsFramesWhenAsked) {
    // cls fills the display page with index 3, and pal(3, 0x83, 1) maps 3 to 0x83 in the screen
    // palette. mebo_main_draw applies that map to both the screen page and the back page.
    run_drawing("cls(3) pal(3, 0x83, 1)");
    mebo_main_draw();
    EXPECT_EQ(at(pstate.screen_page, 5, 5), 0x83) << "through the screen palette";
    EXPECT_EQ(at(back, 5, 5), 0x83);

    // A pending request leaves the window's last frame alone.
    pstate.request = VEMOX_REQUEST_STOP;
    // The display page is cleared, so a back page still showing 0x83 proves the draw copied
    // nothing while a request was pending.
    mebo_clear_bitmap(pstate.display_pages[0]);
    mebo_main_draw();
    EXPECT_EQ(at(back, 5, 5), 0x83);
    pstate.request = VEMOX_REQUEST_NONE;

    // A held frame keeps the old screen until the pause menu opens.
    pstate.hold_frame = 1;
    mebo_main_draw();
    EXPECT_EQ(at(back, 5, 5), 0x83);
    app.pause_menu.page = 1;
    mebo_main_draw();
    EXPECT_EQ(at(back, 5, 5), 0);
    app.pause_menu.page = 0;
    pstate.hold_frame = 0;
}

TEST_F(main_draw_test, StoppedConsoleShowsItsBar) {
    pstate.mode = VEMOX_MODE_PROMPT;
    // In prompt mode the draw puts a bar in colour 6 on rows 121..127 with its text in colour 1,
    // and leaves row 120 at 0.
    mebo_main_draw();
    cbitmap *page = pstate.display_pages[0];
    EXPECT_EQ(at(page, 64, 120), 0);
    EXPECT_EQ(at(page, 0, 121), 6);
    EXPECT_EQ(at(page, 127, 127), 6);
    int ink = 0;
    for (int y = 122; y < 127; y++)
        for (int x = 0; x < 128; x++) ink += at(page, x, y) == 1;
    EXPECT_GT(ink, 30) << "\" stopped. press button to exit\" in colour 1";
    EXPECT_EQ(at(back, 0, 121), 6);
}

TEST_F(main_draw_test, MessageBarStaysOutOfRecordings) {
    run_drawing("cls(2)");
    // Halfway through the 1000 ms message, the bar's colour 8 reaches the back page only. The
    // recording copy and the screen page keep cls(2)'s colour 2.
    show_message("saved", 1000);
    now_ms += 500;
    mebo_main_draw();
    EXPECT_EQ(at(back, 127, 124), 8);
    EXPECT_EQ(at(video_frame, 127, 124), 2);
    EXPECT_EQ(at(pstate.screen_page, 127, 124), 2);
}

TEST_F(main_draw_test, GlitchPlaysOnceForItsTime) {
    run_drawing("cls() pset(0, 0, 5) pset(1, 1, 5)");
    activate_extpal_glitch();
    // The glitch ends 150 ms after activation: 50000 + 150.
    EXPECT_EQ(pstate.extpal_glitch_time, now_ms + 150);
    now_ms += 10;
    mebo_main_draw();
    EXPECT_EQ(at(back, 127, 0), 5) << "row 0 moved left, its first pixel at the end";
    EXPECT_EQ(at(back, 1, 1), 5) << "odd rows stay";
    now_ms += 150;
    mebo_main_draw();
    EXPECT_EQ(at(back, 0, 0), 5);
    activate_extpal_glitch();
    // The end time stays at 50150, which is now_ms (50160) minus 10, because the glitch is not
    // armed a second time in this run.
    EXPECT_EQ(pstate.extpal_glitch_time, now_ms - 10) << "not armed again in this run";
}

TEST_F(main_draw_test, ExtraDisplaysFillTheirTiles) {
    use_back_page(256, 256);
    // Poking 0x5f36 with 1 turns on the extra displays, and each display d is cleared to d + 4. On
    // a 256x256 back page, display 0 is the top-left tile, 1 the top-right, 2 the bottom-left and
    // 3 the bottom-right.
    run_drawing("cls(1) poke(0x5f36, 1) for d = 1, 3 do _map_display(d) cls(d + 4) end _map_display(0)");
    mebo_main_draw();
    EXPECT_EQ(at(back, 10, 10), 1);
    EXPECT_EQ(at(back, 128 + 10, 10), 5);
    EXPECT_EQ(at(back, 10, 128 + 10), 6);
    EXPECT_EQ(at(back, 128 + 10, 128 + 10), 7);
    EXPECT_EQ(at(pstate.screen_page, 10, 10), 1) << "the screen page keeps display 0";

    // When switched off, display 3's tile goes blank, its page is cleared, and drawing goes back
    // to display 0.
    vemox_poke(&pstate, wcart.cart, 0x5F36, 0);
    mebo_main_draw();
    EXPECT_EQ(at(back, 128 + 10, 128 + 10), 0);
    EXPECT_EQ(at(pstate.display_pages[3], 10, 10), 0) << "cleared while switched off";
    EXPECT_EQ(pstate.draw_page, pstate.display_pages[0]);
}

// Every cart file name gives a cart id; only a cart downloaded from the web
// service is kept to display 0.
TEST_F(main_draw_test, ExtraDisplaysShowForLocalCartsWithAnId) {
    test_temp_dir home;
    std::snprintf(cconfig.home, sizeof cconfig.home, "%s", home.path.c_str());
    char downloaded[1024];
    mebo_prefix_with_appdata_path("bbs/carts/disp2.vx.png", downloaded);
    struct {
        std::string file;
        bool shown;
    } cases[] = {
        {"disp2.vx", true},
        {home.file("carts/games/disp2.vx.png"), true},
        {downloaded, false},
    };
    use_back_page(256, 256);
    // All three paths give the id "disp2", and the cart is rerun for each file. Only the file
    // under the appdata download folder leaves the extra tiles at 0.
    for (auto &c : cases) {
        std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", c.file.c_str());
        run_drawing("cls(1) poke(0x5f36, 1) for d = 1, 3 do _map_display(d) cls(d + 4) end _map_display(0)");
        EXPECT_STREQ(pstate.cart_id, "disp2") << c.file;
        mebo_main_draw();
        EXPECT_EQ(at(back, 10, 10), 1) << c.file;
        EXPECT_EQ(at(back, 128 + 10, 10), c.shown ? 5 : 0) << c.file;
        EXPECT_EQ(at(back, 10, 128 + 10), c.shown ? 6 : 0) << c.file;
        EXPECT_EQ(at(back, 128 + 10, 128 + 10), c.shown ? 7 : 0) << c.file;
    }
    // The file name and home are cleared, so later tests see neither.
    wcart.working_filename[0] = 0;
    cconfig.home[0] = 0;
}

TEST_F(PlatformTest, WindowShowsTheScreenPageColours) {
    cconfig.windowed = 1;
    mebo_set_window_size(640, 540);
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    cbitmap *pages[4], *screen = mebo_create_bitmap(128, 128, 8);
    for (cbitmap *&p : pages) p = mebo_create_bitmap(128, 128, 8);
    // pstate is saved and filled by hand with four display pages and a screen page. It is restored
    // before those pages are destroyed, so pstate keeps no freed pointers.
    vemox_state saved = pstate;
    std::memcpy(pstate.display_pages, pages, sizeof pages);
    pstate.draw_page = pages[0];
    pstate.screen_page = screen;
    pstate.request = 0;
    pstate.mode = VEMOX_MODE_RUNNING;
    pstate.running = 1;
    for (int c = 0; c < 16; c++) pstate.draw_state.screen_pal[c] = c;
    // The screen palette is the identity except that 4 maps to 0x8A. Palette entry 0x8A is set to
    // 200, 100, 50, which reads back as 0xC86432.
    pstate.draw_state.screen_pal[4] = 0x8A;
    mebo_palette[0x8A * 3] = 200;
    mebo_palette[0x8A * 3 + 1] = 100;
    mebo_palette[0x8A * 3 + 2] = 50;
    mebo_rectfill(pages[0], 0, 0, 127, 127, 4);

    mebo_main_draw();
    mebo_blit_back_page();
    // The page lands at (64, 14) scaled 4 times in the 640 x 540 window.
    EXPECT_EQ(window_pixel(64 + 2, 14 + 2), 0xC86432u);
    EXPECT_EQ(window_pixel(320, 270), 0xC86432u);

    pstate = saved;
    for (cbitmap *p : pages) mebo_destroy_bitmap(p);
    mebo_destroy_bitmap(screen);
}
