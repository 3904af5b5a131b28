/*
 * Checks the model code, in which bones are two-corner polygons held at the front of the polygon
 * array. cmodel_decorate derives each bone's parent, a parents-first bone order and the bone
 * matrices. Pose records then feed cmodel_calculate_matrices and the weighted skinning of
 * vertices: there is one record per bone, followed by a pin record. The helpers build chains of
 * bones, read a bone matrix's translation and map points through a bone frame. Other tests cover
 * array growth, deletion by moving the last element into the gap, corner storage inside or apart
 * from the polygon, normals and models with broken indices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/mem.h"
#include "framework/model.h"

namespace {

// Used for the expected yaw and pitch angles, which are compared within 1e-5.
const float pi = 3.14159265f;

// Compares each component within 1e-4; what labels a failure, such as which pose the check belongs
// to.
void expect_vector(const mebo_vector &got, float x, float y, float z, const char *what = "") {
    EXPECT_NEAR(got.x, x, 1e-4f) << what;
    EXPECT_NEAR(got.y, y, 1e-4f) << what;
    EXPECT_NEAR(got.z, z, 1e-4f) << what;
}

// Reads floats 9 to 11 of the bone matrix, where the image of the bone frame's origin is kept, so
// the result is the bone's start, as the checks of apply with (0, 0, 0) show.
mebo_vector translation(const cmodel *m, int bone) {
    const float *t = m->bone_matrices[bone].m + 9;
    return {t[0], t[1], t[2]};
}

// Maps a bone-frame point to model space with the bone's current matrix: (0, 0, 0) gives the
// bone's start and (1, 0, 0) its end.
mebo_vector apply(const cmodel *m, int bone, mebo_vector p) {
    mebo_vector out;
    mebo_apply_matrix(&m->bone_matrices[bone], &p, &out);
    return out;
}

// A bone is a polygon with exactly two corners, from its start vertex to its end vertex; the
// returned index is both its polygon and its bone index, since bones stay in front of other
// polygons.
int new_bone(cmodel *m, int from, int to) {
    int b = cmodel_new_polygon(m, 2);
    m->polygons[b].vertex[0] = from;
    m->polygons[b].vertex[1] = to;
    return b;
}

// A model of points in a row along y with one bone from each to the next.
cmodel *chain(int bones) {
    // Vertex i sits at (0, i, 0) and bone i runs from vertex i to i + 1, so every bone points
    // along +y with length 1.
    cmodel *m = mebo_create_model();
    for (int i = 0; i <= bones; i++) cmodel_new_vertex(m, 0, (float)i, 0);
    for (int i = 0; i < bones; i++) new_bone(m, i, i + 1);
    return m;
}

// Sized from num_bones at call time: one record per bone, then a last record whose pin field names
// the bone the skeleton is placed by.
std::vector<cpose_record> rest_pose(cmodel *m) {
    std::vector<cpose_record> pose(m->num_bones + 1);
    cmodel_calculate_bone_vertices(m, pose.data());
    return pose;
}

}  // namespace

// Worked cases: +x gives yaw 0 and pitch 0, +z gives yaw pi/2, +y and -y give pitch pi/2 and
// -pi/2, and -z keeps yaw pi/2 with pitch pi rather than a negative yaw; length is the distance to
// the end.
TEST(Model, RestPoseOfOneBone) {
    struct pose_case {
        mebo_vector end;
        float yaw, pitch, length;
    };
    const pose_case cases[] = {
        {{0, 1, 0}, 0, pi / 2, 1},
        {{0, 0, -1}, pi / 2, pi, 1},
        {{2, 0, 0}, 0, 0, 2},
        {{0, 0, 3}, pi / 2, 0, 3},
        {{0, -1, 0}, 0, -pi / 2, 1},
    };
    for (const pose_case &c : cases) {
        cmodel *m = mebo_create_model();
        cmodel_new_vertex(m, 0, 0, 0);
        cmodel_new_vertex(m, c.end.x, c.end.y, c.end.z);
        new_bone(m, 0, 1);
        cmodel_decorate(m);
        std::vector<cpose_record> pose = rest_pose(m);
        EXPECT_NEAR(pose[0].bone.yaw, c.yaw, 1e-5f) << c.end.x << c.end.y << c.end.z;
        EXPECT_NEAR(pose[0].bone.pitch, c.pitch, 1e-5f);
        EXPECT_EQ(pose[0].bone.roll, 0.0f);
        EXPECT_NEAR(pose[0].bone.length, c.length, 1e-6f);
        // With one bone the pin is record 1, and the rest pose places the skeleton by bone 0.
        EXPECT_EQ(pose[1].pin.bone, 0);
        // Bone-frame (1, 0, 0) is the bone's end.
        expect_vector(apply(m, 0, {1, 0, 0}), c.end.x, c.end.y, c.end.z);
        mebo_destroy_model(m);
    }
}

TEST(Model, EveryDirectionLeadsToTheBonesEnd) {
    // The mirrored pitch of bones pointing to -z, up and down.
    const mebo_vector ends[] = {{1, 2, -3}, {-1, -2, -3}, {-4, 1, 2}, {0.5f, -3, 1}, {-2, 0, -0.5f}};
    for (const mebo_vector &e : ends) {
        cmodel *m = mebo_create_model();
        // Starting at (1, 1, 1) rather than the origin makes the translation part matter.
        cmodel_new_vertex(m, 1, 1, 1);
        cmodel_new_vertex(m, 1 + e.x, 1 + e.y, 1 + e.z);
        new_bone(m, 0, 1);
        cmodel_decorate(m);
        expect_vector(apply(m, 0, {0, 0, 0}), 1, 1, 1);
        expect_vector(apply(m, 0, {1, 0, 0}), 1 + e.x, 1 + e.y, 1 + e.z);
        // The bone frame is orthogonal and scaled by the length.
        const float *a = m->bone_matrices[0].m;
        float length = sqrtf(e.x * e.x + e.y * e.y + e.z * e.z);
        // Floats c, 3 + c and 6 + c form column c of the frame; each must have the bone's length,
        // which is what lets bone-frame (1, 0, 0) reach the end.
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(sqrtf(a[c] * a[c] + a[3 + c] * a[3 + c] + a[6 + c] * a[6 + c]), length, 1e-4f);
        // Only the first two columns are checked for being perpendicular.
        EXPECT_NEAR(a[0] * a[1] + a[3] * a[4] + a[6] * a[7], 0.0f, 1e-4f);
        mebo_destroy_model(m);
    }
}

TEST(Model, BonesChainFromParentToChild) {
    cmodel *m = chain(2);
    cmodel_new_vertex(m, 5, 0, 0);  // a stray vertex before the triangle
    cmodel_new_triangle(m, 0, 1, 3);
    cmodel_decorate(m);
    // Bone 0 starts at no bone's end, so it has no parent (-1); bone 1 starts at vertex 1, where
    // bone 0 ends, and the stray vertex and triangle must not change this.
    EXPECT_EQ(m->bone_parents[0], -1);
    EXPECT_EQ(m->bone_parents[1], 0);
    EXPECT_EQ(m->bone_order[0], 0);
    EXPECT_EQ(m->bone_order[1], 1);
    // Written as two bones of 16 plus 16 more; the last test expects 0 once no bones remain.
    EXPECT_EQ(m->pose_size, 2 * 16 + 16);
    expect_vector(translation(m, 1), 0, 1, 0);  // the first bone's end
    // A child listed before its parent comes after it in the order.
    cmodel *r = mebo_create_model();
    // Bone 0 runs from 2 to 3, bone 1 from 1 to 2 and bone 2 from 0 to 1, so each parent has a
    // higher index and the order must put bone 2 first.
    for (int i = 0; i < 4; i++) cmodel_new_vertex(r, 0, (float)i, 0);
    new_bone(r, 2, 3);
    new_bone(r, 1, 2);
    new_bone(r, 0, 1);
    cmodel_decorate(r);
    EXPECT_EQ(r->bone_parents[0], 1);
    EXPECT_EQ(r->bone_parents[1], 2);
    EXPECT_EQ(r->bone_parents[2], -1);
    EXPECT_EQ(r->bone_order[0], 2);
    EXPECT_EQ(r->bone_order[1], 1);
    EXPECT_EQ(r->bone_order[2], 0);
    // Bone 0's start is vertex 2, at (0, 2, 0).
    expect_vector(translation(r, 0), 0, 2, 0);
    mebo_destroy_model(r);
    mebo_destroy_model(m);
}

TEST(Model, BonesStayInFrontOfOtherPolygons) {
    cmodel *m = chain(2);
    // chain(2) takes polygons 0 and 1, so the quad lands at 2 until the next bone claims that slot
    // and moves it to the end, at 3.
    int quad = cmodel_new_quad(m, 0, 1, 2, 0);
    ASSERT_EQ(quad, 2);
    EXPECT_EQ(new_bone(m, 2, 0), 2);
    EXPECT_EQ(m->num_bones, 3);
    ASSERT_EQ(m->num_polygons, 4);
    const cpoly &moved = m->polygons[3];
    EXPECT_EQ(moved.num_vertices, 4);
    // The moved quad must point at its own inline storage, not at the slot it left.
    EXPECT_EQ(moved.vertex, moved.inline_vertex);
    EXPECT_EQ(moved.vertex[1], 1);
    EXPECT_EQ(moved.vertex[2], 2);
    EXPECT_EQ(m->polygons[2].num_vertices, 2);

    // Deleting a bone moves the last bone into its place, then the last polygon.
    cmodel_delete_polygon(m, 0);
    // Bone 2 (vertex 2 to 0) fills slot 0, then the quad from slot 3 fills the slot bone 2 left,
    // leaving two bones and three polygons.
    EXPECT_EQ(m->num_bones, 2);
    ASSERT_EQ(m->num_polygons, 3);
    EXPECT_EQ(m->polygons[0].vertex[0], 2);  // bone 2 took bone 0's place
    EXPECT_EQ(m->polygons[2].num_vertices, 4);
    EXPECT_EQ(m->polygons[2].vertex[2], 2);
    cmodel_delete_polygon(m, 2);
    // An index past the last polygon changes nothing.
    cmodel_delete_polygon(m, 7);
    EXPECT_EQ(m->num_polygons, 2);
    mebo_destroy_model(m);
}

TEST(Model, DeletingAVertexMovesTheLastIntoItsPlace) {
    cmodel *m = mebo_create_model();
    for (int i = 0; i < 5; i++) cmodel_new_vertex(m, (float)i, 0, 0);
    cmodel_new_triangle(m, 3, 4, 1);
    cmodel_new_quad(m, 0, 4, 3, 2);
    // Vertex 4 moves into slot 3: corners that named 3 become -1 and corners that named 4 now name
    // 3, so (3, 4, 1) becomes (-1, 3, 1) and (0, 4, 3, 2) becomes (0, 3, -1, 2).
    cmodel_delete_vertex(m, 3);
    ASSERT_EQ(m->num_vertices, 4);
    EXPECT_EQ(m->vertices[3].x, 4.0f);
    const int tri[] = {-1, 3, 1}, quad[] = {0, 3, -1, 2};
    for (int c = 0; c < 3; c++) EXPECT_EQ(m->polygons[0].vertex[c], tri[c]);
    for (int c = 0; c < 4; c++) EXPECT_EQ(m->polygons[1].vertex[c], quad[c]);
    // The last vertex itself just goes.
    cmodel_delete_vertex(m, 3);
    EXPECT_EQ(m->polygons[0].vertex[1], -1);
    EXPECT_EQ(m->num_vertices, 3);
    mebo_destroy_model(m);
}

TEST(Model, CornersBeyondFourAreHeldApart) {
    cmodel *m = mebo_create_model();
    // A new model has no polygon array until its first polygon is made.
    EXPECT_EQ(m->polygons, nullptr);
    EXPECT_EQ(cmodel_new_triangle(m, 0, 1, 2), 0);
    EXPECT_EQ(m->polygons[0].num_vertices, 3);
    // Five corners do not fit the inline storage, so the vertex and uv arrays are allocated apart,
    // with room for 6.
    int p = cmodel_new_polygon(m, 5);
    cpoly &five = m->polygons[p];
    EXPECT_EQ(five.num_vertices, 5);
    EXPECT_EQ(five.max_vertices, 6);
    EXPECT_NE(five.vertex, five.inline_vertex);
    EXPECT_NE((void *)five.uv, (void *)five.inline_uv);
    five.vertex[4] = 9;
    // Growing keeps the corners; shrinking keeps the arrays.
    ASSERT_EQ(cpoly_set_num_vertices(&five, 7), 0);
    // Growing to 7 gives room for 8, keeps corner 4 and zeroes the new corners; -1 and 40000 are
    // refused with -1.
    EXPECT_EQ(five.max_vertices, 8);
    EXPECT_EQ(five.vertex[4], 9);
    EXPECT_EQ(five.vertex[6], 0);
    EXPECT_EQ(cpoly_set_num_vertices(&five, -1), -1);
    EXPECT_EQ(cpoly_set_num_vertices(&five, 40000), -1);
    // cmodel_clear must give back the separately allocated corner arrays, yet it keeps the polygon
    // array's capacity.
    int held = mebo_total_malloced;
    cmodel_clear(m);
    EXPECT_LT(mebo_total_malloced, held);
    EXPECT_EQ(m->num_polygons, 0);
    EXPECT_EQ(m->num_vertices, 0);
    EXPECT_GE(m->max_polygons, 2);
    mebo_destroy_model(m);

    // A free-standing polygon counts as an object; copies get their own arrays.
    int before = mebo_items_created;
    // mebo_create_poly counts as one item and mebo_destroy_cpoly takes it back, so the count ends
    // where it began.
    cpoly *a = mebo_create_poly(6);
    a->vertex[5] = 12;
    EXPECT_EQ(mebo_items_created, before + 1);
    cpoly deep, shallow;
    // The last argument chooses sharing: 0 gives the copy its own arrays, and 1 shares the
    // source's arrays, but the copy of a three-corner polygon still points at its own inline
    // storage.
    cpoly_copy(&deep, a, 0);
    cpoly_copy(&shallow, a, 1);
    EXPECT_NE(deep.vertex, a->vertex);
    EXPECT_EQ(deep.vertex[5], 12);
    EXPECT_EQ(shallow.vertex, a->vertex);
    cpoly *b = mebo_create_poly(3);
    cpoly small;
    cpoly_copy(&small, b, 1);
    EXPECT_EQ(small.vertex, small.inline_vertex);
    // deep owns its arrays but is no item, so they are freed one by one; shallow shares a's arrays
    // and frees nothing.
    mebo_free(deep.vertex);
    mebo_free(deep.uv);
    mebo_destroy_cpoly(a);
    mebo_destroy_cpoly(b);
    EXPECT_EQ(mebo_items_created, before);
}

TEST(Model, ArraysGrowByAQuarter) {
    cmodel *m = mebo_create_model();
    std::vector<int> capacities;
    for (int i = 0; i < 12; i++) {
        cmodel_new_vertex(m, 0, 0, 0);
        // Records each capacity once as vertices are added one at a time.
        if (capacities.empty() || capacities.back() != m->max_vertices) capacities.push_back(m->max_vertices);
    }
    // The capacities fit need + need / 4 in integer arithmetic, taken when the need passes the
    // capacity: the fourth vertex gives 5, the eighth 10 and the eleventh 13.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 5, 7, 10, 13}));
    cmodel_max_vertices(m, 100);  // any other request is taken as it is
    EXPECT_EQ(m->max_vertices, 100);
    cmodel_max_polygons(m, 3);
    cmodel_max_polygons(m, 4);
    // The expected 5 fits 4 + 4 / 4, the growth of a request one past a capacity of 3.
    EXPECT_EQ(m->max_polygons, 5);
    mebo_destroy_model(m);
}

TEST(Model, InlineCornersFollowTheirPolygonWhenTheArrayMoves) {
    cmodel *m = mebo_create_model();
    // Two hundred polygons move the polygon array many times, and each polygon's corners, stored
    // inside it, must be pointed again on every move.
    for (int i = 0; i < 200; i++) {
        if (i % 3 == 0)
            cmodel_new_quad(m, i, i + 1, i + 2, i + 3);
        else
            cmodel_new_triangle(m, i, i + 1, i + 2);
        if (i % 50 == 0) new_bone(m, i, i + 1);  // bones push a polygon to the end
    }
    for (int i = 0; i < m->num_polygons; i++) {
        const cpoly &p = m->polygons[i];
        ASSERT_EQ(p.vertex, p.inline_vertex) << i;
        ASSERT_EQ((void *)p.uv, (void *)p.inline_uv) << i;
        // Every polygon here was made with consecutive corners, so this checks that the corners
        // survived the moves.
        ASSERT_EQ(p.vertex[1], p.vertex[0] + 1) << i;
    }
    mebo_destroy_model(m);
}

TEST(Model, ThePinPlacesTheSkeleton) {
    // Bone 1 starts at (0, 1, 0) and ends at (0, 2, 0) in the rest pose.
    cmodel *m = chain(2);
    cmodel_decorate(m);
    std::vector<cpose_record> pose = rest_pose(m);
    pose[2].pin = {5, 6, 7, 0};  // bone 0's start
    // Pinning bone 0's start to (5, 6, 7) moves the whole skeleton by that much, so bone 1's
    // start, one unit up, lands at (5, 7, 7).
    cmodel_calculate_matrices(m, pose.data());
    expect_vector(translation(m, 0), 5, 6, 7);
    expect_vector(translation(m, 1), 5, 7, 7);
    pose[2].pin = {0, 0, 0, -1};  // bone 1's end
    cmodel_calculate_matrices(m, pose.data());
    // Putting bone 1's end at the origin moves everything down by 2, so bone 0's start is (0, -2,
    // 0).
    expect_vector(translation(m, 0), 0, -2, 0);
    expect_vector(apply(m, 1, {1, 0, 0}), 0, 0, 0);
    // A pin naming no bone leaves the skeleton where the bones put it.
    for (int bad : {2, -2, 0x7FFFFFFF, (int)0x80000000}) {
        pose[2].pin = {9, 9, 9, bad};
        cmodel_calculate_matrices(m, pose.data());
        expect_vector(translation(m, 0), 0, 0, 0);
    }
    mebo_destroy_model(m);
}

TEST(Model, SkinningBlendsTwoBonesByWeight) {
    cmodel *m = chain(2);
    int v = cmodel_new_vertex(m, 1, 1, 0);  // beside the joint
    int w = cmodel_new_vertex(m, 1, 2, 0);
    cmodel_decorate(m);
    // Each record names two bones, a weight for the first (the second gets the rest) and the
    // vertex's position in each bone frame, which the next call fills in.
    m->bone_vertices[v] = {{0, 1}, 0.25f, {}};
    m->bone_vertices[w] = {{1, 1}, 1.0f, {}};
    cmodel_calculate_bone_vertices(m, nullptr);  // frames for the new weights
    std::vector<mebo_vector> out(m->num_vertices);
    cmodel_evaluate_bone_vertices(m, out.data());
    for (int i = 0; i < m->num_vertices; i++)
        expect_vector(out[i], m->vertices[i].x, m->vertices[i].y, m->vertices[i].z, "rest pose");

    // Bone 1 turns to point along +x; bone 0 stays.
    std::vector<cpose_record> pose = rest_pose(m);
    // Yaw 0 and pitch 0 point along +x, as in the first test.
    pose[1].bone.pitch = 0;
    cmodel_calculate_matrices(m, pose.data());
    cmodel_evaluate_bone_vertices(m, out.data());
    expect_vector(out[2], 0, 2, 0, "new records follow bone 0");
    // Bone 1 turned a quarter about z at the joint (0, 1, 0): (1, 1, 0) goes
    // to (0, 0, 0) with it and stays with bone 0.
    mebo_vector by_first = apply(m, 0, m->bone_vertices[v].pos[0]);
    mebo_vector by_second = apply(m, 1, m->bone_vertices[v].pos[1]);
    expect_vector(by_first, 1, 1, 0);
    expect_vector(by_second, 0, 0, 0);
    // With weight 0.25 the result is 0.25 * (1, 1, 0) + 0.75 * (0, 0, 0) = (0.25, 0.25, 0).
    expect_vector(out[v], 0.25f * by_first.x + 0.75f * by_second.x, 0.25f * by_first.y + 0.75f * by_second.y, 0);
    expect_vector(out[w], 1, 0, 0);  // (1, 2, 0) turns with bone 1 alone
    mebo_destroy_model(m);
}

TEST(Model, BrokenModelsComputeWithoutStrayingOutsideTheirArrays) {
    // Vertices 0 to 3 and bones 0 to 2, with the two triangles at polygons 3 and 4.
    cmodel *m = chain(3);
    cmodel_new_triangle(m, 0, 1, 2);
    cmodel_new_triangle(m, 0, 99, -5);  // corners that name no vertex
    m->polygons[2].vertex[1] = 1000;   // a bone ending nowhere
    cmodel_decorate(m);
    // Vertex 3 moves into slot 1, and every corner that named vertex 1 becomes -1.
    cmodel_delete_vertex(m, 1);        // corners become -1
    // Bones 0 and 1 now form a cycle: each ends where the other starts.
    m->polygons[0].vertex[0] = 2;
    m->polygons[0].vertex[1] = 1;
    m->polygons[1].vertex[0] = 1;
    m->polygons[1].vertex[1] = 2;
    // Bone 2 now starts at vertex 0, where no bone ends, so it is the only root.
    m->polygons[2].vertex[0] = 0;      // a root beside the cycle
    cmodel_new_vertex(m, 3, 3, 3);
    // Both bone indices are out of range, 3 being the bone count.
    m->bone_vertices[0].bone[0] = 7;   // past the bone count
    m->bone_vertices[1].bone[1] = 3;
    cmodel_decorate(m);
    // Every vertex normal must still have unit length, including the normal of the vertex no
    // polygon uses.
    cmodel_calculate_vertex_normals(m);
    EXPECT_EQ(m->bone_parents[0], 1);
    EXPECT_EQ(m->bone_parents[1], 0);
    EXPECT_EQ(m->bone_order[0], 2);    // only the bone outside the cycle is placed
    // Slots for bones that cannot be ordered stay -1.
    EXPECT_EQ(m->bone_order[1], -1);
    std::vector<cpose_record> pose = rest_pose(m);
    // This pin names no bone, so the bones stay where they are.
    pose.back().pin.bone = -40;
    cmodel_calculate_matrices(m, pose.data());
    std::vector<mebo_vector> out(m->num_vertices);
    cmodel_evaluate_bone_vertices(m, out.data());
    expect_vector(out[0], m->vertices[0].x, m->vertices[0].y, m->vertices[0].z);
    for (int v = 0; v < m->num_vertices; v++) {
        const mebo_vector &n = m->vertex_normals[v];
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f) << v;
    }
    // Without bones the bone records go.
    while (m->num_bones > 0) cmodel_delete_polygon(m, 0);
    // Each deletion of polygon 0 takes one bone, since bones are kept in front.
    cmodel_decorate(m);
    EXPECT_EQ(m->bone_vertices, nullptr);
    EXPECT_EQ(m->pose_size, 0);
    mebo_destroy_model(m);
}

TEST(Model, NormalsFollowTheWinding) {
    cmodel *m = mebo_create_model();
    cmodel_new_vertex(m, 0, 0, 0);
    cmodel_new_vertex(m, 1, 0, 0);
    cmodel_new_vertex(m, 0, 1, 0);
    cmodel_new_triangle(m, 0, 1, 2);
    cmodel_new_triangle(m, 0, 2, 1);
    cmodel_new_triangle(m, 0, 0, 0);  // degenerate
    cmodel_calculate_vertex_normals(m);
    // Corners 0, 1, 2 run counter-clockwise seen from +z, yet the normal is -z; reversing the
    // winding flips it.
    expect_vector(m->polygons[0].normal, 0, 0, -1);
    expect_vector(m->polygons[1].normal, 0, 0, 1);
    // A face with no area gets (0, 1, 0).
    expect_vector(m->polygons[2].normal, 0, 1, 0);
    // Vertex 1 lies only on the two opposite faces, whose normals sum to zero, and the result is
    // (0, 1, 0), as for the degenerate face.
    expect_vector(m->vertex_normals[1], 0, 1, 0);  // the two faces cancel out
    mebo_destroy_model(m);
}

TEST(Material, NewMaterialsHoldTheirTwoColours) {
    int before = mebo_items_created;
    cmaterial *mat = mebo_create_material();
    // Twenty-four 32-bit words, of which only words 8 and 9 are set, to the two colours.
    EXPECT_EQ(sizeof *mat, 96u);
    for (int i = 0; i < 24; i++) EXPECT_EQ(mat->word[i], i == 8 ? 0xFF336699u : i == 9 ? 0xFF606060u : 0u) << i;
    EXPECT_EQ(mebo_items_created, before + 1);
    mebo_destroy_material(mat);
    // Destroying null is allowed and changes no count.
    mebo_destroy_material(nullptr);
    cmodel *m = mebo_create_model();
    mebo_destroy_model(m);
    mebo_destroy_model(nullptr);
    EXPECT_EQ(mebo_items_created, before);
}
