// Framework samples on mixer channels 8-15, the synthesiser's record, the
// user volumes and the capture of the mixed output.
#include "sound/sample.h"

#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/sdl2.h"
#include "sound/audio.h"

// Created by the first mebo_audio_rec and reused by every later capture.
cbuffer *mebo_audio_buffer;

// At 22,050 16-bit values a second (44,100 bytes), 352,000 bytes hold about 7.98 seconds.
constexpr int CAPTURE_CAPACITY = 352000;  // about 8 seconds

// Before mebo_sound_init, sounds are never attached to channels.
static bool started() { return mebo_sound_inited != 0; }

// A sample plays only while its recorded channel still points back at it. A sample whose channel
// was taken by another fails this check.
static bool on_its_channel(const csound *sound) {
    return sound->channel >= 0 && sound->channel < MIX_CHANNELS &&
           ms0[sound->channel].sample.load() == sound;
}

// Inside the audio lock.
static void stop_locked(csound *sound) {
    if (!on_its_channel(sound)) return;
    mix_clear_channel(&ms0[sound->channel]);
    // Reset only after a real stop. When the check above fails, the old number stays.
    sound->channel = -1;
}

csound *mebo_create_sound(int length, int bits) {
    if (length < 0 || bits <= 0) return nullptr;
    csound *s = (csound *)mebo_malloc(sizeof(csound));
    if (!s) return nullptr;
    // The product is 64-bit so that a large length cannot overflow before the size limit is
    // checked.
    long long bytes = (long long)length * (bits / 8);
    if (bytes > MEBO_MAX_BLOCK - MEBO_MALLOC_SLACK) {
        mebo_free(s);
        return nullptr;
    }
    s->data = (unsigned char *)mebo_malloc((int)bytes);
    if (!s->data) {
        mebo_free(s);
        return nullptr;
    }
    // 16-bit view of the same block.
    s->play_data = (short *)s->data;
    s->length = length;
    s->bits = bits;
    // Defaults: 22,050 Hz mono at volume 256, on no channel.
    s->rate = 22050;
    s->channels = 1;
    s->volume = 256;
    s->channel = -1;
    mebo_items_created++;
    return s;
}

void mebo_destroy_sound(csound *sound) {
    if (!sound) return;
    mebo_lock_audio_plat();
    // Detached under the lock before the data is freed, so a callback running at the time cannot
    // read the freed block.
    if (started()) stop_locked(sound);
    mebo_unlock_audio_plat();
    mebo_free(sound->data);
    mebo_free(sound);
    mebo_items_created--;
}

void mebo_play_sound(csound *sound) {
    if (!sound || !started()) return;
    mebo_lock_audio_plat();
    // A replay first leaves its current channel, so the sample never sits on two channels.
    stop_locked(sound);
    int c = -1;
    for (int i = 8; i < 16 && c < 0; i++) {
        const mix_channel &ch = ms0[i];
        if (!ch.sample.load() && !ch.sfx.load() && !ch.music) c = i;
    }
    if (c < 0) {
        // Steal the shortest sample of channels 12-15, unless it loops.
        for (int i = 12; i < 16; i++) {
            csound *s = ms0[i].sample.load();
            if (s && (c < 0 || s->length < ms0[c].sample.load()->length)) c = i;
        }
        // If the shortest candidate loops, the new sound is dropped rather than stealing it.
        if (c < 0 || ms0[c].sample.load()->loop) {
            mebo_unlock_audio_plat();
            return;
        }
    }
    sound->channel = c;
    ms0[c].sample_position = 0;
    ms0[c].sample = sound;
    mebo_unlock_audio_plat();
}

void mebo_stop_sound(csound *sound) {
    if (!sound || !started()) return;
    mebo_lock_audio_plat();
    stop_locked(sound);
    mebo_unlock_audio_plat();
}

// Hands out the data block directly. Release has nothing to undo.
void *mebo_sound_lock(csound *sound) { return sound ? sound->data : nullptr; }
void mebo_sound_release(csound *sound) { (void)sound; }

void csound_set_frequency(csound *sound, int rate) {
    if (sound) sound->rate = rate;
}

void csound_set_volume(csound *sound, int volume) {
    if (sound && started()) sound->volume = volume;
}

// Always 0. Setting a position has no effect, and the status is always 0.
int mebo_get_sound_position(csound *sound) {
    (void)sound;
    return 0;
}

void mebo_set_sound_position(csound *sound, int position) {
    (void)sound;
    (void)position;
}

int mebo_sound_status(csound *sound) {
    (void)sound;
    return 0;
}

int mebo_sound_is_playing(csound *sound) { return sound && on_its_channel(sound) ? 1 : 0; }

void mebo_set_sound_volume(int volume) {
    // The sound volume changes only after start, while the music volume is always stored. Both
    // reach the audio thread through the sync.
    if (started()) cconfig.sound_volume = volume;
    mebo_sound_sync_settings();
}

void mebo_set_music_volume(int volume) {
    cconfig.music_volume = volume;
    mebo_sound_sync_settings();
}

int mebo_any_sound_is_playing() {
    // No lock is taken; both words are atomic. A song channel with its slot off holds no sfx and
    // counts as silent.
    for (const mix_channel &ch : ms0)
        if (ch.sfx.load() || ch.sample.load()) return 1;
    return 0;
}

void mebo_audio_rec() {
    // The reset and the flag are set under the lock so that a callback never sees a half-reset
    // buffer. If the buffer cannot be created, capture stays off.
    mebo_lock_audio_plat();
    if (!mebo_audio_buffer) mebo_audio_buffer = mebo_create_buffer(CAPTURE_CAPACITY);
    if (mebo_audio_buffer) {
        mebo_audio_buffer->size = 0;
        mebo_audio_buffer->position = 0;
        mebo_state.audio_capture = 1;
    }
    mebo_unlock_audio_plat();
}

cbuffer *mebo_audio_end() {
    mebo_lock_audio_plat();
    bool capturing = mebo_state.audio_capture;
    mebo_state.audio_capture = 0;
    mebo_unlock_audio_plat();
    // The buffer keeps its contents until the next mebo_audio_rec resets it.
    return capturing ? mebo_audio_buffer : nullptr;
}
