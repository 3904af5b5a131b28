#pragma once
// Framework samples played on mixer channels 8-15, the user volumes and the
// capture of the mixed output.
#include "framework/disk.h"
#include "framework/sound_hooks.h"

// Null when the record or its block cannot be allocated.
csound *mebo_create_sound(int length, int bits);
void mebo_destroy_sound(csound *sound);
// Attaches the sample to a free channel 8-15 (or steals one of 12-15 from a
// shorter, non-looping sample), from its first value.
void mebo_play_sound(csound *sound);
void mebo_stop_sound(csound *sound);
void *mebo_sound_lock(csound *sound);
void mebo_sound_release(csound *sound);
void csound_set_frequency(csound *sound, int rate);
void csound_set_volume(csound *sound, int volume);
int mebo_get_sound_position(csound *sound);
void mebo_set_sound_position(csound *sound, int position);
int mebo_sound_status(csound *sound);
int mebo_sound_is_playing(csound *sound);

// Volumes 0..256 (256: unchanged), kept in cconfig.
void mebo_set_sound_volume(int volume);
void mebo_set_music_volume(int volume);
// 1 when any channel has an sfx or a sample.
int mebo_any_sound_is_playing();

// Capture of the 22,050 Hz mono output as 16-bit values.
extern cbuffer *mebo_audio_buffer;
// Starts a capture, discarding an earlier one.
void mebo_audio_rec();
// Ends the capture: the buffer (still owned here), or null when none ran.
cbuffer *mebo_audio_end();
