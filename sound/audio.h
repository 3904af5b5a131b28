#pragma once
// The sound engine: 16 mixer channels mixed on the audio thread at 22,050 Hz
// in ticks of 183 samples, and the services the framework and the console
// call. The parts live in their own headers, included here so that callers
// need only this one:
//   sound/sfx.h       synthesis of one tick of a channel
//   sound/playback.h  starting, stopping and querying sfx and songs
//   sound/sample.h    framework samples, volumes and audio capture
//   sound/music.h     music objects over XM modules and the music fade
#include <atomic>
#include <cstdint>

#include "framework/math.h"
#include "framework/shared_word.h"
#include "sound/music.h"
#include "sound/playback.h"
#include "sound/sample.h"
#include "sound/sfx.h"

struct vemox_cart;
struct sfx_record;

constexpr int MIX_RATE = 22050;
constexpr int MIX_TICK = 183;            // samples per synthesiser tick
constexpr int MIX_CHANNELS = 16;
constexpr int MIX_BUFFER = 4096;         // engine samples one mixing pass holds
constexpr int MIX_ECHO_SLOTS = 8;
constexpr int MIX_ECHO_DELAY = 4;        // ticks
constexpr int MIX_CLIP_KNEE = 0x6000;

// One mixer channel. The main thread changes channel fields only inside the
// audio lock; the words it also reads without the lock (the queries) are
// atomic.
struct mix_channel {
    shared_word<csound *> sample;          // framework sample, or null
    int sample_position;
    vemox_cart *cart;                       // whose sfx or song; null for a bare sfx
    shared_word<sfx_record *> sfx;         // sfx playing, or null
    shared_int tick;                        // ticks played; the note is tick / speed
    int loop_allowed;                       // 0 once the loop was released
    int console_channel;                    // 0-3: whose effect bits apply
    int echo_index;
    int16_t block_position;                 // samples of the block delivered
    shared_int music;                       // non-zero while part of a song
    shared_int pattern;                     // song pattern; -1 after a stop flag, 64 past the end
    osc_state osc;
    int prev_note[3];                       // pitch, waveform, volume of the note before
    int prev_inst_note[3];                  // the same inside an instrument
    int inst_note_slots[2][5];              // written only by generate_sfx_inst_note
    int inst_tick;                          // ticks into the current note's instrument
    shared_int ticks_left;                  // until the sfx stops or the pattern ends; negative: no end
    // The samples last: clearing a channel touches one page of it, where
    // the fields above lie together.
    int16_t block[MIX_TICK];                // the current tick, after effects
    int16_t echo_ring[MIX_ECHO_SLOTS][MIX_TICK];
    int16_t buffer[MIX_BUFFER];             // this request's output
};

extern mix_channel ms0[MIX_CHANNELS];

// Releases what the channel plays (sfx, song, sample, cart); its tick,
// pattern, oscillator and effect state stay as they are.
void mix_clear_channel(mix_channel *ch);

// The console's words the mixer reads on the audio thread, always through
// std::atomic_ref (the console writes them the same way). The console
// points these at its own state at start-up; a null pointer reads as 0.
struct mebo_sound_link {
    int *audio_fx;            // 8: low nibbles of 0x5F40-0x5F43, then their high nibbles
    unsigned char *fx_bytes;  // 8: console bytes 0x5F54-0x5F5B
    int *music_mask;          // channels the current song reserves (bits 0-3); main thread
};
extern mebo_sound_link mebo_sound_console;
// Word i of the effect registers, byte i from 0x5F54, and the song mask.
int mix_audio_fx(int i);
int mix_fx_byte(int i);
int mix_music_mask();

// Post-mix hook: called after every mixed block with the device values.
typedef void (*mebo_post_mix_hook)(int16_t *values, int count);

// Set by the song sequencer when a music channel moved on during a callback.
extern int advanced_pattern;

// Sets the framework's sound hooks (mebo_sound) and the cart layer's
// release hook to this engine. mebo_sound_init does it too; a program that
// reads pods without starting sound calls it first.
void sound_install_hooks();

// Clears the channels and the XM state, seeds the audio thread's random
// generator, and opens the device unless headless. Always 0.
int mebo_sound_init(int rate, int channels);
int mebo_sound_exit();
void mebo_lock_audio();
void mebo_unlock_audio();
void mebo_set_post_mix_func(mebo_post_mix_hook hook);

// Without a device to take the samples (none opened, or a run without a
// window), the mixer still advances on the console's clock: this mixes the
// samples due by mebo_get_time() since the last call (22,050 a second, the
// first call after mebo_sound_init only starts the count) on the calling
// thread, under the audio lock, and drops them (audio capture still gets
// them). With a device it does nothing. The frame loop calls it every pass.
void mebo_sound_mix_without_device();
// Takes that mixing off the frame loop (its hook emptied) until the next
// mebo_sound_init or sound_install_hooks: the caller mixes by its own clock.
void sound_stop_clock_mixing();
// Whether a device takes the mixer's samples.
bool mebo_sound_has_device();

// The device callback and its mixing step.
void mebo_mixer_callback(void *user, unsigned char *buffer, int length);
void mebo_mixer_callback_0(void *user, unsigned char *buffer, int length);
// Fills the first count samples of the channel's buffer, ticking as needed.
void mix_sfx_channel(mix_channel *ch, int count);
void update_mix_channel(mix_channel *ch, int count);
void mix_down(int16_t *dst, const int16_t *src, int count);
void mix_in_xm(int16_t *dst, int count);

int mix_soft_clip(int sum);
// Truncates a tick's samples toward zero to multiples of 4,096.
void mix_bitcrush(int16_t *block);

// The settings the audio thread reads, copied from cconfig (volumes and the
// console mixer mode). Settings code writes cconfig directly; the frame
// loop's fade step calls this every pass, and so do the volume setters and
// the sound starts.
void mebo_sound_sync_settings();

// The engine's state beside its channels that the main thread and the audio
// thread share.
struct sound_mix_state {
    // The settings copied from cconfig by mebo_sound_sync_settings.
    shared_int sound_volume{256};
    shared_int music_volume{256};
    shared_int console_mode{0};
    // The song sequencer's pattern (-1 after a stop flag, 64 past the end)
    // and the callbacks in which a pattern changed since the song started;
    // stat() reads both.
    shared_int song_pattern_counter, song_pattern;
    // The audio thread's own random generator (noise), seeded by
    // mebo_sound_init.
    mebo_rng rng;
};
extern sound_mix_state sound_mix;
