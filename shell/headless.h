#pragma once
// Runs the player without a window, frame by frame on a simulated clock, the
// way "vemox -x" runs a cart but never waiting: each frame advances the clock
// by 1000/fps ms at the current rate (the remainder carried), runs one pass
// of the update with exactly one tick, and draws. The wall clock and the
// string hash seed are fixed and the cart's script state takes its blocks at
// repeatable addresses (but in the build with the address checker, whose
// heap serves them: open_cart_blocks), so two runs of a cart give the same
// output. The test host vxrun and the benchmarks drive it.

struct headless_run_options {
    const char *cart;   // any cart form
    const char *param;  // the cart's parameter, or null
    const char *desktop = nullptr;  // where screenshots and GIFs go; null: a
                                    // folder inside the temporary home
    // Whether headless_run_restart may follow: the start then keeps a copy
    // of the records it made (some 400 KiB) and watches the home folder.
    // vxrun runs one cart and says no.
    bool restartable = true;
};

// Starts the player on the cart with a temporary home folder (in TMPDIR, or
// /tmp), where no settings are written. 0, or 1 when
// the player could not start or the cart could not load (the reason is on
// standard error). Standard output keeps only what the cart prints with
// printh; console lines go to the print hook, or are dropped without one.
int headless_run_start(const headless_run_options &options);
// Starts another cart in the player that headless_run_start started, as a
// fresh start would (empty home folder, records as they were after the start,
// clocks at 0), without making the player anew: the fuzz targets run many
// carts in one process this way. 0, or 1 when the cart could not load.
int headless_run_restart(const headless_run_options &options);
// One frame. Player 0's buttons 0-6 are held as the bits of the mask.
void headless_run_frame(int buttons);
// Whether the run has ended (the cart stopped or failed).
bool headless_run_ended();
// Ends the frames: a runtime error raised in the last one, which stops the
// cart at the next, or by the write a call parked at the end owes, which
// the end makes, is reported now and the run counts as failed.
void headless_run_end_frames();
// Whether it ended with a syntax or runtime error or out of memory.
bool headless_run_failed();
// The mixer's output for the last frame, mixed by the frame's tick as every
// tick of a run without a window mixes its own (shell/tick_sound.h), whether
// or not it is asked for; copies at most capacity and returns their number.
int headless_run_mix(short *samples, int capacity);
// Shuts the player down and removes the temporary home folder; after a stop
// signal a program of its own removes it, and this one goes on to its end
// without waiting.
void headless_run_finish();
