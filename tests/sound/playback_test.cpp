// Where sfx and songs land on the mixer channels, and what the queries say.
#include "sound_fixture.h"

namespace {

struct playback : sound_test {
    void SetUp() override {
        sound_test::SetUp();
        for (int s = 0; s < 64; s++) {
            cart->sfx[s].speed = 10 + s;  // distinct speeds, so steals are visible
            notes(s, 0, 31, 30, 0, 5);
        }
    }
    int sfx(int n, int channel = -1) {
        mebo_stop_sfx(&cart->sfx[n]);
        return mebo_play_sfx_ex(&cart->sfx[n], 0, 0, cart, channel);
    }
    // A song on channels 4-7 from pattern 0 with the given channel values.
    void song(int c0, int c1, int c2, int c3, int mask) {
        pattern(0, c0, c1, c2, c3);
        mebo_play_vemox_song(cart, 0, 0);
        music_mask = mask;
    }
};

}  // namespace

TEST_F(playback, FourSfxTakeTheConsoleChannelsThenTheFastestIsStolen) {
    EXPECT_EQ(sfx(10), 0);
    EXPECT_EQ(sfx(11), 1);
    EXPECT_EQ(sfx(12), 2);
    EXPECT_EQ(sfx(13), 3);
    EXPECT_EQ(sfx(14), 0);  // sfx 10 was the fastest
    cart->sfx[11].speed = 1;
    cart->sfx[13].speed = 1;
    EXPECT_EQ(sfx(15), 3);  // a tie goes to the higher channel
    EXPECT_EQ(mebo_get_vemox_channel_sfx(3), &cart->sfx[15]);
    EXPECT_EQ(mebo_sfx_is_playing(&cart->sfx[13]), 0);
    // Outside console mixer mode sfx go to channels 8-15.
    cconfig.console_mixer = 0;
    EXPECT_EQ(mebo_play_sfx_ex(&cart->sfx[20], 0, 0, cart, -1), 8);
}

// The channel an automatic sfx takes in console mixer mode, for channel
// states 0-7 written as: '.' idle, 's' an sfx of the given speed, 'M' a song
// channel playing an sfx, 'm' a song channel whose pattern has it off, 'p' a
// framework sample only.
TEST_F(playback, ChannelChoiceByRule) {
    struct {
        const char *state;
        int speeds[4];
        int mask;
        int expected;
    } table[] = {
        {"........", {}, 0, 0},                  // 1: idle with an idle song channel
        {"s.......", {}, 0, 1},
        {"ssss....", {10, 11, 12, 13}, 0, 0},    // 4: the fastest is stolen
        {"ssss....", {5, 9, 5, 9}, 0, 2},        // a tie goes to the higher channel
        {"....MMmM", {}, 0, 2},                  // 2: its song channel is off here
        {"....MMmM", {}, 4, 0},                  // 3: the mask keeps 2
        {"....MMMM", {}, 0, 0},                  // 3: mutes channel 4
        {"....MMMM", {}, 3, 2},
        {"ss..MMMM", {1, 1}, 15, -1},            // reserved and busy: nothing
        {"ss...MMM", {3, 1}, 15, 0},             // its song channel is idle
        {"p...MMMM", {}, 0, 1},                  // a sample is not idle...
        {"pppp....", {}, 0, -1},                 // ...nor stolen
        {"mmmm....", {}, 0, -1},
    };
    for (auto t : table) {
        mebo_stop_all_sounds();
        csound *sample = mebo_create_sound(10, 16);
        for (int c = 0; c < 8; c++) {
            mix_channel &ch = ms0[c];
            char kind = t.state[c];
            if (kind == 's' || kind == 'M') {
                sfx_record *sfx = &cart->sfx[40 + c];
                sfx->speed = c < 4 && t.speeds[c] ? t.speeds[c] : 16;
                ch.sfx = sfx;
            }
            if (kind == 'M' || kind == 'm') ch.music = 1;
            if (kind == 'p') ch.sample = sample;
        }
        music_mask = t.mask;
        EXPECT_EQ(mebo_play_sfx_ex(&cart->sfx[1], 0, 0, cart, -1), t.expected) << t.state << " mask " << t.mask;
        mebo_stop_all_sounds();
        mebo_destroy_sound(sample);
    }
}

TEST_F(playback, ChoiceRespectsTheSongAndItsMask) {
    // Channel 2 of the pattern is off: an sfx goes there and mutes nothing.
    song(1, 2, 64, 3, 0);
    EXPECT_EQ(sfx(20), 2);
    // All four on, mask 0: the first idle channel by rule 3.
    song(1, 2, 3, 4, 0);
    EXPECT_EQ(sfx(21), 0);
    // Mask bits 0 and 1 reserve channels 0 and 1 while their song channels play.
    mebo_stop_sfx(nullptr);
    music_mask = 3;
    EXPECT_EQ(sfx(22), 2);
    EXPECT_EQ(sfx(23), 3);
    EXPECT_EQ(sfx(24), 2);  // stolen: 0 and 1 stay reserved
    music_mask = 15;
    mebo_stop_sfx(nullptr);
    EXPECT_EQ(sfx(25), -1);
    EXPECT_EQ(sfx(25, 1), 1);  // an explicit channel is used whatever plays
}

TEST_F(playback, SfxOfTheSongDropsOnlyThatMusicChannel) {
    song(1, 2, 3, 4, 0);
    EXPECT_EQ(sfx(2), 1);  // channel 5 left the song, so 1 mutes nothing
    EXPECT_FALSE(ms0[5].music);
    EXPECT_TRUE(ms0[4].music && ms0[6].music && ms0[7].music);
    EXPECT_EQ(mebo_vemox_song_is_playing(cart), 0);
    // Playing an sfx that already plays stops it first, wherever it is.
    EXPECT_EQ(sfx(2), 1);
    EXPECT_EQ(sfx(30, 1), 1);
    EXPECT_EQ(sfx(30), 1);
}

TEST_F(playback, StartsAndStops) {
    struct {
        int channel, result;
    } table[] = {{-2, -1}, {16, -1}, {15, 15}, {7, 7}};
    for (auto t : table) EXPECT_EQ(mebo_play_sfx_ex(&cart->sfx[1], 0, 0, cart, t.channel), t.result) << t.channel;
    // Start fields: offset and length in notes, loop allowed, console channel.
    ASSERT_EQ(mebo_play_sfx_ex(&cart->sfx[3], 5, 2, cart, 14), 14);
    EXPECT_EQ(ms0[14].tick, 5 * 13);
    EXPECT_EQ(ms0[14].ticks_left, 2 * 13);
    EXPECT_EQ(ms0[14].console_channel, 2);
    EXPECT_EQ(ms0[14].loop_allowed, 1);
    // No record with a channel stops it; -1 stops 0-3 in console mode.
    mebo_play_sfx_ex(nullptr, 0, 0, cart, 15);
    EXPECT_EQ(ms0[15].sfx.load(), nullptr);
    sfx(4, 0);
    mebo_play_sfx_ex(nullptr, 0, 0, cart, -1);
    EXPECT_EQ(ms0[0].sfx.load(), nullptr);
    EXPECT_NE(ms0[14].sfx.load(), nullptr);
    // mebo_play_sfx: no cart, a looping sfx plays without end.
    cart->sfx[5].loop_end = 3;
    int c = mebo_play_sfx(&cart->sfx[5]);
    EXPECT_EQ(ms0[c].cart, nullptr);
    EXPECT_LT(ms0[c].ticks_left, 0);
    mebo_stop_all_sounds();
    EXPECT_EQ(mebo_any_sound_is_playing(), 0);
    mebo_release_looping_vemox_channel(-1);  // out of range: nothing
    mebo_release_looping_vemox_channel(16);
}

TEST_F(playback, ReleasedLoopReportsNotesPastTheEnd) {
    cart->sfx[1].speed = 1;
    cart->sfx[1].loop_start = 10;
    cart->sfx[1].loop_end = 21;
    ASSERT_EQ(sfx(1), 0);
    ticks(0, 20);
    EXPECT_EQ(mebo_get_sfx_playing_note(&cart->sfx[1]), 20);
    mebo_release_looping_vemox_channel(0);
    std::vector<int> seen;
    for (int i = 0; i < 14; i++) {
        ticks(0, 1);
        seen.push_back(mebo_get_sfx_playing_note(&cart->sfx[1]));
    }
    EXPECT_EQ(seen, (std::vector<int>{21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}));
    EXPECT_EQ(ms0[0].sfx.load(), &cart->sfx[1]);  // holds its channel in silence
    EXPECT_EQ(mebo_get_sfx_playing_note(&cart->sfx[2]), -1);
}

TEST_F(playback, SongStartAndItsCounters) {
    cart->sfx[1].speed = 16;
    cart->sfx[1].loop_end = 4;
    cart->sfx[2].speed = 8;
    song(1, 2, 64, 64, 0);
    for (int c = 4; c < 8; c++) {
        EXPECT_EQ(ms0[c].ticks_left, 256) << c;
        EXPECT_EQ(ms0[c].console_channel, c - 4);
    }
    EXPECT_EQ(ms0[6].sfx.load(), nullptr);
    EXPECT_EQ(sound_mix.song_pattern, 0);
    for (int c = 4; c < 8; c++) ticks(c, 255);
    EXPECT_EQ(mebo_get_vemox_song_ticks(), 255);
    // An all-off pattern stops the old song and keeps song_pattern.
    pattern(9, 64, 64, 64, 64);
    mebo_play_vemox_song(cart, 9, 0);
    EXPECT_EQ(mebo_vemox_song_is_playing(nullptr), -1);
    EXPECT_EQ(sound_mix.song_pattern, 0);
    mebo_play_vemox_song(cart, 64, 0);  // out of range: nothing starts
    EXPECT_EQ(mebo_vemox_song_is_playing(nullptr), -1);
    // Stopping another cart's song leaves this one alone.
    song(1, 2, 3, 4, 0);
    vemox_cart *other = mebo_create_vemox_cart();
    mebo_stop_vemox_song(other);
    EXPECT_EQ(mebo_vemox_song_is_playing(cart), 0);
    mebo_destroy_vemox_cart(other);
    mebo_stop_vemox_song(nullptr);
    EXPECT_EQ(mebo_vemox_song_is_playing(cart), -1);
}

TEST_F(playback, WithoutADeviceSoundsAdvanceOnTheConsoleClock) {
    // An sfx of 32 notes at speed 12 lasts 32 * 12 ticks of 183 samples:
    // about 3.2 s. Nobody takes the samples, yet it ends on time, in passes
    // of any length; a paused console holds it where it is.
    ASSERT_EQ(mebo_sound_has_device(), false);
    notes(2, 0, 31, 30, 0, 5);
    int ticks = 32 * cart->sfx[2].speed;
    int64_t ends_at_ms = (int64_t)ticks * MIX_TICK * 1000 / MIX_RATE + 1;
    for (int pass_ms : {1, 33, 250, 4000}) {
        now = 1000;
        mebo_sound_mix_without_device();  // starts the count
        ASSERT_EQ(mebo_play_sfx_ex(&cart->sfx[2], 0, 0, cart, 0), 0);
        int start = now;
        mebo_state.paused = 1;
        now += 5000;  // a long pause: nothing advances
        mebo_sound_mix_without_device();
        EXPECT_EQ(ms0[0].tick, 0) << pass_ms;
        mebo_state.paused = 0;
        start = now;
        while (ms0[0].sfx.load() && now - start < 10000) {
            now += pass_ms;
            mebo_sound_mix_without_device();
        }
        EXPECT_EQ(ms0[0].sfx.load(), nullptr) << pass_ms;
        EXPECT_GE(now - start, ends_at_ms - 2) << pass_ms;
        EXPECT_LE(now - start, ends_at_ms + pass_ms + 10) << pass_ms;
        mebo_stop_all_sounds();
    }
}
