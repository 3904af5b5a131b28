/*
 * Mixes sound by the console's ticks: start takes mixing from the clock and clears the carry, each
 * pass empties the kept samples, each tick appends its share, and the update reads the whole
 * pass's samples afterwards.
 */
#include "shell/tick_sound.h"

#include <vector>

#include "sound/audio.h"

namespace {

struct tick_sound_state {
    bool on;
    int carry;  // the remainder of the last tick's division
    std::vector<short> pass;
};
tick_sound_state ticks;

}  // namespace

void tick_sound_start() {
    sound_stop_clock_mixing();
    ticks.on = true;
    ticks.carry = 0;
    ticks.pass.clear();
}

void tick_sound_stop() {
    ticks.on = false;
    ticks.pass.clear();
}

void tick_sound_begin_pass() { ticks.pass.clear(); }

void tick_sound_mix(int rate) {
    if (!ticks.on) return;
    if (rate <= 0) rate = 30;
    int total = MIX_RATE + ticks.carry;
    int count = total / rate;
    ticks.carry = total % rate;
    size_t at = ticks.pass.size();
    ticks.pass.resize(at + count);
    // The mixer writes bytes, two for each short sample, into the tail just grown, after the
    // samples of earlier ticks of this pass.
    mebo_mixer_callback(nullptr, reinterpret_cast<unsigned char *>(ticks.pass.data() + at), count * 2);
}

int tick_sound_pass_samples(const short **samples) {
    *samples = ticks.pass.data();
    return static_cast<int>(ticks.pass.size());
}
