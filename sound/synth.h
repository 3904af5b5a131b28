#pragma once
// The node synthesiser: generators and filters in a graph of 32 nodes,
// evaluated into 16.16 buffers at four times the output rate and decimated
// into a 16-bit sound.
#include "framework/sound_hooks.h"

enum { CSYNTH_EMPTY = 0, CSYNTH_GENERATOR = 1, CSYNTH_FILTER = 2 };
enum { CSYNTH_LOW_HIGH_PASS = 1, CSYNTH_DELAY = 2, CSYNTH_REDUCE = 3, CSYNTH_MIX = 4 };
enum { CSYNTH_MODE_CONSTANT = 0, CSYNTH_MODE_ADDED = 1, CSYNTH_MODE_MULTIPLIED = 2 };
// Render flag: keep the node buffers after the render.
constexpr int CSYNTH_KEEP_BUFFERS = 1;
// Longest graph rendered: 30 seconds of output, in internal samples.
constexpr int CSYNTH_MAX_LENGTH = 4 * 22050 * 30;

// A synth of n output samples, or null when n is negative or too long.
csynth *mebo_create_synth(int n);
void mebo_destroy_synth(csynth *synth);
void mebo_synth_clear_buffers(csynth *synth);
// Null when the graph can be rendered, else what is wrong with it.
const char *mebo_synth_check(const csynth *synth);
// A whole render into target (null: the synth's own sound); -1 when the
// graph is refused (logged), else 0.
int mebo_synth_generate(csynth *synth, csound *target, int flags);
// One node of a render in progress.
int mebo_synth_generate_slice(csynth *synth, csound *target, int flags);

void evaluate_synth_node(csynth *synth, csynth_node *node);
void evaluate_all_p(csynth *synth, csynth_node *node, int index);
void apply_synth_filter(csynth *synth, csynth_node *node);
void apply_synth_filter_lphp(csynth *synth, csynth_node *node);
void apply_synth_filter_delay(csynth *synth, csynth_node *node);
void apply_synth_filter_reduce(csynth *synth, csynth_node *node);
void apply_synth_filter_mix(csynth *synth, csynth_node *node);
int fmul_i(int a, int b);
void *synth_mebo_calloc(int n);
