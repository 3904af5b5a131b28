// The real device path: SDL's disk audio driver writes what the callback
// gives it to a file, which must hold the sfx exactly as a direct render
// gives it, from the sfx's first tick.
#include <SDL.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <string>

#include "sound_fixture.h"
#include "support/test_support.h"

namespace {

// Counts blocks seen by the post-mix hook; atomic because the hook may run on the audio device's
// thread while the test polls it.
std::atomic<int> device_blocks{0};

struct disk_device : sound_test {
    test_temp_dir dir;
    std::string saved_driver;

    void SetUp() override {
        sound_test::SetUp();
        const char *driver = std::getenv("SDL_AUDIODRIVER");
        // The caller's driver is kept so TearDown can restore the environment for later tests.
        saved_driver = driver ? driver : "";
        notes(1, 0, 31, 28, 3, 6, 0);
        notes(1, 8, 15, 35, 0, 5, 2);
        notes(1, 16, 23, 40, 5, 7, 1);
        cart->sfx[1].speed = 2;
    }
    void TearDown() override {
        // Closing the device and resetting the flag, hook and buffer size undoes this test's setup
        // before the fixture's own teardown.
        SDL_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mebo_sound_inited = 0;
        mebo_set_post_mix_func(nullptr);
        cconfig.mix_buffer_size = 1024;
        if (saved_driver.empty())
            unsetenv("SDL_AUDIODRIVER");
        else
            setenv("SDL_AUDIODRIVER", saved_driver.c_str(), 1);
        unsetenv("SDL_DISKAUDIOFILE");
        sound_test::TearDown();
    }
};

}  // namespace

TEST_F(disk_device, WritesTheSfxAsTheDirectRenderHasIt) {
    // 24 notes, each lasting 2 ticks of 183 samples: 24 * 2 * 183 = 8,784 samples.
    const int length = 24 * 2 * 183;  // the audible notes
    std::vector<int16_t> direct;
    mebo_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 0);
    direct = mix(length);

    std::string file = dir.file("out.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    cconfig.headless = 0;
    cconfig.mix_buffer_size = 512;
    mebo_sound_init(22050, 1);
    if (!mebo_sound_inited) GTEST_SKIP() << "the disk audio driver did not open";
    device_blocks = 0;
    mebo_set_post_mix_func([](int16_t *, int) { device_blocks++; });
    // Waiting for two blocks means the device is already streaming, so the sfx starts partway into
    // the file, after silence.
    for (int waited = 0; device_blocks < 2 && waited < 30000; waited += 5) SDL_Delay(5);  // some silence first
    mebo_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 0);
    // At 512 samples a block, 8,784 / 512 = 17 blocks cover the sfx; 3 more allow for partial
    // first and last blocks.
    int wanted = device_blocks + length / 512 + 3;
    for (int waited = 0; device_blocks < wanted && waited < 30000; waited += 5) SDL_Delay(5);
    SDL_CloseAudio();

    std::string raw = test_read_file(file);
    std::vector<int16_t> heard(raw.size() / 2);
    std::memcpy(heard.data(), raw.data(), heard.size() * 2);
    size_t first = 0, first_direct = 0;
    while (first < heard.size() && heard[first] == 0) first++;
    while (first_direct < direct.size() && direct[first_direct] == 0) first_direct++;
    ASSERT_LT(first_direct, direct.size());
    ASSERT_GE(first, first_direct) << "nothing audible reached the file";
    // The file's first nonzero sample lines up with the direct render's first nonzero sample, so
    // the render's leading zeros are taken off the file's offset.
    size_t start = first - first_direct;
    ASSERT_LE(start + length, heard.size()) << "the file ends before the sfx does";
    std::vector<int16_t> from_start(heard.begin() + (long)start, heard.begin() + (long)start + length);
    EXPECT_EQ(from_start, direct);
}
