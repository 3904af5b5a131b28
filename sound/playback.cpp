// Starting and stopping sfx and songs on the mixer channels, and the
// queries of what plays. Main thread; channel changes inside the audio lock.
#include "sound/playback.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "cart/cart.h"
#include "framework/config.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "framework/text.h"
#include "sound/audio.h"

namespace {

// Takes the platform audio lock for the enclosing scope and releases it on every exit, early
// returns included. Copying is deleted so that one lock is never released twice.
struct audio_lock {
    audio_lock() { mebo_lock_audio_plat(); }
    ~audio_lock() { mebo_unlock_audio_plat(); }
    audio_lock(const audio_lock &) = delete;
    audio_lock &operator=(const audio_lock &) = delete;
};

sfx_record *sfx_of(const mix_channel &ch) { return ch.sfx.load(); }

// A channel is idle only with no sample, no sfx and no song. A song channel whose slot is off (sfx
// cleared, music still 1) counts as busy, because it keeps the pattern's time.
bool idle(const mix_channel &ch) {
    return !ch.sample.load() && !sfx_of(ch) && !ch.music;
}

// Bit k of the song's reservation mask. Console channel k pairs with song channel k+4, which is
// where mebo_play_vemox_song puts slot k.
bool reserved(int k) { return (mix_music_mask() >> k) & 1; }

// The channel an sfx takes by itself in console mixer mode: a console
// channel 0-3 that leaves the song audible when it can, else the one whose
// sfx is fastest.
int choose_console_channel() {
    // First choice: a console channel whose song partner k+4 is idle too, so nothing is
    // interrupted or covered.
    for (int k = 0; k < 4; k++)
        if (idle(ms0[k]) && idle(ms0[k + 4])) return k;
    // Second choice: the partner has no sfx or sample but may be a song channel with its slot off,
    // and the song does not reserve k.
    for (int k = 0; k < 4; k++)
        if (idle(ms0[k]) && !ms0[k + 4].sample.load() && !sfx_of(ms0[k + 4]) &&
            !reserved(k))
            return k;
    // Third choice: any idle k the song does not reserve, even while the partner sounds.
    for (int k = 0; k < 4; k++)
        if (idle(ms0[k]) && !reserved(k)) return k;
    // Last resort: take over the sfx with the lowest speed value. Because of <=, the highest such
    // k wins a tie: speeds 8, 4, 4, 16 on channels 0-3 pick 1, then 2. A reserved channel whose
    // partner is busy is skipped. If no channel qualifies the result is -1.
    int best = -1;
    for (int k = 0; k < 4; k++) {
        sfx_record *sfx = sfx_of(ms0[k]);
        if (!sfx || (reserved(k) && !idle(ms0[k + 4]))) continue;
        if (best < 0 || sfx->speed <= sfx_of(ms0[best])->speed) best = k;
    }
    return best;
}

// Outside console mixer mode sfx go to channels 8-15.
int choose_free_channel() {
    for (int c = 8; c < 16; c++)
        if (idle(ms0[c])) return c;
    // Steals only non-song sfx. Because of the strict <, the lowest channel wins a tie. Channels
    // holding only a sample are never taken, so with 8-15 all on samples or songs the result is
    // -1.
    int best = -1;
    for (int c = 8; c < 16; c++) {
        sfx_record *sfx = sfx_of(ms0[c]);
        if (!sfx || ms0[c].music) continue;
        if (best < 0 || sfx->speed < sfx_of(ms0[best])->speed) best = c;
    }
    return best;
}

// Offset or length times speed can exceed int. For example, 2^30 notes at speed 4 give 2^32 ticks,
// which is stored as INT_MAX instead of wrapping.
int clamp_ticks(int64_t ticks) { return (int)std::clamp<int64_t>(ticks, INT_MIN, INT_MAX); }

}  // namespace

int mebo_play_sfx_ex(sfx_record *sfx, int offset, int length, vemox_cart *cart, int channel) {
    // Synced first so that console_mode, which is read below to pick the channel, matches cconfig.
    mebo_sound_sync_settings();
    audio_lock lock;
    // Stored as -1 so that ticks_left comes out negative (for example -1 × speed 8 = -8).
    // count_tick never decrements a negative budget.
    if (length == 0) length = -1;
    // Returns -1 after stopping. A channel outside 0-15 other than -1 stops nothing.
    if (!sfx) {
        if (channel >= 0 && channel < MIX_CHANNELS)
            mix_clear_channel(&ms0[channel]);
        else if (channel == -1)
            for (int c = 0; c < (sound_mix.console_mode ? 4 : MIX_CHANNELS); c++) mix_clear_channel(&ms0[c]);
        return -1;
    }
    if (channel != -1 && (channel < 0 || channel >= MIX_CHANNELS)) return -1;
    int c = channel;
    if (c == -1) c = sound_mix.console_mode ? choose_console_channel() : choose_free_channel();
    if (c < 0) return -1;
    mix_channel &ch = ms0[c];
    int spd = sfx_speed(sfx);
    // Channel 13 gives 1. This number selects the effect register bits and bytes that
    // calculate_osc_state applies.
    ch.console_channel = c & 3;
    ch.cart = cart;
    // A negative offset starts at note 0. Offset 3 at speed 16 gives tick 48, which is note 3
    // sub-tick 0.
    ch.tick = clamp_ticks((int64_t)std::max(offset, 0) * spd);
    // Cleared so that the channel is a plain sfx, which mix_sfx_tick ends through sfx_goes_on
    // rather than through next_pattern.
    ch.music = 0;
    // 32 notes at speed 16 give a budget of 512 ticks.
    ch.ticks_left = clamp_ticks((int64_t)length * spd);
    ch.loop_allowed = 1;
    ch.sfx = sfx;
    return c;
}

// Stopping the same sfx first keeps these entry points from layering one sfx on several channels.
static int play_sfx_stopping_first(sfx_record *sfx, vemox_cart *cart) {
    if (!sfx) {
        mebo_stop_sfx(nullptr);
        return -1;
    }
    mebo_stop_sfx(sfx);
    // A non-looping sfx gets its 32 notes. A looping one gets no end and runs until it is stopped.
    int length = sfx_loops(sfx) ? -1 : 32;
    return mebo_play_sfx_ex(sfx, 0, length, cart, -1);
}

int mebo_play_sfx(sfx_record *sfx) { return play_sfx_stopping_first(sfx, nullptr); }

int mebo_play_sfx_cart(sfx_record *sfx, vemox_cart *cart) { return play_sfx_stopping_first(sfx, cart); }

void mebo_stop_sfx(sfx_record *sfx) {
    audio_lock lock;
    for (mix_channel &ch : ms0)
        if (sfx ? sfx_of(ch) == sfx : !ch.music) mix_clear_channel(&ch);
}

void mebo_release_looping_vemox_channel(int channel) {
    if (channel < 0 || channel >= MIX_CHANNELS) return;
    audio_lock lock;
    // With loop_allowed 0, mix_sfx_tick no longer moves tick back to the loop start, so the notes
    // after the loop end play.
    ms0[channel].loop_allowed = 0;
}

void mebo_stop_vemox_song(vemox_cart *cart) {
    audio_lock lock;
    for (mix_channel &ch : ms0)
        if (ch.music && (!cart || ch.cart == cart)) mix_clear_channel(&ch);
}

void mebo_play_vemox_song(vemox_cart *cart, int pattern, int fade_ms) {
    mebo_sound_sync_settings();
    // The lock is held from the first stop to the end of the set-up, so the
    // audio thread never sees a half-started song.
    audio_lock lock;
    // A null cart stops every song channel before the return below.
    mebo_stop_vemox_song(cart);
    // Patterns exist for 0-63 only.
    if (!cart || pattern < 0 || pattern > 63) return;
    // The first non-looping slot decides the length; otherwise the longest looping slot does.
    int length = vemox_pattern_length(cart, pattern);
    if (length == 0) return;  // every channel of the pattern is off
    sound_mix.song_pattern_counter = 0;
    sound_mix.song_pattern = pattern;
    for (int k = 0; k < 4; k++) {
        int b = cart->music[pattern][k];
        int c = mebo_play_sfx_ex(&cart->sfx[std::min(b, 63)], 0, 32, cart, k + 4);
        if (c < 0) continue;
        mix_channel &ch = ms0[c];
        if (b >= 64) ch.sfx = nullptr;  // off here, keeps time
        ch.music = 1;
        ch.cart = cart;
        ch.pattern = pattern;
        ch.console_channel = k;
        // All four channels get the same budget, so they reach zero on the same tick and each
        // moves to the next pattern together.
        ch.ticks_left = length;
    }
    fade_len = fade_ms;
    fade_start_t = mebo_get_time();
    // The song always fades in from silence. With fade_ms 0, mebo_update_music_fading sets the
    // full 0x10000 at once.
    fade0 = 0;
    fade1 = 0x10000;
    mebo_update_music_fading();
}

void mebo_stop_all_sounds() {
    audio_lock lock;
    for (mix_channel &ch : ms0) mix_clear_channel(&ch);
}

int mebo_sfx_is_playing(sfx_record *sfx) {
    audio_lock lock;
    for (const mix_channel &ch : ms0)
        if (sfx_of(ch) == sfx) return 1;
    return 0;
}

int mebo_vemox_song_is_playing(vemox_cart *cart) {
    audio_lock lock;
    for (const mix_channel &ch : ms0)
        if (ch.music && ch.cart && (!cart || ch.cart == cart)) return ch.pattern;
    return -1;
}

int mebo_get_sfx_playing_note(sfx_record *sfx) {
    int found = -1;
    {
        audio_lock lock;
        for (int c = 0; c < MIX_CHANNELS && found < 0; c++)
            if (sfx && sfx_of(ms0[c]) == sfx) found = c;
    }
    if (found < 0) return -1;
    // The note is tick / speed: tick 50 at speed 16 is note 3.
    return ms0[found].tick / sfx_speed(sfx);
}

sfx_record *mebo_get_vemox_channel_sfx(int channel) {
    if (channel < 0 || channel >= MIX_CHANNELS) return nullptr;
    audio_lock lock;
    return sfx_of(ms0[channel]);
}

// Reads only atomic words and takes no lock. Song channels whose slot is off hold no sfx and are
// not counted.
int mebo_get_vemox_song_ticks() {
    int ticks = 0;
    for (const mix_channel &ch : ms0)
        if (sfx_of(ch) && ch.music) ticks = std::max(ticks, (int)ch.tick);
    return ticks;
}

void debug_vemox_channels() {
    if (!mebo_back_page) return;
    for (int c = 0; c < MIX_CHANNELS; c++) {
        const mix_channel &ch = ms0[c];
        char line[64];
        bool busy = ch.sample.load() || sfx_of(ch) || ch.music;
        // One row per channel, 8 pixels apart: P when anything occupies the channel, S for a song
        // channel, then the remaining tick budget.
        std::snprintf(line, sizeof line, "chan %d %c %c %d", c, busy ? 'P' : '-', ch.music ? 'S' : '-',
                      (int)ch.ticks_left);
        mebo_draw_text(mebo_back_page, line, mebo_builtin_font2(), 0, 8 * c);
    }
}
