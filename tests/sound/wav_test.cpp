// A cart's sfx and music rendered headless by vxrun on its simulated clock
// (735 samples and 33 1/3 ms a frame at 30 fps): the same WAV on every run,
// and the same samples as the engine gives when driven directly.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cart/text.h"
#include "sound_fixture.h"
#include "support/test_support.h"

namespace {

constexpr int FRAME_SAMPLES = 735;

// The 16-bit samples of a mono WAV file (its data chunk), empty if unreadable.
std::vector<int16_t> wav_samples(const std::string &path) {
    std::string bytes = test_read_file(path);
    std::vector<int16_t> out;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return out;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (!bytes.compare(at, 4, "data")) {
            size = std::min<uint32_t>(size, (uint32_t)(bytes.size() - at - 8));
            out.resize(size / 2);
            std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 2);
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

struct vxrun_wav : sound_test {
    test_temp_dir dir;

    std::vector<int16_t> run(const std::string &cart_path, const std::string &name, int frames) {
        std::string wav = dir.file(name);
        std::string command = test_emulator() + test_binary_dir() + "/vxrun '" + cart_path + "' -f " +
                              std::to_string(frames) + " --wav '" + wav + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return wav_samples(wav);
    }
};

}  // namespace

TEST_F(vxrun_wav, SameOnEveryRunAndEqualToADirectRender) {
    // Sfx 3 (square, a slide, vibrato, noise) and a song of sfx 4 and 5 with
    // an instrument, echo on console channel 1.
    for (int i = 0; i < 16; i++) note(3, i, 30 + i, i % 2 ? 3 : 6, 5, i % 3);
    cart->sfx[3].speed = 3;
    for (int i = 0; i < 32; i++) note(4, i, 20 + i % 12, 1, 4, i % 8 == 2 ? 2 : 0, i % 5 == 0 ? 0x80 : 0);
    notes(5, 0, 31, 40, 5, 3, 0);
    cart->sfx[4].speed = cart->sfx[5].speed = 4;
    notes(1, 0, 31, 24, 0, 7, 0);
    pattern(0, 4, 5, 64, 64);
    pattern(1, 5, 4, 64, 64, 2);
    std::snprintf(cart->code, CART_CODE_BLOCK, "%s",
                  "function _init() music(0, 600) sfx(3) poke(0x5f41, 2) end\n"
                  "function _update() end\n");
    std::string cart_path = dir.file("sound.vx");
    ASSERT_EQ(mebo_save_vemox_cart(cart, cart_path.c_str()), 0);

    const int frames = 90;
    std::vector<int16_t> first = run(cart_path, "a.wav", frames), second = run(cart_path, "b.wav", frames);
    ASSERT_EQ(first.size(), (size_t)frames * FRAME_SAMPLES);
    EXPECT_EQ(first, second);

    // The engine driven directly: silence until the frame that ran _init,
    // then the same calls, rendered in the same frame-sized requests, with
    // the music fading in by one fade step a frame on the same clock.
    size_t start = 0;
    while (start < first.size() && first[start] == 0) start++;
    ASSERT_LT(start, first.size()) << "vxrun rendered silence";
    int init_frame = (int)((start - 1) / FRAME_SAMPLES);
    vemox_cart *loaded = mebo_load_vemox_cart(cart_path.c_str());
    ASSERT_NE(loaded, nullptr);
    std::vector<int16_t> direct;
    for (int frame = 0; frame < frames; frame++) {
        now = (frame + 1) * 33333 / 1000;
        mebo_update_music_fading();
        if (frame == init_frame) {
            mebo_play_vemox_song(loaded, 0, 600);
            mebo_stop_sfx(&loaded->sfx[3]);
            mebo_play_sfx_ex(&loaded->sfx[3], 0, 0, loaded, -1);
            audio_fx[1] = 2;
        }
        std::vector<int16_t> part = mix(FRAME_SAMPLES);
        direct.insert(direct.end(), part.begin(), part.end());
    }
    mebo_stop_all_sounds();
    mebo_destroy_vemox_cart(loaded);
    EXPECT_EQ(direct, first);
}
