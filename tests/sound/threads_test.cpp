// The main thread starting, stopping and poking sound while the audio device
// runs the callback on its own thread. Meant for the ThreadSanitizer build
// (VEMOX_TSAN), where any unshared access between the two is reported; the
// other builds run it as a plain smoke test.
#include <SDL.h>

#include <atomic>

#include "sound/xm_bytes.h"
#include "sound_fixture.h"
#include "support/test_support.h"

namespace {

std::atomic<int> callbacks{0};

// A module whose one instrument is 8-bit, so that it plays noise.
cmusic *noisy_music() {
    xm_bytes::header_fields h;
    h.instruments = 1;
    xm_bytes::sample_fields smp;
    smp.data = std::string(64, '\x10');
    smp.type = 0x01;
    smp.loop_length = 64;
    std::string bytes =
        xm_bytes().header(h).pattern(2, xm_bytes::cells({{49, 1}, {}})).instrument(1).sample(smp).s;
    cmusic *m = mebo_create_music();
    cfile *f = mebo_fopen_memory(&bytes[0], (int)bytes.size());
    cmusic_load_from_file(m, f);
    mebo_fclose(f);
    return m;
}

struct audio_thread : sound_test {
    cmusic *music = nullptr;
    test_temp_dir dir;

    // SDL's disk driver: a device that takes the samples on its own thread
    // (the dummy driver counts as none).
    bool open(int frames) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
        cconfig.headless = 0;
        cconfig.mix_buffer_size = frames;
        callbacks = 0;
        mebo_sound_init(22050, 1);
        mebo_set_post_mix_func([](int16_t *, int) { callbacks++; });
        return mebo_sound_inited != 0;
    }
    void TearDown() override {
        // The device stops before the cart it reads goes.
        SDL_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mebo_sound_inited = 0;
        mebo_set_post_mix_func(nullptr);
        cconfig.mix_buffer_size = 1024;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        sound_test::TearDown();
    }
    // Everything the main thread does to sound, picked by i.
    void poke(int i, csound *sample) {
        int s = i % 64;
        switch (i % 13) {
        case 0: mebo_play_sfx_ex(&cart->sfx[s], i % 32, i % 5, cart, i % 3 == 0 ? -1 : i % 16); break;
        case 1: mebo_play_vemox_song(cart, i % 8, i % 300); break;
        case 2: cart_image_write(cart, 0x3100 + (i * 7) % 0x1200, i * 13); break;
        case 3:
            std::atomic_ref<int>(audio_fx[i % 8]).store(i & 15, std::memory_order_relaxed);
            std::atomic_ref<unsigned char>(fx_bytes[i % 8]).store((unsigned char)i, std::memory_order_relaxed);
            break;
        case 4: cmusic_stop(nullptr, i % 3 == 0 ? 0 : 200); break;
        case 5:
            now += 17;
            mebo_update_music_fading();
            break;
        case 6: mebo_set_music_volume(i % 257); cconfig.sound_volume = (i * 3) % 257; break;
        case 7: mebo_state.audio_pause = i % 5 == 0; break;
        case 8:
            mebo_get_vemox_song_ticks();
            mebo_get_sfx_playing_note(&cart->sfx[s]);
            mebo_any_sound_is_playing();
            mebo_music_is_playing();
            mebo_sound_is_playing(sample);
            break;
        case 9: i % 2 ? mebo_play_sound(sample) : mebo_stop_sound(sample); break;
        case 10: i % 4 ? mebo_stop_sfx(&cart->sfx[s]) : mebo_stop_all_sounds(); break;
        case 11: i % 2 ? mebo_audio_rec() : (void)mebo_audio_end(); break;
        case 12:
            if (i % 3 == 0)
                cmusic_play(music, i % 200, 0, 1);
            else
                i % 3 == 1 ? disable_music(music) : (void)mebo_music_get_fading_state();
            break;
        }
    }
    // Pokes until the device has called back `wanted` times (or 20 s).
    void stress(int wanted) {
        music = noisy_music();
        ASSERT_NE(music->module, nullptr);
        csound *sample = mebo_create_sound(3000, 16);
        for (int v = 0; v < 3000; v++) sample->play_data[v] = (short)(v * 11);
        for (int s = 0; s < 64; s++) {
            cart->sfx[s].speed = 1 + s % 5;
            notes(s, 0, 31, 20 + s % 40, s % 8, 1 + s % 7, s % 8);
        }
        int i = 0;
        for (int waited = 0; callbacks < wanted && waited < 20000; waited++) {
            for (int k = 0; k < 50; k++) poke(i++, sample);
            SDL_Delay(1);
        }
        mebo_state.audio_pause = 0;
        mebo_audio_end();
        mebo_destroy_sound(sample);
        mebo_destroy_music(music);
        EXPECT_GE(callbacks, wanted);
    }
};

}  // namespace

TEST_F(audio_thread, MainThreadPokesWhileTheCallbackRuns) {
    if (!open(512)) GTEST_SKIP() << "no audio device";
    stress(40);
}

TEST_F(audio_thread, LongDeviceBlocksMixInPieces) {
    if (!open(8192)) GTEST_SKIP() << "no audio device";
    stress(3);
}
