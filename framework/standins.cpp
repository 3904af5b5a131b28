// Stand-ins for the window, input, controller, gui, font and random-number
// modules. Each is a weak definition: the module's own definition, once
// linked, takes its place. They do the least the frame loop needs: sleep,
// and end the loop on a quit event.
#include "framework/standins.h"

#include <SDL.h>

#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"

#define STANDIN __attribute__((weak))

static int events_started = 0;

STANDIN int mebo_system_init() {
    if (!cconfig.headless && !events_started && SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) events_started = 1;
    return 0;
}

STANDIN int mebo_system_exit() {
    if (events_started) SDL_QuitSubSystem(SDL_INIT_EVENTS);
    events_started = 0;
    return 0;
}

STANDIN int mebo_video_init() { return 0; }
STANDIN int mebo_video_exit() { return 0; }
STANDIN void mebo_gui_init() {}
STANDIN void mebo_gui_exit() {}
STANDIN void mebo_process_gui() {}
STANDIN void mebo_keys_init() {}
STANDIN void mebo_keys_exit() {}
STANDIN void mebo_mouse_init() {}
STANDIN void mebo_joystick_init() {}
STANDIN void mebo_joystick_exit() {}
STANDIN void mebo_text_init() {}
STANDIN void mebo_text_exit() {}
STANDIN void mebo_srand(unsigned seed) { (void)seed; }
STANDIN void mebo_register_frame_start_for_fps() {}
STANDIN void mebo_register_frame_end_for_fps() {}

STANDIN int mebo_handle_system_messages() {
    // Without a window the program counts as active.
    int sleep_ms = cconfig.foreground_sleep_ms;
    mebo_delay(sleep_ms < 0 ? 0 : sleep_ms > 200 ? 200 : sleep_ms);
    if (!events_started) return 0;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT) mebo_quit = 1;
    return 0;
}

STANDIN void mebo_get_mouse(int *x, int *y, int *buttons) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
}

STANDIN void mebo_blit_back_page() {}
STANDIN int mebo_get_windowed() { return cconfig.windowed; }
STANDIN void update_sdl_window_title(const char *text) { (void)text; }
