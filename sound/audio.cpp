// The minimal sound engine: silence, sample and synthesiser records, and
// the start-up and shutdown steps the framework calls.
#include "sound/audio.h"

#include <atomic>
#include <cstring>

#include "cart/cart.h"
#include "cart/hooks.h"
#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/sdl2.h"
#include "sound/synth.h"

// Volumes are read by the audio thread.
static std::atomic<int> sound_volume{256};
static std::atomic<int> music_volume{256};

static void stop_all_music() { cmusic_stop(nullptr, 0); }

static void release_cart(vemox_cart *cart) {
    mebo_stop_vemox_song(cart);
    for (sfx_record &sfx : cart->sfx) mebo_stop_sfx(&sfx);
}

void sound_install_hooks() {
    mebo_sound.create_sound = mebo_create_sound;
    mebo_sound.destroy_sound = mebo_destroy_sound;
    mebo_sound.lock_sound = mebo_sound_lock;
    mebo_sound.release_sound = mebo_sound_release;
    mebo_sound.set_frequency = csound_set_frequency;
    mebo_sound.create_synth = mebo_create_synth;
    mebo_sound.destroy_synth = mebo_destroy_synth;
    mebo_sound.check_synth = mebo_synth_check;
    mebo_sound.mix = mebo_mixer_callback;
    mebo_sound.update_music_fading = mebo_update_music_fading;
    mebo_sound.set_sound_volume = mebo_set_sound_volume;
    mebo_sound.set_music_volume = mebo_set_music_volume;
    mebo_sound.stop_music = stop_all_music;
    mebo_sound.exit = mebo_sound_exit;
    cart_hooks.release_cart = release_cart;
}

int mebo_sound_init(int rate, int channels) {
    sound_install_hooks();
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
