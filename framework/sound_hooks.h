#pragma once
// The sound items that pods hold, and what the framework asks of the sound
// engine. The framework reads and writes sound and synthesiser items in pod
// files and drives the audio device; the engine that makes, plays and frees
// them sits above it and fills mebo_sound at start-up (sound_install_hooks).
// While a hook is null the framework goes without: sound chunks are skipped,
// the device mixes silence.

// A framework sound sample: 16-bit mono values the mixer copies as they are.
struct csound {
    int length;             // samples
    int bits;               // bits per sample
    int rate;               // stored, not applied
    int channels;
    unsigned char *data;    // owned block of length x (bits / 8) bytes
    short *play_data;       // where the mixer reads: the same block
    int loop;               // non-zero: restarts when it ends
    int volume;             // stored, not applied
    int channel;            // mixer channel last attached to, or -1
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

struct mebo_sound_hooks {
    // Pod items of type CPOD_SOUND and CPOD_SYNTH.
    csound *(*create_sound)(int length, int bits);
    void (*destroy_sound)(csound *sound);
    void *(*lock_sound)(csound *sound);
    void (*release_sound)(csound *sound);
    void (*set_frequency)(csound *sound, int rate);
    csynth *(*create_synth)(int n);
    void (*destroy_synth)(csynth *synth);
    // The audio device's callback, the per-frame music fade, the settings'
    // volumes, and the steps of the framework's shutdown.
    void (*mix)(void *user, unsigned char *buffer, int length);
    void (*update_music_fading)();
    void (*set_sound_volume)(int volume);
    void (*set_music_volume)(int volume);
    void (*stop_music)();
    int (*exit)();
};

extern mebo_sound_hooks mebo_sound;
