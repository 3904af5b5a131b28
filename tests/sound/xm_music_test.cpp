// XM music through the music objects and the mixer's XM stage; synth sounds on
// the mixer.
#include <memory>
#include <string>
#include <vector>

#include "framework/disk.h"
#include "framework/math.h"
#include "sound/music.h"
#include "sound/sample.h"
#include "sound/synth.h"
#include "sound/xm.h"
#include "sound/xm_bytes.h"
#include "sound_fixture.h"

namespace {

// One channel playing a looped constant sample (1000 once mixed) from row 0,
// rows of one tick each.
std::string constant_module(int rows) {
    xm_bytes::header_fields h;
    h.tempo = 1;
    h.instruments = 1;
    std::vector<std::vector<int>> cells(rows);
    // Only row 0 holds a cell, note 49 with instrument 1; the later rows are empty, so the looped
    // sample keeps sounding through them.
    cells[0] = {49, 1};
    xm_bytes::sample_fields smp;
    smp.data = xm_bytes::wide_data(std::vector<int>(64, 3000));
    // The loader halves byte counts of 16-bit samples, so 128 bytes of loop cover all 64 values.
    smp.loop_length = 128;
    smp.type = 0x11;
    return xm_bytes().header(h).pattern(rows, xm_bytes::cells(cells)).instrument(1).sample(smp).s;
}

// The bytes stay in the fixture so that direct() can load a second, separate module from the same
// data for a reference render.
struct xm_music : sound_test {
    cmusic *music = nullptr;
    std::string bytes;

    void load(const std::string &module) {
        bytes = module;
        // The memory file reads the fixture's string in place and is closed as soon as the music
        // has loaded.
        cfile *f = mebo_fopen_memory(&bytes[0], (int)bytes.size());
        music = mebo_create_music();
        ASSERT_EQ(cmusic_load_from_file(music, f), 0);
        mebo_fclose(f);
    }
    // The music is destroyed before the base teardown runs.
    void TearDown() override {
        mebo_destroy_music(music);
        sound_test::TearDown();
    }
    // The module rendered by itself, from its start.
    std::vector<int16_t> direct(int n, int loop) {
        xm_module *m = load_xm_bytes(bytes);
        auto state = std::make_unique<xm_playstate>();
        mebo_mix_xm_init(m, state.get(), 22050);
        state->loop = loop;
        state->active = 1;
        std::vector<int16_t> out(n, 0);
        mebo_mix_xm_chunk(state.get(), out.data(), n);
        mebo_destroy_xm(m);
        return out;
    }
};

// For each level the mix must equal the reference scaled by gain = fade × volume >> 16, then >> 8.
// For example, fade 0x8000 and volume 200 give 100, so 1000 becomes 1000 × 100 >> 8 = 390; fade
// 0x3000 and volume 77 give 14, and 1000 becomes 54.
TEST_F(xm_music, MixedAtFadeTimesMusicVolume) {
    load(constant_module(8));
    std::vector<int16_t> expected = direct(3000, 1);
    ASSERT_EQ(expected[2000], 1000);
    struct level {
        int fade, volume;
    };
    for (level l : {level{0x10000, 256}, level{0x10000, 128}, level{0x8000, 200}, level{0x3000, 77}}) {
        cmusic_play(music, 0, 0, 1);
        // Each play resets the fade to full, so the fade set on the previous pass does not carry
        // over.
        EXPECT_EQ(fade_vol, 0x10000);
        EXPECT_EQ(mebo_get_current_music(), music);
        fade_vol = l.fade;
        cconfig.music_volume = l.volume;
        // The new music volume reaches the mixer only through this call.
        mebo_sound_sync_settings();
        std::vector<int16_t> out = mix(3000);
        int gain = (l.fade * l.volume) >> 16;
        for (int i = 0; i < 3000; i++) ASSERT_EQ(out[i], (expected[i] * gain) >> 8) << l.fade << " " << l.volume << " " << i;
    }
    EXPECT_EQ(mebo_music_is_playing(), 1);
    // A null object stops whatever music plays, and from then on the mix is silent.
    cmusic_stop(nullptr, 0);
    EXPECT_EQ(mebo_music_is_playing(), 0);
    for (int16_t v : mix(500)) ASSERT_EQ(v, 0);
}

TEST_F(xm_music, ASongEndingWithinABlockLeavesSilence) {
    // First a block of a looping song, so that the XM buffer holds sound.
    load(constant_module(8));
    cmusic_play(music, 0, 0, 1);
    mix(2000);
    // Destroying the current music also clears it as the current music.
    mebo_destroy_music(music);
    EXPECT_EQ(mebo_get_current_music(), nullptr) << "a freed object is never found as the current music";
    // Then a song of three ticks (1323 samples) that does not loop.
    load(constant_module(3));
    cmusic_play(music, 0, 0, 0);
    std::vector<int16_t> out = mix(2000);
    std::vector<int16_t> expected = direct(1323, 0);
    // Matching a fresh render shows that nothing buffered from the first song leaks into the
    // second.
    for (int i = 0; i < 1323; i++) ASSERT_EQ(out[i], expected[i]) << i;
    for (int i = 1323; i < 2000; i++) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(ps0.active.load(), 0);
    EXPECT_EQ(mebo_music_is_playing(), 0);
}

TEST_F(xm_music, StartPositionsAndReloads) {
    xm_bytes::header_fields h;
    h.song_length = 5;
    h.instruments = 1;
    load(xm_bytes().header(h).pattern(1, "").instrument(0).s);
    struct start {
        int asked, got;
    };
    // Start orders are clamped to the song: 99 becomes 4, the last of five orders, and -3 becomes
    // 0.
    for (start s : {start{99, 4}, start{2, 2}, start{-3, 0}}) {
        cmusic_play(music, 0, s.asked, 0);
        EXPECT_EQ(ps0.position, s.got) << s.asked;
    }
    // With the song length forced to 0, any requested start falls back to order 0.
    music->module->song_length = 0;
    cmusic_play(music, 0, 3, 0);
    EXPECT_EQ(ps0.position, 0);
    // Loading a missing file into the current music stops it.
    EXPECT_EQ(ps0.active.load(), 1);
    // A failed load returns 1, drops the module and stops the mixer's playback of it.
    EXPECT_EQ(cmusic_load(music, "/nonexistent/folder/module"), 1);
    EXPECT_EQ(music->module, nullptr);
    EXPECT_EQ(ps0.active.load(), 0);
    EXPECT_EQ(ps0.module, nullptr);
}

TEST_F(xm_music, NoiseOnTheAudioThreadLeavesTheMainGenerator) {
    load(constant_module(8));
    music->module->instruments[1].bits = 8;  // white noise
    cmusic_play(music, 0, 0, 1);
    // Seeding first gives the main generator a known state, which mixing must leave unchanged.
    mebo_srand(11);
    uint32_t high, low, high_after, low_after;
    mebo_random_get_seeds(&high, &low);
    std::vector<int16_t> out = mix(2000);
    mebo_random_get_seeds(&high_after, &low_after);
    EXPECT_EQ(high, high_after);
    EXPECT_EQ(low, low_after);
    int changes = 0;
    for (int i = 1; i < 2000; i++) changes += out[i] != out[i - 1];
    // More than 1500 changes among 1999 neighbouring pairs shows noise rather than the constant
    // sample.
    EXPECT_GT(changes, 1500);
}

}  // namespace

namespace {

struct synth_sound : sound_test {
    void TearDown() override {
        // The flag set by each test is cleared again before the base teardown.
        mebo_sound_inited = 0;
        sound_test::TearDown();
    }
};

TEST_F(synth_sound, ARenderedSoundPlaysAndStopsWithItsSynth) {
    mebo_sound_inited = 1;
    csynth *s = mebo_create_synth(1000);
    csynth_node &g = s->nodes[0];
    g.kind = CSYNTH_GENERATOR;
    g.subtype = 2;
    g.slot[1].base = 0x1000;
    g.slot[2].base = 0x10000;  // a constant level: 4096 once decimated
    // Generation succeeds with 0 and leaves a playable sound on s->sound.
    ASSERT_EQ(mebo_synth_generate(s, nullptr, 0), 0);
    mebo_play_sound(s->sound);
    ASSERT_TRUE(mebo_sound_is_playing(s->sound));
    int channel = s->sound->channel;
    EXPECT_EQ(mix(600)[500], 4096);  // between the fades
    // Clearing the buffers frees the sound and empties the mixer channel that was playing it.
    mebo_synth_clear_buffers(s);  // the sound goes, and with it the channel's reference
    EXPECT_EQ(s->sound, nullptr);
    EXPECT_EQ(ms0[channel].sample.load(), nullptr);
    mebo_synth_generate(s, nullptr, 0);
    mebo_play_sound(s->sound);
    channel = s->sound->channel;
    // Destroying a synth whose sound is still playing releases the channel too, and the next mix
    // is silent.
    mebo_destroy_synth(s);
    EXPECT_EQ(ms0[channel].sample.load(), nullptr);
    for (int16_t v : mix(100)) ASSERT_EQ(v, 0);
}

}  // namespace
