#pragma once
// Platform start-up, the window in its windowed and fullscreen forms, the
// back page the application draws into, and its presentation through a
// renderer with a streaming texture or in software into the window surface.
// The geometry it places the page by is framework/video_geometry.h.
#include "framework/gfx.h"
#include "framework/video_geometry.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// The build's platform. The three builds share this code; the differences
// are tested where they occur, so every path is compiled everywhere.
#if defined(__APPLE__)
constexpr bool mebo_build_macos = true, mebo_build_rpi = false;
#elif defined(__linux__) && defined(__arm__)
constexpr bool mebo_build_macos = false, mebo_build_rpi = true;
#else
constexpr bool mebo_build_macos = false, mebo_build_rpi = false;
#endif

extern int mebo_screen_mode;    // 0 windowed, 1 fullscreen
extern int desktop_w, desktop_h;
extern int mebo_system_active;  // the window is shown and has not lost focus
extern int smoothed_fps;        // 16.16 frames per second of the last frame

extern SDL_Window *sdl_window;
extern SDL_Renderer *sdl_renderer;
extern int sdl_texture_w;
extern SDL_Window *sdl_window_display;  // the optional second window
extern cbitmap *bmp32;                  // an 8-bit page converted for presentation

// Flags of mebo_set_screen.
enum {
    MEBO_SCREEN_WINDOWED = 4,
    MEBO_SCREEN_FULLSCREEN = 8,
    MEBO_SCREEN_FROM_SETTINGS = 0x100,  // windowed when the windowed setting says so
};

// ---- start-up and the window ------------------------------------------------

int mebo_system_init();
int mebo_system_exit();
int mebo_video_init();
int mebo_video_exit();
int mebo_set_screen(int width, int height, int depth, int flags);
int mebo_set_screen_plat(int *window_w, int *window_h, int width, int height, int depth, int flags);
int mebo_set_screen_software(int *window_w, int *window_h, int width, int height, int depth, int flags);
void mebo_set_window_size(int width, int height);
void mebo_toggle_fullscreen();
void mebo_set_windowed(int flag);
int mebo_get_windowed();
int mebo_get_window_width();
int mebo_get_window_height();
int mebo_get_desktop_width();
int mebo_get_desktop_height();
void mebo_set_window_icon(cbitmap *icon);
void update_sdl_window_title(const char *text);

// The destination rectangle of the back page in the current window.
crect get_dest_rect();

// ---- presentation and the frame measure -------------------------------------

void mebo_blit_back_page();
void mebo_flip_screen();
void mebo_flip_screen_plat();
void mebo_register_frame_start_for_fps();
void mebo_register_frame_end_for_fps();
int mebo_get_fps();

// ---- platform information and errors -----------------------------------------

void checkSDLError();
void log_system_info();
void SDLTest_PrintRenderer(void *renderer_info);

// ---- displays and colour tables ------------------------------------------------

int mebo_num_video_displays();
int mebo_choose_display(const char *pattern, int width, int height);
int mebo_open_display(int display, int width, int height);
void calculate_emucol(uint32_t *table, int divisor);
void blit_from_8_to_32(cbitmap *src, uint32_t *pixels, int sx, int first_row, int width, int height, int pitch);
