#pragma once
// Keyframe animation: actors carrying channels of keyed values. Evaluating
// an actor at a time gives three vectors and a pose array for the skeleton
// code of framework/model.h.
#include <cstdint>

#include "framework/math.h"
#include "framework/model.h"

// Key modes: a held key keeps its value until the next key; any other mode
// interpolates.
enum { CANIM_MODE_HOLD = 1 };
// The pin command of a pin state.
enum { CANIM_PIN = 2 };

struct canim_channel {
    int num_states;
    int max_states;
    int value_size;   // bytes per value: 12 vectors, 16 bone poses, 24 pin states
    uint8_t *values;  // num_states * value_size bytes
    int *times;       // ascending
    int *modes;
};

// The value of a pin channel's state.
struct canim_pin_state {
    int32_t command;  // CANIM_PIN places the skeleton
    int32_t bone;     // as the pin of a pose array
    int32_t word;
    float x, y, z;
};
static_assert(sizeof(canim_pin_state) == 24);

struct cactor {
    char name[32];
    char name2[32];
    int word0;          // not stored in files
    int word1, word2, word3;
    canim_channel *scale;
    canim_channel *channel2;
    canim_channel *channel3;
    canim_channel **bones;  // num_bone_channels channels of bone poses, or null
    canim_channel *pin;
    int word4;
    int num_bone_channels;
    int word5;
};

struct canim {
    int num_actors;
    cactor *actors;
    int word1, word2;  // carried through files, not used here
};

canim *mebo_create_anim();
void mebo_destroy_anim(canim *a);
void mebo_clear_anim(canim *a);
// Appends an actor with its four standard channels; its index, or -1.
int canim_new_actor(canim *a);
void canim_delete_actor(canim *a, int index);
// Gives the actor n empty bone channels in place of the ones it had. 0, or
// -1 when memory could not be had.
int cactor_set_num_bone_channels(cactor *actor, int n);

canim_channel *mebo_create_anim_channel(int value_size);
void mebo_destroy_anim_channel(canim_channel *c);
// Sets the state count, growing the arrays to exactly n. 0, or -1 for a
// negative count or when memory could not be had.
int canim_channel_set_num_states(canim_channel *c, int n);
void canim_channel_clear(canim_channel *c);
// Inserts a key at time t (after any keys at t) and returns its position;
// its value is the caller's to set. -1 when memory could not be had.
int canim_channel_insert_state(canim_channel *c, int t);
void canim_channel_delete(canim_channel *c, int position);
// The last key whose time is at most t; 0 with at most one key or when t is
// not after the first key.
int canim_channel_index_for_t(canim_channel *c, int t);
// The pin state with this command nearest to t: the key at t, else the
// nearest before it, else the first after it; -1 when there is none.
int canim_channel_index_for_command(canim_channel *c, int t, int command);
// A vector channel at t, linear or smooth (from four keys). An empty channel
// leaves the output as it was.
void canim_channel_evaluate(canim_channel *c, int t, mebo_vector *out);
void canim_channel_evaluate_nonlinear(canim_channel *c, int t, mebo_vector *out);
// The three vector channels at t; missing keys give scale (1, 1, 1) and
// (0, 0, 0) for the other two.
void cactor_evaluate(cactor *actor, int t, mebo_vector *scale, mebo_vector *second, mebo_vector *third);
// One bone pose per bone channel, then the pin, into a pose array of
// pose_size bytes (the model's pose_size): the pin always goes to its last
// record, and bone channels beyond the bones it holds are passed over.
void cactor_evaluate_bones(cactor *actor, int t, cpose_record *pose, int pose_size);
