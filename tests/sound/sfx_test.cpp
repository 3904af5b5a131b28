// Synthesis of ticks: pitch, waveforms, note effects, instruments, the end of
// an sfx and the song sequencer.
#include <climits>

#include "sound_fixture.h"

namespace {

struct synth : sound_test {
    // Plays sfx s of the cart on channel c, from note 0, without end.
    mix_channel &play(int s, int c = 0, int speed = 1) {
        cart->sfx[s].speed = speed;
        EXPECT_EQ(mebo_play_sfx_ex(&cart->sfx[s], 0, 0, cart, c), c);
        return ms0[c];
    }
    // Pitch (whole semitones) and step of channel c after each of n ticks.
    std::vector<int> pitches(int c, int n) {
        std::vector<int> out;
        for (int i = 0; i < n; i++) {
            ticks(c, 1);
            out.push_back(ms0[c].osc.pitch >> 16);
        }
        return out;
    }
    std::vector<int> steps(int c, int n) {
        std::vector<int> out;
        for (int i = 0; i < n; i++) {
            ticks(c, 1);
            out.push_back(ms0[c].osc.step);
        }
        return out;
    }
};

}  // namespace

TEST(Pitch, StepOfEveryOctaveAndTheClamp) {
    struct {
        int pitch, step;
    } table[] = {{0, 194}, {24, 777}, {33, 1307}, {36, 1554}, {47, 2924}, {48, 3108}, {63, 7392}};
    for (auto t : table) EXPECT_EQ(get_dx_for_note_fine(t.pitch << 16), t.step) << t.pitch;
    EXPECT_EQ(note_dx[11], 984);
    EXPECT_EQ(get_dx_for_note_fine(-200 << 16), 8);
    EXPECT_EQ(get_dx_for_note_fine(400 << 16), 32768);
    EXPECT_EQ(get_dx_for_note_fine(INT_MAX), 32768);
    EXPECT_EQ(get_dx_for_note_fine(INT_MIN), 8);
    // Between semitones the step is interpolated.
    int half = get_dx_for_note_fine((33 << 16) + 0x8000);
    EXPECT_GT(half, 1307);
    EXPECT_LT(half, get_dx_for_note_fine(34 << 16));
}

TEST_F(synth, SquareSettlesAfterTheCrossFade) {
    notes(1, 0, 31, 33, 3, 7);
    play(1);
    int16_t block[MIX_TICK];
    mix_sfx_tick(&ms0[0], block);
    for (int i = 0; i < 64; i++) EXPECT_LE(std::abs(block[i]), 8062 * i / 64 + 1) << i;  // from silence
    for (int i = 64; i < MIX_TICK; i++) ASSERT_EQ(std::abs(block[i]), 8062) << i;
    mix_sfx_tick(&ms0[0], block);  // the same note again: nothing to fade
    for (int i = 0; i < MIX_TICK; i++) ASSERT_EQ(std::abs(block[i]), 8062) << i;
}

TEST_F(synth, EveryWaveformStaysWithinItsAmplitude) {
    for (int w = 0; w < 8; w++) {
        notes(1, 0, 31, 30 + w, w, 7);
        play(1, w % 4);
        int16_t block[MIX_TICK];
        int peak = 0;
        for (int t = 0; t < 40; t++) {
            mix_sfx_tick(&ms0[w % 4], block);
            for (int16_t v : block) peak = std::max(peak, std::abs((int)v));
        }
        EXPECT_GT(peak, 2000) << w;
        EXPECT_LE(peak, w == 6 ? 32767 : 2688 * (w == 7 ? 16384 : 12288) / 2048) << w;
    }
}

TEST_F(synth, PlainSfxStopsAtTheFirstTickOfItsSilentTail) {
    notes(1, 0, 7, 30, 3, 5);
    mix_channel &ch = play(1);
    ticks(0, 8);
    EXPECT_EQ(ch.sfx.load(), &cart->sfx[1]);
    int16_t block[MIX_TICK];
    mix_sfx_tick(&ch, block);  // note 8: a fade from note 7 into silence
    EXPECT_EQ(ch.sfx.load(), nullptr);
    EXPECT_NE(block[10], 0);
    for (int i = 64; i < MIX_TICK; i++) ASSERT_EQ(block[i], 0) << i;
    mix_sfx_tick(&ch, block);  // no second fade-out: the volume was already 0
    for (int16_t v : block) ASSERT_EQ(v, 0);

    // A slide to silence keeps it alive through its ticks, unless it is note 31.
    note(2, 0, 30, 3, 5);
    note(2, 1, 30, 3, 0, 1);
    mix_channel &slide = play(2, 1, 2);
    ticks(1, 4);  // through note 1
    EXPECT_EQ(slide.sfx.load(), &cart->sfx[2]);
    ticks(1, 1);
    EXPECT_EQ(slide.sfx.load(), nullptr);
}

TEST_F(synth, SlideOnTheFirstNoteStartsFromPitch24) {
    note(1, 0, 48, 0, 5, 1);
    std::vector<int> expected = {24, 30, 36, 42};  // 24 + 24 * sub / 4
    play(1, 0, 4);
    EXPECT_EQ(pitches(0, 4), expected);
    EXPECT_EQ(ms0[0].osc.volume, 5 * 256);  // constant volume
}

TEST_F(synth, ArpeggiosCycleTheirGroupOfFour) {
    for (int i = 0; i < 8; i++) note(1, i, 10 + i, 0, 5, i >= 4 ? 6 : 0);
    // Note 5 at speed 8 starts at tick 40: every 2 ticks, group 4-7 from
    // note (40 / 2) % 4 = 0.
    mix_channel &ch = play(1, 0, 8);
    ch.tick = 40;
    EXPECT_EQ(pitches(0, 8), (std::vector<int>{14, 14, 15, 15, 16, 16, 17, 17}));
    // At speed 9 every 4 ticks; tick 45 = note 5, 45 / 4 % 4 = 3.
    play(1, 0, 9).tick = 45;
    EXPECT_EQ(pitches(0, 8), (std::vector<int>{17, 17, 17, 14, 14, 14, 14, 15}));
    // The slow arpeggio halves the rate.
    for (int i = 4; i < 8; i++) cart->sfx[1].notes[i].effect = 7;
    play(1, 0, 8).tick = 40;
    EXPECT_EQ(pitches(0, 8), (std::vector<int>{16, 16, 16, 16, 17, 17, 17, 17}));
}

TEST_F(synth, VibratoRepeatsEverySixteenTicks) {
    notes(1, 0, 31, 33, 0, 5, 2);
    play(1);
    std::vector<int> s = steps(0, 32);
    const int factor[8] = {128, 129, 130, 129, 128, 127, 126, 127};
    for (int t = 0; t < 32; t++) EXPECT_EQ(s[t], (1307 * factor[(t >> 1) & 7]) >> 7) << t;
}

TEST_F(synth, DropFallsOverTheNote) {
    notes(1, 0, 31, 33, 0, 5, 3);
    play(1, 0, 4);
    EXPECT_EQ(steps(0, 4), (std::vector<int>{1307, 1307 * 3 / 4, 1307 * 2 / 4, 1307 / 4}));
    // With a custom instrument the note's own drop does nothing.
    notes(0, 0, 31, 24, 0, 7);
    for (int i = 0; i < 32; i++) note(1, i, 33, 0, 5, 3, 0x80);
    play(1, 0, 4);
    EXPECT_EQ(steps(0, 4), (std::vector<int>{1307, 1307, 1307, 1307}));
}

TEST_F(synth, InstrumentAtPitch24Volume7IsTransparent) {
    notes(0, 0, 31, 24, 2, 7);  // instrument sfx 0: saw
    for (int i = 0; i < 32; i++) note(1, i, 33, 0, 5, 0, 0x80);
    play(1);
    ticks(0, 1);
    EXPECT_EQ(ms0[0].osc.pitch, 33 << 16);
    EXPECT_EQ(ms0[0].osc.volume, 5 * 256);
    EXPECT_EQ(ms0[0].osc.waveform, 2);  // the instrument note's waveform
    notes(0, 0, 31, 36, 2, 7);
    ticks(0, 1);
    EXPECT_EQ(ms0[0].osc.pitch, 45 << 16);  // an octave higher
    // Without a cart the waveform number plays as a plain waveform.
    cart->sfx[1].speed = 1;
    ASSERT_EQ(mebo_play_sfx_ex(&cart->sfx[1], 0, 0, nullptr, 1), 1);
    ticks(1, 1);
    EXPECT_EQ(ms0[1].osc.waveform, 0);
    EXPECT_EQ(ms0[1].osc.pitch, 33 << 16);
}

TEST_F(synth, InstrumentContinuesOrRestarts) {
    notes(0, 0, 31, 24, 2, 7);
    struct {
        int effect;
        bool same_pitch;
        bool continues;
    } table[] = {{1, true, true},  {1, false, true},  {3, true, false}, {3, false, true},
                 {4, true, false}, {4, false, false}, {0, true, true},  {0, false, false},
                 {2, true, true},  {5, false, false}, {6, true, true},  {7, false, false}};
    for (auto t : table) {
        note(1, 0, 30, 0, 5, 0, 0x80);
        note(1, 1, t.same_pitch ? 30 : 31, 0, 5, t.effect, 0x80);
        mix_channel &ch = play(1, 0, 3);
        ticks(0, 3);
        ASSERT_EQ(ch.inst_tick, 3);
        ticks(0, 1);  // note 1's first tick
        EXPECT_EQ(ch.inst_tick, t.continues ? 4 : 1) << "effect " << t.effect << " same " << t.same_pitch;
    }
    // The first note: effects 1 and 3 continue what the channel played last.
    for (int effect : {0, 1, 3, 4}) {
        note(1, 0, 30, 0, 5, effect, 0x80);
        mix_channel &ch = play(1, 0, 3);
        ch.inst_tick = 7;
        ch.osc.note_waveform = 0;
        ticks(0, 1);
        bool continues = effect == 1 || effect == 3;
        EXPECT_EQ(ch.inst_tick, continues ? 8 : 1) << effect;
    }
}

TEST_F(synth, PhaserWrapsIn32Bits) {
    osc_state osc{};
    osc.waveform = 7;
    osc.volume = 7 * 256;
    osc.step = 32768;
    osc.phaser_phase = INT_MAX - 1000;
    int16_t out[183];
    mix_osc_tick(&osc, out, 183);  // no overflow (the sanitizers would stop here)
    EXPECT_EQ((uint32_t)osc.phaser_phase, (uint32_t)(INT_MAX - 1000) + 32768u * 183u);
    for (int16_t v : out) EXPECT_LE(std::abs((int)v), 2688 * 24576 / 2048);
}

TEST_F(synth, SongNotesFollowTheFadeAndMusicVolume) {
    notes(1, 0, 31, 33, 3, 7);
    pattern(0, 1, 64, 64, 64);
    mebo_play_vemox_song(cart, 0, 0);
    fade_vol = 0x8000;
    ticks(4, 1);
    EXPECT_EQ(ms0[4].osc.volume, 896);
    cconfig.music_volume = 128;
    mebo_sound_sync_settings();
    ticks(4, 1);
    EXPECT_EQ(ms0[4].osc.volume, 448);
}

TEST_F(synth, PatternLengths) {
    cart->sfx[1].speed = 16;
    cart->sfx[1].loop_end = 4;
    cart->sfx[2].speed = 8;
    pattern(0, 1, 2, 64, 64);
    EXPECT_EQ(vemox_pattern_length(cart, 0), 256);
    cart->sfx[3].speed = 10;
    cart->sfx[3].loop_end = 2;
    cart->sfx[4].speed = 20;
    cart->sfx[4].loop_end = 2;
    pattern(1, 3, 4, 65, 64);
    EXPECT_EQ(vemox_pattern_length(cart, 1), 640);
    pattern(2, 64, 64, 64, 64);
    EXPECT_EQ(vemox_pattern_length(cart, 2), 0);
}

TEST_F(synth, SequencerMovesSongChannelsOn) {
    cart->sfx[1].speed = 1;
    notes(1, 0, 31, 20, 0, 3);
    for (int p = 0; p < 64; p++) pattern(p, 1, 1, 64, 1);
    // Each pattern lasts 32 ticks; the four channels move together.
    auto run_pattern = [&] {
        for (int t = 0; t < 32; t++)
            for (int c = 4; c < 8; c++) ticks(c, 1);
    };
    struct {
        const char *what;
        int start, flags_at, flags, next;
    } table[] = {
        {"plain", 3, 3, 0, 4},
        {"loop back to the nearest loop start", 5, 2, 1, 2},
        {"loop back without a loop start", 5, 0, 0, 0},
        {"a pattern with both flags repeats", 6, 6, 3, 6},
    };
    for (auto t : table) {
        for (int p = 0; p < 64; p++) cart->music_flags[p] = 0;
        cart->music_flags[t.flags_at] = t.flags;
        if (t.start != t.flags_at) cart->music_flags[t.start] |= 2;
        mebo_play_vemox_song(cart, t.start, 0);
        run_pattern();
        EXPECT_EQ(sound_mix.song_pattern, t.next) << t.what;
        EXPECT_EQ(ms0[5].pattern, t.next) << t.what;
        EXPECT_EQ(ms0[4].ticks_left, 32) << t.what;
        EXPECT_EQ(ms0[6].sfx.load(), nullptr) << t.what;  // off, keeps time
        EXPECT_TRUE(ms0[6].music) << t.what;
    }

    // Past pattern 63 the song ends with song_pattern 64.
    for (int p = 0; p < 64; p++) cart->music_flags[p] = 0;
    mebo_play_vemox_song(cart, 63, 0);
    run_pattern();
    EXPECT_EQ(sound_mix.song_pattern, 64);
    EXPECT_EQ(mebo_vemox_song_is_playing(cart), -1);
    EXPECT_FALSE(ms0[4].music);

    // An empty next pattern ends it, naming that pattern.
    pattern(11, 64, 64, 64, 64);
    mebo_play_vemox_song(cart, 10, 0);
    run_pattern();
    EXPECT_EQ(sound_mix.song_pattern, 11);
    EXPECT_EQ(mebo_vemox_song_is_playing(cart), -1);

    // A stop flag ends it with -1.
    cart->music_flags[20] = 4;
    mebo_play_vemox_song(cart, 20, 0);
    run_pattern();
    EXPECT_EQ(sound_mix.song_pattern, -1);
    EXPECT_EQ(ms0[4].pattern, -1);
}

TEST_F(synth, SongCountGrowsOncePerCallbackThatMovedOn) {
    cart->sfx[1].speed = 1;
    pattern(0, 1, 1, 1, 1);
    pattern(1, 1, 1, 1, 1);
    mebo_play_vemox_song(cart, 0, 0);
    mix(32 * 183 - 1);
    EXPECT_EQ(sound_mix.song_pattern_counter, 0);
    mix(10);
    EXPECT_EQ(sound_mix.song_pattern_counter, 1);
    EXPECT_EQ(sound_mix.song_pattern, 1);
}
