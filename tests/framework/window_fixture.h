#pragma once
// A started platform with the dummy video driver, a clock that moves only
// when told, and a keyboard, modifier keys and pointer the test sets.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/config.h"
#include "framework/controllers.h"
#include "framework/gui.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/mouse0.h"
#include "framework/sdl2.h"
#include "framework/video.h"
#include "support/test_support.h"

namespace fake {
inline int now;
inline uint8_t keys[MEBO_NUM_KEYS];
inline int mods;
inline int mouse_x, mouse_y;
inline uint32_t mouse_buttons;
inline int ended, end_status;

inline int time() { return now; }
inline void delay(int ms) { now += ms > 0 ? ms : 0; }
inline const uint8_t *keyboard(int *count) {
    *count = MEBO_NUM_KEYS;
    return keys;
}
inline int modifiers() { return mods; }
inline uint32_t pointer(int *x, int *y) {
    *x = mouse_x;
    *y = mouse_y;
    return mouse_buttons;
}
inline void end_process(int status) {
    ended++;
    end_status = status;
}
} // namespace fake

struct PlatformTest : testing::Test {
    int items_before = 0;
    test_temp_dir home;  // the application-data folder

    void SetUp() override {
        std::memset(fake::keys, 0, sizeof fake::keys);
        fake::now = 100000;
        fake::mods = 0;
        fake::mouse_x = fake::mouse_y = 0;
        fake::mouse_buttons = 0;
        fake::ended = fake::end_status = 0;
        mebo_clock = {fake::time, fake::delay, nullptr, nullptr};
        mebo_input = {fake::keyboard, fake::modifiers, fake::pointer, fake::end_process};
        mebo_state = mebo_state_record{};
        mebo_quit = 0;
        mebo_config_default();
        std::snprintf(cconfig.home, sizeof cconfig.home, "%s", home.path.c_str());
        cconfig.foreground_sleep_ms = cconfig.background_sleep_ms = 0;
        mebo_screen_mode = 1;
        items_before = mebo_items_created;
        mebo_system_init();
        mebo_video_init();
        mebo_keys_init();
        mebo_mouse_init();
        mebo_gui_init();
        mebo_joystick_init();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        mebokey_buffer_pos = 0;
        next_press_t = last_inactive_time = last_ctrl_keypress_t = 0;
    }
    void TearDown() override {
        mebo_joystick_exit();
        mebo_gui_exit();
        mebo_video_exit();
        EXPECT_EQ(mebo_items_created, items_before) << "objects left alive";
        mebo_input = {nullptr, nullptr, nullptr, nullptr};
        mebo_clock = {nullptr, nullptr, nullptr, nullptr};
        SDL_Quit();
    }

    // One pass of the input step, the clock moved on by ms first.
    static void pass(int ms = 20) {
        fake::now += ms;
        mebo_handle_system_messages();
    }
    // The modifiers the keyboard holds now, as the platform gives them with a key event.
    static int held_mods() {
        static const struct {
            int scancode, mod;
        } modifier_keys[] = {{224, KMOD_LCTRL}, {225, KMOD_LSHIFT}, {226, KMOD_LALT},
                             {228, KMOD_RCTRL}, {229, KMOD_RSHIFT}, {230, KMOD_RALT}};
        int mods = fake::mods;
        for (const auto &m : modifier_keys)
            if (fake::keys[m.scancode]) mods |= m.mod;
        return mods;
    }
    // A key event: a press (an auto-repeat when repeat is set) or a release,
    // with the modifiers held then (by default those the keyboard holds now).
    static void push_key(int scancode, int keycode, bool repeat = false, bool down = true, int mod = -1) {
        if (mod < 0) mod = held_mods();
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = (SDL_Scancode)scancode;
        e.key.keysym.sym = keycode;
        e.key.keysym.mod = (uint16_t)mod;
        SDL_PushEvent(&e);
    }
    static void push_key_up(int scancode, int keycode, int mod = -1) { push_key(scancode, keycode, false, false, mod); }
    static void push_text(const char *text) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
    }
    // Empties the character queue into a vector, oldest first.
    static std::vector<int> queued() {
        std::vector<int> out(mebokey_buffer, mebokey_buffer + mebokey_buffer_pos);
        mebokey_buffer_pos = 0;
        return out;
    }
    // The window's surface pixel at (x, y).
    static uint32_t window_pixel(int x, int y) {
        SDL_Surface *s = SDL_GetWindowSurface(sdl_window);
        if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0xDEAD;
        return ((const uint32_t *)((const uint8_t *)s->pixels + (size_t)y * s->pitch))[x] & 0xFFFFFF;
    }
};
