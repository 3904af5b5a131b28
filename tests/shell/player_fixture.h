#pragma once
// The player's console with data.pod's boot cart, resources, font and
// embedded carts, the shell's hooks, a fake clock and keys set by hand:
// passes of the shell's update run as the frame loop would run them.
#include <cstring>
#include <string>

#include "cart/embedded.h"
#include "cart/working_state.h"
#include "console/console_fixture.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/pod.h"
#include "framework/sdl2.h"
#include "framework/sound_hooks.h"
#include "framework/vdisk.h"
#include "shell/app_state.h"
#include "shell/hooks.h"
#include "shell/shell.h"
#include "shell/vemox.h"
#include "sound/audio.h"
#include "sound/playback.h"
#include "support/test_support.h"

// Player 0's default keys.
enum : int { KEY_LEFT = 80, KEY_RIGHT = 79, KEY_UP = 82, KEY_DOWN = 81, KEY_Z = 29, KEY_X = 27, KEY_P = 19,
       KEY_ENTER = 40, KEY_ESCAPE = 41 };

inline int &fake_now() {
    static int now = 0;
    return now;
}

struct player_test : console_test {
    test_temp_dir home;

    void SetUp() override {
        console_test::SetUp();
        vemox_install_hooks();
        std::memset(&app, 0, sizeof app);
        pstate.button_settings = {};  // the default keys
        app.gif_len = 8;
        app.tab_width = 1;
        std::snprintf(cconfig.home, sizeof cconfig.home, "%s", home.path.c_str());
        cconfig.headless = 1;
        cconfig.sound_volume = 256;
        mebo_sound_init(22050, 1);
        ASSERT_EQ(load_data_pod((test_binary_dir() + "/data.pod").c_str()), 0);
        mebo_prefix_with_appdata_path("carts/", pstate.root_path);
        mebo_mkdir(pstate.root_path);
        fake_now() = 100000;
        mebo_clock.get_time = [] { return fake_now(); };
        clear_keys();
        mebo_quit = 0;
        mebo_main_update();  // settles the clock
    }

    void TearDown() override {
        mebo_stop_all_sounds();
        clear_keys();
        mebo_clock.get_time = nullptr;
        mebo_destroy_vemox_cart(pstate.boot_cart);
        pstate.boot_cart = nullptr;
        replace_data_pod(nullptr);
        clear_embedded_carts();
        vdisk_clear();
        mebo_free(app.paste_text);
        std::memset(&app, 0, sizeof app);
        cconfig.home[0] = 0;
        cconfig.headless = 0;
        mebo_quit = 0;
        console_test::TearDown();
        wcart = working_cart_state{};  // the file names a boot left behind
    }

    static void clear_keys() {
        std::memset(mebokey, 0, sizeof mebokey);
        std::memset(last_mebokey, 0, sizeof last_mebokey);
        std::memset(block_mebokey, 0, sizeof block_mebokey);
        while (mebo_keypressed()) mebo_readkey();
    }

    // One pass of the loop, a 30th of a second later (or ms later): the keys
    // read as the framework reads them (a released key is no longer blocked).
    void pass(std::initializer_list<int> held = {}, int ms = 34) {
        std::memcpy(last_mebokey, mebokey, sizeof mebokey);
        std::memset(mebokey, 0, sizeof mebokey);
        for (int k : held) mebokey[k] = MEBO_KEY_DOWN;
        for (int k = 0; k < MEBO_NUM_KEYS; k++)
            if (!mebokey[k]) block_mebokey[k] = 0;
        fake_now() += ms;
        mebo_main_update();
    }
    // Presses a key for one pass and lets it go in the next.
    void press(int key) {
        pass({key});
        pass();
    }
    // A typed character, with the modifiers held when its key went down.
    static void type_char(int c, int mods = 0) {
        if (mebokey_buffer_pos >= MEBO_KEY_BUFFER_SIZE) return;
        mebokey_buffer_mods[mebokey_buffer_pos] = mods;
        mebokey_buffer[mebokey_buffer_pos++] = c;
    }
};
