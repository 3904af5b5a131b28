// The minimal sound engine: silence, sample and synthesiser records, and
// the start-up and shutdown steps the framework calls.
#include "sound/audio.h"

#include <atomic>
#include <cstring>

#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/sdl2.h"

// Volumes are read by the audio thread.
static std::atomic<int> sound_volume{256};
static std::atomic<int> music_volume{256};

int mebo_sound_init(int rate, int channels) {
    mebo_debugf("mebo_sound_init mix_buffer_size: %d\n", cconfig.mix_buffer_size);
    if (cconfig.headless) return 0;
    return mebo_sound_init_plat(rate, channels);
}

int mebo_sound_exit() { return mebo_sound_exit_plat(); }

void cmusic_stop(cmusic *music, int fade_ms) {
    (void)music;
    (void)fade_ms;  // no music plays yet
}

void mebo_update_music_fading() {}

void mebo_mixer_callback(void *user, unsigned char *buffer, int length) {
    (void)user;
    if (buffer && length > 0) std::memset(buffer, 0, (size_t)length);
}

void mebo_set_sound_volume(int volume) { sound_volume = volume; }
void mebo_set_music_volume(int volume) { music_volume = volume; }

csound *mebo_create_sound(int length, int bits) {
    if (length < 0 || bits <= 0) return nullptr;
    csound *s = (csound *)mebo_malloc(sizeof(csound));
    if (!s) return nullptr;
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
    s->length = length;
    s->bits = bits;
    s->rate = 22050;
    s->channels = 1;
    s->volume = 256;
    s->channel = -1;
    mebo_items_created++;
    return s;
}

void mebo_destroy_sound(csound *sound) {
    if (!sound) return;
    mebo_free(sound->data);
    mebo_free(sound);
    mebo_items_created--;
}

void *mebo_sound_lock(csound *sound) { return sound ? sound->data : nullptr; }
void mebo_sound_release(csound *sound) { (void)sound; }

void csound_set_frequency(csound *sound, int rate) {
    if (sound) sound->rate = rate;
}

void mebo_stop_sfx(sfx_record *sfx) { (void)sfx; }
void mebo_stop_vemox_song(vemox_cart *cart) { (void)cart; }
