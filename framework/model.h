#pragma once
// Polygon models with an optional skeleton: bones are two-corner polygons at
// the front of the polygon array; a pose (angles and a length per bone, plus
// a pin) gives bone matrices, and the matrices skin the vertices. Materials
// are fixed 96-byte records carried through pod files.
#include <cstdint>

#include "framework/math.h"

// A polygon. Up to four corners live in the record itself; beyond that the
// corner arrays are held apart. The two pointers always name the arrays in
// use, so a record that moves must have them pointed back (cpoly_repoint).
struct cpoly {
    int inline_vertex[4];
    float inline_uv[4][2];
    int *vertex;      // corner vertex indices; -1 names no vertex
    float (*uv)[2];   // corner texture coordinates
    int16_t num_vertices;
    int16_t max_vertices;  // at least 4; even when the arrays are held apart
    mebo_vector normal;
    int16_t word_a, word_b;  // carried through files, not used here
};

// Skinning data of one vertex: two bones, the first one's weight (the second
// gets 1 - weight) and the vertex in each bone's frame.
struct cbone_vertex {
    uint16_t bone[2];
    float weight;
    mebo_vector pos[2];
};

// One record of a pose array: a bone's yaw, pitch, roll (radians) and
// length; the record after the bones is the pin, which places the skeleton
// so that bone n's start (n >= 0), or bone k's end (n = -k), lies at (x, y, z).
union cpose_record {
    struct {
        float yaw, pitch, roll, length;
    } bone;
    struct {
        float x, y, z;
        int32_t bone;
    } pin;
};
static_assert(sizeof(cpose_record) == 16);

struct cmodel {
    mebo_vector *vertices;
    int num_vertices;
    int max_vertices;
    cpoly *polygons;
    int num_polygons;
    int max_polygons;
    int num_bones;                 // polygons 0..num_bones-1 are the bones
    cbone_vertex *bone_vertices;   // max_vertices records while the model has bones
    mebo_vector *vertex_normals;   // num_normals entries
    int num_normals;
    int *bone_parents;             // parent of each bone, -1 for a root
    int *bone_order;               // every bone after its parent; -1 for bones never placed (a cycle)
    int num_ordered;               // bones the two arrays above were made for
    int pose_size;                 // bytes of a pose array: (bones + 1) * 16; 0 without bones
    mebo_matrix *bone_matrices;    // one per bone of the last pose
    int num_matrices;
};

// A material: 24 words the framework stores and loads whole.
struct cmaterial {
    uint32_t word[24];
};
static_assert(sizeof(cmaterial) == 96);

cmodel *mebo_create_model();
void mebo_destroy_model(cmodel *m);
void cmodel_clear(cmodel *m);
// Room for n vertices (and their bone records while there are bones) or n
// polygons. 0, or -1 when the memory could not be had (logged).
int cmodel_max_vertices(cmodel *m, int n);
int cmodel_max_polygons(cmodel *m, int n);
// The new vertex's index, or -1.
int cmodel_new_vertex(cmodel *m, float x, float y, float z);
// Appends a polygon of that many corners (indices and coordinates 0) and
// returns its position; two corners make a bone, placed after the other
// bones, and the result is its bone number. -1 when it cannot be made.
int cmodel_new_polygon(cmodel *m, int corners);
int cmodel_new_quad(cmodel *m, int a, int b, int c, int d);
int cmodel_new_triangle(cmodel *m, int a, int b, int c);
// Removes a polygon; the last one (the last bone, for a bone) fills its place.
void cmodel_delete_polygon(cmodel *m, int position);
// Removes a vertex; the last one takes its index, corners naming the removed
// vertex become -1.
void cmodel_delete_vertex(cmodel *m, int v);

cpoly *mebo_create_poly(int corners);
void mebo_destroy_cpoly(cpoly *p);
// Sets the corner count, clearing new corners. 0, or -1 for a count outside
// 0..32766 or when memory could not be had.
int cpoly_set_num_vertices(cpoly *p, int n);
// Copies a record over dst, whose former arrays are not freed. With shallow
// set, arrays held apart are shared with the copy; otherwise it gets its own.
void cpoly_copy(cpoly *dst, const cpoly *src, int shallow);
// Points an inline polygon's arrays at its own record (after it moved).
void cpoly_repoint(cpoly *p);

void cmodel_calculate_normals(cmodel *m);
void cmodel_calculate_vertex_normals(cmodel *m);
void cmodel_calculate_bone_parents(cmodel *m);
// The rest pose. With a destination (pose_size bytes) it is only written
// there; without one the rest matrices are made and every vertex is stored
// in its bones' frames.
void cmodel_calculate_bone_vertices(cmodel *m, cpose_record *pose_out);
// Bone matrices of a pose array of pose_size bytes.
void cmodel_calculate_matrices(cmodel *m, const cpose_record *pose);
// Skinned positions (num_vertices entries) from the current matrices.
void cmodel_evaluate_bone_vertices(cmodel *m, mebo_vector *out);
int cmodel_get_bone_dat_index(cmodel *m, int bone);
// After loading: normals, bone parents, rest pose and bone frames.
void cmodel_decorate(cmodel *m);

cmaterial *mebo_create_material();
void mebo_destroy_material(cmaterial *mat);
