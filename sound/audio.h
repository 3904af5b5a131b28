#pragma once
// Sound engine services as the framework and the cart code call them.
// This is the minimal engine: it keeps the program linking and running and
// mixes silence; the mixer and synthesiser replace it. The sample and
// synthesiser records are the framework's (framework/sound_hooks.h), which
// pods read and write.
#include "framework/sound_hooks.h"

struct cmusic;
struct vemox_cart;
struct sfx_record;

// Sets the framework's sound hooks (mebo_sound) and the cart layer's
// release hook to this engine. mebo_sound_init does it too; a program that
// reads pods without starting sound calls it first.
void sound_install_hooks();

// 0 when started (or nothing to start).
int mebo_sound_init(int rate, int channels);
int mebo_sound_exit();
void cmusic_stop(cmusic *music, int fade_ms);
void mebo_update_music_fading();
void mebo_mixer_callback(void *user, unsigned char *buffer, int length);
void mebo_set_sound_volume(int volume);
void mebo_set_music_volume(int volume);

csound *mebo_create_sound(int length, int bits);
void mebo_destroy_sound(csound *sound);
void *mebo_sound_lock(csound *sound);
void mebo_sound_release(csound *sound);
void csound_set_frequency(csound *sound, int rate);
void mebo_stop_sfx(sfx_record *sfx);
void mebo_stop_vemox_song(vemox_cart *cart);
