// Synthesis of one tick (183 samples) of a mixer channel: the note's target
// oscillator state, the waveform, the cross-fade from the previous state,
// and the end of an sfx or the move of a song channel to its next pattern.
#include "sound/sfx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "framework/math.h"
#include "framework/mebo.h"
#include "sound/audio.h"

// Thirteen entries, so get_dx_for_note_fine can read index i+1 for every semitone i from 0 to 11.
const int note_dx[13] = {523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 984, 1046};


constexpr int RAMP = 64;  // samples of every cross-fade and fade-out

// Shared by all channels; it holds the previous state's first 64 samples while a tick is rendered.
static int16_t ramp_buf[RAMP];

// Speed 0 counts as 1, so every division by the speed is defined.
int sfx_speed(const sfx_record *sfx) { return std::max((int)sfx->speed, 1); }
// A loop exists only when start < end; equal bounds mean none.
bool sfx_loops(const sfx_record *sfx) { return sfx->loop_start < sfx->loop_end; }

// Ticks per arpeggio note: effect 6 is fast, 7 slow; both slower from speed 9.
static int arpeggio_ticks(int effect, int speed) {
    // Effect 6 at speed 12 gives 4 ticks per arpeggio note. Effect 7 at speed 4 also gives 4.
    int d = effect == 6 ? 2 : 4;
    return speed >= 9 ? d * 2 : d;
}

// ---- waveforms ----------------------------------------------------------------

// Value of waveforms 0-5 at phase p, before the amplitude.
static int wave_value(int waveform, int p) {
    switch (waveform) {
    // Phase 0..65535. Waveform 0 rises from (0 − 49152)/4 = −12288 at p=0 to 12288 at p=32768,
    // then falls back.
    case 0: return p < 32768 ? (3 * p - 49152) / 4 : (3 * (49152 - p)) / 4;
    case 1: return p < 57344 ? 6143 * p / 14336 - 12286 : (65535 - p) * 6143 / 2048 - 12286;
    case 2: return (p - 32768) / 4;
    case 5: {
        int u;
        if (p < 32768)
            u = p < 16384 ? p : 32768 - p;
        else
            u = 2 * (p < 49152 ? p - 32768 : 65536 - p) / 3;
        return u - 8192;
    }
    default: return 0;
    }
}

// Renders count samples of the oscillator at amplitude amp, advancing its
// phases and noise state.
static void render_wave(osc_state *o, int16_t *out, int count, int amp) {
    int p = o->phase, step = o->step;
    switch (o->waveform) {
    case 0:
    case 1:
    case 2:
    case 5:
        for (int i = 0; i < count; i++) {
            // amp/2048 scales the value. At note volume 5 (1280), amp is 1920, so waveform 0 peaks
            // at 12288 × 1920 / 2048 = 11520.
            out[i] = (int16_t)(wave_value(o->waveform, p) * amp / 2048);
            p = (p + step) & 0xFFFF;
        }
        break;
    case 3:
    case 4: {
        // Waveform 3 switches level at half the period and waveform 4 at 45056. Both use ±amp ×
        // 6143 / 2048.
        int edge = o->waveform == 3 ? 32768 : 45056;
        int high = amp * 6143 / 2048;
        for (int i = 0; i < count; i++) {
            out[i] = (int16_t)(p < edge ? -high : high);
            p = (p + step) & 0xFFFF;
        }
        break;
    }
    case 6: {
        // The random spread grows with the step: step 100 gives 1920, and anything up to step 49
        // gives 0 (60 × 49 − 2988 < 0).
        int r = step < 79 ? 60 * step - 2988 : 8 * step + 1120;
        int spread = std::max(r, 0);
        int spikes = (step + 500) / 3;
        int kp = std::max(o->base_pitch, 48);
        // Gain from the note's base pitch, at least 48. Base pitch 48 gives 2048/64 + 48 = 80.
        int m = std::max(2048 / (kp + 16) + 48, 64);
        int level = o->noise_level, toggle = o->noise_toggle;
        for (int i = 0; i < count; i++) {
            toggle = 1 - toggle;
            // toggle alternates, so the level random walk moves on every second sample only.
            if (toggle == 1) level += (int)mebo_rng_random(&sound_mix.rng, (uint32_t)spread) - (spread >> 1);
            int v = level;
            // A product of the phase, masked to 13 bits and compared with spikes, picks the
            // samples that get an extra random kick scaled by the effective volume.
            if ((int)(((uint32_t)(p + 101) * (uint32_t)(p + 317)) & 0x1FFF) < spikes)
                v = level + (int)(((int64_t)mebo_rng_random(&sound_mix.rng, 12286) - 6143) * o->effective_volume / 1792);
            p = (p + step) & 0xFFFF;
            // The stored level is clamped, but the output below uses the unclamped v.
            level = std::clamp(v, -6143, 6143);
            out[i] = (int16_t)((int64_t)m * (v >> 6) * amp / 2048);
        }
        o->noise_level = level;
        o->noise_toggle = toggle;
        break;
    }
    case 7: {
        // Two triangles, the second at 127/128 of the rate, in wrapping
        // 32-bit arithmetic.
        uint32_t q = (uint32_t)o->phaser_phase * 127u;
        for (int i = 0; i < count; i++) {
            int u = (p < 32768 ? p : 65535 - p) >> 1;
            int w = ((int32_t)q / 128) & 0xFFFF;
            out[i] = (int16_t)((u - 16384 + (w < 32768 ? w >> 2 : (65535 - w) >> 2)) * amp / 2048);
            q += (uint32_t)step * 127u;
            p = (p + step) & 0xFFFF;
        }
        // Advanced in wrapping unsigned arithmetic by the whole count. The next call multiplies it
        // by 127 again.
        o->phaser_phase = (int32_t)((uint32_t)o->phaser_phase + (uint32_t)step * (uint32_t)count);
        break;
    }
    // Waveforms above 7 render silence.
    default: std::memset(out, 0, sizeof(int16_t) * (size_t)count); break;
    }
    o->phase = p;
}

static int amplitude(const osc_state *o) { return o->volume * 3 / 2; }

// ---- pitch ----------------------------------------------------------------

int get_dx_for_note_fine(int pitch) {
    // Pitch is 16.16 semitones. s = −1 wraps to index 11. The step is interpolated between
    // neighbouring table entries, then halved or doubled per octave away from k = 3. For s = 36, f
    // = 0: 523 × 65536 / 22050 = 1554, k = 3, step 1554; s = 48 gives 3108.
    int s = pitch >> 16, f = pitch & 0xFFFF;
    int i = ((s % 12) + 12) % 12;
    int64_t base = ((int64_t)f * note_dx[i + 1] + (int64_t)(65536 - f) * note_dx[i]) / 22050;
    int k = (s + 48) / 12 - 4;
    for (; k < 3 && base > 0; k++) base /= 2;
    for (; k > 3 && base <= 32768; k--) base *= 2;
    // Halving stops at 0 and doubling past 32768, so the clamp keeps every step within 8..32768.
    return (int)std::clamp<int64_t>(base, 8, 32768);
}

int get_dx_for_note(int note) {
    // Whole notes only. Note 36 gives 1554 with no octave change, and note 48 gives 3108.
    int64_t dx = (int64_t)note_dx[note % 12] * 65536 / 22050;
    int k = note / 12;
    for (; k < 3; k++) dx /= 2;
    // Beyond the int range the step means nothing; stop doubling there.
    for (; k > 3 && dx <= 0x3FFFFFFF; k--) dx *= 2;
    return (int)dx;
}

// ---- the oscillator's target state ------------------------------------------

static const int vibrato_single[8] = {128, 129, 130, 129, 128, 127, 126, 127};
// Factors in 128ths applied to the step. This table is used when both the note and its instrument
// vibrate. Entry 2 turns step 1554 into (1554 × 132) >> 7 = 1602.
static const int vibrato_double[8] = {128, 130, 132, 130, 128, 126, 124, 126};

void apply_meta_instrument(mix_channel *ch, const sfx_note *note, osc_state *osc) {
    if (!ch->cart) return;  // a bare sfx plays the waveform number as it is
    // The note's waveform 0-7 selects cart sfx 0-7 as the instrument. It runs at its own speed on
    // inst_tick, independent of the outer note's sub-tick.
    const sfx_record *inst = &ch->cart->sfx[std::clamp((int)note->waveform, 0, 7)];
    int ispd = sfx_speed(inst);
    int it = ch->inst_tick;
    // The loop wrap is written back so that the instrument keeps cycling. Without a loop it goes
    // silent past its note 31.
    if (sfx_loops(inst) && it >= inst->loop_end * ispd) {
        it = inst->loop_start * ispd;
        ch->inst_tick = it;
    }
    // ispd 4 and it 10 give instrument note 2, sub-tick 2.
    int m = it / ispd, s = it - m * ispd;
    if (m > 31) {
        osc->volume = 0;
        osc->waveform = 0;
        return;
    }
    const sfx_note &n = inst->notes[m];
    int ip = n.pitch, iv = n.volume, iw = n.waveform, ie = n.effect;
    int64_t x = iv * 256, q = (int64_t)ip * 65536;
    // Recorded on the last sub-tick so that an effect-1 slide on the next instrument note starts
    // from this one.
    if (s == ispd - 1) {
        ch->prev_inst_note[0] = ip;
        ch->prev_inst_note[1] = iw;
        ch->prev_inst_note[2] = iv;
    }
    switch (ie) {
    case 1: {
        int64_t q0 = m == 0 ? 24 * 65536 : (int64_t)ch->prev_inst_note[0] * 65536;
        int64_t x0 = m == 0 ? x : (int64_t)ch->prev_inst_note[2] * 256;
        q = (q * s + q0 * (ispd - s)) / ispd;
        x = (x * s + x0 * (ispd - s)) / ispd;
        break;
    }
    case 3: osc->inst_drop = (ispd - s) * 256 / ispd; break;
    case 4: x = x * s / ispd; break;
    case 5: x = (ispd - s) * x / ispd; break;
    case 6:
    case 7: {
        int d = arpeggio_ticks(ie, inst->speed);
        // Cycles through the group of four instrument notes that contains m.
        q = (int64_t)inst->notes[(m & ~3) + (it / d) % 4].pitch * 65536;
        break;
    }
    default: break;
    }
    osc->inst_effect = ie;
    osc->waveform = iw;
    // Pitch 24 is the instrument's neutral note: an instrument note at 24 leaves the outer pitch
    // as it is, and 36 raises it 12 semitones.
    osc->pitch = (int)(osc->pitch + q - 24 * 65536);
    osc->base_pitch += ip - 24;
    osc->effective_volume = (int)(x * 7 / std::max(iv, 1));
    // Instrument volume 7 (x = 1792) keeps the outer volume: 1280 × 1792 / 1792 = 1280.
    osc->volume = (int)(x * osc->volume / 1792);
}

// Whether a custom-instrument note continues the instrument of the note
// before it instead of restarting it.
static bool continues_instrument(int effect, int n, bool same_pitch) {
    // Only consulted when the waveform is unchanged. Effect 1 always continues, effect 4 always
    // restarts, effect 3 continues on the first note or on a pitch change, and any other effect
    // continues on a repeated pitch after note 0.
    switch (effect) {
    case 1: return true;
    case 3: return n == 0 || !same_pitch;
    case 4: return false;
    default: return n != 0 && same_pitch;
    }
}

void calculate_osc_state(mix_channel *ch, osc_state *osc) {
    const sfx_record *sfx = ch->sfx.load();
    int tick = ch->tick;
    int spd = sfx ? sfx_speed(sfx) : 1;
    int n = tick / spd;
    // No sfx, or a tick past note 31, gives step 0 and volume 0, which mix_sfx_tick renders as
    // silence.
    if (!sfx || n < 0 || n > 31) {
        osc->volume = 0;
        osc->waveform = 0;
        osc->step = 0;
        return;
    }
    const sfx_note &note = sfx->notes[n];
    int p = note.pitch, w = note.waveform, v = note.volume, e = note.effect, custom = note.custom;
    int sub = tick - n * spd;
    osc->note_volume = v;
    osc->waveform = w;
    osc->volume = v * 256;
    osc->pitch = p * 65536;
    osc->note_pitch = p;
    osc->note_waveform = w;

    switch (e) {
    case 1: {
        // Slides from the previous note, which mix_sfx_tick recorded at sub-tick 0; the first note
        // slides from 24. From 24 to 36 at speed 4, sub-tick 1 gives (36 + 24 × 3)/4 = 27.
        int64_t p0 = n == 0 ? 24 * 65536 : (int64_t)ch->prev_note[0] * 65536;
        int64_t v0 = n == 0 ? v * 256 : (int64_t)ch->prev_note[2] * 256;
        osc->pitch = (int)(((int64_t)p * 65536 * sub + p0 * (spd - sub)) / spd);
        osc->volume = (int)(((int64_t)v * 256 * sub + v0 * (spd - sub)) / spd);
        break;
    }
    // Effect 4 fades in from silence at sub-tick 0. Effect 5 fades out towards silence.
    case 4: osc->volume = v * 256 * sub / spd; break;
    case 5: osc->volume = (spd - sub) * v * 256 / spd; break;
    case 6:
    case 7: {
        int d = arpeggio_ticks(e, sfx->speed);
        // Uses the whole tick, not the sub-tick, so the arpeggio keeps its pace across notes.
        osc->pitch = sfx->notes[(n & ~3) + (tick / d) % 4].pitch * 65536;
        break;
    }
    default: break;
    }
    osc->effective_volume = osc->volume;
    osc->base_pitch = p;
    osc->inst_effect = 0;

    if (custom) {
        // The restart decision is made only at the start of a note; later sub-ticks continue the
        // instrument.
        if (sub == 0) {
            bool same_wave = w == ch->prev_note[1];
            if (!same_wave || !continues_instrument(e, n, p == ch->prev_note[0])) ch->inst_tick = 0;
        }
        apply_meta_instrument(ch, &note, osc);
    } else {
        ch->inst_tick = 0;
    }

    int step = get_dx_for_note_fine(osc->pitch);
    bool vib_note = e == 2, vib_inst = osc->inst_effect == 2;
    if (vib_note || vib_inst) {
        const int *table = vib_note && vib_inst ? vibrato_double : vibrato_single;
        step = (step * table[(tick >> 1) & 7]) >> 7;
    }
    // On a plain note, effect 3 drops the step linearly over the note's ticks.
    if (!custom && e == 3) step = (spd - sub) * step / spd;
    if (osc->inst_effect == 3) step = step * osc->inst_drop / 256;
    osc->step = step;

    // fade_vol >> 8 maps 0x10000 to 256 (unchanged); music_volume then scales in 256ths.
    if (ch->music) osc->volume = ((fade_vol >> 8) * osc->volume / 256) * sound_mix.music_volume / 256;

    int k = ch->console_channel & 3;
    auto high = [&](int reg) { return (mix_audio_fx(4 + reg) >> k) & 1; };
    int b54 = mix_fx_byte(k) & 15, b58 = mix_fx_byte(4 + k) & 15;
    // Bit k of high-nibble words 4-7 enables each part, taken from the low nibbles of bytes k and
    // 4+k. param_a and param_b reach at most 255 and 150.
    osc->param_a = (high(0) ? b54 : 0) + (high(1) ? b58 * 16 : 0);
    osc->param_b = (high(2) ? b54 * 2 : 0) + (high(3) ? b58 * 8 : 0);
}

// ---- one tick ----------------------------------------------------------------

int vemox_pattern_length(const vemox_cart *cart, int p) {
    // The first enabled non-looping slot decides; if only looping slots are enabled, the longest
    // does; with all slots off the length is 0.
    int longest = 0;
    for (int k = 0; k < 4; k++) {
        int b = cart->music[p][k];
        if (b > 63) continue;
        const sfx_record *sfx = &cart->sfx[b];
        int length = sfx_speed(sfx) * 32;
        if (!sfx_loops(sfx)) return length;
        longest = std::max(longest, length);
    }
    return longest;
}

// Moves a song channel whose pattern has run out to the next pattern.
static void next_pattern(mix_channel *ch) {
    vemox_cart *cart = ch->cart;
    int p = ch->pattern;
    if (!cart || !ch->music || p < 0 || p > 63) return;
    // Set on every move, including the stop cases below.
    advanced_pattern = 1;
    int flags = cart->music_flags[p];
    // Flag 4 ends the song. mix_clear_channel leaves the pattern at -1, which is what the queries
    // see.
    if (flags & 4) {
        ch->pattern = -1;
        sound_mix.song_pattern = -1;
        mix_clear_channel(ch);
        return;
    }
    int q = p + 1;
    // Pattern 5 with flag 2 and the nearest flag 1 on pattern 2 goes back to 2. A pattern that
    // carries flag 1 itself, or pattern 0, repeats itself.
    if (flags & 2) {
        // Loop back to the nearest loop start, this pattern included.
        q = p;
        if (p != 0 && !(flags & 1)) {
            q = 0;
            for (int j = p - 1; j >= 1; j--)
                if (cart->music_flags[j] & 1) {
                    q = j;
                    break;
                }
        }
    }
    ch->pattern = q;
    sound_mix.song_pattern = q;
    // Past pattern 63 the channel stops with pattern 64.
    if (q > 63) {
        mix_clear_channel(ch);
        return;
    }
    bool any = false;
    for (int k = 0; k < 4; k++) any = any || cart->music[q][k] < 64;
    // A pattern with every slot off ends the song.
    if (!any) {
        mix_clear_channel(ch);
        return;
    }
    int b = cart->music[q][ch->console_channel & 3];
    // An off slot leaves the channel without an sfx; it still counts the budget so it keeps pace.
    ch->sfx = b < 64 ? &cart->sfx[b] : nullptr;
    ch->tick = 0;
    // Every song channel computes the same length, so they stay in step.
    ch->ticks_left = vemox_pattern_length(cart, q);
}

// Whether a plain sfx goes on after the tick of note n.
static bool sfx_goes_on(const mix_channel *ch, const sfx_record *sfx, int n) {
    if (ch->ticks_left == 0) return false;
    // A looping sfx is never ended here while ticks remain.
    if (sfx_loops(sfx)) return true;
    if (n > 31) return false;
    // Otherwise the sfx goes on while any note from n onwards has volume, or while note n slides
    // (effect 1) and is not the last.
    for (int i = n; i < 32; i++)
        if (sfx->notes[i].volume > 0) return true;
    return n != 31 && sfx->notes[n].effect == 1;
}

// One tick of the budget. A negative budget means no end and stays as it is.
static void count_tick(mix_channel *ch) {
    // Incremented through unsigned so that passing INT_MAX wraps instead of overflowing.
    ch->tick = (int)((unsigned)(int)ch->tick + 1u);
    // A budget of zero stays zero, and a negative one stays unchanged.
    if (ch->ticks_left > 0) ch->ticks_left--;
}

void mix_sfx_tick(mix_channel *ch, int16_t *block) {
    std::memset(block, 0, sizeof(int16_t) * MIX_TICK);
    osc_state *osc = &ch->osc;
    const sfx_record *sfx = ch->sfx.load();
    // Compared after counting, so the pattern moves only on the tick where a positive budget
    // reaches zero.
    int ticks_before = ch->ticks_left;
    if (!sfx) {
        // With no sfx, a still-sounding state fades out over the first 64 samples. Ticks are still
        // counted so that a song channel whose slot is off moves patterns on time.
        if (osc->step && osc->volume) {
            // Fade-out of the last note of a stopped sfx.
            render_wave(osc, block, RAMP, amplitude(osc));
            for (int i = 0; i < RAMP; i++) block[i] = (int16_t)(block[i] * (RAMP - i) / RAMP);
        }
        osc->volume = 0;
        count_tick(ch);
        ch->inst_tick = 1;
        if (ticks_before > 0 && ch->ticks_left == 0) next_pattern(ch);
        return;
    }
    int spd = sfx_speed(sfx);
    int t = ch->tick;
    int n = t / spd, sub = t - n * spd;
    // The state before this tick, used to render the old half of the cross-fade from its own
    // phase.
    osc_state old = *osc;
    // The notes are recorded before the new state replaces them, for effect-1 slides.
    if (sub == 0) {
        ch->prev_note[0] = osc->note_pitch;
        ch->prev_note[1] = osc->note_waveform;
        ch->prev_note[2] = osc->note_volume;
    }
    calculate_osc_state(ch, osc);
    // When silent, the phase goes back to 0 so that the next note starts at phase 0.
    if (osc->volume != 0)
        render_wave(osc, block, MIX_TICK, amplitude(osc));
    else
        osc->phase = 0;
    if (old.volume != 0)
        render_wave(&old, ramp_buf, RAMP, amplitude(&old));
    else
        std::memset(ramp_buf, 0, sizeof ramp_buf);
    // Sample 0 is all old state, sample 32 is half of each, and from sample 64 on it is all new.
    for (int i = 0; i < RAMP; i++) block[i] = (int16_t)(((RAMP - i) * ramp_buf[i] + i * block[i]) / RAMP);

    ch->inst_tick++;
    count_tick(ch);
    // At speed 4 with a loop from note 8 to 16, tick 64 returns to 32.
    if (ch->loop_allowed && sfx_loops(sfx) && ch->tick >= spd * sfx->loop_end) ch->tick = spd * sfx->loop_start;

    // A song channel moves on by budget; a plain sfx drops its sfx once sfx_goes_on says it is
    // done.
    if (ch->music) {
        if (ticks_before > 0 && ch->ticks_left == 0) next_pattern(ch);
    } else if (!sfx_goes_on(ch, sfx, n)) {
        ch->sfx = nullptr;
    }
}

// ---- forms nothing calls ------------------------------------------------------

void mix_osc_tick(osc_state *osc, int16_t *out, int count) {
    // Silence also resets the phase, as mix_sfx_tick does.
    if (osc->volume == 0) {
        std::memset(out, 0, sizeof(int16_t) * (size_t)count);
        osc->phase = 0;
        return;
    }
    render_wave(osc, out, count, amplitude(osc));
}

void mix_osc_tick_new(osc_state *osc, int16_t *out, int count) {
    // Silence and noise use the plain renderer.
    if (osc->volume == 0 || osc->waveform == 6) {
        mix_osc_tick(osc, out, count);
        return;
    }
    // g scales the phase read: param_b 0 leaves it unchanged, and param_b 30 gives g 226, so p =
    // 32768 reads 28928.
    int amp = amplitude(osc), g = 256 - osc->param_b;
    int p = osc->phase, step = osc->step;
    if (osc->waveform == 7) {
        for (int i = 0; i < count; i++) {
            int p2 = (g * p / 256) & 0xFFFF;
            int u = (p2 < 32768 ? p2 : 65535 - p2) >> 1;
            // param_a slows the second triangle by (127 − param_a)/128.
            int w = ((g * (int64_t)osc->phaser_phase / 256) & 0xFFFF) * (127 - osc->param_a) / 128;
            w &= 0xFFFF;
            out[i] = (int16_t)((u - 16384 + (w < 32768 ? w >> 2 : (65535 - w) >> 2)) * amp / 2048);
            osc->phaser_phase = (int32_t)((uint32_t)osc->phaser_phase + (uint32_t)step);
            p = (p + step) & 0xFFFF;
        }
    } else {
        for (int i = 0; i < count; i++) {
            int p2 = (g * p / 256) & 0xFFFF;
            int value;
            if (osc->waveform == 3 || osc->waveform == 4) {
                int high = amp * 6143 / 2048;
                value = p2 < (osc->waveform == 3 ? 32768 : 45056) ? -high : high;
            } else {
                value = wave_value(osc->waveform, p2) * amp / 2048;
            }
            out[i] = (int16_t)value;
            p = (p + step) & 0xFFFF;
        }
    }
    osc->phase = p;
}

int *generate_sfx_inst_note(mix_channel *ch, int *note, int base_pitch) {
    // The slot alternates with tick parity, so the slot returned on the previous tick is left
    // unchanged.
    int *slot = ch->inst_note_slots[ch->tick & 1];
    std::memset(slot, 0, sizeof(int) * 5);
    if (!ch->cart) {
        std::printf("no cart!\n");
        return note;
    }
    const sfx_record *inst = &ch->cart->sfx[std::clamp(note[1], 0, 7)];
    int ispd = sfx_speed(inst);
    int it = ch->inst_tick;
    // The loop wrap is not written back to inst_tick here.
    if (sfx_loops(inst) && it >= inst->loop_end * ispd) it = inst->loop_start * ispd;
    int m = it / ispd, s = it - m * ispd;
    // Past instrument note 31 the result is the zeroed slot.
    if (m > 31) return slot;
    const sfx_note &n = inst->notes[m];
    int pitch = n.pitch;
    if (n.effect == 6 || n.effect == 7)
        pitch = inst->notes[(m & ~3) + (it / arpeggio_ticks(n.effect, inst->speed)) % 4].pitch;
    int f = 256;
    // Effect 4 reaches the full 256 on the last sub-tick: (ispd − 1 + 1) × 256 / ispd.
    if (n.effect == 4) f = (s + 1) * 256 / ispd;
    if (n.effect == 5) f = (ispd - s) * 256 / ispd;
    slot[0] = pitch - 24 + base_pitch;
    slot[1] = n.waveform;
    // Volume is f in 256ths, times the instrument note's volume, times the outer note's volume in
    // note[2].
    slot[2] = f * n.volume * note[2];
    slot[3] = n.effect;
    slot[4] = n.custom;
    return slot;
}
