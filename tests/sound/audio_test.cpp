/*
 * Checks a new sound record's defaults, its block size, the frequency setter, refusal of an
 * oversized record, that null is accepted by the setter and destroyer, and that the mixer callback
 * writes zeros when nothing plays.
 */
#include <gtest/gtest.h>

#include "framework/mem.h"
#include "sound/audio.h"
#include "sound/synth.h"
#include "sound_fixture.h"

TEST(SoundRecords, CountedAndSized) {
    int before = mebo_items_created;
    csound *s = mebo_create_sound(100, 16);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mebo_items_created, before + 1);
    EXPECT_EQ(s->rate, 22050);
    EXPECT_EQ(s->channels, 1);
    EXPECT_EQ(s->volume, 256);
    EXPECT_EQ(s->channel, -1);
    // 100 values of 16 bits need at least 200 bytes.
    EXPECT_GE(mebo_block_length(mebo_sound_lock(s)), 200);
    csound_set_frequency(s, 11025);
    EXPECT_EQ(s->rate, 11025);
    csound_set_frequency(nullptr, 1);
    mebo_destroy_sound(s);
    mebo_destroy_sound(nullptr);
    EXPECT_EQ(mebo_create_sound(0x40000000, 16), nullptr);  // more than any block

    csynth *synth = mebo_create_synth(3);
    EXPECT_EQ(synth->length, 12);
    EXPECT_EQ(mebo_items_created, before + 1);
    mebo_destroy_synth(synth);
    EXPECT_EQ(mebo_items_created, before);
}

namespace {
// Started sound with nothing playing: what an earlier test played is gone.
struct Mixer : sound_test {};
}  // namespace

TEST_F(Mixer, FillsSilence) {
    unsigned char buffer[64];
    // The 0x55 fill makes any byte the callback leaves untouched fail the zero check.
    for (auto &b : buffer) b = 0x55;
    mebo_mixer_callback(nullptr, buffer, sizeof buffer);
    for (auto b : buffer) EXPECT_EQ(b, 0);
}
