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
