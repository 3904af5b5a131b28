// sfx(), music() and the sound codes of stat() on a headless engine.
#include "api_fixture.h"
#include "cart/working_state.h"
#include "console/script_services.h"
#include "console/sound_api.h"
#include "console/stat.h"
#include "console/state.h"
#include "sound/music.h"
#include "sound/playback.h"
#include "sound/sound_fixture.h"

namespace {

// Drives the sfx, music and stat bindings through a script state over a cart whose 64 sfx all run
// at speed 16 and are filled with notes 0-31. SetUp links that cart into the working state and
// marks the console as running, and TearDown undoes both before the sound fixture's own teardown,
// so every test starts with a running cart unless it clears the flag itself. Tests run script
// snippets, then read back which sfx each console channel plays through on(), or query the stat
// sound codes, the music state and per-call charges.
struct SoundApi : sound_test {
    api_state s{{{"sfx", vx_sfx}, {"music", vx_music}, {"stat", vx_stat}}};

    void SetUp() override {
        sound_test::SetUp();
        for (int n = 0; n < 64; n++) {
            cart->sfx[n].speed = 16;
            notes(n, 0, 31, 24 + n % 12, 1, 5);
        }
        wcart.cart = cart;
        pstate.running = 1;
    }
    void TearDown() override {
        wcart.cart = nullptr;
        pstate.running = 0;
        sound_test::TearDown();
    }
    // The sfx index console channel c plays, or -1.
    int on(int c) {
        sfx_record *r = mebo_get_vemox_channel_sfx(c);
        // Pointer difference against the cart's sfx array turns the record into its index, so
        // &cart->sfx[6] gives 6.
        return r ? static_cast<int>(r - cart->sfx) : -1;
    }
    std::vector<int> channels() { return {on(0), on(1), on(2), on(3)}; }
};

TEST_F(SoundApi, SfxArguments) {
    struct sfx_case {
        const char *calls;
        std::vector<int> playing;  // console channels 0-3 afterwards
    } cases[] = {
        {"sfx(3, nil)", {3, -1, -1, -1}},
        {"sfx(3, 2)", {-1, -1, 3, -1}},  // one sfx plays once: moved
        {"sfx(3, 4), sfx(3, -3), sfx(-2), sfx()", {-1, -1, -1, -1}},
        {"sfx(-3, 1), sfx(70, 2)", {-1, 0, 63, -1}},
        {"sfx(5), sfx(6), sfx(-1, 0)", {-1, 6, -1, -1}},
        {"sfx(5, 0), sfx(6, 1), sfx(-1, -2)", {5, 6, -1, -1}},
        {"sfx(5, 0), sfx(6, 1), sfx(-1)", {-1, -1, -1, -1}},
        {"sfx(5, 0), sfx(6, 1), sfx(5, -2), sfx(64, -2)", {-1, 6, -1, -1}},
    };
    for (auto &c : cases) {
        // Each case starts silent, so channels left over from the previous case can neither
        // satisfy nor spoil the expected list.
        mebo_stop_all_sounds();
        std::string statements = c.calls;
        // The cases are written comma-separated; each "), " becomes ") " so the calls run as
        // separate statements rather than one expression list.
        for (size_t i; (i = statements.find("), ")) != std::string::npos;) statements.replace(i, 3, ") ");
        EXPECT_EQ(s.run(statements), "") << c.calls;
        EXPECT_EQ(channels(), c.playing) << c.calls;
    }
    // Neither binding hands a value back to the script.
    EXPECT_EQ(s.values("sfx(1)"), "(none)");
    EXPECT_EQ(s.values("music(1)"), "(none)");
    // The note offset is clamped to the sfx's 32 notes.
    mebo_stop_all_sounds();
    s.values("sfx(4, 1, 40)");
    EXPECT_EQ(mebo_get_sfx_playing_note(&cart->sfx[4]), 31);
    s.values("sfx(4, 1, -5)");
    EXPECT_EQ(mebo_get_sfx_playing_note(&cart->sfx[4]), 0);
}

TEST_F(SoundApi, MusicAndTheStatCodes) {
    // Pattern 0 names sfx 1 and 2 on its first two channels; its entries of 64 show up as -1 in
    // stat(18) and stat(19).
    pattern(0, 1, 2, 64, 64);
    pattern(5, 7, 8, 9, 10);
    pattern(63, 11, 64, 64, 64);
    // Music plays afterwards from pattern 0, as stat(24) then reports 0.
    s.values("music(-2)");
    EXPECT_TRUE(mebo_music_is_playing());
    EXPECT_EQ(s.values("stat(24), stat(25), stat(26)"), "0 0 0");
    // Console channels 0 and 1 play nothing of their own: their music
    // channels answer.
    EXPECT_EQ(s.values("stat(16), stat(17), stat(18), stat(19)"), "1 2 -1 -1");
    EXPECT_EQ(s.values("stat(20), stat(21), stat(22)"), "0 0 -1");
    s.values("sfx(20, 1)");
    EXPECT_EQ(s.values("stat(17)"), "20");

    s.values("music(5, 0, 3)");
    // The third argument is stored as the music channel mask.
    EXPECT_EQ(pstate.music_mask, 3);
    EXPECT_EQ(s.values("stat(24), stat(19)"), "5 10");
    s.values("music(70, 0, 5)");
    // Pattern 70 is past the last pattern, 63, and is clamped to it.
    EXPECT_EQ(s.values("stat(24)"), "63");
    // Mixing audio advances the song, so stat(26) has nonzero ticks to report.
    mix(183 * 20);
    EXPECT_GT(mebo_get_vemox_song_ticks(), 0);
    EXPECT_EQ(s.values("stat(26)"), std::to_string(mebo_get_vemox_song_ticks()));

    // Stopped: -1 though the engine keeps the last pattern's number.
    s.values("music(-1)");
    EXPECT_FALSE(mebo_music_is_playing());
    EXPECT_EQ(sound_mix.song_pattern, 63);
    EXPECT_EQ(pstate.music_mask, 5);  // music(-1) leaves the mask
    EXPECT_EQ(s.values("stat(24), stat(25), stat(26), stat(16)"), "-1 -1 -1 -1");
}

TEST_F(SoundApi, APromptSoundClearsTheAudioHold) {
    s.values("sfx(2, 0), music(5)");
    // With running cleared the console is at the prompt, where a sound call must lift audio_pause
    // and stop what was already playing.
    pstate.running = 0;
    mebo_state.audio_pause = 1;
    s.values("sfx(7, 3)");
    EXPECT_EQ(mebo_state.audio_pause, 0);
    // Only the new sfx 7 remains, on channel 3; sfx 2 on channel 0 and the music were stopped.
    EXPECT_EQ(channels(), (std::vector<int>{-1, -1, -1, 7}));
    EXPECT_FALSE(mebo_music_is_playing());

    s.values("sfx(2, 0)");
    mebo_state.audio_pause = 1;
    s.values("music(1)");
    EXPECT_EQ(mebo_state.audio_pause, 0);
    // music(1) at the prompt also cleared sfx 2 from channel 0.
    EXPECT_EQ(channels(), (std::vector<int>{-1, -1, -1, -1}));

    // A running cart keeps the hold.
    pstate.running = 1;
    mebo_state.audio_pause = 1;
    s.values("sfx(2, 0)");
    EXPECT_EQ(mebo_state.audio_pause, 1);
}

TEST_F(SoundApi, Charges) {
    // A call that starts an sfx costs 32, while sfx(-1) and sfx with a second argument of 7 cost
    // nothing; music costs 32 whether it starts or stops.
    EXPECT_EQ(s.charge("sfx", "1"), 32);
    EXPECT_EQ(s.charge("sfx", "-1"), 0);
    EXPECT_EQ(s.charge("sfx", "1, 7"), 0);
    EXPECT_EQ(s.charge("music", "1"), 32);
    EXPECT_EQ(s.charge("music", "-1"), 32);
}

}  // namespace
