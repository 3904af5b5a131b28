// Pod files from untrusted bytes: one pod, then the same bytes as a pod set.
// Whatever is read must be writable again and read back, and the models,
// animations and voxel maps in it must pose, skin, sample and draw.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/anim.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/model.h"
#include "framework/podfile.h"
#include "framework/voxmap.h"
#include "sound/audio.h"

// Times include negatives, zero, small values and both ends of the int range.
static const int sample_times[] = {-1000, -1, 0, 1, 7, 100, 0x7FFFFFFF, (int)0x80000000};

// For each sample time the actor, if any, poses the bones, the root bone is rolled, and the
// vertices are skinned into out. pose has one record more than the model has bones.
static void pose_model(cmodel *m, cactor *actor) {
    cmodel_calculate_vertex_normals(m);
    std::vector<cpose_record> pose(m->num_bones + 1);
    cmodel_calculate_bone_vertices(m, pose.data());
    std::vector<mebo_vector> out(m->num_vertices);
    for (int t : sample_times) {
        if (actor) cactor_evaluate_bones(actor, t, pose.data(), (int)pose.size() * 16);
        if (!pose.empty()) pose[0].bone.roll += 0.5f;
        cmodel_calculate_matrices(m, pose.data());
        cmodel_evaluate_bone_vertices(m, out.data());
    }
    // Editing leaves corners naming no vertex and bones out of step.
    cmodel_delete_vertex(m, m->num_vertices / 2);
    // The pose and out buffers sized before the edits are reused afterwards.
    cmodel_delete_polygon(m, 0);
    cmodel_decorate(m);
    cmodel_calculate_matrices(m, pose.data());
    cmodel_evaluate_bone_vertices(m, out.data());
}

static void sample_actor(cactor *actor) {
    // Sized from the actor's bone channel count plus one, capped at 64 records.
    std::vector<cpose_record> pose(actor->num_bone_channels + 1 > 64 ? 64 : actor->num_bone_channels + 1);
    for (int t : sample_times) {
        mebo_vector scale, second, third;
        cactor_evaluate(actor, t, &scale, &second, &third);
        canim_channel_evaluate_nonlinear(actor->scale, t, &scale);
        canim_channel_evaluate_nonlinear(actor->channel3, t, &third);
        cactor_evaluate_bones(actor, t, pose.data(), (int)pose.size() * 16);
        canim_channel_index_for_command(actor->pin, t, CANIM_PIN);
    }
}

// Reads the first corner, the last corner and one voxel past the far corner. It then clips, fills,
// draws lines and boxes, and copies to and from a 5x4x3 map at coordinates partly outside both
// maps.
static void draw_voxmap(cvoxmap *v) {
    int w = v->width, h = v->height, d = v->depth;
    int sum = mebo_getvoxel(v, 0, 0, 0) + mebo_getvoxel(v, w - 1, h - 1, d - 1) + mebo_getvoxel(v, w, h, d);
    mebo_set_voxmap_clip(v, 1, -3, 1, w - 1, h + 5, d - 1);
    mebo_boxfill(v, w, h, d, 0, 0, 0, sum);
    mebo_line3d(v, -w, h / 2, d, 2 * w, h / 3, -d, 7);
    mebo_box(v, 0, 0, 0, w, h, d, 3);
    mebo_reset_voxmap_clip(v);
    cvoxmap *small = mebo_create_voxmap(5, 4, 3);
    mebo_draw_voxmap(v, small, -1, -1, -1);
    mebo_blit_voxmap(v, small, 2, 1, 0);
    mebo_draw_voxmap(small, v, w / 2, h / 2, d / 2);
    mebo_blit_voxmap(small, v, -2, h - 1, d - 2);
    mebo_destroy_voxmap(small);
}

// Samples every actor of every animation. The first actor of the last animation that has any is
// used to pose every model. Voxel maps are drawn independently.
static void exercise(cpod *pod) {
    cactor *actor = nullptr;
    for (int i = 0; i < pod->count; i++)
        if (pod->types[i] == CPOD_ANIM) {
            canim *a = (canim *)pod->items[i];
            for (int k = 0; k < a->num_actors; k++) sample_actor(&a->actors[k]);
            if (a->num_actors > 0) actor = &a->actors[0];
        }
    for (int i = 0; i < pod->count; i++) {
        if (pod->types[i] == CPOD_MODEL) pose_model((cmodel *)pod->items[i], actor);
        if (pod->types[i] == CPOD_VOXMAP) draw_voxmap((cvoxmap *)pod->items[i]);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Inputs over 1 MiB are skipped.
    if (size > (1 << 20)) return 0;
    sound_install_hooks();  // sound chunks become items too
    std::vector<uint8_t> copy(data, data + size);
    // An empty input is passed as a null buffer of size 0.
    cfile *f = mebo_fopen_memory(copy.empty() ? nullptr : copy.data(), (int)size);
    cpod *pod = mebo_load_pod_file("fuzz", f);
    mebo_fclose(f);
    if (pod) {
        cbuffer *out = mebo_create_buffer(0);
        // Round trip: saving must return 0, and the saved bytes, read again from the start, must
        // load.
        if (mebo_save_pod_file("fuzz", pod, out) != 0) std::abort();
        out->position = 0;
        cpod *again = mebo_load_pod_file("fuzz", out);
        if (!again) std::abort();
        mebo_destroy_pod(again);
        mebo_destroy_buffer(out);
        // The original pod is exercised only after its round trip succeeded.
        exercise(pod);
        mebo_destroy_pod(pod);
    }
    // The same bytes are read as a pod set. The result is not checked, and the set is cleared
    // afterwards.
    cpod_set set;
    cpod_set_init(set);
    mebo_load_pod_set_from_memory(copy.empty() ? nullptr : copy.data(), (int)size, set);
    cpod_set_clear(set);
    return 0;
}
