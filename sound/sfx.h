#pragma once
// Synthesis of the console's sound effects: one tick of a mixer channel at a
// time, from the sfx's notes, waveforms, note effects and instruments, with
// a 64-sample cross-fade from the previous oscillator state. Runs on the
// audio thread.
#include <cstdint>

struct mix_channel;
struct sfx_note;
struct sfx_record;
struct vemox_cart;
struct mebo_rng;

// A channel's oscillator.
struct osc_state {
    int waveform;          // 0-7; another value renders silence
    int phase;             // 0-65,535 for one period
    int step;              // phase increment per sample; 0 when no note
    int phaser_phase;      // second phase of waveform 7 (wraps)
    int noise_level;       // random walk of waveform 6
    int noise_toggle;
    int volume;            // note volume x 256 after effects, instrument and music scaling
    int pitch;             // 16.16 semitones
    int base_pitch;        // whole semitones, with the instrument note's offset
    int effective_volume;  // scales the noise's spikes
    int note_volume;
    int note_pitch;
    int note_waveform;
    int inst_effect;       // effect of the instrument note in use, or 0
    int inst_drop;         // 0-256, from an instrument note's drop
    int param_a;           // from the high nibbles of 0x5F40 and 0x5F41
    int param_b;           // from the high nibbles of 0x5F42 and 0x5F43
};

// Frequencies of C5 up to C6 in Hz.
extern const int note_dx[13];

// Renders one tick into block and advances the channel.
void mix_sfx_tick(mix_channel *ch, int16_t *block);
void calculate_osc_state(mix_channel *ch, osc_state *osc);
void apply_meta_instrument(mix_channel *ch, const sfx_note *note, osc_state *osc);

// Ticks per note of an sfx (a speed below 1 counts as 1), and whether it
// loops (loop start before loop end).
int sfx_speed(const sfx_record *sfx);
bool sfx_loops(const sfx_record *sfx);

// Ticks of pattern p of the cart: the first enabled channel whose sfx does
// not loop gives speed x 32; when all loop, the longest. 0 when none is on.
int vemox_pattern_length(const vemox_cart *cart, int p);

// Phase step for a 16.16 pitch, clamped to 8..32,768.
int get_dx_for_note_fine(int pitch);
// Step for a whole note, without interpolation or clamp.
int get_dx_for_note(int note);
// One oscillator state rendered count samples long, without cross-fade.
void mix_osc_tick(osc_state *osc, int16_t *out, int count);
// The same with parameters A and B bending the phase.
void mix_osc_tick_new(osc_state *osc, int16_t *out, int count);
// The instrument note of the channel's current tick, in one of its two slots.
int *generate_sfx_inst_note(mix_channel *ch, int *note, int base_pitch);

