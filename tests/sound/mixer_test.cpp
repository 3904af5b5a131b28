// The mixer callback as a pure function of channels, registers and volumes.
#include <cstring>
#include <memory>

#include "sound_fixture.h"

namespace {

struct sample_deleter {
    void operator()(csound *s) const { mebo_destroy_sound(s); }
};
using sample_ptr = std::unique_ptr<csound, sample_deleter>;

sample_ptr constant_sample(int length, int16_t value) {
    csound *s = mebo_create_sound(length, 16);
    for (int i = 0; i < length; i++) s->play_data[i] = value;
    return sample_ptr(s);
}

void attach(int c, csound *s) {
    ms0[c].sample = s;
    ms0[c].sample_position = 0;
    s->channel = c;
}

struct mixer : sound_test {
    // A square note on every note of sfx 1, played on channel c.
    void square_on(int c, int pitch = 33) {
        notes(1, 0, 31, pitch, 3, 7);
        cart->sfx[1].speed = 4;
        ASSERT_EQ(mebo_play_sfx_ex(&cart->sfx[1], 0, 0, cart, c), c);
    }
};

}  // namespace

TEST(SoftClip, EveryNodeOfTheTree) {
    struct {
        int sum, clipped;
    } table[] = {{40000, 27660}, {-40000, -27660}, {20000, 20000}, {65534, 32767}, {-65536, -32768}, {24576, 24576}};
    for (auto t : table) EXPECT_EQ(mix_soft_clip(t.sum), t.clipped) << t.sum;
}

// A mix of two blocks is the clip of every sum, wherever in the block the
// loud sample sits and whether or not the rest of it is quiet.
TEST(SoftClip, MixDownClipsEverySum) {
    const int count = 367;  // a 60 fps frame's samples: an odd tail
    struct {
        int at;
        int16_t dst, src;
    } loud[] = {{366, 24576, 0},  {366, 24577, 0},     {0, 12289, 12288}, {200, -24577, 0},
                {366, 0, -24575}, {5, -30000, -30000}, {366, 32767, 32767}, {100, 30000, -10000}};
    for (auto t : loud) {
        int16_t dst[count], src[count];
        for (int i = 0; i < count; i++) {
            dst[i] = (int16_t)(i % 7 * 100 - 300);
            src[i] = (int16_t)(i % 5 * -50);
        }
        dst[t.at] = t.dst;
        src[t.at] = t.src;
        int16_t expected[count];
        for (int i = 0; i < count; i++) expected[i] = (int16_t)mix_soft_clip(dst[i] + src[i]);
        mix_down(dst, src, count);
        for (int i = 0; i < count; i++) ASSERT_EQ(dst[i], expected[i]) << t.dst << " + " << t.src << " at " << i;
    }
}

TEST_F(mixer, SumsChannelsWithSoftClipAndVolume) {
    auto a = constant_sample(64, 20000), b = constant_sample(64, 20000);
    attach(8, a.get());
    attach(9, b.get());
    // Channels 8 and 9 meet at the first node (27,660); each of the three
    // nodes above clips again: 25,192, 24,699, 24,600.
    EXPECT_EQ(mix(16)[0], 24600);

    auto c = constant_sample(64, 30000), d = constant_sample(64, -10000);
    attach(8, c.get());
    attach(9, d.get());
    EXPECT_EQ(mix(16)[0], 20000);

    // Volume is an arithmetic shift: it rounds toward minus infinity.
    cconfig.sound_volume = 128;
    mebo_sound_sync_settings();
    auto neg = constant_sample(64, -3), pos = constant_sample(64, 3);
    attach(8, neg.get());
    ms0[9].sample = nullptr;
    EXPECT_EQ(mix(4)[0], -2);
    attach(8, pos.get());
    EXPECT_EQ(mix(4)[0], 1);
}

TEST_F(mixer, SampleRunsOutWithinARequest) {
    auto s = constant_sample(1000, 1234);
    attach(8, s.get());
    std::vector<int16_t> out = mix(1024);
    for (int i = 0; i < 1000; i++) ASSERT_EQ(out[i], 1234) << i;
    for (int i = 1000; i < 1024; i++) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(ms0[8].sample.load(), nullptr);
    EXPECT_EQ(mebo_sound_is_playing(s.get()), 0);
    EXPECT_EQ(s->channel, 8);  // the sample's own field is left alone
}

TEST_F(mixer, SixteenBitValuesOnlyFromWhatTheBlockHolds) {
    csound *s = mebo_create_sound(100, 8);  // 100 bytes: 50 values
    attach(8, s);
    std::vector<int16_t> out = mix(200);
    EXPECT_EQ(ms0[8].sample.load(), nullptr);
    mebo_destroy_sound(s);
}

TEST_F(mixer, BitcrushTruncatesTowardZero) {
    square_on(0);
    std::vector<int16_t> plain = mix(1024);
    mebo_sound_init(22050, 1);
    square_on(0);
    audio_fx[2] = 1;  // console channel 0
    std::vector<int16_t> crushed = mix(1024);
    for (int i = 0; i < 1024; i++) {
        int x = plain[i];
        ASSERT_EQ(crushed[i], x >= 0 ? x & 0xF000 : -((-x) & 0xF000)) << i;
    }
    int16_t block[MIX_TICK] = {4095, -1, -4097, -32768, 32767, 4096, -4096};
    mix_bitcrush(block);
    const int16_t expected[7] = {0, 0, -4096, -32768, 28672, 4096, -4096};
    for (int i = 0; i < 7; i++) EXPECT_EQ(block[i], expected[i]) << i;
}

TEST_F(mixer, LowPassCarriesAcrossTicks) {
    square_on(1);
    std::vector<int16_t> raw = mix(1000);
    mebo_sound_init(22050, 1);
    square_on(1);
    audio_fx[3] = 2;  // console channel 1
    std::vector<int16_t> out = mix(1000);
    int y = 0;
    for (int i = 0; i < 1000; i++) {
        y = (raw[i] + 7 * y) / 8;
        ASSERT_EQ(out[i], y) << i;  // tick edges at 183, 366, ... filter from the last sample
    }
}

TEST_F(mixer, EchoRepeatsFourTicksLater) {
    square_on(2);
    std::vector<int16_t> raw = mix(183 * 20);
    mebo_sound_init(22050, 1);
    square_on(2);
    audio_fx[1] = 4;
    std::vector<int16_t> out = mix(183 * 20);
    for (int i = 0; i < 183 * 20; i++) {
        int earlier = i >= 732 ? out[i - 732] : 0;
        ASSERT_EQ(out[i], (int16_t)((3 * raw[i] + 2 * earlier) / 4)) << i;
    }
    // On a steady input y = (3x + 2y) / 4 settles at 1.5x; the 16-bit store
    // wraps once 1.5x passes 32,767.
    int x = 8000, settled = 0;
    for (int i = 0; i < 40; i++) settled = (int16_t)((3 * x + 2 * settled) / 4);
    EXPECT_NEAR(settled, 12000, 2);
}

TEST_F(mixer, HalfRateHearsEverySampleTwice) {
    square_on(0);
    std::vector<int16_t> raw = mix(2048);
    mebo_sound_init(22050, 1);
    square_on(0);
    audio_fx[0] = 1;
    std::vector<int16_t> first = mix(1024), second = mix(1024);
    // 513 rendered, 512 heard: the next request starts at raw sample 513.
    for (int k = 0; k < 1024; k++) {
        ASSERT_EQ(first[k], raw[k / 2]) << k;
        ASSERT_EQ(second[k], raw[513 + k / 2]) << k;
    }
}

TEST_F(mixer, StereoAt44100WritesEachSampleFourTimes) {
    mebo_state.audio_rate_asked = mebo_state.audio_rate = 44100;
    mebo_state.audio_channels_asked = mebo_state.audio_channels = 2;
    static int hook_count;
    hook_count = 0;
    mebo_set_post_mix_func([](int16_t *, int count) { hook_count = count; });
    csound *s = mebo_create_sound(2000, 16);
    for (int i = 0; i < 2000; i++) s->play_data[i] = (int16_t)(i * 3);
    attach(8, s);
    std::vector<int16_t> device(4096);
    mebo_mixer_callback(nullptr, (unsigned char *)device.data(), 2048 * 4);
    EXPECT_EQ(hook_count, 4096);
    EXPECT_EQ(ms0[8].sample_position, 1024);
    for (int k = 0; k < 4096; k++) ASSERT_EQ(device[k], (k / 4) * 3) << k;
    mebo_destroy_sound(s);
}

TEST_F(mixer, SilenceWithoutAdvancingWhenPausedHeldOrMismatched) {
    square_on(0);
    std::vector<int16_t> reference = mix(3000);
    mebo_sound_init(22050, 1);
    square_on(0);
    std::vector<int16_t> heard = mix(1000);
    auto silent_request = [] {
        std::vector<int16_t> out = mix(500);
        for (int16_t v : out) ASSERT_EQ(v, 0);
    };
    mebo_state.paused = 1;
    silent_request();
    mebo_state.paused = 0;
    mebo_state.audio_pause = 1;
    silent_request();
    mebo_state.audio_pause = 0;
    mebo_state.audio_rate = 48000;
    silent_request();
    mebo_state.audio_rate = 22050;
    std::vector<int16_t> rest = mix(2000);
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_EQ(heard, reference);
}

TEST_F(mixer, LongRequestsMixInPieces) {
    square_on(0);
    audio_fx[1] = 1;  // echo: state carried from piece to piece
    std::vector<int16_t> reference = mix(4096), second = mix(4096);
    reference.insert(reference.end(), second.begin(), second.end());
    mebo_sound_init(22050, 1);
    square_on(0);
    EXPECT_EQ(mix(8192), reference);
}

TEST_F(mixer, ConsoleSfxMutesItsSongChannel) {
    notes(2, 0, 31, 40, 2, 5);
    cart->sfx[2].speed = 1;
    pattern(0, 2, 64, 64, 64);
    mebo_play_vemox_song(cart, 0, 0);
    ASSERT_EQ(fade_vol, 0x10000);
    std::vector<int16_t> song = mix(500);
    bool audible = false;
    for (int16_t v : song) audible = audible || v != 0;
    EXPECT_TRUE(audible);
    // A silent sfx on channel 0 still holds it and silences channel 4.
    cart->sfx[3].loop_start = 0;
    cart->sfx[3].loop_end = 1;
    ASSERT_EQ(mebo_play_sfx_ex(&cart->sfx[3], 0, 0, cart, 0), 0);
    int tick_before = ms0[4].tick;
    for (int16_t v : mix(500)) ASSERT_EQ(v, 0);
    EXPECT_GT(ms0[4].tick, tick_before);  // the song keeps its place
}
