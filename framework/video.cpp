/*
 * Owns the window and puts frames on it. mebo_system_init starts SDL and sets the GL attributes,
 * mebo_video_init makes the grey palette and reads the desktop size, and mebo_set_screen makes the
 * back page before opening the window through mebo_set_screen_plat or its software path. The
 * window's size is kept in screen_record, which mebo_screen points at. To show a frame, image_for
 * turns the page into 32-bit through the palette; then either present_software scales it into the
 * window surface by hand, or present_renderer streams it into a texture. mebo_video_exit frees all
 * of this again.
 */
#include "framework/video.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/blit.h"
#include "framework/config.h"
#include "framework/display_x.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/mouse0.h"
#include "framework/pod.h"
#include "framework/sdl2.h"
#include "framework/text.h"
#include "framework/sdl_library.h"

// The page the program draws into; mebo_set_screen remakes it when its size or depth changes.
cbitmap *mebo_back_page = nullptr;
// Points at screen_record once a screen is set, and is null before then and after exit; it owns no
// pixels.
cbitmap *mebo_screen = nullptr;
cpalette *mebo_palette = nullptr;
static cpalette *black_palette = nullptr;
static cbitmap screen_record;  // stands for the window; never drawn into

// 1 is fullscreen and 0 is windowed, as mebo_get_windowed reads it.
int mebo_screen_mode = 1;
int desktop_w = 0, desktop_h = 0;
int mebo_system_active = 0;
// 16.16 fixed point: 60 << 16 = 3932160 means 60 frames per second, and mebo_get_fps shifts it
// back.
int smoothed_fps = 60 << 16;

SDL_Window *sdl_window = nullptr;
SDL_Renderer *sdl_renderer = nullptr;
static SDL_Texture *sdl_texture = nullptr;
// The size sdl_texture was made at; present_renderer makes a new texture when the image's size
// differs.
int sdl_texture_w = 0;
static int sdl_texture_h = 0;
static SDL_Texture *fps_texture = nullptr;
static cbitmap *fps_bmp = nullptr;
static cbitmap *window_icon_bmp = nullptr;
SDL_Window *sdl_window_display = nullptr;
static SDL_GLContext sdl_gl_context = nullptr;
static SDL_GLContext display_gl_context = nullptr;
// A reused 32-bit copy of an 8-bit page, remade only when the page's size changes.
cbitmap *bmp32 = nullptr;

static int video_started = 0;
static int fps_frame_start = 0;

// Gives 0 x 0 when there is no window.
static void read_window_size(int *w, int *h) {
    *w = *h = 0;
    if (sdl_window) mebo_sdl().SDL_GetWindowSize(sdl_window, w, h);
}

int mebo_get_pixel_perfect_plat() {
    if (!mebo_back_page) return 0;
    // A setting of 0 or more overrides; a negative one leaves the choice to the page and window
    // sizes.
    if (cconfig.pixel_perfect >= 0) return cconfig.pixel_perfect;
    int ww, wh;
    read_window_size(&ww, &wh);
    return mebo_auto_pixel_perfect(mebo_back_page->width, mebo_back_page->height, ww, wh, mebo_screen_mode == 0);
}

crect get_dest_rect() {
    // A configured rectangle wins only when both its sides are positive.
    if (cconfig.draw_rect_w > 0 && cconfig.draw_rect_h > 0)
        return {cconfig.draw_rect_x, cconfig.draw_rect_y, cconfig.draw_rect_w, cconfig.draw_rect_h};
    int ww, wh;
    read_window_size(&ww, &wh);
    // With no window, or a window of zero size, the rectangle is empty and both presenters draw
    // nothing.
    if (ww <= 0 || wh <= 0) return {0, 0, 0, 0};
    int pw = mebo_back_page ? mebo_back_page->width : 0, ph = mebo_back_page ? mebo_back_page->height : 0;
    int perfect = mebo_get_pixel_perfect();
    // The scaling hint is refreshed on every call to follow the current pixel-perfect choice.
    mebo_sdl().SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, perfect ? "nearest" : "linear");
    return mebo_dest_rect_for(pw, ph, ww, wh, perfect, cconfig.keep_aspect);
}

// ---- errors and platform information ----------------------------------------------

void checkSDLError() {
    // Before SDL is loaded there is no error to ask for.
    if (!mebo_sdl_loaded()) return;
    const char *error = mebo_sdl().SDL_GetError();
    if (error && error[0]) {
        std::printf("SDL Error: %s\n", error);
        std::fflush(stdout);
        // Cleared after printing so the same message is not printed again.
        mebo_sdl().SDL_ClearError();
    }
}

void mebo_fatal_error(const char *message) {
    checkSDLError();
    std::printf("\n\n** FATAL ERROR: %s\n\n", message ? message : "");
    std::fflush(stdout);
    mebo_debugf("\n\n** FATAL ERROR: %s\n\n", message ? message : "");
    mebo_config_skip_save();  // the settings of a run that broke off stay as they were
    mebo_exit();
    // A failed start is reported to whoever started the program.
    std::exit(1);
}

// Straight into the first log file, without indentation.
static void log_raw(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void log_raw(const char *format, ...) {
    // Without a log file nothing is written.
    if (!mebo_state.log_file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(mebo_state.log_file, format, args);
    va_end(args);
    std::fflush(mebo_state.log_file);
}

static void log_pixel_format(Uint32 format) {
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        log_raw("Unknwon");
        return;
    }
    const char *name = mebo_sdl().SDL_GetPixelFormatName(format);
    // The prefix is dropped, so "SDL_PIXELFORMAT_ARGB8888" is logged as "ARGB8888"; other names
    // are logged as a hex number.
    if (name && std::strncmp(name, "SDL_PIXELFORMAT_", 16) == 0 && std::strcmp(name, "SDL_PIXELFORMAT_UNKNOWN") != 0)
        log_raw("%s", name + 16);
    else
        log_raw("0x%8.8x", format);
}

void SDLTest_PrintRenderer(void *renderer_info) {
    SDL_RendererInfo own;
    SDL_RendererInfo *info = (SDL_RendererInfo *)renderer_info;
    // A null argument asks for the open renderer's info, and nothing is logged if there is none.
    if (!info) {
        if (!sdl_renderer || mebo_sdl().SDL_GetRendererInfo(sdl_renderer, &own) != 0) return;
        info = &own;
    }
    log_raw("  renderer %s:\n", info->name ? info->name : "");
    log_raw("   flags: 0x%8.8X", info->flags);
    log_raw(" (");
    Uint32 rest = info->flags;
    bool first = true;
    // Each named flag is printed and then cleared from rest, so the loop below logs only bits with
    // no name. Example: flags 0x0A prints "Accelerated | 0x00000008".
    auto name_flag = [&](Uint32 bit, const char *name) {
        if (!(rest & bit)) return;
        log_raw("%s%s", first ? "" : " | ", name);
        first = false;
        rest &= ~bit;
    };
    name_flag(SDL_RENDERER_ACCELERATED, "Accelerated");
    name_flag(SDL_RENDERER_PRESENTVSYNC, "PresentVSync");
    for (int bit = 0; bit < 32; bit++)
        if (rest & (1u << bit)) {
            log_raw("%s0x%8.8x", first ? "" : " | ", 1u << bit);
            first = false;
        }
    log_raw(")\n");
    log_raw("   texture formats (%d): ", (int)info->num_texture_formats);
    for (Uint32 i = 0; i < info->num_texture_formats; i++) {
        if (i > 0) log_raw(", ");
        log_pixel_format(info->texture_formats[i]);
    }
    log_raw("\n");
    // The size line is left out when both limits are 0.
    if (info->max_texture_width || info->max_texture_height)
        log_raw("   max texture size: %dx%d\n", info->max_texture_width, info->max_texture_height);
}

void log_system_info() {
    mebo_log_driver_names("video", mebo_sdl().SDL_GetNumVideoDrivers(), mebo_sdl().SDL_GetVideoDriver);
    const char *current = mebo_sdl().SDL_GetCurrentVideoDriver();
    mebo_debugf("Current video driver: %s\n", current ? current : "(none)");
    int renderers = mebo_sdl().SDL_GetNumRenderDrivers();
    if (renderers > 0) {
        mebo_debug("Built-in render drivers:\n");
        for (int i = 0; i < renderers; i++) {
            SDL_RendererInfo info;
            if (mebo_sdl().SDL_GetRenderDriverInfo(i, &info) == 0) SDLTest_PrintRenderer(&info);
        }
    } else {
        mebo_debug("No built-in render drivers\n");
    }
    // After the list of drivers, the renderer actually open, if there is one.
    SDLTest_PrintRenderer(nullptr);
    int displays = mebo_sdl().SDL_GetNumVideoDisplays();
    if (displays > 0) {
        mebo_debug("Displays:\n");
    } else {
        mebo_debug("No displays found\n");
    }
    for (int d = 0; d < displays; d++) {
        const char *name = mebo_sdl().SDL_GetDisplayName(d);
        mebo_debugf("[%s]\n ", name ? name : "");
        int modes = mebo_sdl().SDL_GetNumDisplayModes(d);
        for (int m = 0; m < modes; m++) {
            SDL_DisplayMode mode;
            if (mebo_sdl().SDL_GetDisplayMode(d, m, &mode) != 0) continue;
            mebo_debugf("  display_mode %d: %d x %d (%d) ", m, mode.w, mode.h, mode.refresh_rate);
            log_pixel_format(mode.format);
            log_raw("\n");
        }
    }
}

// ---- start-up ---------------------------------------------------------------------

static bool video_driver_is(const char *name) {
    const char *current = mebo_sdl().SDL_GetCurrentVideoDriver();
    return current && std::strcmp(current, name) == 0;
}

// The board's own display driver opens one fullscreen window for the whole
// run. A desktop (x11) keeps ordinary windows, and so do SDL's drivers without
// a display (dummy, offscreen), which stand in for a desktop in tests.
static bool single_fullscreen_window() {
    // Only a board build running under a driver other than these three opens one fullscreen
    // window.
    return mebo_build_rpi && !video_driver_is("x11") && !video_driver_is("dummy") && !video_driver_is("offscreen");
}

// Without a display SDL falls back on its own to a driver that shows
// nothing, and the player would run for ever unseen. Such a driver chosen on
// purpose (SDL's variable set) is left alone.
static void refuse_invisible_window() {
    const char *chosen = std::getenv("SDL_VIDEODRIVER");
    const char *hint = std::getenv("SDL_VIDEO_DRIVER");
    // Either variable set to a non-empty value counts as a chosen driver.
    if ((chosen && chosen[0]) || (hint && hint[0])) return;
    if (!video_driver_is("offscreen") && !video_driver_is("dummy")) return;
    std::fprintf(stderr, "%s: no display to show a window on (to run a cart without one: -x CART)\n",
                 mebo_state.application_title);
    mebo_debug("no display to show a window on\n");
    // SDL is shut down before the process exits.
    mebo_sdl().SDL_QuitSubSystem(SDL_INIT_EVERYTHING);
    std::exit(1);
}

int mebo_system_init() {
    Uint32 flags = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                   SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
    // The sensor subsystem is asked for only on these builds.
    if (mebo_build_macos || mebo_build_rpi) flags |= SDL_INIT_SENSOR;
    if (cconfig.headless) {
        // With flags 0, SDL_Init is never called below.
        flags = 0;
        mebo_debug(" running in headless mode\n");
    } else if (cconfig.framebuffer) {
        // Framebuffer mode keeps every subsystem except video.
        flags &= ~(Uint32)SDL_INIT_VIDEO;
        mebo_debug(" running in framebuffer mode\n");
    }
    SDL_version compiled;
    SDL_VERSION(&compiled);
    mebo_debugf("Compiled against SDL version: %d.%d.%d\n", compiled.major, compiled.minor, compiled.patch);
    // A run without a window needs nothing of SDL: it is not even opened
    // (a program linked with it has it open already).
    if (!cconfig.headless) {
        mebo_sdl().SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // SIGTERM and SIGINT are the player's own (mebo_catch_window_stop_signals):
        // SDL would see them only between frames.
        mebo_sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A sound device that cannot open never keeps the player from
        // starting: it starts without sound, and the sound start says why.
        bool started = mebo_sdl().SDL_Init(flags) == 0;
        // The retry without audio happens only when the first start failed and audio was asked
        // for.
        if (!started && (flags & SDL_INIT_AUDIO)) started = mebo_sdl().SDL_Init(flags & ~SDL_INIT_AUDIO) == 0;
        // mebo_fatal_error ends the process, so nothing below runs without SDL.
        if (!started) mebo_fatal_error("Unable to initialize SDL");
        // Before any window: an error the display answers a late request
        // with ends nothing from the first.
        mebo_display_catch_errors();
    }
    // The linked version is logged only once the library is loaded.
    if (mebo_sdl_loaded()) {
        SDL_version linked;
        mebo_sdl().SDL_GetVersion(&linked);
        mebo_debugf("Linked against SDL version:   %d.%d.%d\n", linked.major, linked.minor, linked.patch);
    }
    // A headless run skips the driver checks and the GL attributes.
    if (cconfig.headless) return 0;
    if (cconfig.log_system_info) {
        log_system_info();
    } else {
        const char *current = mebo_sdl().SDL_GetCurrentVideoDriver();
        mebo_debugf("Current video driver: %s\n", current ? current : "(none)");
    }
    // May end the process, before any GL attribute is set.
    refuse_invisible_window();
    mebo_sdl().SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    mebo_sdl().SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    mebo_sdl().SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    mebo_sdl().SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    mebo_sdl().SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    mebo_sdl().SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // GLES 2.0 on the board and a 3.3 core profile elsewhere.
    if (mebo_build_rpi) {
        mebo_sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        mebo_sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        mebo_sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        // Under a desktop on the board the window surface is the dependable way.
        if (video_driver_is("x11")) {
            // These settings are read later by mebo_set_screen_plat and
            // mebo_get_pixel_perfect_plat.
            cconfig.software_blit = 1;
            cconfig.pixel_perfect = 1;
        }
    } else {
        mebo_sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        mebo_sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        mebo_sdl().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    }
    return 0;
}

int mebo_system_exit() {
    // Only board builds shut down video here.
    if (mebo_build_rpi && !cconfig.headless) mebo_sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}

int mebo_video_init() {
    // Further calls do nothing until mebo_video_exit clears the flag.
    if (video_started) return 0;
    video_started = 1;
    mebo_palette = mebo_create_palette();
    if (mebo_palette)
        for (int i = 0; i < 256; i++) mebo_palette[i * 3] = mebo_palette[i * 3 + 1] = mebo_palette[i * 3 + 2] = (uint8_t)i;
    black_palette = mebo_create_palette();
    desktop_w = desktop_h = 0;
    if (!cconfig.headless) {
        SDL_DisplayMode mode;
        // Only display 0 is asked; on failure the size stays 0 x 0, which mebo_set_screen handles.
        if (mebo_sdl().SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            desktop_w = mode.w;
            desktop_h = mode.h;
        }
    }
    smoothed_fps = 60 << 16;
    return 0;
}

static void destroy_textures() {
    if (sdl_texture) mebo_sdl().SDL_DestroyTexture(sdl_texture);
    if (fps_texture) mebo_sdl().SDL_DestroyTexture(fps_texture);
    sdl_texture = fps_texture = nullptr;
    sdl_texture_w = sdl_texture_h = 0;
}

static void destroy_window() {
    // The keyboard layer is told before the window goes.
    if (sdl_window) mebo_keys_window_closing();
    destroy_textures();
    // Textures and the renderer go before the window they belong to.
    if (sdl_renderer) mebo_sdl().SDL_DestroyRenderer(sdl_renderer);
    sdl_renderer = nullptr;
    if (sdl_gl_context) mebo_sdl().SDL_GL_DeleteContext(sdl_gl_context);
    sdl_gl_context = nullptr;
    if (sdl_window) mebo_sdl().SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
}

int mebo_video_exit() {
    if (!video_started) return 0;
    video_started = 0;
    // mebo_destroy_bitmap's result is stored back, which leaves these pointers null.
    mebo_back_page = mebo_destroy_bitmap(mebo_back_page);
    bmp32 = mebo_destroy_bitmap(bmp32);
    fps_bmp = mebo_destroy_bitmap(fps_bmp);
    fattened_back_page = mebo_destroy_bitmap(fattened_back_page);
    mebo_destroy_mouse_bmp();
    mebo_destroy_palette(mebo_palette);
    mebo_destroy_palette(black_palette);
    mebo_palette = black_palette = nullptr;
    if (!cconfig.headless) {
        destroy_window();
        if (display_gl_context) mebo_sdl().SDL_GL_DeleteContext(display_gl_context);
        display_gl_context = nullptr;
        if (sdl_window_display) mebo_sdl().SDL_DestroyWindow(sdl_window_display);
        sdl_window_display = nullptr;
    }
    mebo_screen = nullptr;
    window_icon_bmp = nullptr;  // the owner may free it once the window is gone
    return 0;
}

// ---- the window -----------------------------------------------------------------

static void set_screen_record(int window_w, int window_h, int depth) {
    // Zeroed so the record has no pixels, then clipped to the whole window.
    std::memset(&screen_record, 0, sizeof screen_record);
    screen_record.width = window_w;
    screen_record.height = window_h;
    screen_record.depth = depth;
    screen_record.clip_x1 = window_w;
    screen_record.clip_y1 = window_h;
    mebo_screen = &screen_record;
}

int mebo_set_screen(int width, int height, int depth, int flags) {
    mebo_debugf("mebo_set_screen %d %d %d %x\n", width, height, depth, flags);
    // A zero side takes the desktop size. If that is also 0 and no window size was set, the size
    // falls to 384 x 216 below.
    if (width == 0 || height == 0) {
        width = desktop_w;
        height = desktop_h;
        mebo_debugf("retrieving desktop resolution: %d %d\n", width, height);
    }
    int window_w, window_h;
    if (mebo_state.window_size_set) {
        // A configured window side under 32 replaces both sides with 640 x 540.
        if (cconfig.window_width < 32 || cconfig.window_height < 32) {
            cconfig.window_width = 640;
            cconfig.window_height = 540;
        }
        window_w = cconfig.window_width;
        window_h = cconfig.window_height;
        mebo_debugf(" window size: %d %d\n", window_w, window_h);
    } else {
        // Without a set window size, the window matches the page, and that size is written back
        // into the settings.
        window_w = cconfig.window_width = width;
        window_h = cconfig.window_height = height;
    }
    // From settings, only windowed is forced. Otherwise, when both flags are given, fullscreen
    // wins because it is tested second.
    if (flags & MEBO_SCREEN_FROM_SETTINGS) {
        if (cconfig.windowed) mebo_screen_mode = 0;
    } else {
        if (flags & MEBO_SCREEN_WINDOWED) mebo_screen_mode = 0;
        if (flags & MEBO_SCREEN_FULLSCREEN) mebo_screen_mode = 1;
    }
    // Example: desktop size unknown (0 x 0), so both the page and the window become 384 x 216.
    if (!mebo_state.window_size_set && (width == 0 || height == 0)) {
        width = window_w = 384;
        height = window_h = 216;
    }
    // A page of the same size and depth is kept, along with its pixels.
    if (mebo_back_page &&
        (mebo_back_page->width != width || mebo_back_page->height != height || mebo_back_page->depth != depth))
        mebo_back_page = mebo_destroy_bitmap(mebo_back_page);
    if (!mebo_back_page) mebo_back_page = mebo_create_bitmap(width, height, depth);
    // Framebuffer and headless runs open no window, but the screen record is still set.
    if (!cconfig.framebuffer && !cconfig.headless) {
        // The platform call may replace window_w and window_h with the size the window really got.
        int result = mebo_set_screen_plat(&window_w, &window_h, width, height, depth, flags);
        if (result != 0) return result;
    }
    set_screen_record(window_w, window_h, depth);
    mebo_debugf(" desktop size: %d %d\n", desktop_w, desktop_h);
    mebo_debug("ok\n");
    return 0;
}

void mebo_set_window_size(int width, int height) {
    cconfig.window_width = width;
    cconfig.window_height = height;
    mebo_state.window_size_set = 1;
}

// The position a new window is opened at, and in fullscreen its size.
static void place_window(int *x, int *y, int *window_w, int *window_h) {
    // Windowed mode uses the configured position, where -1 means undefined; fullscreen mode starts
    // at 0, 0.
    if (mebo_screen_mode == 0) {
        *x = cconfig.window_x == -1 ? (int)SDL_WINDOWPOS_UNDEFINED : cconfig.window_x;
        *y = cconfig.window_y == -1 ? (int)SDL_WINDOWPOS_UNDEFINED : cconfig.window_y;
    } else {
        *x = *y = 0;
    }
    bool display_valid = cconfig.display >= 0 && cconfig.display < mebo_sdl().SDL_GetNumVideoDisplays();
    if (display_valid) {
        SDL_Rect bounds;
        if (mebo_sdl().SDL_GetDisplayBounds(cconfig.display, &bounds) == 0) {
            // An undefined position becomes 0 so the display's origin can be added. Example: a
            // display at x 1920 and a window at x 100 give x 2020.
            if (*x == (int)SDL_WINDOWPOS_UNDEFINED) *x = 0;
            if (*y == (int)SDL_WINDOWPOS_UNDEFINED) *y = 0;
            *x += bounds.x;
            *y += bounds.y;
            mebo_debugf("adding display boundary offset: %d %d (%d %d)\n", bounds.x, bounds.y, bounds.w, bounds.h);
        }
    }
    // Windowed mode keeps the size it was given.
    if (mebo_screen_mode != 1) return;
    if (display_valid) {
        SDL_DisplayMode mode;
        if (mebo_sdl().SDL_GetCurrentDisplayMode(cconfig.display, &mode) == 0) {
            desktop_w = mode.w;
            desktop_h = mode.h;
            mebo_debugf("fullscreen; updated desktop of display %d to %d %d\n", cconfig.display, desktop_w, desktop_h);
        }
    }
    // A configured fullscreen size overrides the display mode, but only when both sides are
    // non-zero.
    if (cconfig.fullscreen_width && cconfig.fullscreen_height) {
        desktop_w = cconfig.fullscreen_width;
        desktop_h = cconfig.fullscreen_height;
        mebo_debugf("overriding with preferred window size: %d %d\n", desktop_w, desktop_h);
    }
    mebo_debugf("setting fullscreen window size to %d %d\n", desktop_w, desktop_h);
    *window_w = desktop_w;
    *window_h = desktop_h;
}

static Uint32 window_flags() {
    // The board's single window is always real fullscreen.
    if (single_fullscreen_window()) return SDL_WINDOW_FULLSCREEN;
    if (mebo_screen_mode == 1) {
        if (mebo_build_macos)
            return cconfig.fullscreen_method == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (cconfig.fullscreen_method == 2) return SDL_WINDOW_FULLSCREEN;
        if (cconfig.fullscreen_method != 0) return SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Fullscreen method 0 is a borderless, maximized window that grabs input.
        return SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_INPUT_GRABBED;
    }
    return cconfig.frameless ? SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE
                             : SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
}

static SDL_Window *create_window(int x, int y, int w, int h, Uint32 flags) {
    const char *title = mebo_state.window_title_ptr ? mebo_state.window_title_ptr : "";
    return mebo_sdl().SDL_CreateWindow(title, x, y, w, h, flags);
}

static void apply_window_icon() {
    if (!sdl_window || !window_icon_bmp) return;
    // Reads the icon's 32-bit pixels as ARGB with a pitch of width * 4; the surface is freed right
    // after it is set as the icon.
    SDL_Surface *icon = mebo_sdl().SDL_CreateRGBSurfaceFrom(window_icon_bmp->pixels, window_icon_bmp->width,
                                                 window_icon_bmp->height, 32, window_icon_bmp->width * 4,
                                                 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (!icon) return;
    mebo_sdl().SDL_SetWindowIcon(sdl_window, icon);
    mebo_sdl().SDL_FreeSurface(icon);
}

// The window as it really came out (a fullscreen window takes the display's size).
static void read_back_window_size(int *window_w, int *window_h) {
    int w = 0, h = 0;
    if (sdl_window) mebo_sdl().SDL_GetWindowSize(sdl_window, &w, &h);
    // The requested size stays if SDL reports a zero side.
    if (w > 0 && h > 0) {
        *window_w = w;
        *window_h = h;
    }
}

int mebo_set_screen_plat(int *window_w, int *window_h, int width, int height, int depth, int flags) {
    mebo_system_active = 1;
    // The board's single fullscreen window is opened once and kept for the whole run.
    if (sdl_window && single_fullscreen_window()) return 0;
    if (sdl_window) mebo_state.window_reopened = 1;
    if (cconfig.software_blit) return mebo_set_screen_software(window_w, window_h, width, height, depth, flags);
    int x, y;
    // The position and the fullscreen size are worked out before the old window is destroyed.
    place_window(&x, &y, window_w, window_h);
    destroy_window();
    Uint32 wflags = window_flags();
    if (cconfig.opengl) wflags |= SDL_WINDOW_OPENGL;
    sdl_window = create_window(x, y, *window_w, *window_h, wflags);
    if (!sdl_window) mebo_fatal_error("Unable to create window");
    if (cconfig.opengl) {
        sdl_gl_context = mebo_sdl().SDL_GL_CreateContext(sdl_window);
    } else {
        sdl_renderer = mebo_sdl().SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_PRESENTVSYNC);
        // software_blit stays set in the settings, so later reopenings go straight to the software
        // path.
        if (!sdl_renderer) {
            mebo_debug(" could not create sdl_renderer! dropping down to software_blit\n");
            cconfig.software_blit = 1;
            return mebo_set_screen_software(window_w, window_h, width, height, depth, flags);
        }
        int perfect = mebo_get_pixel_perfect();
        mebo_debugf(perfect ? "  setting filter to nearest (screen_mode %d  back page width: %d)\n"
                            : "  setting filter to linear (screen_mode %d  back page width: %d)\n",
                    mebo_screen_mode, mebo_back_page ? mebo_back_page->width : 0);
        mebo_sdl().SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, perfect ? "nearest" : "linear");
        mebo_sdl().SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
        // The new window is cleared to black once, before the first frame.
        mebo_sdl().SDL_RenderClear(sdl_renderer);
        mebo_sdl().SDL_RenderPresent(sdl_renderer);
        destroy_textures();
        fps_bmp = mebo_destroy_bitmap(fps_bmp);
        // The texture is sized to the page; present_renderer remakes it if the image's size
        // differs.
        sdl_texture = mebo_sdl().SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                        height);
        if (sdl_texture) {
            sdl_texture_w = width;
            sdl_texture_h = height;
        }
        // A 128 x 8 strip for the frames-per-second overlay.
        fps_texture = mebo_sdl().SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 128, 8);
        fps_bmp = mebo_create_bitmap(128, 8, 32);
    }
    apply_window_icon();
    SDLTest_PrintRenderer(nullptr);
    // Input is grabbed only in fullscreen while a second display window is open.
    if (sdl_window_display && mebo_screen_mode == 1) mebo_sdl().SDL_SetWindowGrab(sdl_window, SDL_TRUE);
    read_back_window_size(window_w, window_h);
    // Only once mebo_set_screen has set the record; on the first opening mebo_set_screen sets it
    // itself after this returns.
    if (mebo_screen) set_screen_record(*window_w, *window_h, depth);
    return 0;
}

int mebo_set_screen_software(int *window_w, int *window_h, int width, int height, int depth, int flags) {
    // Only a size from mebo_set_window_size that is under 32 on a side is replaced.
    if (mebo_state.window_size_set && (*window_w < 32 || *window_h < 32)) {
        *window_w = 640;
        *window_h = 480;
        mebo_debugf(" mebo_set_screen_software() window size: %d %d\n", *window_w, *window_h);
    }
    int x, y;
    place_window(&x, &y, window_w, window_h);
    destroy_window();
    // No renderer is made; frames reach this window through its surface.
    sdl_window = create_window(x, y, *window_w, *window_h, window_flags());
    apply_window_icon();
    read_back_window_size(window_w, window_h);
    if (mebo_screen) set_screen_record(*window_w, *window_h, depth);
    return 0;
}

// Opens the window again in the current mode, at the settings' window size.
static void reopen_window() {
    if (cconfig.headless || cconfig.framebuffer || !mebo_back_page) return;
    int window_w = cconfig.window_width, window_h = cconfig.window_height;
    // Keeps the current screen depth, or the page's depth before any screen is set.
    int depth = mebo_screen ? mebo_screen->depth : mebo_back_page->depth;
    mebo_set_screen_plat(&window_w, &window_h, mebo_back_page->width, mebo_back_page->height, depth, 0);
}

void mebo_toggle_fullscreen() {
    if (cconfig.headless || cconfig.framebuffer) return;
    // Flips between 1 and 0.
    mebo_screen_mode = mebo_screen_mode ? 0 : 1;
    reopen_window();
}

void mebo_set_windowed(int flag) {
    if (cconfig.headless || cconfig.framebuffer) return;
    // A non-zero flag means windowed (0).
    mebo_screen_mode = flag ? 0 : 1;
    reopen_window();
}

int mebo_get_windowed() {
    // Until a screen is set there is no window, and the setting stands.
    if (!mebo_screen) return cconfig.windowed ? 1 : 0;
    return mebo_screen_mode == 0 ? 1 : 0;
}

int mebo_get_window_width() {
    // In fullscreen this is the desktop size, which place_window may have set to the configured
    // fullscreen size.
    if (mebo_screen_mode == 1) return desktop_w;
    return mebo_screen ? mebo_screen->width : 0;
}

int mebo_get_window_height() {
    if (mebo_screen_mode == 1) return desktop_h;
    return mebo_screen ? mebo_screen->height : 0;
}

int mebo_get_desktop_width() { return desktop_w; }
int mebo_get_desktop_height() { return desktop_h; }

void mebo_set_palette(const cpalette *pal) {
    // A null palette, no palette yet, or the same pointer is ignored; otherwise the whole table is
    // copied.
    if (!pal || !mebo_palette || pal == mebo_palette) return;
    std::memcpy(mebo_palette, pal, MEBO_PALETTE_BYTES);
}

void mebo_set_window_icon(cbitmap *icon) {
    if (!icon || icon->depth != 32) return;
    // Only the pointer is kept; the icon is applied now and each time a window opens, until
    // mebo_video_exit drops it.
    window_icon_bmp = icon;
    apply_window_icon();
}

void update_sdl_window_title(const char *text) {
    if (sdl_window && text) mebo_sdl().SDL_SetWindowTitle(sdl_window, text);
}

// ---- presentation -------------------------------------------------------------------

void mebo_blit_back_page() {
    if (!mebo_back_page || !mebo_screen) return;
    // Copies the page from the origin at the window record's width and height.
    mebo_blit(mebo_back_page, mebo_screen, 0, 0, 0, 0, mebo_screen->width, mebo_screen->height);
}

void mebo_flip_screen() {}
void mebo_flip_screen_plat() {}

// The 32-bit image to present: the source itself, or an 8-bit source turned
// into bmp32 through mebo_palette.
static cbitmap *image_for(cbitmap *src) {
    if (src->depth == 32) return src;
    if (src->depth != 8 || !mebo_palette) return nullptr;
    // bmp32 is remade only when the page's size changes.
    if (bmp32 && (bmp32->width != src->width || bmp32->height != src->height)) bmp32 = mebo_destroy_bitmap(bmp32);
    if (!bmp32) bmp32 = mebo_create_bitmap(src->width, src->height, 32);
    if (!bmp32) return nullptr;
    uint32_t colours[256];
    for (int i = 0; i < 256; i++) {
        const uint8_t *c = mebo_palette + i * 3;
        // Palette RGB becomes opaque ARGB: entry (255, 128, 0) gives 0xFFFF8000.
        colours[i] = 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
    }
    for (int y = 0; y < src->height; y++) {
        const uint8_t *in = src->rows[y];
        uint32_t *out = (uint32_t *)bmp32->rows[y];
        for (int x = 0; x < src->width; x++) out[x] = colours[in[x]];
    }
    return bmp32;
}

// Nearest-neighbour scaling of the image into the window surface.
static void present_software(cbitmap *image) {
    if (cconfig.show_fps) {
        char text[16];
        std::snprintf(text, sizeof text, "%03d", mebo_get_fps());
        // Drawn into the image itself, so with a 32-bit page the digits go onto the back page.
        mebo_draw_text_phat(image, text, mebo_builtin_font1(), 1, 1, 1, 0, 0xffffff);
    }
    SDL_Surface *surface = mebo_sdl().SDL_GetWindowSurface(sdl_window);
    if (!surface) return;
    if (mebo_sdl().SDL_LockSurface(surface) != 0) return;
    crect r = get_dest_rect();
    // The whole surface is cleared, so anything outside the target rectangle shows as black.
    std::memset(surface->pixels, 0, (size_t)surface->pitch * surface->h);
    // The origin is clamped inside the surface, and the width and height are cut to what is left.
    int x = r.x < 0 ? 0 : r.x > surface->w - 1 ? surface->w - 1 : r.x;
    int y = r.y < 0 ? 0 : r.y > surface->h - 1 ? surface->h - 1 : r.y;
    int w = r.w < surface->w - x ? r.w : surface->w - x;
    int h = r.h < surface->h - y ? r.h : surface->h - y;
    // Only 4-byte pixel surfaces are drawn into.
    if (w > 0 && h > 0 && surface->format->BytesPerPixel == 4) {
        // 16.16 step per output column: an image 320 wide drawn 640 wide gives step 0x8000, so
        // each source pixel is used twice.
        uint32_t step = (uint32_t)(((uint64_t)image->width << 16) / (uint64_t)w);
        for (int i = 0; i < h; i++) {
            // Source row i * height / h; 200 rows drawn 400 high repeats each row twice.
            int src_row = (int)((long long)i * image->height / h);
            const uint32_t *in = (const uint32_t *)image->rows[src_row];
            uint32_t *out = (uint32_t *)((uint8_t *)surface->pixels + (size_t)(y + i) * surface->pitch) + x;
            uint32_t u = 0;
            for (int j = 0; j < w; j++, u += step) out[j] = in[u >> 16];
        }
    }
    mebo_sdl().SDL_UnlockSurface(surface);
    mebo_sdl().SDL_UpdateWindowSurface(sdl_window);
}

static void present_renderer(cbitmap *image) {
    if (!sdl_renderer) return;
    // A new texture is made whenever the image's size differs from the last one.
    if (!sdl_texture || sdl_texture_w != image->width || sdl_texture_h != image->height) {
        if (sdl_texture) mebo_sdl().SDL_DestroyTexture(sdl_texture);
        sdl_texture = mebo_sdl().SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        image->width, image->height);
        sdl_texture_w = sdl_texture ? image->width : 0;
        sdl_texture_h = sdl_texture ? image->height : 0;
    }
    if (!sdl_texture) return;
    mebo_sdl().SDL_UpdateTexture(sdl_texture, nullptr, image->pixels, image->width * 4);
    mebo_sdl().SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    mebo_sdl().SDL_RenderClear(sdl_renderer);
    crect r = get_dest_rect();
    if (r.w > 0 && r.h > 0) {
        SDL_Rect dest = {r.x, r.y, r.w, r.h};
        mebo_sdl().SDL_RenderCopy(sdl_renderer, sdl_texture, nullptr, &dest);
        // The overlay is drawn only when the target rectangle is at least 128 x 8 and both the
        // strip and its texture exist.
        if (cconfig.show_fps && r.w >= 128 && r.h >= 8 && fps_bmp && fps_texture) {
            mebo_clear_bitmap(fps_bmp);
            char text[16];
            std::snprintf(text, sizeof text, "%03d fps", mebo_get_fps());
            mebo_draw_text(fps_bmp, text, mebo_builtin_font2(), 1, 1);
            mebo_sdl().SDL_UpdateTexture(fps_texture, nullptr, fps_bmp->pixels, 128 * 4);
            SDL_Rect corner = {0, 0, 128, 8};
            mebo_sdl().SDL_RenderCopy(sdl_renderer, fps_texture, nullptr, &corner);
        }
    }
    mebo_sdl().SDL_RenderPresent(sdl_renderer);
}

void mebo_blit_to_video_plat(cbitmap *src, cbitmap *screen, int sx, int sy, int dx, int dy, int w, int h, int flag) {
    // A hook, when set, replaces the whole presentation.
    if (mebo_state.present_hook) {
        mebo_state.present_hook();
        return;
    }
    // Only whole presentations are shown.
    if (sx || sy || dx || dy || !src || !sdl_window) return;
    cbitmap *image = image_for(src);
    if (!image) return;
    // The settings decide between the window surface and the renderer on every frame.
    if (cconfig.software_blit)
        present_software(image);
    else
        present_renderer(image);
}

// ---- frames per second ---------------------------------------------------------------

void mebo_register_frame_start_for_fps() { fps_frame_start = mebo_get_time(); }

void mebo_register_frame_end_for_fps() {
    int now = mebo_get_time();
    int dt = now - fps_frame_start;
    fps_frame_start = now;
    // The new value replaces the old one; any smoothing is done by mebo_fps_for_frame_time.
    smoothed_fps = mebo_fps_for_frame_time(dt);
}

// Drops the 16 fraction bits.
int mebo_get_fps() { return smoothed_fps >> 16; }

// ---- displays and colour tables --------------------------------------------------------

int mebo_num_video_displays() { return mebo_sdl().SDL_GetNumVideoDisplays(); }

static bool display_offers(int display, int w, int h) {
    int modes = mebo_sdl().SDL_GetNumDisplayModes(display);
    for (int m = 0; m < modes; m++) {
        SDL_DisplayMode mode;
        if (mebo_sdl().SDL_GetDisplayMode(display, m, &mode) == 0 && mode.w == w && mode.h == h) return true;
    }
    return false;
}

int mebo_choose_display(const char *pattern, int width, int height) {
    int displays = mebo_sdl().SDL_GetNumVideoDisplays();
    // With fewer than two displays there is no second one to choose, so the result is -1.
    if (displays < 2) return -1;
    // A configured display number above 0 is returned without checking its modes.
    if (cconfig.ext_display > 0) return cconfig.ext_display;
    const char *wanted = pattern ? pattern : "";
    // Searched from the last display to the first, and only among displays that offer the exact
    // mode; names are lower-cased before matching.
    for (int d = displays - 1; d >= 0; d--) {
        if (!display_offers(d, width, height)) continue;
        char name[256];
        std::snprintf(name, sizeof name, "%s", mebo_sdl().SDL_GetDisplayName(d) ? mebo_sdl().SDL_GetDisplayName(d) : "");
        for (char *p = name; *p; p++)
            if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
        if (std::strstr(name, "generic pnp monitor")) return d;
        // An empty pattern is found in any name, so with no pattern the last display that offers
        // the mode wins here.
        if (std::strstr(name, wanted)) return d;
        if (std::strcmp(wanted, "looking") == 0 && std::strstr(name, "holoplay")) return d;
    }
    // If no name matched, the last display that offers the mode is chosen.
    for (int d = displays - 1; d >= 0; d--)
        if (display_offers(d, width, height)) return d;
    return -1;
}

int mebo_open_display(int display, int width, int height) {
    SDL_Rect bounds = {0, 0, 0, 0};
    // The result is not checked; on failure the bounds stay all zero.
    mebo_sdl().SDL_GetDisplayBounds(display, &bounds);
    // A zero side opens the window at the display's full size.
    if (width == 0 || height == 0) {
        width = bounds.w;
        height = bounds.h;
    }
    mebo_debugf("mebo_open_display: %d %d (%d %d)\n", bounds.x, bounds.y, width, height);
    sdl_window_display = create_window(bounds.x, bounds.y, width, height,
                                       SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
    // A GL context is made only when the window opened.
    if (sdl_window_display) display_gl_context = mebo_sdl().SDL_GL_CreateContext(sdl_window_display);
    return 0;
}

void calculate_emucol(uint32_t *table, int divisor) {
    if (!table || !mebo_palette || divisor == 0) return;
    for (int i = 0; i < 256; i++) {
        const uint8_t *c = mebo_palette + i * 3;
        // Each channel is divided by divisor: with divisor 2, 255 becomes 127.
        table[i] = 0xFF000000u | (uint32_t)(c[0] / divisor) << 16 | (uint32_t)(c[1] / divisor) << 8 |
                   (uint32_t)(c[2] / divisor);
    }
}

void blit_from_8_to_32(cbitmap *src, uint32_t *pixels, int sx, int first_row, int width, int height, int pitch) {
    if (!src || !pixels || !mebo_palette || src->depth != 8) return;
    // Only the part that lies inside the source is converted.
    if (sx < 0 || first_row < 0 || sx + width > src->width || first_row + height > src->height) return;
    for (int y = 0; y < height; y++) {
        const uint8_t *in = src->rows[first_row + y] + sx;
        // The pitch is in bytes, so rows are stepped as bytes and then read as 32-bit pixels.
        uint32_t *out = (uint32_t *)((uint8_t *)pixels + (size_t)y * pitch);
        for (int x = 0; x < width; x++) {
            const uint8_t *c = mebo_palette + in[x] * 3;
            out[x] = 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
        }
    }
}
