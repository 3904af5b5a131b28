#pragma once
// Tracker modules in the XM format: loading, saving and a small replayer
// (8 channels, 64-row patterns, one sample per instrument, a volume
// envelope, effects 0-4, A and B) that renders 16-bit mono samples.
#include <atomic>
#include <cstdint>

struct cfile;
struct csound;
struct mebo_rng;

constexpr int XM_MAX_CHANNELS = 8;
constexpr int XM_MAX_ROWS = 64;
constexpr int XM_MAX_PATTERNS = 256;
constexpr int XM_MAX_INSTRUMENTS = 128;
constexpr int XM_ORDERS = 256;
constexpr int XM_ENVELOPE_POINTS = 12;
constexpr int XM_CELL_BYTES = 5;
// Room of a channel's render buffer: the longest tick a state can render.
constexpr int XM_CHANNEL_BUFFER = 16384;
// Samples over which each tick fades a channel from its old state.
constexpr int XM_CROSSFADE = 128;
// Key off: any note above the 96 pitches.
constexpr int XM_LAST_NOTE = 96;

struct xm_pattern {
    int rows;
    // Channel-major: channel c, row r at cells[c][5 r].
    uint8_t cells[XM_MAX_CHANNELS][XM_MAX_ROWS * XM_CELL_BYTES];
};

struct xm_playstate;
struct xm_channel;
typedef void (*xm_generator_func)(xm_playstate *state, xm_channel *channel, int16_t *target, int count,
                                  int amplitude);

struct xm_instrument {
    char name[22];
    char sample_name[22];
    int sample_count;    // 0 or 1 after loading
    int length;          // samples
    int16_t *data;       // length + 1 samples; the last is a guard for interpolation
    int loop_start;      // samples
    int loop_length;     // samples; 0: no loop
    int volume;          // 0..64
    int finetune;        // -128..127
    int type;            // bits 0-1 loop, bit 4 16-bit data
    int panning;
    int relative_note;   // semitones
    int bits;            // 16; 8 plays white noise
    uint8_t envelope_flags[14];
    int fadeout;
    int volume_points;
    int volume_x[XM_ENVELOPE_POINTS];
    int volume_y[XM_ENVELOPE_POINTS];
    int panning_points;
    int panning_x[XM_ENVELOPE_POINTS];
    int panning_y[XM_ENVELOPE_POINTS];
    xm_generator_func generator;  // played instead of the sample when set
};

// Offsets into xm_instrument::envelope_flags.
enum { XM_ENV_VOLUME_POINTS = 0, XM_ENV_PANNING_POINTS = 1, XM_ENV_VOLUME_TYPE = 8 };

struct xm_module {
    char name[20];
    int song_length;
    int restart_position;
    int channels;
    int flags;
    int tempo;            // ticks per row
    int bpm;
    int pattern_count;
    xm_pattern *patterns;
    int instrument_count;
    xm_instrument *instruments;  // instrument_count + 1; 0 is a silent built-in
    uint8_t order[XM_ORDERS];
};

struct xm_channel {
    int index;
    int instrument;
    int volume;
    int envelope_volume;
    int envelope_point;
    int envelope_tick;
    int effect_type;
    int effect_param;
    int previous_effect_type;
    int previous_effect_param;
    int position;         // sample index
    int fraction;         // 24 bits
    int step;             // 8.24 samples per output sample
    int vibrato_phase;    // 0..2047
    int note;
    int fine_pitch;       // 1/256 semitone
    int portamento_target;
    int16_t buffer[XM_CHANNEL_BUFFER];
};

struct xm_playstate {
    xm_module *module;
    // 0-7 live channels; 8-15 their states from before the current tick.
    xm_channel channels[2 * XM_MAX_CHANNELS];
    int position;
    int row;
    int tick;
    int speed;
    int samples_per_tick;
    int jump;
    int tick_sample;
    int loop;
    // Set last when the state is ready: the audio thread renders while it is set.
    std::atomic<int> active;
    // Noise generator; null uses the framework's (main thread only).
    mebo_rng *rng;
};

// The play state the mixer renders music objects through.
extern xm_playstate ps0;

xm_module *mebo_create_xm();
void mebo_destroy_xm(xm_module *module);
// Null for a broken module; the log names the fault.
xm_module *mebo_load_xm_from_file(cfile *f);
xm_module *mebo_load_xm(const char *path);
int mebo_save_xm_to_file(xm_module *module, cfile *f);
// 1 when the file cannot be created.
int mebo_save_xm(xm_module *module, const char *path);

void mebo_mix_xm_init(xm_module *module, xm_playstate *state, int rate);
void mebo_mix_xm_chunk(xm_playstate *state, int16_t *target, int count);
void mebo_mix_xm(xm_module *module, csound *sound);
int mebo_calculate_xm_length(xm_module *module);

// 8.24 step of a note (1 lowest) and fine pitch in 1/256 semitone, for a
// 44742 Hz output.
int get_delta(int note, int fine_pitch);
void unify_note_identity(xm_channel *channel);
void update_channel_row(xm_playstate *state, xm_channel *channel);
void update_channel_tick(xm_playstate *state, xm_channel *channel);
void mix_channels_to_target(xm_playstate *state, int16_t *target, int first, int count);
// Renders count samples of one channel into target, advancing its sample.
void render_xm_channel(xm_playstate *state, xm_channel *channel, int16_t *target, int count);
