#pragma once
// XM modules and their replayer. What is here is the face the mixer and the
// music objects use; the replayer behind it is still to come, so modules do
// not load yet and nothing renders.
#include <atomic>
#include <cstdint>

#include "framework/disk.h"

struct xm_module {
    char name[20];
    int song_length;  // order entries played
};

// The play state the mixer renders from.
struct xm_playstate {
    xm_module *module;        // null when nothing is loaded into the state
    int position;             // order index
    int loop;                 // non-zero: restart at order 0 at the end
    // Set last, with release order, once the rest of the state is ready; the
    // mixer reads it with acquire order before anything else.
    std::atomic<int> active;
};

// The mixer's play state (sound/audio.cpp).
extern xm_playstate ps0;

// Null when the file is missing or malformed.
xm_module *mebo_load_xm(const char *path);
xm_module *mebo_load_xm_from_file(cfile *f);
void mebo_destroy_xm(xm_module *module);
// Prepares a play state for the module at the given rate, from order 0.
void mebo_mix_xm_init(xm_playstate *ps, xm_module *module, int rate);
// Renders count samples of the play state into out.
void mebo_mix_xm_chunk(xm_playstate *ps, int16_t *out, int count);
xm_playstate *mebo_get_xm_playstate();
