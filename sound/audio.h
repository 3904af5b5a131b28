#pragma once
// Sound engine services as the framework and the cart code call them.
// This is the minimal engine: it keeps the program linking and running and
// mixes silence; the mixer and synthesiser replace it.

struct cmusic;
struct vemox_cart;
struct sfx_record;

// A framework sound sample.
struct csound {
    int length;         // samples
    int bits;           // bits per sample
    int rate;
    int channels;
    unsigned char *data;
    int volume;
    int loop;
    int channel;        // mixer channel playing it, or -1
};

struct csynth_param {
    int base, value, source, mode;
};

struct csynth_node {
    int kind, word2, word3;
    csynth_param param[16];
    char text[64];
    int text_length;
    int word4;
};

constexpr int CSYNTH_NODES = 32;

struct csynth {
    int samples;
    int word2;
    csynth_node node[CSYNTH_NODES];
    csound *rendered;
};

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
csynth *mebo_create_synth(int n);
void mebo_destroy_synth(csynth *synth);
void mebo_stop_sfx(sfx_record *sfx);
void mebo_stop_vemox_song(vemox_cart *cart);
