/*
 * Exercises animation channels and actors. A channel keeps its keys sorted by time, each with a
 * value blob and a mode, and is read back by linear or smooth evaluation. Actors made inside an
 * anim own several such channels (scale, pin, bones and others). Evaluating an actor's bones
 * writes pose records into a caller's byte budget. The tests fill channels only through the key
 * helper, which inserts a time and then writes the value into the slot that the insert returned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/anim.h"
#include "framework/mem.h"

namespace {

// Compares each component within 1e-4 and tags any failure with what, so a loop over cases reports
// which time failed.
void expect_vector(const mebo_vector &got, float x, float y, float z, const std::string &what = "") {
    EXPECT_NEAR(got.x, x, 1e-4f) << what;
    EXPECT_NEAR(got.y, y, 1e-4f) << what;
    EXPECT_NEAR(got.z, z, 1e-4f) << what;
}

// Appends a key with a value of any channel type.
template <class T> int key(canim_channel *c, int t, const T &value, int mode = 0) {
    // The insert returns the slot for t, after any keys already at t. The value's bytes go to slot
    // at * value_size, so T should match the channel's value size, such as a 12-byte vector for a
    // channel made with 12.
    int at = canim_channel_insert_state(c, t);
    EXPECT_GE(at, 0);
    memcpy(c->values + (size_t)at * c->value_size, &value, sizeof value);
    c->modes[at] = mode;
    return at;
}

mebo_vector vec(float x, float y, float z) { return {x, y, z}; }

}  // namespace

TEST(Anim, LinearEvaluation) {
    canim_channel *c = mebo_create_anim_channel(12);
    mebo_vector out = vec(7, 7, 7);
    canim_channel_evaluate(c, 3, &out);  // an empty channel leaves the output alone
    expect_vector(out, 7, 7, 7);
    key(c, 0, vec(0, 0, 0));
    key(c, 10, vec(10, 20, 30));
    struct linear_case {
        int t;
        mebo_vector want;
    };
    // With (0,0,0) at 0 and (10,20,30) at 10, t=5 is 5/10 of the span and gives (5,10,15). Times
    // before the first key or after the last clamp to that key.
    const linear_case cases[] = {
        {5, {5, 10, 15}}, {-3, {0, 0, 0}}, {12, {10, 20, 30}}, {0, {0, 0, 0}}, {10, {10, 20, 30}},
    };
    for (const linear_case &k : cases) {
        canim_channel_evaluate(c, k.t, &out);
        expect_vector(out, k.want.x, k.want.y, k.want.z, "t = " + std::to_string(k.t));
    }
    // Keys sharing a time and times far apart do not divide by zero or overflow.
    key(c, 10, vec(1, 1, 1));
    // The second key at 10 went in after the first, so evaluating at 10 yields the later value
    // (1,1,1).
    canim_channel_evaluate(c, 10, &out);
    expect_vector(out, 1, 1, 1);
    key(c, 0x7FFFFFFF, vec(2, 2, 2));
    // One tick before a key at the int maximum, the span from 10 covers nearly the whole int
    // range; only a finite result is checked.
    canim_channel_evaluate(c, 0x7FFFFFFE, &out);
    EXPECT_TRUE(std::isfinite(out.x));
    mebo_destroy_anim_channel(c);
}

TEST(Anim, InsertingKeepsTimesInOrder) {
    canim_channel *c = mebo_create_anim_channel(12);
    // Time 1 lands before 5 at index 0, and a second 5 goes after the existing one at index 2, so
    // equal times keep their insertion order.
    EXPECT_EQ(canim_channel_insert_state(c, 5), 0);
    EXPECT_EQ(canim_channel_insert_state(c, 1), 0);
    EXPECT_EQ(canim_channel_insert_state(c, 5), 2);
    ASSERT_EQ(c->num_states, 3);
    EXPECT_EQ(std::vector<int>(c->times, c->times + 3), (std::vector<int>{1, 5, 5}));
    // Three single inserts leave the capacity equal to the count.
    EXPECT_EQ(c->max_states, 3);
    // index_for_t gives the last key at or before t, or 0 when t precedes every key: with times
    // 1,5,5, t=4 gives 0 and t=5 gives 2.
    struct index_case {
        int t, want;
    };
    for (const index_case &k : {index_case{-10, 0}, {1, 0}, {4, 0}, {5, 2}, {99, 2}})
        EXPECT_EQ(canim_channel_index_for_t(c, k.t), k.want) << k.t;
    // Deleting index 0 drops time 1. Index 5 is past the end and changes nothing.
    canim_channel_delete(c, 0);
    canim_channel_delete(c, 5);
    EXPECT_EQ(std::vector<int>(c->times, c->times + c->num_states), (std::vector<int>{5, 5}));
    canim_channel_clear(c);
    EXPECT_EQ(c->num_states, 0);
    EXPECT_EQ(canim_channel_set_num_states(c, -1), -1);
    mebo_destroy_anim_channel(c);
}

TEST(Anim, SmoothEvaluation) {
    canim_channel *c = mebo_create_anim_channel(12);
    key(c, 0, vec(0, 1, 0));
    key(c, 10, vec(10, 1, 5));
    key(c, 20, vec(40, 1, -5));
    mebo_vector out;
    canim_channel_evaluate_nonlinear(c, 10, &out);  // on a key: its value
    expect_vector(out, 10, 1, 5);
    canim_channel_evaluate_nonlinear(c, 25, &out);  // after the last key
    expect_vector(out, 40, 1, -5);
    // At 15 the fourth key is clamped to the last one: the same as a channel
    // that repeats the last value at 30.
    mebo_vector at15;
    // The span 10..20 needs a neighbour after 20. Matching a channel with a repeated key at 30
    // shows that the missing neighbour is taken as the last key.
    canim_channel_evaluate_nonlinear(c, 15, &at15);
    EXPECT_NEAR(at15.y, 1.0f, 1e-5f);  // a constant channel stays constant
    canim_channel *longer = mebo_create_anim_channel(12);
    key(longer, 0, vec(0, 1, 0));
    key(longer, 10, vec(10, 1, 5));
    key(longer, 20, vec(40, 1, -5));
    key(longer, 30, vec(40, 1, -5));
    mebo_vector want;
    canim_channel_evaluate_nonlinear(longer, 15, &want);
    expect_vector(at15, want.x, want.y, want.z);
    EXPECT_GT(at15.x, 10.0f);
    EXPECT_LT(at15.x, 40.0f);
    // With a key at 30 that differs, the fourth key matters.
    ((float *)longer->values)[9] = 100;
    canim_channel_evaluate_nonlinear(longer, 15, &want);
    EXPECT_NE(at15.x, want.x);
    mebo_destroy_anim_channel(longer);

    canim_channel *flat = mebo_create_anim_channel(12);
    for (int t : {0, 10, 20, 30}) key(flat, t, vec(10, 10, 10));
    for (int t : {5, 12, 15, 18, 25}) {
        canim_channel_evaluate_nonlinear(flat, t, &out);
        expect_vector(out, 10, 10, 10, "t = " + std::to_string(t));
    }
    mebo_destroy_anim_channel(flat);
    mebo_destroy_anim_channel(c);
}

TEST(Anim, BonePosesHoldOrInterpolate) {
    canim *a = mebo_create_anim();
    int index = canim_new_actor(a);
    cactor *actor = &a->actors[index];
    ASSERT_EQ(cactor_set_num_bone_channels(actor, 2), 0);
    cpose_record first = {{1, 2, 3, 4}}, second = {{11, 12, 13, 14}};
    // Bone 0's first key is in hold mode, so bone 0 keeps (1,2,3,4) until t reaches 10, while bone
    // 1 interpolates.
    key(actor->bones[0], 0, first, CANIM_MODE_HOLD);
    key(actor->bones[0], 10, second);
    key(actor->bones[1], 0, first);
    key(actor->bones[1], 10, second);
    std::vector<cpose_record> pose(3);
    for (int t = -5; t <= 15; t++) {
        // The last argument is the buffer size in bytes, 16 per record, so three records are
        // offered here.
        cactor_evaluate_bones(actor, t, pose.data(), 3 * 16);
        float want = t < 10 ? 1 : 11;
        EXPECT_EQ(pose[0].bone.yaw, want) << t;
        EXPECT_EQ(pose[0].bone.length, want + 3) << t;
        // Bone 1 runs from 1 at t=0 to 11 at t=10, so t=4 gives 1 + 4 = 5.
        float lerp = t <= 0 ? 1 : t >= 10 ? 11 : 1 + (float)t;
        EXPECT_NEAR(pose[1].bone.yaw, lerp, 1e-5f) << t;
    }
    // A pose array with room for one bone: the second channel is passed over
    // and the pin still lands in the last record.
    canim_pin_state pin = {CANIM_PIN, 0, 0, 4, 5, 6};
    key(actor->pin, 0, pin);
    std::vector<cpose_record> small(2);
    small[1].pin.bone = 77;
    // With 32 bytes, only bone 0 fits in record 0. The pin state writes record 1, replacing the
    // marker 77 with bone 0 and z 6.
    cactor_evaluate_bones(actor, 5, small.data(), 2 * 16);
    EXPECT_EQ(small[0].bone.yaw, 1.0f);
    EXPECT_EQ(small[1].pin.bone, 0);
    EXPECT_EQ(small[1].pin.z, 6.0f);
    cactor_evaluate_bones(actor, 5, small.data(), 8);  // no room at all
    mebo_destroy_anim(a);
}

TEST(Anim, PinTakesTheNearestPinState) {
    canim *a = mebo_create_anim();
    int index = canim_new_actor(a);
    cactor *actor = &a->actors[index];
    std::vector<cpose_record> pose(1);
    pose[0].pin = {9, 9, 9, 3};
    cactor_evaluate_bones(actor, 0, pose.data(), 16);  // no pin states: left alone
    EXPECT_EQ(pose[0].pin.bone, 3);
    // Only the keys at 0 and 20 carry CANIM_PIN; those at 10 and 30 carry command 1.
    key(actor->pin, 0, canim_pin_state{CANIM_PIN, 1, 0, 1, 0, 0});
    key(actor->pin, 10, canim_pin_state{1, 2, 0, 2, 0, 0});
    key(actor->pin, 20, canim_pin_state{CANIM_PIN, 3, 0, 3, 0, 0});
    key(actor->pin, 30, canim_pin_state{1, 4, 0, 4, 0, 0});
    // The pin taken is the last CANIM_PIN state at or before t, or the first one before any. So
    // t=15 passes over the command-1 state at 10 and keeps bone 1, and t=35 keeps bone 3.
    struct pin_case {
        int t, bone;
    };
    for (const pin_case &k : {pin_case{-5, 1}, {0, 1}, {15, 1}, {20, 3}, {35, 3}}) {
        cactor_evaluate_bones(actor, k.t, pose.data(), 16);
        EXPECT_EQ(pose[0].pin.bone, k.bone) << k.t;
        EXPECT_EQ(pose[0].pin.x, (float)k.bone) << k.t;
    }
    canim_channel_delete(actor->pin, 0);  // only a pin after t remains
    // After the delete the times are 10,20,30, and the only CANIM_PIN is at 20 (index 1). It is
    // still found though it follows t=5.
    EXPECT_EQ(canim_channel_index_for_command(actor->pin, 5, CANIM_PIN), 1);
    EXPECT_EQ(canim_channel_index_for_command(actor->pin, 5, 7), -1);
    EXPECT_EQ(canim_channel_index_for_command(actor->scale, 5, CANIM_PIN), -1);  // not a pin channel
    mebo_destroy_anim(a);
}

TEST(Anim, ActorsAndTheirDefaults) {
    int before = mebo_items_created;
    canim *a = mebo_create_anim();
    // Creating the anim raises mebo_items_created by one, and destroying it brings the count back
    // to before.
    EXPECT_EQ(mebo_items_created, before + 1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(canim_new_actor(a), i);
    cactor *second = &a->actors[1];
    EXPECT_STREQ(second->name, "actor1");
    EXPECT_STREQ(second->name2, "");
    EXPECT_EQ(second->word0, -1);
    EXPECT_EQ(second->word3, -1);
    EXPECT_EQ(second->word4, 0);
    EXPECT_EQ(second->scale->value_size, 12);
    EXPECT_EQ(second->pin->value_size, 24);
    EXPECT_EQ(second->bones, nullptr);

    mebo_vector scale, b, c;
    // With every channel empty, scale comes out (1,1,1) and b comes out zero.
    cactor_evaluate(second, 3, &scale, &b, &c);
    expect_vector(scale, 1, 1, 1);
    expect_vector(b, 0, 0, 0);
    key(second->channel3, 0, vec(3, 2, 1));
    cactor_evaluate(second, 3, &scale, &b, &c);
    expect_vector(c, 3, 2, 1);

    // Deleting index 0 moves the last actor into its slot, so actor2 comes first and actor1 stays
    // second.
    canim_delete_actor(a, 0);
    ASSERT_EQ(a->num_actors, 2);
    EXPECT_STREQ(a->actors[0].name, "actor2");
    EXPECT_STREQ(a->actors[1].name, "actor1");
    // Index 2 is now past the end, and a negative index or a null anim is ignored, leaving two
    // actors.
    canim_delete_actor(a, 2);
    canim_delete_actor(a, -1);
    canim_delete_actor(nullptr, 0);
    EXPECT_EQ(a->num_actors, 2);
    cactor_set_num_bone_channels(&a->actors[1], 4);
    // Clearing drops every actor, including one with bone channels, and the next new actor starts
    // again at index 0.
    mebo_clear_anim(a);
    EXPECT_EQ(a->num_actors, 0);
    EXPECT_EQ(canim_new_actor(a), 0);
    mebo_destroy_anim(a);
    mebo_destroy_anim(nullptr);
    EXPECT_EQ(mebo_items_created, before);
}
