#pragma once
// Settings: built-in defaults, config.txt and the command line.
#include "framework/disk.h"

struct mebo_config {
    int loaded;                       // 1 after config.txt was read
    int screen_width, screen_height;
    int window_width, window_height;
    int windowed;
    int sound_volume;                 // 0..256
    int music_volume;                 // 0..256
    int foreground_sleep_ms;
    int background_sleep_ms;
    int emulate_textinput;
    int frameless;
    int window_x, window_y;           // -1: the window manager decides
    int display;                      // -1: none
    int fullscreen_width, fullscreen_height;
    int mix_buffer_size;              // samples; 0 means no audio
    int windib;
    int opengl_blit;
    int show_fps;
    int pod_compression;
    int large_window;
    int console_mixer;
    int rmb_key;
    int fullscreen_method;            // 0 maximized, 1 desktop-sized, 2 real fullscreen
    int software_blit;
    int preblit_scale;                // 0 automatic, 1..8
    int opengl;
    int pixel_perfect;                // -1 automatic, 0 off, 1 whole-number scaling
    int keep_aspect;
    int draw_rect_x, draw_rect_y, draw_rect_w, draw_rect_h;
    int sessions;
    int timeout;                      // download time-out, 1..240
    int headless;
    int framebuffer;
    char home[1024];                  // replaces the per-user data folder
    char desktop_path[1024];
    int deferred_dealloc;             // non-zero: freeing does nothing
    int ext_display;
    int cabinet;
    int log_system_info;
    // Web addresses; their defaults lie under the reserved .invalid domain.
    char web_host[256];               // host of the web service
    char cart_header_url[256];        // address in the header line of text carts
};

extern mebo_config cconfig;
// Snapshot taken right after config.txt was read; the keys the program
// adjusts for its own use (window and screen size, music volume) are written
// back from it.
extern mebo_config cconfig0;

typedef void (*mebo_load_config_hook)(const char *line);
typedef void (*mebo_save_config_hook)(cfile *f);

void mebo_config_default();
void mebo_config_load();
void mebo_config_save();
// The next mebo_config_save does nothing (until the next start).
void mebo_config_skip_save();
// Set before the start by a program whose home folder lives for one run and
// is removed at its end (a run without a window on a temporary home): no
// file kept for later runs (config.txt, the controller list) is written there.
extern int mebo_temporary_home;

// A command-line value holds for one run. Every option that sets a setting,
// the framework's or the application's, sets it through one of these; when
// config.txt is written, the field holds again the value it had before (the
// file's or the default), unless the program has marked it changed since.
void mebo_config_set_for_run(int *field, int value);
void mebo_config_set_text_for_run(char *field, size_t size, const char *value);
// The user changed this setting inside the program: config.txt keeps the new
// value, even over one the command line gave.
void mebo_config_changed(const void *field);
void mebo_set_load_config_func(mebo_load_config_hook hook);
void mebo_set_save_config_func(mebo_save_config_hook hook);
