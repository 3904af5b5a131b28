// Music objects over XM modules and the music fade, which scales the
// console's songs and XM music alike and stops all music when it reaches
// silence.
#include "sound/music.h"

#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/sdl2.h"
#include "sound/audio.h"
#include "sound/xm.h"

shared_int fade_vol;
int fade0, fade1, fade_len, fade_start_t;
std::atomic<cmusic *> mebo_current_music{nullptr};

static cmusic *current_music() { return mebo_current_music.load(std::memory_order_relaxed); }

// Under the lock, so that no callback is rendering from the state.
static void detach_xm() {
    mebo_lock_audio_plat();
    ps0.active.store(0, std::memory_order_relaxed);
    ps0.module = nullptr;
    mebo_unlock_audio_plat();
}

void mebo_stop_all_music() {
    ps0.active.store(0, std::memory_order_relaxed);
    mebo_lock_audio_plat();
    for (mix_channel &ch : ms0)
        if (ch.music) mix_clear_channel(&ch);
    mebo_unlock_audio_plat();
}

// Steps 3 to 5 of the fade: the volume on the line from fade0 to fade1, or
// the target once the time is up. 64-bit products keep long fades exact.
static void fade_by_time() {
    int64_t elapsed = (int64_t)mebo_get_time() - fade_start_t;
    if (elapsed < fade_len) {
        int64_t v = (elapsed * fade1 + ((int64_t)fade_len - elapsed) * fade0) / fade_len;
        fade_vol = (int)(v < 0 ? 0 : v > 0x10000 ? 0x10000 : v);
        return;
    }
    fade_vol = fade1;
    if (fade1 == 0) mebo_stop_all_music();
}

void mebo_update_music_fading() {
    mebo_sound_sync_settings();
    if (fade_vol == fade1) {
        if (fade1 == 0) mebo_stop_all_music();
        return;
    }
    if (fade_len == 0) {
        fade_vol = fade1;
        if (fade1 == 0) mebo_stop_all_music();
        return;
    }
    fade_by_time();
}

void cmusic_stop(cmusic *music, int fade_ms) {
    (void)music;
    fade1 = 0;
    fade0 = fade_vol;
    fade_start_t = mebo_get_time();
    fade_len = fade_ms;
    if (fade_vol == 0) {
        mebo_stop_all_music();
        return;
    }
    if (fade_ms == 0) {
        fade_vol = 0;
        mebo_stop_all_music();
        return;
    }
    fade_by_time();
}

cmusic *mebo_create_music() { return (cmusic *)mebo_malloc(sizeof(cmusic)); }

// Playback of the object stops and its module goes, before a new load.
static void drop_module(cmusic *music) {
    if (music == current_music()) detach_xm();
    if (music->module) mebo_destroy_xm(music->module);
    music->module = nullptr;
}

void mebo_destroy_music(cmusic *music) {
    if (!music) return;
    drop_module(music);
    // No longer the current music: nothing may find it after it is freed.
    cmusic *was = music;
    mebo_current_music.compare_exchange_strong(was, nullptr, std::memory_order_relaxed);
    mebo_free(music);
}

int cmusic_load(cmusic *music, const char *path) {
    if (!music) return 1;
    drop_module(music);
    music->module = mebo_load_xm(path);
    return music->module ? 0 : 1;
}

int cmusic_load_from_file(cmusic *music, cfile *f) {
    if (!music || !f) return 1;
    drop_module(music);
    music->module = mebo_load_xm_from_file(f);
    return music->module ? 0 : 1;
}

void cmusic_play(cmusic *music, int fade_ms, int position, int loop) {
    if (!music || !music->module) return;
    detach_xm();
    // The mixer does not look at the state until active is set, last.
    mebo_mix_xm_init(music->module, &ps0, MIX_RATE);
    ps0.rng = &sound_mix.rng;
    fade1 = 0x10000;
    int last = music->module->song_length - 1;
    ps0.position = position > last ? last : position;
    if (ps0.position < 0) ps0.position = 0;
    fade0 = fade_vol;
    fade_start_t = mebo_get_time();
    fade_len = fade_ms;
    mebo_update_music_fading();
    ps0.loop = loop;
    mebo_current_music.store(music, std::memory_order_relaxed);
    ps0.active.store(1, std::memory_order_release);
}

void disable_music(cmusic *music) {
    if (!music || music == current_music()) detach_xm();
}

cmusic *mebo_get_current_music() { return current_music(); }

// The lowest song channel that has a cart, or -1.
static int first_song_channel() {
    int found = -1;
    mebo_lock_audio_plat();
    for (int c = 0; c < MIX_CHANNELS && found < 0; c++)
        if (ms0[c].music && ms0[c].cart) found = c;
    mebo_unlock_audio_plat();
    return found;
}

static bool xm_playing() {
    return current_music() && ps0.module && ps0.active.load(std::memory_order_acquire);
}

int mebo_music_is_playing() {
    int c = first_song_channel();
    if (c >= 0 && ms0[c].pattern != -1) return 1;
    return xm_playing() && !(fade_vol == 0 && fade1 == 0) ? 1 : 0;
}

static int fading_state() {
    if (fade1 > 0) return fade_vol < fade1 ? 1 : 0;
    if (fade1 == 0) return fade_vol > 0 ? 2 : 0;
    return 0;
}

int mebo_music_get_fading_state() {
    int c = first_song_channel();
    if (c >= 0 && ms0[c].pattern != -1) return fading_state();
    return xm_playing() ? fading_state() : 0;
}
