// The music fade on a hand-moved clock, framework samples on channels 8-15,
// music objects and the audio capture.
#include <cstring>

#include "framework/disk.h"
#include "sound/xm.h"
#include "xm_bytes.h"
#include "sound_fixture.h"
#include "support/test_support.h"

namespace {

struct music : sound_test {
    void SetUp() override {
        sound_test::SetUp();
        notes(1, 0, 31, 30, 0, 5);
        pattern(0, 1, 1, 1, 1);
    }
    void TearDown() override {
        mebo_sound_inited = 0;
        sound_test::TearDown();
    }
    int song_channels() {
        int n = 0;
        for (const mix_channel &ch : ms0) n += ch.music != 0;
        return n;
    }
};

}  // namespace

TEST_F(music, FadeOutOverASecond) {
    mebo_play_vemox_song(cart, 0, 0);
    ASSERT_EQ(fade_vol, 0x10000);
    cmusic_stop(nullptr, 1000);
    EXPECT_EQ(fade_vol, 0x10000);
    EXPECT_EQ(mebo_music_get_fading_state(), 2);
    now = 500;
    mebo_update_music_fading();
    EXPECT_EQ(fade_vol, 0x8000);
    EXPECT_EQ(mebo_music_is_playing(), 1);
    now = 999;
    mebo_update_music_fading();
    EXPECT_GT(fade_vol, 0);
    now = 1000;
    mebo_update_music_fading();
    EXPECT_EQ(fade_vol, 0);
    EXPECT_EQ(song_channels(), 0);
    EXPECT_EQ(mebo_music_is_playing(), 0);
}

TEST_F(music, ImmediateAndNegativeStops) {
    for (int length : {0, -5}) {
        mebo_play_vemox_song(cart, 0, 0);
        cmusic_stop(nullptr, length);
        EXPECT_EQ(fade_vol, 0) << length;
        EXPECT_EQ(song_channels(), 0) << length;
    }
    // Already silent: the song channels are cleared all the same.
    fade_vol = 0;
    ms0[5].music = 1;
    cmusic_stop(nullptr, 1000);
    EXPECT_EQ(song_channels(), 0);
}

TEST_F(music, FadesLongerThan32SecondsStayExact) {
    mebo_play_vemox_song(cart, 0, 0);
    cmusic_stop(nullptr, 100000);
    now = 50000;
    mebo_update_music_fading();
    EXPECT_EQ(fade_vol, 0x8000);
    now = 75000;
    mebo_update_music_fading();
    EXPECT_EQ(fade_vol, 0x4000);
}

TEST_F(music, SongFadesInFromSilenceUnlessAlreadyFull) {
    mebo_play_vemox_song(cart, 0, 2000);
    EXPECT_EQ(fade_vol, 0);
    EXPECT_EQ(mebo_music_get_fading_state(), 1);
    now = 1000;
    mebo_update_music_fading();
    EXPECT_EQ(fade_vol, 0x8000);
    now = 2000;
    mebo_update_music_fading();
    EXPECT_EQ(fade_vol, 0x10000);
    EXPECT_EQ(mebo_music_get_fading_state(), 0);
    mebo_play_vemox_song(cart, 0, 2000);  // another song at full volume
    EXPECT_EQ(fade_vol, 0x10000);
    // A fade-out in progress is cut to silence and ramps up again.
    cmusic_stop(nullptr, 1000);
    now = 2500;
    mebo_update_music_fading();
    mebo_play_vemox_song(cart, 0, 1000);
    EXPECT_EQ(fade_vol, 0);
}

TEST_F(music, SamplesStealTheShortestOfTheLastFourChannels) {
    mebo_sound_inited = 1;
    int lengths[8] = {10, 20, 30, 40, 5, 7, 5, 9};
    csound *playing[8];
    for (int i = 0; i < 8; i++) {
        playing[i] = mebo_create_sound(lengths[i], 16);
        mebo_play_sound(playing[i]);
        ASSERT_EQ(playing[i]->channel, 8 + i);
    }
    csound *s = mebo_create_sound(100, 16);
    mebo_play_sound(s);
    EXPECT_EQ(s->channel, 12);
    EXPECT_EQ(mebo_sound_is_playing(playing[4]), 0);
    EXPECT_EQ(playing[4]->channel, 12);  // keeps its field, no longer played
    // A looping shortest sample is never stolen.
    playing[4]->loop = 1;
    mebo_stop_sound(s);
    mebo_play_sound(playing[4]);
    ASSERT_EQ(playing[4]->channel, 12);
    csound *t = mebo_create_sound(100, 16);
    mebo_play_sound(t);
    EXPECT_EQ(t->channel, -1);
    // Playing a playing sample restarts it from the start.
    ms0[12].sample_position = 3;
    mebo_play_sound(playing[4]);
    EXPECT_EQ(ms0[playing[4]->channel].sample_position, 0);
    for (csound *p : playing) mebo_destroy_sound(p);
    mebo_destroy_sound(s);
    mebo_destroy_sound(t);
    for (int c = 8; c < 16; c++) EXPECT_EQ(ms0[c].sample.load(), nullptr);
}

TEST_F(music, SamplesNeedStartedSound) {
    csound *s = mebo_create_sound(10, 16);
    mebo_play_sound(s);
    EXPECT_EQ(s->channel, -1);
    mebo_set_sound_volume(17);
    EXPECT_EQ(cconfig.sound_volume, 256);
    mebo_set_music_volume(17);
    EXPECT_EQ(cconfig.music_volume, 17);
    mebo_destroy_sound(s);
}

// Volumes given on the command line are not clamped: the mixer takes them
// within 0..256 (no scaled sample overflows), the settings keep them.
TEST_F(music, MixerTakesVolumesWithinRange) {
    struct {
        int given, mixed;
    } cases[] = {{300, 256}, {100000, 256}, {-5, 0}, {90, 90}};
    for (auto c : cases) {
        cconfig.sound_volume = cconfig.music_volume = c.given;
        mebo_sound_sync_settings();
        EXPECT_EQ(sound_mix.sound_volume.load(), c.mixed) << c.given;
        EXPECT_EQ(sound_mix.music_volume.load(), c.mixed) << c.given;
        EXPECT_EQ(cconfig.music_volume, c.given);
    }
    cconfig.sound_volume = cconfig.music_volume = 256;
    mebo_sound_sync_settings();
}

TEST_F(music, CaptureTakesWhatTheDeviceGets) {
    EXPECT_EQ(mebo_audio_end(), nullptr);
    notes(2, 0, 31, 40, 3, 7);
    mebo_play_sfx_ex(&cart->sfx[2], 0, 0, cart, 0);
    mebo_audio_rec();
    mix(300);
    mebo_audio_rec();  // discards the first capture
    std::vector<int16_t> out = mix(500);
    cbuffer *b = mebo_audio_end();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->size, 1000);
    EXPECT_EQ(std::memcmp(b->data, out.data(), 1000), 0);
    EXPECT_EQ(mebo_audio_end(), nullptr);
    mix(10);
    EXPECT_EQ(b->size, 1000);
}

TEST_F(music, MusicObjectsWithoutAModule) {
    cmusic *m = mebo_create_music();
    ASSERT_NE(m, nullptr);
    test_temp_dir dir;
    EXPECT_EQ(cmusic_load(m, dir.file("missing.xm").c_str()), 1);
    EXPECT_EQ(m->module, nullptr);
    EXPECT_EQ(cmusic_load(nullptr, "x"), 1);
    EXPECT_EQ(cmusic_load_from_file(m, nullptr), 1);
    cmusic_play(m, 0, 0, 0);  // nothing to play
    EXPECT_EQ(mebo_get_current_music(), nullptr);
    EXPECT_EQ(ps0.active.load(), 0);
    disable_music(nullptr);
    mebo_destroy_music(m);
    mebo_destroy_music(nullptr);
}

TEST_F(music, MusicObjectStartsAtItsLastOrderAndStopsWhenReloaded) {
    // One channel, a note of instrument 1 (a looped constant) on row 0 of
    // each of three orders.
    xm_bytes::header_fields h;
    h.song_length = 3;
    h.instruments = 1;
    h.order = {0, 0, 0};
    xm_bytes::sample_fields smp;
    smp.data = xm_bytes::wide_data(std::vector<int>(64, 3000));
    smp.loop_length = 128;
    smp.type = 0x11;
    xm_bytes b;
    b.header(h).pattern(4, xm_bytes::cells({{49, 1}, {}, {}, {}})).instrument(1).sample(smp);
    std::string bytes = b.s;

    cmusic *m = mebo_create_music();
    cfile *f = mebo_fopen_memory(&bytes[0], (int)bytes.size());
    ASSERT_EQ(cmusic_load_from_file(m, f), 0);
    mebo_fclose(f);
    cmusic_play(m, 0, 99, 1);  // past the song: its last order
    EXPECT_EQ(ps0.position, 2);
    EXPECT_EQ(mebo_get_current_music(), m);
    EXPECT_EQ(fade_vol, 0x10000);
    EXPECT_EQ(mebo_music_is_playing(), 1);

    // Loading over the playing object stops it; a missing file leaves no module.
    test_temp_dir dir;
    EXPECT_EQ(cmusic_load(m, dir.file("missing.xm").c_str()), 1);
    EXPECT_EQ(ps0.active.load(), 0);
    EXPECT_EQ(m->module, nullptr);
    EXPECT_EQ(mebo_music_is_playing(), 0);
    mebo_destroy_music(m);
}
