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

// A parameter slot of a synthesiser node.
struct csynth_slot {
    int base;
    int value;   // computed for the current sample
    int source;  // node index 0..31
    int mode;    // 0 constant, 1 added, 2 multiplied
};

constexpr int CSYNTH_NODES = 32;
constexpr int CSYNTH_SLOTS = 16;
constexpr int CSYNTH_TABLE = 64;

struct csynth_node {
    int kind;     // 0 empty, 1 generator, 2 filter
    int subtype;  // generator: waveform 0..7; filter: 1 low/high-pass, 2 delay, 3 reduce, 4 mix
    int wrap;     // generator: the phase wraps every cycle
    csynth_slot slot[CSYNTH_SLOTS];
    signed char table[CSYNTH_TABLE];  // waveforms 5 and 6
    int table_length;
    int *buffer;  // length 16.16 samples once evaluated
    int stored_word;
};

// The node synthesiser: a graph rendered at four times the output rate.
struct csynth {
    int length;  // internal samples: four per output sample
    int seed;
    csynth_node nodes[CSYNTH_NODES];
    csound *sound;  // the rendered sound, owned
    int generating;
    int next_node;
    int output_node;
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
    // Null when a synth's graph can be rendered, else what is wrong with it.
    const char *(*check_synth)(const csynth *synth);
    // The audio device's callback, the per-frame music fade, the settings'
    // volumes, and the steps of the framework's shutdown.
    void (*mix)(void *user, unsigned char *buffer, int length);
    void (*update_music_fading)();
    // Every pass of the frame loop: mixes what is due on the clock when no
    // device takes the samples.
    void (*mix_without_device)();
    void (*set_sound_volume)(int volume);
    void (*set_music_volume)(int volume);
    void (*stop_music)();
    int (*exit)();
};

extern mebo_sound_hooks mebo_sound;
