#pragma once
// A headless sound engine over a fresh cart, driven by calling the mixer
// callback directly, with a clock the test moves by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cart/cart.h"
#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "sound/audio.h"

struct sound_test : ::testing::Test {
    static inline int now = 0;
    // The console's sound registers as the engine sees them.
    static inline int audio_fx[8];
    static inline unsigned char fx_bytes[8];
    static inline int music_mask;
    vemox_cart *cart = nullptr;

    void SetUp() override {
        cconfig.headless = 1;
        cconfig.sound_volume = 256;
        cconfig.music_volume = 256;
        cconfig.console_mixer = 1;
        mebo_state.paused = 0;
        mebo_state.audio_pause = 0;
        mebo_state.audio_capture = 0;
        sound_mix.song_pattern = 0;
        sound_mix.song_pattern_counter = 0;
        for (int i = 0; i < 8; i++) audio_fx[i] = fx_bytes[i] = 0;
        music_mask = 0;
        mebo_sound_console = {audio_fx, fx_bytes, &music_mask};
        fade_vol = 0;
        fade0 = fade1 = fade_len = fade_start_t = 0;
        now = 0;
        mebo_clock.get_time = [] { return now; };
        mebo_set_post_mix_func(nullptr);
        mebo_sound_init(22050, 1);
        cart = mebo_create_vemox_cart();
        ASSERT_NE(cart, nullptr);
    }

    void TearDown() override {
        mebo_stop_all_sounds();
        mebo_destroy_vemox_cart(cart);
        mebo_clock.get_time = nullptr;
    }

    // One device request of n mono samples.
    static std::vector<int16_t> mix(int n) {
        std::vector<int16_t> out(n);
        mebo_mixer_callback(nullptr, (unsigned char *)out.data(), n * 2);
        return out;
    }

    // Note i of sfx s.
    void note(int s, int i, int pitch, int waveform, int volume, int effect = 0, int custom = 0) {
        sfx_note &n = cart->sfx[s].notes[i];
        n.pitch = pitch;
        n.waveform = waveform;
        n.volume = volume;
        n.effect = effect;
        n.custom = custom;
    }

    // Notes from..to of sfx s all alike.
    void notes(int s, int from, int to, int pitch, int waveform, int volume, int effect = 0) {
        for (int i = from; i <= to; i++) note(s, i, pitch, waveform, volume, effect);
    }

    void pattern(int p, int c0, int c1, int c2, int c3, int flags = 0) {
        int v[4] = {c0, c1, c2, c3};
        for (int k = 0; k < 4; k++) cart->music[p][k] = v[k];
        cart->music_flags[p] = flags;
    }

    // Renders ticks of channel c one at a time, as the mixer does.
    static void ticks(int c, int count) {
        int16_t block[MIX_TICK];
        for (int i = 0; i < count; i++) mix_sfx_tick(&ms0[c], block);
    }
};
