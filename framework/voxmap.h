#pragma once
// Voxel maps: a grid of 8-bit values stored as a stack of 8-bit bitmaps (one
// slice per z) over one block, so that slices draw and copy with the bitmap
// routines.
#include "framework/gfx.h"

struct cvoxmap {
    int width, height, depth;
    uint8_t *voxels;   // slice z, row y, column x at (z * height + y) * width + x
    cbitmap **slices;  // depth bitmaps over the voxel block, owned by the map
    int user;          // kept in pod files
    // Voxels with x0 <= x < x1, y0 <= y < y1, z0 <= z < z1 may be written.
    int clip_x0, clip_x1, clip_y0, clip_y1, clip_z0, clip_z1;
};

// True when a map of these sides can be made: every side above 0, and the
// voxels, and the slice records taken together, within the largest block.
bool mebo_voxmap_fits(int width, int height, int depth);
// The bytes a map takes beyond its voxels: its record with a pointer per
// slice, and each slice's bitmap record with its row pointers; for sides
// that do not fit, at least MEBO_BYTES_PAST_ALL or the exact count, never
// an overflow (mebo_count_bytes).
long long mebo_voxmap_index_bytes(int height, int depth);
// A zeroed map with the whole of it writable; null when it does not fit or
// memory runs out.
cvoxmap *mebo_create_voxmap(int width, int height, int depth);
int mebo_destroy_voxmap(cvoxmap *v);
void mebo_clear_voxmap(cvoxmap *v);

void mebo_putvoxel(cvoxmap *v, int x, int y, int z, int value);
// The stored voxel wherever it lies in the map, clip box or not; 0 outside
// the map and for a null map.
int mebo_getvoxel(const cvoxmap *v, int x, int y, int z);
void mebo_set_voxmap_clip(cvoxmap *v, int x0, int y0, int z0, int x1, int y1, int z1);
void mebo_reset_voxmap_clip(cvoxmap *v);

// The box between two corners, both inclusive, given in either order.
void mebo_boxfill(cvoxmap *v, int x0, int y0, int z0, int x1, int y1, int z1, int value);
// A line that visits max(|dx|, |dy|, |dz|) points (at least 1): the start
// included, the end left out.
void mebo_line3d(cvoxmap *v, int x0, int y0, int z0, int x1, int y1, int z1, int value);
// The twelve edges of the box between two corners.
void mebo_box(cvoxmap *v, int x0, int y0, int z0, int x1, int y1, int z1, int value);
// Source slice i into destination slice z + i at (x, y): drawn with value 0
// transparent, or copied whole (blit).
void mebo_draw_voxmap(cvoxmap *s, cvoxmap *d, int x, int y, int z);
void mebo_blit_voxmap(cvoxmap *s, cvoxmap *d, int x, int y, int z);
// An unfinished hook: does nothing.
void mebo_draw_voxmap_matrix(cvoxmap *v, int a, int b, int c, int d, int e);
