#pragma once
// Sound of a run without a window. No device takes the samples there, so
// the mixer follows the console's ticks rather than the wall clock: each
// tick the update runs mixes its share of a second at the tick rate, right
// after the tick. vxrun's simulated frames and "vemox -x" on the real clock
// thus mix the same samples between the same ticks, and a cart that waits
// for its sound to end waits the same number of frames under both.

// Takes the mixing over from the frame loop's wall clock, with nothing
// carried or kept: at the start of a run without a window, after the sound
// engine's start.
void tick_sound_start();
// Gives it back (at the player's exit): ticks mix nothing.
void tick_sound_stop();
// Empties the samples kept for the pass: the update calls it first.
void tick_sound_begin_pass();
// After a tick at the rate (ticks a second; 0 or less reads as 30): mixes
// 22,050 / rate samples, the remainder carried to the next tick.
void tick_sound_mix(int rate);
// The samples the ticks of the update's last pass mixed; their count.
int tick_sound_pass_samples(const short **samples);
