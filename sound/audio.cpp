// The mixer: the device callback, the per-channel tick loop and effects,
// the summing tree with its soft clip, volume, XM music and the output
// formats. Runs on the audio thread; allocates nothing and takes no lock of
// its own.
#include "sound/audio.h"

#include <algorithm>
#include <cstring>

#include "cart/cart.h"
#include "cart/hooks.h"
#include "framework/config.h"
#include "framework/math.h"
#include "framework/mebo.h"
#include "framework/not_traced.h"
#include "framework/sdl2.h"
#include "sound/synth.h"
#include "sound/xm.h"

// Zeroed without code at load time (a constructor would touch every page).
mix_channel ms0[MIX_CHANNELS] = {};
int advanced_pattern;
// The XM renderer's output for the current request.
static int16_t xmbuf[MIX_BUFFER];

mebo_sound_link mebo_sound_console;

int mix_audio_fx(int i) {
    int *fx = mebo_sound_console.audio_fx;
    return fx ? std::atomic_ref<int>(fx[i]).load(std::memory_order_relaxed) : 0;
}

int mix_fx_byte(int i) {
    unsigned char *bytes = mebo_sound_console.fx_bytes;
    return bytes ? std::atomic_ref<unsigned char>(bytes[i]).load(std::memory_order_relaxed) : 0;
}

int mix_music_mask() { return mebo_sound_console.music_mask ? *mebo_sound_console.music_mask : 0; }

sound_mix_state sound_mix;

static std::atomic<mebo_post_mix_hook> post_mix_func{nullptr};

// The seed of the audio thread's generator: fixed, so that a rendering is the
// same on every run.
constexpr uint32_t MIX_RNG_SEED = 0x5EED;

// The command line sets the volumes unclamped; the mixer takes them within
// 0..256, so that no scaled sample overflows.
static int mix_volume(int volume) { return std::clamp(volume, 0, 256); }

void mebo_sound_sync_settings() {
    sound_mix.sound_volume = mix_volume(cconfig.sound_volume);
    sound_mix.music_volume = mix_volume(cconfig.music_volume);
    sound_mix.console_mode = cconfig.console_mixer;
}

static void stop_all_music() { cmusic_stop(nullptr, 0); }

// A cart object is freed only once no channel plays its sound.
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
    mebo_sound.mix_without_device = mebo_sound_mix_without_device;
    mebo_sound.set_sound_volume = mebo_set_sound_volume;
    mebo_sound.set_music_volume = mebo_set_music_volume;
    mebo_sound.stop_music = stop_all_music;
    mebo_sound.exit = mebo_sound_exit;
    cart_hooks.release_cart = release_cart;
}

// The clock's count of samples mixed without a device; main thread only.
struct clock_mixing {
    bool started;
    int start_ms;
    int64_t mixed;
};
static clock_mixing clock_mix;

int mebo_sound_init(int rate, int channels) {
    sound_install_hooks();
    clock_mix = clock_mixing{};
    // A device opened by an earlier start may still be calling back.
    mebo_lock_audio_plat();
    std::memset(xmbuf, 0, sizeof xmbuf);
    ps0.active.store(0, std::memory_order_relaxed);
    ps0.module = nullptr;
    ps0.rng = &sound_mix.rng;  // XM noise draws from the audio thread's own generator
    // The first start finds the channels as constant-initialised: clearing
    // them again would touch every page of their buffers.
    static bool channels_used = false;
    if (channels_used)
        for (mix_channel &ch : ms0) ch = mix_channel{};
    channels_used = true;
    mebo_rng_seed(&sound_mix.rng, MIX_RNG_SEED);
    mebo_unlock_audio_plat();
    mebo_sound_sync_settings();
    mebo_debugf("mebo_sound_init mix_buffer_size: %d\n", cconfig.mix_buffer_size);
    if (cconfig.headless) {
        // No device: whoever calls the callback directly (a headless
        // rendering) gets the format asked for.
        mebo_state.audio_rate_asked = mebo_state.audio_rate = rate;
        mebo_state.audio_channels_asked = mebo_state.audio_channels = channels;
        return 0;
    }
    return mebo_sound_init_plat(rate, channels);
}

int mebo_sound_exit() { return mebo_sound_exit_plat(); }

bool mebo_sound_has_device() { return mebo_sound_inited != 0; }

void sound_stop_clock_mixing() { mebo_sound.mix_without_device = nullptr; }

void mebo_sound_mix_without_device() {
    if (mebo_sound_has_device()) return;
    int now = mebo_get_time();
    if (!clock_mix.started) {
        clock_mix = {true, now, 0};
        return;
    }
    int64_t due = (int64_t)(now - clock_mix.start_ms) * MIX_RATE / 1000 - clock_mix.mixed;
    // A clock that went back, or a pause of minutes, mixes nothing of the gap.
    if (due <= 0 || due > 10 * MIX_RATE) {
        if (due != 0) clock_mix = {true, now, 0};
        return;
    }
    static int16_t dropped[MIX_BUFFER];
    int rate = mebo_state.audio_rate_asked, channels = mebo_state.audio_channels_asked;
    int per_sample = (rate == 44100 ? 2 : 1) * (channels == 2 ? 2 : 1);
    int bytes_per_sample = 2 * per_sample;
    mebo_lock_audio();
    for (int64_t left = due; left > 0;) {
        int n = (int)std::min<int64_t>(left, MIX_BUFFER / per_sample);
        mebo_mixer_callback(nullptr, (unsigned char *)dropped, n * bytes_per_sample);
        left -= n;
    }
    mebo_unlock_audio();
    clock_mix.mixed += due;
}

void mebo_lock_audio() { mebo_lock_audio_plat(); }
void mebo_unlock_audio() { mebo_unlock_audio_plat(); }

void mebo_set_post_mix_func(mebo_post_mix_hook hook) { post_mix_func.store(hook, std::memory_order_release); }

xm_playstate *mebo_get_xm_playstate() { return &ps0; }

// Both sides of the knee are worked out and one is picked, so that the
// summing loops vectorise.
static inline int soft_clip(int s) {
    int high = MIX_CLIP_KNEE + (s - MIX_CLIP_KNEE) / 5;
    int low = -MIX_CLIP_KNEE + (s + MIX_CLIP_KNEE) / 5;
    return s >= MIX_CLIP_KNEE ? high : s <= -MIX_CLIP_KNEE ? low : s;
}

int mix_soft_clip(int s) { return soft_clip(s); }

// Runs over every sample of every channel, sounding or not: untraced. Sums
// short of the knee pass through the clip unchanged, so where the two blocks'
// extremes cannot reach it (nearly always, and always in silence) the mix is
// a plain add; the extremes are taken apart so that the search is one pass of
// 16-bit compares.
MEBO_NOT_TRACED void mix_down(int16_t *dst, const int16_t *src, int count) {
    int16_t dst_low = 0, dst_high = 0, src_low = 0, src_high = 0;
    for (int i = 0; i < count; i++) {
        dst_low = std::min(dst_low, dst[i]);
        dst_high = std::max(dst_high, dst[i]);
        src_low = std::min(src_low, src[i]);
        src_high = std::max(src_high, src[i]);
    }
    if (dst_high + src_high < MIX_CLIP_KNEE && dst_low + src_low > -MIX_CLIP_KNEE)
        for (int i = 0; i < count; i++) dst[i] = (int16_t)(dst[i] + src[i]);
    else
        for (int i = 0; i < count; i++) dst[i] = (int16_t)soft_clip(dst[i] + src[i]);
}

static int fx_bit(int reg, int k) { return (mix_audio_fx(reg) >> k) & 1; }

// ---- the tick loop and the channel's effects --------------------------------

static void apply_echo(mix_channel *ch) {
    const int16_t *echo = ch->echo_ring[(ch->echo_index + MIX_ECHO_DELAY) % MIX_ECHO_SLOTS];
    // The 16-bit store wraps for loud input, as the console always did.
    for (int i = 0; i < MIX_TICK; i++) ch->block[i] = (int16_t)((3 * ch->block[i] + 2 * echo[i]) / 4);
}

void mix_bitcrush(int16_t *block) {
    for (int i = 0; i < MIX_TICK; i++) {
        int x = block[i];
        block[i] = (int16_t)(x >= 0 ? x & 0xF000 : -((-x) & 0xF000));
    }
}

static void apply_low_pass(int16_t *block, int prev) {
    int y = prev;
    for (int i = 0; i < MIX_TICK; i++) {
        y = (block[i] + 7 * y) / 8;
        block[i] = (int16_t)y;
    }
}

static void render_tick(mix_channel *ch) {
    int k = ch->console_channel & 3;
    int prev = ch->block[MIX_TICK - 1];
    if (fx_bit(1, k)) {
        std::memcpy(ch->echo_ring[ch->echo_index % MIX_ECHO_SLOTS], ch->block, sizeof ch->block);
        ch->echo_index = (ch->echo_index + 1) % MIX_ECHO_SLOTS;
        mix_sfx_tick(ch, ch->block);
        apply_echo(ch);
    } else {
        mix_sfx_tick(ch, ch->block);
    }
    if (fx_bit(2, k)) mix_bitcrush(ch->block);
    if (fx_bit(3, k)) apply_low_pass(ch->block, prev);
    ch->block_position = 0;
}

void mix_sfx_channel(mix_channel *ch, int count) {
    int16_t *out = ch->buffer;
    while (count > 0) {
        if (ch->block_position >= MIX_TICK) render_tick(ch);
        int m = std::min(count, MIX_TICK - ch->block_position);
        std::memcpy(out, ch->block + ch->block_position, sizeof(int16_t) * (size_t)m);
        ch->block_position = (int16_t)(ch->block_position + m);
        out += m;
        count -= m;
    }
}

void mix_clear_channel(mix_channel *ch) {
    ch->cart = nullptr;
    ch->sfx = nullptr;
    ch->music = 0;
    ch->sample = nullptr;
    ch->loop_allowed = 0;
}

// The channel's framework sample replaces its sfx part where it plays.
static void copy_sample(mix_channel *ch, int n) {
    csound *s = ch->sample.load();
    if (!s) return;
    // A sample of fewer than 16 bits holds fewer values than its length:
    // only what its block holds is played.
    int length = s->bits >= 16 ? s->length : (int)((int64_t)s->length * (s->bits / 8) / 2);
    int l = 0;
    while (l < n) {
        int m = std::min(n - l, length - ch->sample_position);
        if (m <= 0) {
            if (ch->sample_position >= length) mix_clear_channel(ch);
            return;
        }
        std::memcpy(ch->buffer + l, s->play_data + ch->sample_position, sizeof(int16_t) * (size_t)m);
        ch->sample_position += m;
        l += m;
        if (s->loop && ch->sample_position >= length) ch->sample_position = 0;
    }
}

void update_mix_channel(mix_channel *ch, int n) {
    std::memset(ch->buffer, 0, sizeof(int16_t) * (size_t)std::min(n + 1, MIX_BUFFER));
    if (fx_bit(0, ch->console_channel & 3)) {
        // Half rate: every rendered sample is heard twice.
        mix_sfx_channel(ch, n / 2 + 1);
        for (int k = n - 1; k >= 0; k--) ch->buffer[k] = ch->buffer[k / 2];
    } else if (n >= 1) {
        mix_sfx_channel(ch, n);
    }
    copy_sample(ch, n);
}

void mix_in_xm(int16_t *dst, int n) {
    if (!ps0.active.load(std::memory_order_acquire) || !ps0.module) return;
    int fade = fade_vol;
    if (fade == 0) return;
    int gain = (int)(((int64_t)fade * sound_mix.music_volume) >> 16);
    // A song that ends within the block renders only its start: the rest
    // must be silence, not the previous block's samples.
    std::memset(xmbuf, 0, sizeof(int16_t) * (size_t)n);
    if (mebo_current_music.load(std::memory_order_relaxed)) mebo_mix_xm_chunk(&ps0, xmbuf, n);
    for (int s = 0; s < n; s++) {
        xmbuf[s] = (int16_t)((xmbuf[s] * gain) >> 8);
        dst[s] = (int16_t)soft_clip(dst[s] + xmbuf[s]);
    }
}

// Mixes n (at most MIX_BUFFER) engine samples into ms0[0].buffer.
static void mix_piece(int n) {
    for (mix_channel &ch : ms0) update_mix_channel(&ch, n);
    if (sound_mix.console_mode) {
        // A console channel's sfx mutes its song channel, which keeps time.
        for (int k = 0; k < 4; k++)
            if (ms0[k].sfx.load())
                std::memset(ms0[k + 4].buffer, 0, sizeof(int16_t) * (size_t)n);
    }
    for (int l = 1; l < MIX_CHANNELS; l *= 2)
        for (int i = 0; i < MIX_CHANNELS; i += 2 * l) mix_down(ms0[i].buffer, ms0[i + l].buffer, n);
    int16_t *out = ms0[0].buffer;
    int volume = sound_mix.sound_volume;
    if (volume != 256)
        for (int s = 0; s < n; s++) out[s] = (int16_t)((out[s] * volume) >> 8);
    mix_in_xm(out, n);
}

void mebo_mixer_callback_0(void *user, unsigned char *buffer, int length) {
    (void)user;
    int rate = mebo_state.audio_rate_asked, channels = mebo_state.audio_channels_asked;
    int values = length / 2;
    int frames = channels == 2 ? length / 4 : values;
    int n = rate == 44100 ? frames / 2 : frames;
    // Device values per engine sample, 0 for a format that gets silence.
    int per_sample = 0;
    if (rate == MIX_RATE && channels == 1) per_sample = 1;
    if (rate == 44100 && channels == 2) per_sample = 4;
    std::memset(buffer, 0, (size_t)length);
    int16_t *device = (int16_t *)buffer;
    advanced_pattern = 0;
    // Longer requests than the channel buffers are mixed in pieces.
    int done = 0;
    do {
        int m = std::min(n - done, MIX_BUFFER);
        mix_piece(m);
        const int16_t *out = ms0[0].buffer;
        int16_t *to = device + (size_t)done * per_sample;
        if (per_sample == 1) {
            std::memcpy(to, out, sizeof(int16_t) * (size_t)m);
            if (mebo_state.audio_capture && mebo_audio_buffer) mebo_fwrite_int16s(out, m, mebo_audio_buffer);
        } else if (per_sample == 4) {
            for (int k = 0; k < 4 * m; k++) to[k] = out[k / 4];
        }
        done += m;
    } while (done < n);
    if (advanced_pattern) sound_mix.song_pattern_counter++;
    if (mebo_post_mix_hook hook = post_mix_func.load(std::memory_order_acquire)) hook(device, values);
}

void mebo_mixer_callback(void *user, unsigned char *buffer, int length) {
    if (length <= 0 || !buffer) return;
    // Paused, held, or a device of another format: silence, and nothing
    // advances, so every sound resumes where it stopped.
    if (mebo_state.paused || mebo_state.audio_pause || mebo_state.audio_rate_asked != mebo_state.audio_rate ||
        mebo_state.audio_channels_asked != mebo_state.audio_channels) {
        std::memset(buffer, 0, (size_t)length);
        return;
    }
    mebo_mixer_callback_0(user, buffer, length);
}
