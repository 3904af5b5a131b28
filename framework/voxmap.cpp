/*
 * Keeps an 8-bit voxel grid as one contiguous voxel block plus one bitmap record per z slice,
 * whose row pointers point into that block, so the bitmap routines can draw slices. Creation
 * checks the sizes first, then allocates the map record with its slice-pointer array, the voxel
 * block, and each slice record. The map's 3D clip box and each slice's 2D clip are set together.
 * Fills read the slice clips for x and y, while single voxels and lines test the map's box.
 * Map-to-map copies pair each source slice with a destination slice offset by z.
 */
#include "framework/voxmap.h"

#include <cstring>

#include "framework/blit.h"
#include "framework/mem.h"

// This is the byte limit that mebo_voxmap_fits checks every size against before any allocation.
static const long long largest_block = MEBO_MAX_BLOCK - MEBO_MALLOC_SLACK;

// A slice's record and its row pointers are one block.
static long long slice_bytes(int height) { return mebo_bitmap_record_bytes(height); }

long long mebo_voxmap_index_bytes(int height, int depth) {
    // The depth count multiplies one slice record plus one slice pointer, with the map record
    // added as the base, as the header describes.
    return mebo_count_bytes(depth, slice_bytes(height) + (long long)sizeof(cbitmap *), (long long)sizeof(cvoxmap));
}

bool mebo_voxmap_fits(int width, int height, int depth) {
    if (width <= 0 || height <= 0 || depth <= 0) return false;
    // The voxel block and all the slice records together must each stay within one largest block.
    // The products go through mebo_count_bytes, so large sides compare without overflowing.
    return mebo_count_bytes(mebo_count_bytes(width, height), depth) <= largest_block &&
           mebo_count_bytes(depth, slice_bytes(height)) <= largest_block;
}

static void free_map(cvoxmap *v) {
    for (int z = 0; z < v->depth; z++) mebo_free(v->slices[z]);
    mebo_free(v->voxels);
    mebo_free(v);
}

cvoxmap *mebo_create_voxmap(int width, int height, int depth) {
    if (!mebo_voxmap_fits(width, height, depth)) return nullptr;
    // The slice-pointer array sits right after the record in the same allocation, so slices points
    // just past v and is released with it.
    cvoxmap *v = (cvoxmap *)mebo_malloc((int)(sizeof(cvoxmap) + (size_t)depth * sizeof(cbitmap *)));
    if (!v) return nullptr;
    v->slices = (cbitmap **)(v + 1);
    v->width = width;
    v->height = height;
    v->depth = depth;
    size_t area = (size_t)width * height;
    // The int casts depend on mebo_voxmap_fits having kept these sizes below the largest block.
    v->voxels = (uint8_t *)mebo_malloc((int)(area * depth));
    if (!v->voxels) {
        free_map(v);
        return nullptr;
    }
    for (int z = 0; z < depth; z++) {
        cbitmap *s = (cbitmap *)mebo_malloc((int)slice_bytes(height));
        if (!s) {
            free_map(v);
            return nullptr;
        }
        s->width = width;
        s->height = height;
        s->depth = 8;
        // Each slice's pixels start at z times area inside the shared block, with rows width
        // apart, so bitmap writes and voxel() reach the same bytes.
        s->pixels = v->voxels + area * z;
        // The row pointers follow the slice record in the same block that slice_bytes sizes.
        s->rows = (uint8_t **)(s + 1);
        for (int r = 0; r < height; r++) s->rows[r] = s->pixels + (size_t)r * width;
        v->slices[z] = s;
    }
    // Sets the map clip and every slice clip to the full extent, so a new map is writable
    // everywhere.
    mebo_reset_voxmap_clip(v);
    // Balanced by the decrement in mebo_destroy_voxmap.
    mebo_items_created++;
    return v;
}

int mebo_destroy_voxmap(cvoxmap *v) {
    if (!v) return 0;
    free_map(v);
    mebo_items_created--;
    return 0;
}

void mebo_clear_voxmap(cvoxmap *v) {
    if (v) memset(v->voxels, 0, (size_t)v->width * v->height * v->depth);
}

static bool in_map(const cvoxmap *v, int x, int y, int z) {
    // Casting to unsigned turns negative coordinates into huge values, so one compare per axis
    // rejects both below 0 and at or past the side.
    return (unsigned)x < (unsigned)v->width && (unsigned)y < (unsigned)v->height && (unsigned)z < (unsigned)v->depth;
}

// Takes long long so that line points computed in 16.16 compare without narrowing.
static bool in_clip(const cvoxmap *v, long long x, long long y, long long z) {
    return x >= v->clip_x0 && x < v->clip_x1 && y >= v->clip_y0 && y < v->clip_y1 && z >= v->clip_z0 &&
           z < v->clip_z1;
}

static uint8_t *voxel(const cvoxmap *v, int x, int y, int z) {
    // For example, with width 4 and height 3, the voxel (1,2,1) lies at (1*3+2)*4+1 = 21.
    return v->voxels + ((size_t)z * v->height + y) * v->width + x;
}

void mebo_putvoxel(cvoxmap *v, int x, int y, int z, int value) {
    if (v && in_clip(v, x, y, z) && in_map(v, x, y, z)) *voxel(v, x, y, z) = (uint8_t)value;
}

int mebo_getvoxel(const cvoxmap *v, int x, int y, int z) {
    if (!v || !in_map(v, x, y, z)) return 0;
    return *voxel(v, x, y, z);
}

void mebo_set_voxmap_clip(cvoxmap *v, int x0, int y0, int z0, int x1, int y1, int z1) {
    if (!v) return;
    // The box is clamped to the map, so later writes never leave it; an inverted box, such as x1
    // <= x0, admits nothing.
    v->clip_x0 = x0 > 0 ? x0 : 0;
    v->clip_x1 = x1 < v->width ? x1 : v->width;
    v->clip_y0 = y0 > 0 ? y0 : 0;
    v->clip_y1 = y1 < v->height ? y1 : v->height;
    v->clip_z0 = z0 > 0 ? z0 : 0;
    v->clip_z1 = z1 < v->depth ? z1 : v->depth;
    // Slices outside the box take no drawing at all.
    for (int z = 0; z < v->depth; z++) {
        cbitmap *s = v->slices[z];
        if (z >= z0 && z < z1)
            mebo_set_clip(s, x0, y0, x1, y1);
        else
            s->clip_x0 = s->clip_x1 = s->clip_y0 = s->clip_y1 = 0;
    }
}

void mebo_reset_voxmap_clip(cvoxmap *v) {
    if (!v) return;
    v->clip_x0 = v->clip_y0 = v->clip_z0 = 0;
    v->clip_x1 = v->width;
    v->clip_y1 = v->height;
    v->clip_z1 = v->depth;
    for (int z = 0; z < v->depth; z++) mebo_reset_clip(v->slices[z]);
}

static long long max_of(long long a, long long b) { return a > b ? a : b; }
static long long min_of(long long a, long long b) { return a < b ? a : b; }

void mebo_boxfill(cvoxmap *v, int x0, int y0, int z0, int x1, int y1, int z1, int value) {
    if (!v) return;
    // The corners may come in either order, and the range is cut to the z clip and the map. For
    // example, z0 5 and z1 -2 with clip 0..4 on a depth-4 map walk z 0 through 3.
    long long z_from = max_of(max_of(min_of(z0, z1), v->clip_z0), 0);
    long long z_to = min_of(min_of(max_of(z0, z1), (long long)v->clip_z1 - 1), v->depth - 1);
    for (long long z = z_from; z <= z_to; z++) {
        const cbitmap *s = v->slices[z];
        // x and y are cut by the slice's own clip, which mebo_set_voxmap_clip sets alongside the
        // map box; an emptied slice clip makes the range empty.
        long long y_from = max_of(max_of(min_of(y0, y1), s->clip_y0), 0);
        long long y_to = min_of(min_of(max_of(y0, y1), (long long)s->clip_y1 - 1), v->height - 1);
        long long x_from = max_of(max_of(min_of(x0, x1), s->clip_x0), 0);
        long long x_to = min_of(min_of(max_of(x0, x1), (long long)s->clip_x1 - 1), v->width - 1);
        if (y_from > y_to || x_from > x_to) continue;
        size_t row = (size_t)(x_to - x_from + 1);
        // Consecutive rows are adjacent only when the span covers the full width, which allows a
        // single memset per slice.
        if ((int)row == v->width) {
            // Whole rows lie one after another in the block.
            memset(s->rows[y_from], value, row * (size_t)(y_to - y_from + 1));
            continue;
        }
        for (long long y = y_from; y <= y_to; y++) memset(s->rows[y] + x_from, value, row);
    }
}

static long long floor_div(long long a, long long b) {
    // Rounds toward minus infinity: -7 / 2 gives q -3 with remainder -1, the signs differ, so the
    // result is -4.
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// For example, ceil(7/2) = -floor(-7/2) = 4.
static long long ceil_div(long long a, long long b) { return -floor_div(-a, b); }

// Narrows first..last to the steps i at which p + i * s, in 16.16, lies in
// [lo, hi). It may keep a step too many at either end; callers still test
// each point.
static void narrow_steps(long long p, long long s, long long lo, long long hi, long long &first, long long &last) {
    // hi * 65536 - 1 is the last 16.16 value whose integer part is still below hi.
    long long low = lo * 65536 - p, high = hi * 65536 - 1 - p;  // low <= i * s <= high
    if (s == 0) {
        // A step of zero on this axis keeps every point in or every point out; "none" empties the
        // range by putting last below first.
        if (low > 0 || high < 0) last = first - 1;
        return;
    }
    // Dividing by a negative step flips the inequality, so the two bounds swap roles.
    long long a = s > 0 ? ceil_div(low, s) : ceil_div(high, s);
    long long b = s > 0 ? floor_div(high, s) : floor_div(low, s);
    // One step of slack on each side absorbs rounding, and the loop tests each point again.
    first = max_of(first, a - 1);
    last = min_of(last, b + 1);
}

void mebo_line3d(cvoxmap *v, int x0, int y0, int z0, int x1, int y1, int z1, int value) {
    if (!v) return;
    long long dx = (long long)x1 - x0, dy = (long long)y1 - y0, dz = (long long)z1 - z0;
    // n is at least 1, so a line of zero length still plots its start once.
    long long n = max_of(max_of(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy), max_of(dz < 0 ? -dz : dz, 1));
    // Steps are truncated 16.16 fractions: from (0,0,0) to (3,1,0), n is 3 and sy is 21845, so y
    // stays 0 at steps 0 to 2.
    long long sx = dx * 65536 / n, sy = dy * 65536 / n, sz = dz * 65536 / n;
    long long px = (long long)x0 * 65536, py = (long long)y0 * 65536, pz = (long long)z0 * 65536;
    // Only the steps inside the clip box are walked.
    long long first = 0, last = n - 1;
    narrow_steps(px, sx, v->clip_x0, v->clip_x1, first, last);
    narrow_steps(py, sy, v->clip_y0, v->clip_y1, first, last);
    narrow_steps(pz, sz, v->clip_z0, v->clip_z1, first, last);
    for (long long i = first; i <= last; i++) {
        long long x = (px + i * sx) >> 16, y = (py + i * sy) >> 16, z = (pz + i * sz) >> 16;
        if (in_clip(v, x, y, z) && in_map(v, (int)x, (int)y, (int)z))
            *voxel(v, (int)x, (int)y, (int)z) = (uint8_t)value;
    }
}

void mebo_box(cvoxmap *v, int x0, int y0, int z0, int x1, int y1, int z1, int value) {
    if (!v) return;
    // Each line leaves out its end point, so each loop of four edges covers all four corners. The
    // four z edges leave out their z1 end, which the z1 face has already drawn.
    for (int z : {z0, z1}) {
        mebo_line3d(v, x0, y0, z, x1, y0, z, value);
        mebo_line3d(v, x1, y0, z, x1, y1, z, value);
        mebo_line3d(v, x1, y1, z, x0, y1, z, value);
        mebo_line3d(v, x0, y1, z, x0, y0, z, value);
    }
    mebo_line3d(v, x0, y0, z0, x0, y0, z1, value);
    mebo_line3d(v, x1, y0, z0, x1, y0, z1, value);
    mebo_line3d(v, x1, y1, z0, x1, y1, z1, value);
    mebo_line3d(v, x0, y1, z0, x0, y1, z1, value);
}

// Calls put(source slice, destination slice) for every source slice whose
// destination z + i lies in the destination's clip box.
template <class F> static void each_slice_pair(cvoxmap *s, cvoxmap *d, int z, F put) {
    if (!s || !d || s->depth <= 0) return;
    // Returns early when no source slice can land inside the destination's z clip; the loop still
    // checks each dz against the clip and the destination depth.
    if (z < (long long)d->clip_z0 - s->depth || z >= d->clip_z1) return;
    for (int i = 0; i < s->depth; i++) {
        long long dz = (long long)z + i;
        if (dz < d->clip_z0 || dz >= d->clip_z1 || dz < 0 || dz >= d->depth) continue;
        put(s->slices[i], d->slices[dz]);
    }
}

void mebo_draw_voxmap(cvoxmap *s, cvoxmap *d, int x, int y, int z) {
    each_slice_pair(s, d, z, [&](cbitmap *from, cbitmap *to) {
        // The sprite size is the smaller of the two slices' sides on each axis.
        int w = from->width < to->width ? from->width : to->width;
        int h = from->height < to->height ? from->height : to->height;
        mebo_draw_sprite(from, to, 0, 0, x, y, w, h);
    });
}

void mebo_blit_voxmap(cvoxmap *s, cvoxmap *d, int x, int y, int z) {
    // Unlike mebo_draw_voxmap, this passes the source's full sides rather than the smaller of the
    // two.
    each_slice_pair(s, d, z, [&](cbitmap *from, cbitmap *to) { mebo_blit(from, to, 0, 0, x, y, s->width, s->height); });
}

void mebo_draw_voxmap_matrix(cvoxmap *v, int a, int b, int c, int d, int e) {
    (void)v, (void)a, (void)b, (void)c, (void)d, (void)e;
}
