// The window, its presentation and the geometry that places the back page.
#include "framework/blit.h"
#include "log_capture.h"
#include "window_fixture.h"

// Each row gives page size, window size, the pixel-perfect and keep-aspect flags, and the expected
// rectangle. In the first row the largest whole factor fitting 540 is 4, so the page becomes 512 ×
// 512, centred at ((640 − 512) / 2, (540 − 512) / 2) = (64, 14). In the first aspect row 144 ×
// 1080 / 136 = 1143.5 is cut to 1143, and x = (1920 − 1143) / 2 = 388.
TEST(Geometry, DestinationRectangles) {
    struct row {
        int page_w, page_h, window_w, window_h, perfect, keep_aspect;
        crect expected;
    } rows[] = {
        // Whole-number scaling, centred.
        {128, 128, 640, 540, 1, 1, {64, 14, 512, 512}},
        {128, 128, 1920, 1080, 1, 1, {448, 28, 1024, 1024}},
        // A page larger than the window stays at scale 1 with negative offsets.
        {200, 100, 100, 50, 1, 1, {-50, -25, 200, 100}},
        // Largest rectangle of the page's aspect.
        {144, 136, 1920, 1080, 0, 1, {388, 0, 1143, 1080}},
        {256, 128, 300, 300, 0, 1, {0, 75, 300, 150}},
        // Without keep-aspect: the whole window.
        {144, 136, 1920, 1080, 0, 0, {0, 0, 1920, 1080}},
        // A window without size: empty.
        {128, 128, 0, 540, 1, 1, {0, 0, 0, 0}},
    };
    for (const row &r : rows) {
        crect got = mebo_dest_rect_for(r.page_w, r.page_h, r.window_w, r.window_h, r.perfect, r.keep_aspect);
        // The trace adds the page and window sizes to any failure below, since all rows share the
        // same assertions.
        SCOPED_TRACE(testing::Message() << r.page_w << "x" << r.page_h << " in " << r.window_w << "x" << r.window_h);
        EXPECT_EQ(got.x, r.expected.x);
        EXPECT_EQ(got.y, r.expected.y);
        EXPECT_EQ(got.w, r.expected.w);
        EXPECT_EQ(got.h, r.expected.h);
    }
}

// The expected flag marks when the whole-number scale should be chosen. In fullscreen rows the
// thresholds in the comments are nine tenths of the limiting window side: 972 of 1080, 540 of 600
// and 468 of 520. So 128 × 128 in 1920 × 1080 scales by 8 to 1024 and passes, while 144 × 136
// reaches only 7 × 136 = 952.
TEST(Geometry, AutomaticWholeNumberScaling) {
    struct row {
        int page_w, page_h, window_w, window_h, windowed, expected;
    } rows[] = {
        {128, 128, 640, 540, 1, 1},     // windowed and larger than the page
        {720, 400, 1920, 1080, 1, 0},   // wide pages never
        {144, 136, 1920, 1080, 0, 0},   // 7 x 136 = 952 < 972
        {128, 128, 1920, 1080, 0, 1},   // 8 x 128 = 1024 >= 972
        {128, 128, 1024, 768, 0, 1},    // 6 x 128 = 768
        {128, 128, 600, 1000, 0, 0},    // limited by width: 512 < 540
        {128, 128, 520, 1000, 0, 1},    // 512 >= 468
        {128, 128, 100, 100, 1, 0},     // windowed but smaller than the page
        {128, 128, 0, 0, 1, 0},         // no window size
        {0, 128, 640, 540, 1, 0},       // no page size
    };
    for (const row &r : rows)
        EXPECT_EQ(mebo_auto_pixel_perfect(r.page_w, r.page_h, r.window_w, r.window_h, r.windowed), r.expected)
            << r.page_w << "x" << r.page_h << " in " << r.window_w << "x" << r.window_h;
}

// The rate is a whole number of frames per second shifted left 16 bits, so the fraction is
// dropped: 1000 / 16 = 62.5 expects 62 << 16. Zero and negative frame times expect 1000, and a
// 5000 ms frame expects 1 rather than 0.
TEST(Geometry, FramesPerSecond) {
    EXPECT_EQ(mebo_fps_for_frame_time(0), 1000 << 16);
    EXPECT_EQ(mebo_fps_for_frame_time(-5), 1000 << 16);
    EXPECT_EQ(mebo_fps_for_frame_time(16), 62 << 16);
    EXPECT_EQ(mebo_fps_for_frame_time(33), 30 << 16);
    EXPECT_EQ(mebo_fps_for_frame_time(5000), 1 << 16);
}

// Before any frame is measured the rate reads 60. A 25 ms frame gives 1000 / 25 = 40. The second
// end comes 10 ms after the first with no new start and gives 100, so each end also starts the
// next measure.
TEST_F(PlatformTest, FrameMeasureUsesTheClock) {
    EXPECT_EQ(mebo_get_fps(), 60);
    mebo_register_frame_start_for_fps();
    fake::now += 25;
    mebo_register_frame_end_for_fps();
    EXPECT_EQ(mebo_get_fps(), 40);
    fake::now += 10;  // the end restarted the measure
    mebo_register_frame_end_for_fps();
    EXPECT_EQ(mebo_get_fps(), 100);
}

// Opens a windowed 640 x 540 window over a 128 x 128 page of 8 bits.
static void open_window() {
    // Windowed mode is set first, so that the screen call, which takes its mode from the settings,
    // opens a window of the stored size.
    cconfig.windowed = 1;
    mebo_set_window_size(640, 540);
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
}

// The palette holds three bytes per entry in red, green, blue order, so entry 5 occupies bytes 15
// to 17.
static void set_colour(int index, uint8_t r, uint8_t g, uint8_t b) {
    mebo_palette[index * 3] = r;
    mebo_palette[index * 3 + 1] = g;
    mebo_palette[index * 3 + 2] = b;
}

TEST_F(PlatformTest, WindowOpensAtTheSettingsSize) {
    log_capture log;
    open_window();
    ASSERT_NE(sdl_window, nullptr);
    EXPECT_EQ(mebo_get_windowed(), 1);
    int w, h;
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 540);
    ASSERT_NE(mebo_screen, nullptr);
    // The screen bitmap takes the window's size while the back page keeps the requested page size,
    // and the screen's right clip edge equals its width.
    EXPECT_EQ(mebo_screen->width, 640);
    EXPECT_EQ(mebo_screen->height, 540);
    EXPECT_EQ(mebo_screen->depth, 8);
    EXPECT_EQ(mebo_screen->clip_x1, 640);
    ASSERT_NE(mebo_back_page, nullptr);
    EXPECT_EQ(mebo_back_page->width, 128);
    EXPECT_EQ(mebo_back_page->depth, 8);
    EXPECT_EQ(mebo_system_active, 1);
    EXPECT_TRUE(log.has("mebo_set_screen 128 128 8 100\n"));
    EXPECT_TRUE(log.has(" window size: 640 540\n"));
    EXPECT_TRUE(log.has("ok\n"));

    // The destination matches the first geometry row: scale 4, centred at (64, 14).
    crect r = get_dest_rect();
    EXPECT_EQ(r.x, 64);
    EXPECT_EQ(r.y, 14);
    EXPECT_EQ(r.w, 512);
    EXPECT_EQ(r.h, 512);

    // The same size again keeps the page; another size re-creates it.
    cbitmap *page = mebo_back_page;
    // Asking for the same page again is expected to hand back the same bitmap pointer. A different
    // size replaces the page and records that the window was reopened.
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    EXPECT_EQ(mebo_back_page, page);
    ASSERT_EQ(mebo_set_screen(144, 136, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    EXPECT_EQ(mebo_back_page->width, 144);
    EXPECT_EQ(mebo_state.window_reopened, 1);
}

TEST_F(PlatformTest, SmallOrMissingSizesFallBack) {
    // A window size below 32 opens 640 x 540 and is stored.
    cconfig.windowed = 1;
    mebo_set_window_size(20, 400);
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_FROM_SETTINGS), 0);
    // The fallback size is written back into the settings, so a later open uses 640 × 540 as well.
    EXPECT_EQ(cconfig.window_width, 640);
    EXPECT_EQ(cconfig.window_height, 540);
    EXPECT_EQ(mebo_screen->width, 640);

    // The software form opens 640 x 480 for such a size.
    cconfig.software_blit = 1;
    mebo_set_window_size(10, 10);
    // Switching to windowed with the software form on opens the window again, and for the
    // too-small size it takes 640 × 480.
    mebo_set_windowed(1);
    int w, h;
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    // No size given and no desktop known: 384 x 216.
    mebo_state.window_size_set = 0;
    desktop_w = desktop_h = 0;
    // With a 0 × 0 page and no known desktop, the page and the screen are both expected at 384 ×
    // 216.
    ASSERT_EQ(mebo_set_screen(0, 0, 8, MEBO_SCREEN_WINDOWED), 0);
    EXPECT_EQ(mebo_back_page->width, 384);
    EXPECT_EQ(mebo_back_page->height, 216);
    EXPECT_EQ(mebo_screen->width, 384);
}

// The stored window position must survive a round trip through fullscreen, where the screen and
// the window width take the desktop size.
TEST_F(PlatformTest, ToggleFullscreenAndBackKeepsTheWindowedState) {
    cconfig.window_x = 30;
    cconfig.window_y = 40;
    open_window();
    mebo_toggle_fullscreen();
    EXPECT_EQ(mebo_screen_mode, 1);
    EXPECT_EQ(mebo_get_windowed(), 0);
    ASSERT_NE(sdl_window, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(mebo_screen->width, desktop_w);
    EXPECT_EQ(mebo_screen->height, desktop_h);
    EXPECT_EQ(mebo_get_window_width(), desktop_w);

    // Leaving fullscreen restores the 640 × 540 window and keeps the settings' size and position.
    // The 128-wide page stays in place.
    mebo_toggle_fullscreen();
    EXPECT_EQ(mebo_screen_mode, 0);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN);
    int w, h;
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 540);
    EXPECT_EQ(mebo_screen->width, 640);
    EXPECT_EQ(cconfig.window_width, 640);
    EXPECT_EQ(cconfig.window_height, 540);
    EXPECT_EQ(cconfig.window_x, 30);
    EXPECT_EQ(cconfig.window_y, 40);
    EXPECT_EQ(mebo_back_page->width, 128);
}

// Draws a page with four coloured corners and a colour in the middle,
// presents it and checks the window's pixels at the scaled positions.
static void check_presented_page(int fill) {
    // Palette entries 1 to 4 mark the corners and entry 5 is the middle colour. A fill of 0 uses
    // entry 0, which the check expects to show black.
    set_colour(1, 255, 0, 0);
    set_colour(2, 0, 255, 0);
    set_colour(3, 0, 0, 255);
    set_colour(4, 255, 255, 255);
    set_colour(5, 16, 32, 48);
    mebo_rectfill(mebo_back_page, 0, 0, 127, 127, fill);
    mebo_putpixel(mebo_back_page, 0, 0, 1);
    mebo_putpixel(mebo_back_page, 127, 0, 2);
    mebo_putpixel(mebo_back_page, 0, 127, 3);
    mebo_putpixel(mebo_back_page, 127, 127, 4);
    mebo_blit_back_page();
    // The page lands at (64, 14) scaled 4 times in the 640 x 540 window.
    EXPECT_EQ(PlatformTest::window_pixel(64, 14), 0xFF0000u);
    // Page pixel (0, 0) covers window columns 64 to 67 and rows 14 to 17. The far corners start at
    // 64 + 127 × 4 = 572 and 14 + 127 × 4 = 522, and end at 575 and 525.
    EXPECT_EQ(PlatformTest::window_pixel(67, 17), 0xFF0000u);
    EXPECT_EQ(PlatformTest::window_pixel(575, 14), 0x00FF00u);
    EXPECT_EQ(PlatformTest::window_pixel(64, 525), 0x0000FFu);
    EXPECT_EQ(PlatformTest::window_pixel(575, 525), 0xFFFFFFu);
    // Window (320, 270) is page pixel ((320 − 64) / 4, (270 − 14) / 4) = (64, 64), inside the
    // fill.
    uint32_t middle = fill == 5 ? 0x102030u : 0x000000u;
    EXPECT_EQ(PlatformTest::window_pixel(320, 270), middle);
    // Outside the rectangle the window is black.
    EXPECT_EQ(PlatformTest::window_pixel(63, 14), 0u);
    EXPECT_EQ(PlatformTest::window_pixel(320, 13), 0u);
    EXPECT_EQ(PlatformTest::window_pixel(576, 526), 0u);
}

TEST_F(PlatformTest, BackPageIsPresentedEveryPassThroughTheRenderer) {
    open_window();
    ASSERT_NE(sdl_renderer, nullptr) << "the dummy driver's software renderer";
    EXPECT_EQ(cconfig.software_blit, 0);
    // The fills alternate 5, 0, 5, so every presentation must redraw the window; a stale frame
    // would fail the second pass.
    for (int fill : {5, 0, 5}) {
        SCOPED_TRACE(fill);
        check_presented_page(fill);
    }
    EXPECT_EQ(sdl_texture_w, 128);
}

// Without whole-number scaling the 128 page fits a 540 square at ((640 − 540) / 2, 0) = (50, 0).
// Points at a quarter and three quarters of 540 sit well inside the red and blue halves, away from
// the filtered seam. Columns 49 and 50 + 540 = 590 lie just outside.
TEST_F(PlatformTest, RendererScalesAnEnlargedPageIntoTheAspectRectangle) {
    cconfig.pixel_perfect = 0;
    open_window();
    ASSERT_NE(sdl_renderer, nullptr);
    set_colour(1, 255, 0, 0);
    set_colour(2, 0, 0, 255);
    mebo_rectfill(mebo_back_page, 0, 0, 63, 127, 1);
    mebo_rectfill(mebo_back_page, 64, 0, 127, 127, 2);
    mebo_blit_back_page();
    // Enlarged 4 times first, then filtered into 540 x 540 at (50, 0).
    EXPECT_EQ(sdl_texture_w, 512);
    EXPECT_EQ(window_pixel(50 + 135, 270), 0xFF0000u);
    EXPECT_EQ(window_pixel(50 + 405, 270), 0x0000FFu);
    EXPECT_EQ(window_pixel(49, 270), 0u);
    EXPECT_EQ(window_pixel(590, 270), 0u);
}

TEST_F(PlatformTest, BackPageIsPresentedEveryPassInSoftware) {
    // The software form makes no renderer. The same checks run, and run again after a round trip
    // through fullscreen, which makes a new window.
    cconfig.software_blit = 1;
    open_window();
    EXPECT_EQ(sdl_renderer, nullptr);
    for (int fill : {5, 0, 5}) {
        SCOPED_TRACE(fill);
        check_presented_page(fill);
    }
    // Fullscreen and back in software too.
    mebo_toggle_fullscreen();
    mebo_toggle_fullscreen();
    check_presented_page(5);
}

TEST_F(PlatformTest, SoftwareScalingFollowsTheDrawRectangle) {
    cconfig.software_blit = 1;
    open_window();
    // A rectangle partly outside the window.
    cconfig.draw_rect_x = -64;
    // The rectangle starts 64 left of the window and is 256 × 128, which is twice the page across
    // and once down.
    cconfig.draw_rect_y = 10;
    cconfig.draw_rect_w = 256;
    cconfig.draw_rect_h = 128;
    crect r = get_dest_rect();
    EXPECT_EQ(r.x, -64);
    EXPECT_EQ(r.w, 256);
    set_colour(1, 255, 0, 0);
    set_colour(2, 0, 255, 0);
    mebo_rectfill(mebo_back_page, 0, 0, 63, 127, 1);
    mebo_rectfill(mebo_back_page, 64, 0, 127, 127, 2);
    mebo_blit_back_page();
    // The rectangle is moved inside the window, keeping its width.
    EXPECT_EQ(window_pixel(0, 10), 0xFF0000u);
    EXPECT_EQ(window_pixel(127, 10), 0xFF0000u);
    EXPECT_EQ(window_pixel(128, 10), 0x00FF00u);
    EXPECT_EQ(window_pixel(255, 137), 0x00FF00u);
    EXPECT_EQ(window_pixel(256, 10), 0u);
    EXPECT_EQ(window_pixel(0, 138), 0u);
}

// Counts calls of the present hook. It is file-static, and only the next test installs the hook.
static int hook_calls = 0;
static void count_hook() { hook_calls++; }

TEST_F(PlatformTest, OnlyWholePresentationsAreShown) {
    cconfig.software_blit = 1;
    open_window();
    set_colour(5, 16, 32, 48);
    mebo_rectfill(mebo_back_page, 0, 0, 127, 127, 5);
    // A direct call to the platform blit is expected to leave the window's middle black.
    mebo_blit_to_video_plat(mebo_back_page, mebo_screen, 1, 0, 0, 0, 10, 10, 0);
    EXPECT_EQ(window_pixel(320, 270), 0u);
    // While a present hook is installed, presenting the back page calls it once and the window is
    // expected unchanged. Removing the hook lets the next presentation show the fill.
    mebo_state.present_hook = count_hook;
    mebo_blit_back_page();
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(window_pixel(320, 270), 0u);
    mebo_state.present_hook = nullptr;
    mebo_blit_back_page();
    EXPECT_EQ(window_pixel(320, 270), 0x102030u);
}

TEST_F(PlatformTest, ThirtyTwoBitPagesArePresentedAsTheyAre) {
    cconfig.windowed = 1;
    mebo_set_window_size(256, 256);
    // A 64 × 64 page at scale 4 fills the 256 × 256 window. The colour comes through with its top
    // byte dropped by window_pixel's mask, and bmp32 is expected to stay null.
    ASSERT_EQ(mebo_set_screen(64, 64, 32, MEBO_SCREEN_FROM_SETTINGS), 0);
    mebo_rectfill(mebo_back_page, 0, 0, 63, 63, 0xFF123456u);
    mebo_blit_back_page();
    EXPECT_EQ(window_pixel(128, 128), 0x123456u);
    EXPECT_EQ(bmp32, nullptr);
}

TEST_F(PlatformTest, HeadlessSizesOnlyThePage) {
    cconfig.headless = 1;
    // Headless mode makes no window, so the screen takes the page's size and the destination
    // rectangle is empty. Presenting and toggling are expected to do nothing, and the screen mode
    // stays 0 although SetUp set it to 1.
    ASSERT_EQ(mebo_set_screen(128, 128, 8, MEBO_SCREEN_WINDOWED), 0);
    EXPECT_EQ(sdl_window, nullptr);
    ASSERT_NE(mebo_back_page, nullptr);
    EXPECT_EQ(mebo_screen->width, 128);
    mebo_blit_back_page();  // nothing to show it on
    mebo_toggle_fullscreen();
    EXPECT_EQ(mebo_screen_mode, 0);
    crect r = get_dest_rect();
    EXPECT_EQ(r.w, 0);
}

TEST_F(PlatformTest, PaletteIconAndTitle) {
    open_window();
    cpalette *pal = mebo_create_palette();
    pal[3 * 7] = 200;
    // Setting a palette is expected to fill mebo_palette with its entries, so the created palette
    // can be destroyed afterwards.
    mebo_set_palette(pal);
    EXPECT_EQ(mebo_palette[3 * 7], 200);
    mebo_set_palette(mebo_palette);  // itself: nothing
    mebo_destroy_palette(pal);

    cbitmap *icon = mebo_create_bitmap(16, 16, 32);
    cbitmap *flat = mebo_create_bitmap(16, 16, 8);
    mebo_set_window_icon(flat);  // ignored: only 32-bit icons
    mebo_set_window_icon(icon);
    mebo_toggle_fullscreen();    // the new window gets it again
    update_sdl_window_title("a title");
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_window), "a title");
    mebo_video_exit();           // the icon is not the window's to free
    mebo_destroy_bitmap(icon);
    mebo_destroy_bitmap(flat);
}

TEST_F(PlatformTest, PixelPerfectSettingAndAutomaticRule) {
    open_window();
    EXPECT_EQ(mebo_get_pixel_perfect(), 1);
    // The window setup leaves whole-number scaling on; turning it off gives the largest square,
    // 540, centred at x = 50.
    cconfig.pixel_perfect = 0;
    EXPECT_EQ(mebo_get_pixel_perfect(), 0);
    crect r = get_dest_rect();
    EXPECT_EQ(r.w, 540);  // largest square in 640 x 540
    EXPECT_EQ(r.x, 50);
    cconfig.pixel_perfect = -1;
    cconfig.software_blit = 1;  // software scaling is always by whole numbers
    EXPECT_EQ(mebo_get_pixel_perfect(), 1);
}

TEST_F(PlatformTest, OneDisplayOffersNoSecondWindow) {
    // The dummy driver reports one display, so asking for another window gives -1.
    EXPECT_EQ(mebo_num_video_displays(), 1);
    EXPECT_EQ(mebo_choose_display("looking", 1024, 768), -1);
    uint32_t table[256];
    mebo_palette[3 * 9] = 200;
    // With 2, each channel is expected to be halved and truncated: 200 / 2 = 100 = 0x64 and 9 / 2
    // = 4, packed under an alpha of 0xFF.
    calculate_emucol(table, 2);
    EXPECT_EQ(table[9], 0xFF640404u);  // (200, 9, 9) halved
}

TEST_F(PlatformTest, SystemInfoIsLogged) {
    log_capture log;
    // SetUp already ran the system init without logging, so it runs again with the flag on.
    // Renderer and texture-format details appear only once the window is open.
    cconfig.log_system_info = 1;
    mebo_system_init();
    EXPECT_TRUE(log.has("Built-in video drivers:"));
    EXPECT_TRUE(log.has("Current video driver: dummy\n"));
    EXPECT_TRUE(log.has("Displays:\n"));
    open_window();
    std::string text = log.text();
    EXPECT_NE(text.find("  renderer "), std::string::npos);
    EXPECT_NE(text.find("   texture formats ("), std::string::npos);
    EXPECT_NE(text.find("ARGB8888"), std::string::npos);
}

TEST(FatalError, EndsTheProgramWithAFailureStatus) {
    // Under an emulator the test program cannot start itself again.
    testing::FLAGS_gtest_death_test_style = test_emulator().empty() ? "threadsafe" : "fast";
    // The fatal error must end the process with status 1; the printed message is not checked.
    EXPECT_EXIT(mebo_fatal_error("Unable to create window"), testing::ExitedWithCode(1), "");
}
