/*
 * Builds and edits polygon models and their skeletons on the tracked allocator. A polygon keeps up
 * to four corners inline and uses separately allocated arrays beyond that, so any step that copies
 * or relocates a record (array growth, moves, copies) must re-aim its pointers with cpoly_repoint.
 * Bones are two-corner polygons kept at the front of the polygon array.
 * cmodel_calculate_bone_parents links bones through shared vertices and orders them parent-first;
 * cmodel_calculate_matrices turns a pose into bone matrices along that order;
 * cmodel_calculate_bone_vertices stores each vertex in its bones' frames so
 * cmodel_evaluate_bone_vertices can skin it. Allocation failures are logged and reported as -1 or
 * an early return.
 */
#include "framework/model.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "framework/mebo.h"
#include "framework/mem.h"

static const double pi = 3.14159265358979323846;
static const int max_corners = 32766;  // even, and fits the 16-bit count

// Only logs the message; each caller still returns its own failure value afterwards.
static void assertion_failed(const char *what) { mebo_debugf("\nAssertion failed: %s\n", what); }

// Asked for exactly one more than it holds, an array grows by a quarter so
// that appending one at a time stays cheap; any other request is taken as is.
static int grown_capacity(int capacity, int n) {
    // Example: capacity 8 asked for 9 gives 9 * 5 / 4 = 11, while capacity 0 asked for 1 gives 1,
    // so tiny arrays still grow one at a time. The sum is done in long long and clamped at
    // INT_MAX.
    if (n != capacity + 1) return n;
    long long grown = ((long long)capacity + 1) * 5 / 4;
    return grown > INT_MAX ? INT_MAX : (int)grown;
}

// ---------------------------------------------------------------- polygons

static bool corners_apart(const cpoly *p) { return p->max_vertices > 4; }

void cpoly_repoint(cpoly *p) {
    // Only inline records (max_vertices of 4 or less) are touched; a record holding separate
    // arrays already points at them wherever it lies.
    if (!p || corners_apart(p)) return;
    p->vertex = p->inline_vertex;
    p->uv = p->inline_uv;
}

// A fresh record with its corners inline.
static void poly_init(cpoly *p, int corners) {
    // Zeroing clears the inline corners too, so the count can be set directly; any arrays held
    // apart are forgotten, not freed.
    memset(p, 0, sizeof *p);
    p->max_vertices = 4;
    p->num_vertices = (int16_t)corners;
    p->normal = {0.0f, 0.0f, 1.0f};
    cpoly_repoint(p);
}

static void free_corners(cpoly *p) {
    // Afterwards the record is back on inline storage, with at most four corners keeping whatever
    // the inline arrays held.
    if (corners_apart(p)) {
        mebo_free(p->vertex);
        mebo_free(p->uv);
    }
    p->max_vertices = 4;
    if (p->num_vertices > 4) p->num_vertices = 4;
    cpoly_repoint(p);
}

int cpoly_set_num_vertices(cpoly *p, int n) {
    if (!p || n < 0 || n > max_corners) return -1;
    if (p->max_vertices < 4) p->max_vertices = 4;  // a record never set up
    cpoly_repoint(p);
    // Corners that already hold data, clamped to 0..max_vertices so an out-of-range count never
    // copies past the arrays.
    int had = p->num_vertices < 0 ? 0 : p->num_vertices > p->max_vertices ? p->max_vertices : p->num_vertices;
    // Capacity stays even: n = 5 needs 6 and n = 7 needs 8, while any n of 4 or less stays inline.
    int needed = (n + 1) & ~1;
    if (needed > p->max_vertices) {
        // Fresh zeroed blocks, so if either allocation fails the record is left unchanged.
        int *vertex = (int *)mebo_realloc_array(nullptr, needed, sizeof(int));
        float(*uv)[2] = (float(*)[2])mebo_realloc_array(nullptr, needed, sizeof(float[2]));
        if (!vertex || !uv) {
            mebo_free(vertex);
            mebo_free(uv);
            assertion_failed("Could not allocate poly");
            return -1;
        }
        // The old arrays are released only after their corners are copied, since p->vertex may
        // still point at them.
        memcpy(vertex, p->vertex, (size_t)had * sizeof *vertex);
        memcpy(uv, p->uv, (size_t)had * sizeof *uv);
        if (corners_apart(p)) {
            mebo_free(p->vertex);
            mebo_free(p->uv);
        }
        p->vertex = vertex;
        p->uv = uv;
        p->max_vertices = (int16_t)needed;
    }
    // New corners are zeroed. Shrinking keeps the capacity and the values past n, which a later
    // growth clears again from the then-current count.
    for (int i = had; i < n; i++) {
        p->vertex[i] = 0;
        p->uv[i][0] = p->uv[i][1] = 0.0f;
    }
    p->num_vertices = (int16_t)n;
    return 0;
}

cpoly *mebo_create_poly(int corners) {
    // A failed corner count frees the record, so a half-made polygon is never counted in
    // mebo_items_created.
    cpoly *p = (cpoly *)mebo_malloc((int)sizeof(cpoly));
    if (!p) return nullptr;
    poly_init(p, 0);
    if (cpoly_set_num_vertices(p, corners) != 0) {
        mebo_free(p);
        return nullptr;
    }
    mebo_items_created++;
    return p;
}

void mebo_destroy_cpoly(cpoly *p) {
    if (!p) return;
    free_corners(p);
    mebo_free(p);
    mebo_items_created--;
}

void cpoly_copy(cpoly *dst, const cpoly *src, int shallow) {
    if (!dst || !src || dst == src) return;
    *dst = *src;
    if (!corners_apart(src)) {
        cpoly_repoint(dst);
        return;
    }
    // dst now shares src's separate arrays rather than owning copies.
    if (shallow) return;
    // All max_vertices slots are copied, not just the used corners, so the copy keeps the same
    // even capacity.
    int n = src->max_vertices;
    dst->vertex = (int *)mebo_realloc_array(nullptr, n, sizeof(int));
    dst->uv = (float(*)[2])mebo_realloc_array(nullptr, n, sizeof(float[2]));
    if (!dst->vertex || !dst->uv) {
        mebo_free(dst->vertex);
        mebo_free(dst->uv);
        assertion_failed("Could not allocate poly");
        // On failure dst becomes an empty inline polygon instead of keeping pointers into src.
        poly_init(dst, 0);
        return;
    }
    memcpy(dst->vertex, src->vertex, (size_t)n * sizeof(int));
    memcpy(dst->uv, src->uv, (size_t)n * sizeof(float[2]));
}

// Moves a record within the polygon array; the old place is left free.
static void move_poly(cmodel *m, int from, int to) {
    if (from == to) return;
    // The old slot is reset after the copy so it no longer names arrays now owned by the new slot;
    // otherwise freeing its corners later would release them.
    m->polygons[to] = m->polygons[from];
    cpoly_repoint(&m->polygons[to]);
    poly_init(&m->polygons[from], 0);
}

// ---------------------------------------------------------------- the model

cmodel *mebo_create_model() {
    cmodel *m = (cmodel *)mebo_malloc((int)sizeof(cmodel));
    if (m) mebo_items_created++;
    return m;
}

static void free_all_corners(cmodel *m) {
    // Only slots below num_polygons are walked; the functions here reset each slot past it when it
    // is made or vacated.
    for (int i = 0; i < m->num_polygons; i++) free_corners(&m->polygons[i]);
}

void mebo_destroy_model(cmodel *m) {
    if (!m) return;
    free_all_corners(m);
    mebo_free(m->vertices);
    mebo_free(m->vertex_normals);
    mebo_free(m->polygons);
    mebo_free(m->bone_vertices);
    mebo_free(m->bone_matrices);
    mebo_free(m->bone_parents);
    mebo_free(m->bone_order);
    mebo_free(m);
    mebo_items_created--;
}

void cmodel_clear(cmodel *m) {
    if (!m) return;
    free_all_corners(m);
    // Capacities, arrays and skeleton data stay allocated; only the counts restart.
    m->num_vertices = m->num_polygons = m->num_bones = 0;
}

static void default_bone_vertices(cbone_vertex *bv, int from, int to) {
    for (int i = from; i < to; i++) {
        // Both bone indices are 0 and the weight is 1, so the vertex follows bone 0 alone.
        bv[i] = {};
        bv[i].weight = 1.0f;
    }
}

// Grows (or first makes) the bone records to `capacity`.
static bool grow_bone_vertices(cmodel *m, int had, int capacity) {
    cbone_vertex *bv = (cbone_vertex *)mebo_realloc_array(m->bone_vertices, capacity, sizeof(cbone_vertex));
    if (!bv) {
        assertion_failed("Could not allocate bone_vertex");
        return false;
    }
    // Resizing does not clear the new part, so every record past the old count gets the default;
    // with no earlier block, all of them do.
    default_bone_vertices(bv, m->bone_vertices ? had : 0, capacity);
    m->bone_vertices = bv;
    return true;
}

int cmodel_max_vertices(cmodel *m, int n) {
    if (!m) return -1;
    if (m->max_vertices < n) {
        int capacity = grown_capacity(m->max_vertices, n);
        mebo_vector *v = (mebo_vector *)mebo_realloc_array(m->vertices, capacity, sizeof(mebo_vector));
        if (!v) {
            assertion_failed("Could not allocate vertex");
            return -1;
        }
        // Clears only the newly added tail, which the resize leaves undefined.
        memset((void *)(v + m->max_vertices), 0, (size_t)(capacity - m->max_vertices) * sizeof *v);
        m->vertices = v;
        // Bone records track the vertex capacity. If this fails, vertices has grown but
        // max_vertices has not, so a later call redoes both from the old count.
        if (m->bone_vertices && !grow_bone_vertices(m, m->max_vertices, capacity)) return -1;
        m->max_vertices = capacity;
    }
    // The first bone creates the records here, because cmodel_new_polygon calls this with the
    // current capacity.
    if (m->num_bones > 0 && !m->bone_vertices && !grow_bone_vertices(m, 0, m->max_vertices)) return -1;
    return 0;
}

int cmodel_max_polygons(cmodel *m, int n) {
    if (!m) return -1;
    if (m->max_polygons >= n) return 0;
    int capacity = grown_capacity(m->max_polygons, n);
    cpoly *p = (cpoly *)mebo_realloc_array(m->polygons, capacity, sizeof(cpoly));
    if (!p) {
        assertion_failed("Could not allocate poly");
        return -1;
    }
    m->polygons = p;
    // Inline corners of the records that moved point back at their own record.
    for (int i = 0; i < m->max_polygons; i++) cpoly_repoint(&p[i]);
    for (int i = m->max_polygons; i < capacity; i++) poly_init(&p[i], 4);
    m->max_polygons = capacity;
    return 0;
}

int cmodel_new_vertex(cmodel *m, float x, float y, float z) {
    // The INT_MAX test keeps num_vertices + 1 from overflowing.
    if (!m || m->num_vertices == INT_MAX || cmodel_max_vertices(m, m->num_vertices + 1) != 0) return -1;
    int v = m->num_vertices++;
    m->vertices[v] = {x, y, z};
    // The slot may still hold the record of a vertex removed by cmodel_delete_vertex, so it is
    // reset to the default.
    if (m->bone_vertices) default_bone_vertices(m->bone_vertices, v, v + 1);
    return v;
}

int cmodel_new_polygon(cmodel *m, int corners) {
    if (!m || corners < 0 || corners > max_corners || m->num_polygons == INT_MAX) return -1;
    if (cmodel_max_polygons(m, m->num_polygons + 1) != 0) return -1;
    // Every count but 2 is an ordinary polygon appended at the end.
    if (corners != 2) {
        cpoly *p = &m->polygons[m->num_polygons];
        poly_init(p, 0);
        if (cpoly_set_num_vertices(p, corners) != 0) return -1;
        return m->num_polygons++;
    }
    // Bones stay in front: the first other polygon makes way to the end.
    int bone = m->num_bones;
    // Example: with 2 bones and 5 polygons, polygon 2 moves to slot 5 and the new bone takes slot
    // 2, giving 3 bones and 6 polygons. An index held for the moved polygon is then stale.
    if (m->num_polygons > bone) move_poly(m, bone, m->num_polygons);
    poly_init(&m->polygons[bone], 2);
    m->num_bones++;
    m->num_polygons++;
    // The result is unchecked; on failure bone_vertices stays null and the next
    // cmodel_max_vertices call tries again.
    cmodel_max_vertices(m, m->max_vertices);  // the bone records now exist
    return bone;
}

static int new_polygon_with(cmodel *m, int corners, const int *vertex) {
    int p = cmodel_new_polygon(m, corners);
    // Vertex indices are stored without range checks; a failed append writes nothing.
    if (p >= 0)
        for (int i = 0; i < corners; i++) m->polygons[p].vertex[i] = vertex[i];
    return p;
}

int cmodel_new_quad(cmodel *m, int a, int b, int c, int d) {
    int v[4] = {a, b, c, d};
    return new_polygon_with(m, 4, v);
}

int cmodel_new_triangle(cmodel *m, int a, int b, int c) {
    int v[3] = {a, b, c};
    return new_polygon_with(m, 3, v);
}

void cmodel_delete_polygon(cmodel *m, int position) {
    if (!m || position < 0 || position >= m->num_polygons) return;
    // The corner arrays go first, because move_poly overwrites the record without freeing.
    free_corners(&m->polygons[position]);
    // Example: with 3 bones and 6 polygons, deleting 1 moves bone 2 into slot 1, then polygon 5
    // into slot 2, leaving 2 bones and 5 polygons. Parents, order and matrices are not recomputed.
    if (position < m->num_bones) {
        m->num_bones--;
        move_poly(m, m->num_bones, position);
        position = m->num_bones;
    }
    m->num_polygons--;
    move_poly(m, m->num_polygons, position);
}

void cmodel_delete_vertex(cmodel *m, int v) {
    if (!m || v < 0 || v >= m->num_vertices) return;
    int last = m->num_vertices - 1;
    // Swap-remove: the last vertex takes index v, so only corners naming v or last need changing.
    m->vertices[v] = m->vertices[last];
    // Its skinning and normal go with the position.
    if (m->bone_vertices) m->bone_vertices[v] = m->bone_vertices[last];
    // The normal moves only when the last vertex has one, since num_normals can lag num_vertices.
    if (last < m->num_normals) m->vertex_normals[v] = m->vertex_normals[last];
    for (int i = 0; i < m->num_polygons; i++) {
        cpoly *p = &m->polygons[i];
        for (int c = 0; c < p->num_vertices; c++) {
            // When v is itself the last vertex, this first test wins and its corners become -1.
            if (p->vertex[c] == v)
                p->vertex[c] = -1;
            else if (p->vertex[c] == last)
                p->vertex[c] = v;
        }
    }
    m->num_vertices = last;
    if (m->num_normals > last) m->num_normals = last;
}

// ---------------------------------------------------------------- normals

// The vertex a corner names, or null when it names none.
static const mebo_vector *corner_vertex(const cmodel *m, const cpoly *p, int corner) {
    // Corners past the count and indices outside the vertex array, -1 included, give null.
    if (corner >= p->num_vertices) return nullptr;
    int v = p->vertex[corner];
    return v >= 0 && v < m->num_vertices ? &m->vertices[v] : nullptr;
}

static mebo_vector sub(const mebo_vector &a, const mebo_vector &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void cmodel_calculate_normals(cmodel *m) {
    if (!m) return;
    for (int i = 0; i < m->num_polygons; i++) {
        cpoly *p = &m->polygons[i];
        // Bones and other polygons of two or fewer corners get the fixed normal (0, 1, 0).
        if (p->num_vertices <= 2) {
            p->normal = {0.0f, 1.0f, 0.0f};
            continue;
        }
        const mebo_vector *a = corner_vertex(m, p, 0), *b = corner_vertex(m, p, 1), *c = corner_vertex(m, p, 2);
        // A polygon with a missing corner keeps whatever normal it had.
        if (!a || !b || !c) continue;
        // Both edges end at corner 1: u starts at corner 0, w at corner 2.
        mebo_vector u = sub(*b, *a), w = sub(*b, *c);
        mebo_cross_product(&u, &w, &p->normal);
        mebo_normalize(&p->normal);
    }
}

void cmodel_calculate_vertex_normals(cmodel *m) {
    if (!m) return;
    mebo_vector *n = (mebo_vector *)mebo_realloc_array(m->vertex_normals, m->num_vertices, sizeof(mebo_vector));
    if (!n) {
        assertion_failed("Could not allocate vertex");
        return;
    }
    m->vertex_normals = n;
    m->num_normals = m->num_vertices;
    memset((void *)n, 0, (size_t)m->num_vertices * sizeof *n);
    // Face normals are refreshed first because each vertex sums the normal of every corner naming
    // it; a vertex named twice by one polygon adds it twice.
    cmodel_calculate_normals(m);
    for (int i = 0; i < m->num_polygons; i++) {
        const cpoly *p = &m->polygons[i];
        for (int c = 0; c < p->num_vertices; c++) {
            int v = p->vertex[c];
            if (v < 0 || v >= m->num_vertices) continue;
            n[v].x += p->normal.x;
            n[v].y += p->normal.y;
            n[v].z += p->normal.z;
        }
    }
    for (int v = 0; v < m->num_vertices; v++) {
        // A vertex in no polygon, or whose face normals cancel, sums to length under 0.001 and is
        // given (0, 1, 0) instead.
        if (sqrtf(n[v].x * n[v].x + n[v].y * n[v].y + n[v].z * n[v].z) < 0.001f) n[v] = {0.0f, 1.0f, 0.0f};
        mebo_normalize(&n[v]);
    }
}

// ---------------------------------------------------------------- skeleton

// The vertex index of a bone's start (end = 1) or end, -1 when it names none.
static int bone_end_vertex(const cmodel *m, int bone, int end) {
    const cpoly *p = &m->polygons[bone];
    if (p->num_vertices < 2) return -1;
    // Callers pass 0 for the corner they treat as the bone's start and 1 for its end.
    int v = p->vertex[end];
    return v >= 0 && v < m->num_vertices ? v : -1;
}

static bool bones_ready(const cmodel *m) { return m->num_ordered == m->num_bones && m->bone_parents; }

void cmodel_calculate_bone_parents(cmodel *m) {
    if (!m) return;
    int n = m->num_bones;
    if (n <= 0) {
        mebo_free(m->bone_parents);
        mebo_free(m->bone_order);
        m->bone_parents = m->bone_order = nullptr;
        m->num_ordered = 0;
        m->pose_size = 0;
        return;
    }
    // Each resize is stored only when it works; otherwise the old block stays in place.
    int *parents = (int *)mebo_realloc_array(m->bone_parents, n, sizeof(int));
    if (parents) m->bone_parents = parents;
    int *order = (int *)mebo_realloc_array(m->bone_order, n, sizeof(int));
    if (order) m->bone_order = order;
    // Scratch: the last bone ending at each vertex, then each bone's pass.
    int *ending = (int *)mebo_realloc_array(nullptr, m->num_vertices, sizeof(int));
    int *pass = (int *)mebo_realloc_array(nullptr, n, sizeof(int));
    int *stack = (int *)mebo_realloc_array(nullptr, n, sizeof(int));
    int *placed = (int *)mebo_realloc_array(nullptr, (long long)n + 2, sizeof(int));
    // num_ordered = 0 makes bones_ready false, so cmodel_calculate_bone_vertices rebuilds later
    // and cmodel_calculate_matrices skips chaining.
    if (!parents || !order || !ending || !pass || !stack || !placed) {
        assertion_failed("Could not allocate bone");
        mebo_free(ending);
        mebo_free(pass);
        mebo_free(stack);
        mebo_free(placed);
        m->num_ordered = 0;
        return;
    }
    for (int v = 0; v < m->num_vertices; v++) ending[v] = -1;
    for (int k = 0; k < n; k++) {
        int e = bone_end_vertex(m, k, 1);
        // When several bones end at one vertex, the highest-numbered one wins.
        if (e >= 0) ending[e] = k;
    }
    for (int i = 0; i < n; i++) {
        int s = bone_end_vertex(m, i, 0);
        // The parent is the bone ending where this one starts; a start that no bone ends at gives
        // a root (-1).
        parents[i] = s >= 0 ? ending[s] : -1;
    }

    // The order is built in passes over the bones: a bone is placed once its
    // parent is. A bone's pass is its parent's, or one later when the parent
    // comes after it; bones on or below a cycle are never placed (pass -1).
    const int unknown = 0, visiting = -2, never = -1;
    for (int i = 0; i < n; i++) pass[i] = unknown;
    for (int i = 0; i < n; i++) {
        if (pass[i] != unknown) continue;
        // Walks up the parents from i, marking each bone visiting, until a root or an already
        // handled bone; meeting a visiting bone closes a cycle.
        int depth = 0, cur = i;
        while (cur >= 0 && pass[cur] == unknown) {
            pass[cur] = visiting;
            stack[depth++] = cur;
            cur = parents[cur];
        }
        // Stopping at a never bone means this chain hangs below a cycle, so it is not placed
        // either.
        bool on_cycle = cur >= 0 && (pass[cur] == visiting || pass[cur] == never);
        while (depth > 0) {
            int b = stack[--depth];
            int p = parents[b];
            // Unwinding from the top fixes each parent's pass before its child's. Example: parents
            // 0->2, 2->1, 1 a root: bone 1 gets pass 1, bone 2 pass 1, bone 0 pass 2, giving order
            // 1, 2, 0.
            if (on_cycle)
                pass[b] = never;
            else
                pass[b] = p < 0 ? 1 : pass[p] + (p > b ? 1 : 0);
        }
    }
    // Counting sort by pass, bone numbers ascending within a pass.
    for (int k = 0; k < n + 2; k++) placed[k] = 0;
    // placed[pass + 1] counts each pass, and the prefix sums turn placed[pass] into that pass's
    // first slot; passes lie in 1..n, so n + 2 entries suffice.
    for (int i = 0; i < n; i++)
        if (pass[i] > 0) placed[pass[i] + 1]++;
    for (int k = 1; k < n + 2; k++) placed[k] += placed[k - 1];
    for (int i = 0; i < n; i++) order[i] = -1;
    for (int i = 0; i < n; i++)
        if (pass[i] > 0) order[placed[pass[i]]++] = i;
    mebo_free(ending);
    mebo_free(pass);
    mebo_free(stack);
    mebo_free(placed);
    // Set even when some bones sit on a cycle; their -1 entries are skipped later.
    m->num_ordered = n;
    m->pose_size = n * 16 + 16;
}

static int pose_records(const cmodel *m) { return m->num_bones + 1; }

// Rest angles and length of one bone.
static void rest_bone(const cmodel *m, int bone, cpose_record *r) {
    // A bone with a missing end gets all zeros, length included.
    r->bone = {};
    int s = bone_end_vertex(m, bone, 0), e = bone_end_vertex(m, bone, 1);
    if (s < 0 || e < 0) return;
    mebo_vector d = sub(m->vertices[e], m->vertices[s]);
    float length = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    mebo_normalize(&d);
    // yaw is the heading in the x-z plane and pitch the elevation above it; a vertical bone (h =
    // 0) gets plus or minus pi/2.
    double yaw = atan2((double)d.z, (double)d.x);
    double h = sqrt((double)d.x * d.x + (double)d.z * d.z);
    double pitch = h != 0.0 ? atan((double)d.y / h) : d.y >= 0.0f ? pi / 2 : -pi / 2;
    // For z < 0 the yaw moves into 0..pi and pitch becomes pi - pitch (or -pi - pitch below the
    // plane), leaving the direction cos(yaw)cos(pitch), sin(pitch), sin(yaw)cos(pitch) unchanged.
    // Example: d = (0, 0, -1) gives yaw -pi/2, pitch 0, then yaw pi/2, pitch pi.
    if (d.z < 0.0f) {
        // Turned half a turn about y, the pitch is mirrored over the pole.
        double sign = d.y < 0.0f ? -1.0 : 1.0;
        yaw += pi;
        pitch += sign * 2.0 * (pi / 2 - fabs(pitch));
    }
    r->bone.yaw = (float)yaw;
    r->bone.pitch = (float)pitch;
    r->bone.roll = 0.0f;
    r->bone.length = length;
}

void cmodel_calculate_bone_vertices(cmodel *m, cpose_record *pose_out) {
    if (!m) return;
    if (m->num_bones <= 0) {
        mebo_free(m->bone_vertices);
        m->bone_vertices = nullptr;
        return;
    }
    if (!bones_ready(m)) cmodel_calculate_bone_parents(m);
    // Also creates the bone records when the model has none yet.
    if (cmodel_max_vertices(m, m->num_vertices) != 0) return;
    int records = pose_records(m);
    // Zero-filled, so the pin names bone 0's start at the origin until a root sets it.
    cpose_record *pose = (cpose_record *)mebo_realloc_array(nullptr, records, sizeof(cpose_record));
    if (!pose) {
        assertion_failed("Could not allocate bone");
        return;
    }
    for (int b = 0; b < m->num_bones; b++) {
        rest_bone(m, b, &pose[b]);
        int s = bone_end_vertex(m, b, 0);
        bool root = !bones_ready(m) || m->bone_parents[b] < 0;
        // The pin holds a root's start where it lies; with several roots the last wins, and
        // without parents every bone counts as a root.
        if (root && s >= 0) pose[records - 1].pin = {m->vertices[s].x, m->vertices[s].y, m->vertices[s].z, b};
    }
    if (pose_out) {
        // Only the rest pose is handed out; matrices and bone frames stay as they were.
        memcpy(pose_out, pose, (size_t)records * sizeof *pose);
        mebo_free(pose);
        return;
    }
    cmodel_calculate_matrices(m, pose);
    mebo_free(pose);
    // Each vertex is stored relative to both its bones under the rest matrices, which
    // cmodel_evaluate_bone_vertices maps back.
    for (int v = 0; v < m->num_vertices; v++) {
        cbone_vertex *bv = &m->bone_vertices[v];
        for (int j = 0; j < 2; j++)
            if (bv->bone[j] < m->num_matrices)
                mebo_apply_matrix_inverse(&m->bone_matrices[bv->bone[j]], &m->vertices[v], &bv->pos[j]);
    }
}

// Column 0 of a bone matrix: the bone from start to end.
static mebo_vector bone_axis(const mebo_matrix &b) { return {b.m[0], b.m[3], b.m[6]}; }

void cmodel_calculate_matrices(cmodel *m, const cpose_record *pose) {
    // pose must hold num_bones + 1 records, the last being the pin.
    if (!m || !pose || m->num_bones <= 0) return;
    int n = m->num_bones;
    // Resized only when the bone count changed; all twelve values of each entry are rewritten
    // below.
    if (m->num_matrices != n) {
        mebo_matrix *mat = (mebo_matrix *)mebo_realloc_array(m->bone_matrices, n, sizeof(mebo_matrix));
        if (!mat) {
            assertion_failed("Could not allocate bone");
            return;
        }
        m->bone_matrices = mat;
        m->num_matrices = n;
    }
    for (int i = 0; i < n; i++) {
        const cpose_record &r = pose[i];
        double sa = sin((double)r.bone.yaw), ca = cos((double)r.bone.yaw);
        double sb = sin((double)r.bone.pitch), cb = cos((double)r.bone.pitch);
        double sc = sin((double)r.bone.roll), cc = cos((double)r.bone.roll);
        double t = -sb * sc;
        // r0 is the direction from yaw and pitch, r1 the up vector turned by roll, r2 their cross
        // product. With roll 0, r1 = (-sin yaw, 0, cos yaw).
        mebo_vector r0 = {(float)(ca * cb), (float)sb, (float)(sa * cb)};
        mebo_vector r1 = {(float)(t * ca - sa * cc), (float)(cb * sc), (float)(t * sa + ca * cc)};
        mebo_vector r2;
        mebo_cross_product(&r0, &r1, &r2);
        float length = r.bone.length;
        float *out = m->bone_matrices[i].m;
        // The rows become the columns: direction, up, side.
        const mebo_vector *col[3] = {&r0, &r1, &r2};
        // out[row * 3 + column]: column c holds col[c] scaled by length, so column 0 is the whole
        // bone vector; entries 9 to 11 hold the start point.
        for (int c = 0; c < 3; c++) {
            out[0 * 3 + c] = col[c]->x * length;
            out[1 * 3 + c] = col[c]->y * length;
            out[2 * 3 + c] = col[c]->z * length;
        }
        out[9] = out[10] = out[11] = 0.0f;
    }
    // Children start at their parent's end.
    if (bones_ready(m)) {
        // bone_order lists each parent before its children, so a parent's start is final when its
        // child reads it; cycle bones (-1) and roots stay at the origin here.
        for (int k = 0; k < n; k++) {
            int b = m->bone_order[k];
            if (b < 0 || b >= n) continue;
            int p = m->bone_parents[b];
            if (p < 0 || p >= n) continue;
            const float *pm = m->bone_matrices[p].m;
            float *bm = m->bone_matrices[b].m;
            bm[9] = pm[9] + pm[0];
            bm[10] = pm[10] + pm[3];
            bm[11] = pm[11] + pm[6];
        }
    }
    // The pin moves the whole skeleton.
    const auto &pin = pose[n].pin;
    // Widened so negating the smallest int32 cannot overflow; 0 always means bone 0's start.
    long long k = pin.bone < 0 ? -(long long)pin.bone : pin.bone;
    // A pin naming no bone leaves the skeleton where the chaining put it.
    if (k >= n) return;
    const mebo_matrix &pb = m->bone_matrices[k];
    mebo_vector at = {pb.m[9], pb.m[10], pb.m[11]};
    if (pin.bone < 0) {
        mebo_vector axis = bone_axis(pb);
        at = {at.x + axis.x, at.y + axis.y, at.z + axis.z};
    }
    // Example: pin (1, 2, 3) on bone 0 whose start lies at the origin shifts every bone by (1, 2,
    // 3).
    float dx = pin.x - at.x, dy = pin.y - at.y, dz = pin.z - at.z;
    for (int i = 0; i < n; i++) {
        float *bm = m->bone_matrices[i].m;
        bm[9] += dx;
        bm[10] += dy;
        bm[11] += dz;
    }
}

void cmodel_evaluate_bone_vertices(cmodel *m, mebo_vector *out) {
    if (!m || !out || !m->bone_vertices) return;
    const mebo_matrix *mat = m->bone_matrices;
    int bones = m->num_matrices;
    for (int v = 0; v < m->num_vertices; v++) {
        const cbone_vertex &bv = m->bone_vertices[v];
        // A bone index past the current matrices leaves the vertex at its stored position.
        if (bv.bone[0] >= bones || bv.bone[1] >= bones) {
            out[v] = m->vertices[v];  // a bone that is not there moves nothing
            continue;
        }
        mebo_vector p1, p2;
        mebo_apply_matrix(&mat[bv.bone[0]], &bv.pos[0], &p1);
        mebo_apply_matrix(&mat[bv.bone[1]], &bv.pos[1], &p2);
        float w = bv.weight, u = 1.0f - w;
        // The default weight 1 follows bone 0 only.
        out[v] = {p1.x * w + p2.x * u, p1.y * w + p2.y * u, p1.z * w + p2.z * u};
    }
}

int cmodel_get_bone_dat_index(cmodel *m, int bone) {
    (void)m;
    return bone * 4;
}

void cmodel_decorate(cmodel *m) {
    if (!m) return;
    // Parents are computed before the rest pose, which builds matrices and bone frames from them.
    cmodel_calculate_normals(m);
    cmodel_calculate_bone_parents(m);
    cmodel_calculate_bone_vertices(m, nullptr);
}

// ---------------------------------------------------------------- materials

cmaterial *mebo_create_material() {
    cmaterial *mat = (cmaterial *)mebo_malloc((int)sizeof(cmaterial));
    if (!mat) return nullptr;
    // The record is already zeroed; only words 8 and 9 get fixed non-zero defaults.
    mat->word[8] = 0xFF336699u;
    mat->word[9] = 0xFF606060u;
    mebo_items_created++;
    return mat;
}

void mebo_destroy_material(cmaterial *mat) {
    if (!mat) return;
    mebo_free(mat);
    mebo_items_created--;
}
