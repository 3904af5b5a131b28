// Measures the skeleton, animation and voxel paths against their budgets:
// bone matrices plus skinning of 100,000 vertices over 64 bones per pose,
// evaluating 64 bone channels of 10,000 keys, reading a 256^3 voxel map in
// scan order, and filling all of it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_program.h"
#include "framework/anim.h"
#include "framework/model.h"
#include "framework/voxmap.h"

// Milliseconds since steady_clock's epoch; callers only ever subtract two readings.
static double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The flag below picks the budget's direction. True means the value must stay under the budget, as
// for times; false means it must reach it, as for rates. For example, 1.5 ms against a budget of
// 2.0 with below set is ok.
static void report(const char *what, double value, const char *unit, double budget, bool below) {
    bool ok = below ? value < budget : value >= budget;
    std::printf("%-52s %12.3f %-5s (budget %s %g) %s\n", what, value, unit, below ? "<" : ">=", budget,
                ok ? "ok" : "OVER BUDGET");
}

// A spiral of 64 bones, each from the previous one's end, and 100,000
// vertices around it, each weighted between two neighbouring bones.
static cmodel *skinned_model(int bones, int vertices) {
    // Vertices 0..bones are the joints (65 of them for 64 bones), and each two-vertex polygon
    // links joint b to joint b+1.
    cmodel *m = mebo_create_model();
    for (int b = 0; b <= bones; b++)
        cmodel_new_vertex(m, cosf(b * 0.3f) * 2.0f, (float)b * 0.5f, sinf(b * 0.3f) * 2.0f);
    for (int b = 0; b < bones; b++) {
        int p = cmodel_new_polygon(m, 2);
        m->polygons[p].vertex[0] = b;
        m->polygons[p].vertex[1] = b + 1;
    }
    // Reserves room for the joints plus all skin vertices before any skin vertex is added.
    cmodel_max_vertices(m, bones + 1 + vertices);
    for (int i = 0; i < vertices; i++) {
        // t runs from 0 up to bones, so vertex i lies at the angle of the bone it is later bound
        // to.
        float t = (float)i / (float)vertices * (float)bones;
        cmodel_new_vertex(m, cosf(t) * 3.0f, t * 0.5f, sinf(t) * 3.0f);
    }
    cmodel_decorate(m);
    // Bone index is floor(i / vertices * bones); vertex 50,000 of 100,000 gets bone 32. Indices
    // start at bones+1, which skips the joint vertices.
    for (int i = 0; i < vertices; i++) {
        int b = (int)((float)i / (float)vertices * (float)bones);
        cbone_vertex &bv = m->bone_vertices[bones + 1 + i];
        bv.bone[0] = (uint16_t)b;
        // The last bone, 63, has no next bone, so it pairs with itself.
        bv.bone[1] = (uint16_t)(b + 1 < bones ? b + 1 : b);
        bv.weight = 0.7f;
    }
    // Runs after every bone_vertices entry has been filled in.
    cmodel_calculate_bone_vertices(m, nullptr);
    return m;
}

static void bench_skinning() {
    const int bones = 64, vertices = 100000, poses = 200;
    cmodel *m = skinned_model(bones, vertices);
    // One record for each joint vertex, bones+1 in all.
    std::vector<cpose_record> rest(bones + 1), pose(bones + 1);
    cmodel_calculate_bone_vertices(m, rest.data());
    std::vector<mebo_vector> out(m->num_vertices);
    double sink = 0;
    double start = now_ms();
    for (int p = 0; p < poses; p++) {
        // Each pose starts again from a copy of the rest pose, so the changes never build up. Yaw
        // grows with the pose index and roll with the bone index.
        pose = rest;
        for (int b = 0; b < bones; b++) {
            pose[b].bone.yaw += 0.01f * (float)p;
            pose[b].bone.roll = 0.02f * (float)b;
        }
        cmodel_calculate_matrices(m, pose.data());
        cmodel_evaluate_bone_vertices(m, out.data());
        // Reads one output per pose; the largest index, 199*37 = 7,363, lies within the vertex
        // count. The sink test on the following lines keeps these results in use.
        sink += out[p * 37].y;
    }
    double per_pose = (now_ms() - start) / poses;
    report("bone matrices + skinning, 100,000 vertices/64 bones", per_pose, "ms", 2.0, true);
    if (sink == 12345.678) std::printf("\n");
    mebo_destroy_model(m);
}

static void bench_bone_channels() {
    const int channels = 64, keys = 10000, calls = 100000;
    canim *a = mebo_create_anim();
    int index = canim_new_actor(a);
    cactor *actor = &a->actors[index];
    cactor_set_num_bone_channels(actor, channels);
    for (int c = 0; c < channels; c++) {
        canim_channel *ch = actor->bones[c];
        canim_channel_set_num_states(ch, keys);
        for (int k = 0; k < keys; k++) {
            // Keys are 10 time units apart, so they cover times 0 to 99,990. Every seventh key
            // uses CANIM_MODE_HOLD and the rest use mode 0.
            ch->times[k] = k * 10;
            ch->modes[k] = k % 7 == 0 ? CANIM_MODE_HOLD : 0;
            // Each key owns value_size bytes in values; only the first four floats are written.
            float *v = (float *)(ch->values + (size_t)k * ch->value_size);
            v[0] = (float)k;
            v[1] = (float)c;
            v[2] = 0.5f;
            v[3] = 1.0f;
        }
    }
    std::vector<cpose_record> pose(channels + 1);
    double sink = 0;
    unsigned t = 12345;
    double start = now_ms();
    for (int i = 0; i < calls; i++) {
        // Unsigned arithmetic wraps modulo 2^32. The remainder by 100,000 then gives times from 0
        // to 99,999, which covers the keys and runs slightly past the last one.
        t = t * 1103515245u + 12345u;
        cactor_evaluate_bones(actor, (int)(t % (keys * 10u)), pose.data(), (channels + 1) * 16);
        sink += pose[i & 63].bone.yaw;
    }
    // Milliseconds times 1000 divided by the call count gives microseconds per call.
    double per_call = (now_ms() - start) * 1000.0 / calls;
    report("cactor_evaluate_bones, 64 channels of 10,000 keys", per_call, "us", 10.0, true);
    if (sink == 12345.678) std::printf("\n");
    mebo_destroy_anim(a);
}

static void bench_voxels() {
    const int side = 256, rounds = 10;
    cvoxmap *v = mebo_create_voxmap(side, side, side);
    // Writes only the diagonal voxel (z,z,z), with value z; the rest of the map keeps whatever the
    // create call left there.
    for (int z = 0; z < side; z++) mebo_putvoxel(v, z, z, z, z);
    long long sum = 0;
    double start = now_ms();
    for (int r = 0; r < rounds; r++)
        for (int z = 0; z < side; z++)
            for (int y = 0; y < side; y++)
                for (int x = 0; x < side; x++) sum += mebo_getvoxel(v, x, y, z);
    double seconds = (now_ms() - start) / 1000.0;
    // 10 rounds of 256^3 reads is 167,772,160 reads; dividing by the seconds and by 1e6 gives
    // millions of reads a second. The budget is a floor of 200.
    double per_second = (double)rounds * side * side * side / seconds / 1e6;
    report("mebo_getvoxel over 256^3 in scan order", per_second, "M/s", 200.0, false);

    start = now_ms();
    // The fill value r+1 changes each round, from 1 to 10.
    for (int r = 0; r < rounds; r++) mebo_boxfill(v, 0, 0, 0, side - 1, side - 1, side - 1, r + 1);
    double per_fill = (now_ms() - start) / rounds;
    report("mebo_boxfill of the whole 256^3 map", per_fill, "ms", 10.0, true);
    if (sum == 1) std::printf("\n");
    mebo_destroy_voxmap(v);
}

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_model_anim_voxel\n"
                    "  Skinning, bone channels, and voxel map reads and fills, against their budgets.");
    bench_skinning();
    bench_bone_channels();
    bench_voxels();
    return 0;
}
