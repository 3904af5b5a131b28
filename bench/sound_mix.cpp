// The mixer with four busy sfx channels: every waveform and note effect,
// custom instruments, echo, bitcrush and low-pass, one channel at half
// rate, mixed in 1,024-sample requests. Reports how many times faster than
// real time it runs on one core.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_program.h"
#include "cart/cart.h"
#include "framework/config.h"
#include "framework/mebo.h"
#include "sound/audio.h"

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_sound_mix\n"
                    "  How many times faster than real time the mixer runs four busy channels.");
    cconfig.headless = 1;
    cconfig.console_mixer = 1;
    cconfig.sound_volume = 200;
    mebo_sound_init(22050, 1);
    vemox_cart *cart = mebo_create_vemox_cart();
    // Instruments 0-7: one waveform each, with a little movement.
    for (int s = 0; s < 8; s++) {
        sfx_record &inst = cart->sfx[s];
        inst.speed = 2;
        inst.loop_start = 0;
        inst.loop_end = 8;
        for (int n = 0; n < 32; n++) {
            sfx_note &note = inst.notes[n];
            note.pitch = 24 + (n % 4) * 3;
            note.waveform = (s + n) % 8;
            note.volume = 7 - n % 3;
            note.effect = n % 8;
        }
    }
    // Sfx 10-13: every waveform and effect, every fourth note an instrument.
    for (int s = 10; s < 14; s++) {
        sfx_record &sfx = cart->sfx[s];
        sfx.speed = 3 + s % 4;
        sfx.loop_start = 0;
        sfx.loop_end = 32;
        for (int n = 0; n < 32; n++) {
            sfx_note &note = sfx.notes[n];
            note.pitch = 12 + (n * 7 + s) % 48;
            note.waveform = n % 8;
            note.volume = 3 + n % 5;
            note.effect = (n / 2 + s) % 8;
            note.custom = n % 4 == 0 ? 0x80 : 0;
        }
    }
    int audio_fx[8] = {1, 2 | 8, 4 | 8, 8 | 4, 0, 0, 0, 0};  // half rate, echo, bitcrush, low-pass
    unsigned char fx_bytes[8] = {};
    int music_mask = 0;
    mebo_sound_console = {audio_fx, fx_bytes, &music_mask};
    for (int k = 0; k < 4; k++) mebo_play_sfx_ex(&cart->sfx[10 + k], 0, 0, cart, k);

    const int request = 1024, requests = 20000;
    std::vector<short> out(request);
    long long checksum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < requests; r++) {
        mebo_mixer_callback(nullptr, (unsigned char *)out.data(), request * 2);
        checksum += out[r % request];
    }
    auto t1 = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    double audio = (double)request * requests / 22050.0;
    std::printf("%d requests of %d samples (%.1f s of sound) in %.3f s: %.0fx real time (checksum %lld)\n",
                requests, request, audio, seconds, audio / seconds, checksum);
    mebo_stop_all_sounds();
    mebo_destroy_vemox_cart(cart);
    return 0;
}
