/*
 * Computes 16.16 fixed-point arithmetic, trigonometry looked up in two tables, a two-word random
 * generator, and float vector and 3x4 matrix transforms. Both tables are filled once, through
 * tables(). The mebo_ generator functions all step one file-wide record, while the mebo_rng_ ones
 * step a record the caller owns.
 */
#include "framework/math.h"

#include <climits>
#include <cmath>

namespace {

constexpr int kCosEntries = 4097;   // a quarter turn, both ends included
constexpr int kAtanEntries = 2049;  // tangent 0..1 in steps of 1/2048

struct trig_tables {
    int32_t cos_val[kCosEntries];
    int32_t atan_val[kAtanEntries];
};

const trig_tables &tables() {
    // Built once, on first use, by whichever thread gets there first; the
    // language guarantees a single initialisation.
    static const trig_tables t = [] {
        trig_tables r{};
        const double pi = 3.14159265358979323846;
        // Entry i is cos(i/16384 turn) in 16.16: entry 0 is 65536, and entry 4096 (a quarter turn)
        // is 0.
        for (int i = 0; i < kCosEntries; i++)
            r.cos_val[i] = (int32_t)std::lround(65536.0 * std::cos(2.0 * pi * i / 16384.0));
        // Entry i is atan(i/2048) in 1/65536 turns, so entry 2048 (tangent 1) is 8192.
        for (int i = 0; i < kAtanEntries; i++)
            r.atan_val[i] = (int32_t)std::lround(65536.0 * std::atan(i / 2048.0) / (2.0 * pi));
        return r;
    }();
    return t;
}

// Saturates to ±0x7FFFFFFF, so INT32_MIN never comes out.
int32_t clamp_to_int32_symmetric(int64_t v) {
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
    return (int32_t)v;
}

uint32_t rotl16(uint32_t v) { return (v << 16) | (v >> 16); }

}  // namespace

const int32_t *mebo_cos_table() { return tables().cos_val; }
const int32_t *mebo_atan_table() { return tables().atan_val; }

// 3.0/2.0 traces as 0x30000·65536/0x20000 = 0x18000, which is 1.5. A zero divisor saturates to the
// sign of a, and a = 0 counts as positive.
int32_t mebo_fdiv(int32_t a, int32_t b) {
    if (b == 0) return a >= 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
    return clamp_to_int32_symmetric(((int64_t)a * 65536) / b);
}

// 0x18000·0x20000 >> 16 = 0x30000, so 1.5·2.0 = 3.0; a result beyond int32 keeps only its low 32
// bits.
int32_t mebo_fmul(int32_t a, int32_t b) {
    return (int32_t)(uint32_t)(((int64_t)a * b) >> 16);
}

int32_t fcos(int32_t angle) {
    const int32_t *cos_val = tables().cos_val;
    // Rounds to the nearest 1/16384 turn and keeps one turn; the unsigned cast wraps negatives, so
    // -1 gives index 0.
    int32_t i = (int32_t)((((uint32_t)angle + 2u) >> 2) & 0x3FFF);
    // Cosine is symmetric, so index 0x3000 reads as 0x1000.
    if (i > 0x1FFF) i = 0x4000 - i;
    if (i <= 0xFFF) return cos_val[i];
    // Past a quarter turn cos(x) = -cos(half turn - x), so index 0x2000 gives -65536.
    return -cos_val[0x2000 - i];
}

int32_t fsin(int32_t angle) { return fcos((int32_t)((uint32_t)angle + 0x4000u)); }

int32_t ftan(int32_t ratio) {
    const int32_t *atan_val = tables().atan_val;
    int32_t s = ratio < 0 ? -1 : 1;
    int64_t v = ratio < 0 ? -(int64_t)ratio : (int64_t)ratio;
    // v >> 5 maps 16.16 onto the table's steps of 1/2048, so a ratio of 1.0 reads entry 2048.
    if (v <= 0x10000) return s * atan_val[v >> 5];
    int64_t inv = (int64_t(1) << 32) / v;  // 1/v in 16.16, below 0x10000 here
    // Above 1.0, atan(v) is a quarter turn less atan(1/v): a ratio of 2.0 gives inv 0x8000, entry
    // 1024 holds 4836, and the result is 11548.
    return s * (0x4000 - atan_val[inv >> 5]);
}

int32_t ftan2(int32_t x, int32_t y) {
    if (x == 0) return y <= 0 ? 0x4000 : 0xC000;
    // A ratio too large for int32 becomes ±0x4000, as if the direction were vertical.
    int64_t r = (-(int64_t)y * 65536) / x;
    int32_t angle;
    if (r < -0x7FFFFFFF) angle = -0x4000;
    else if (r > 0x7FFFFFFF) angle = 0x4000;
    else angle = ftan((int32_t)r);
    // A negative x lies on the far half: (-1, -1) gives ftan = -0x2000, then 0x6000.
    if (x < 0) angle += 0x8000;
    return angle & 0xFFFF;
}

// Takes the larger leg plus half the smaller: (3, 4) gives 5, while (1, 1) gives 1 against a true
// length of about 1.41.
int32_t fdist(int32_t dx, int32_t dy) {
    int64_t ax = dx < 0 ? -(int64_t)dx : dx;
    int64_t ay = dy < 0 ? -(int64_t)dy : dy;
    int64_t big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    int64_t d = big + (small >> 1);
    return d > INT32_MAX ? INT32_MAX : (int32_t)d;
}

// ---- random generator ----

static mebo_rng mebo_rng_main;

void mebo_rng_seed(mebo_rng *rng, uint32_t seed) {
    // Seed 0 sets a fixed pair of words; any other seed derives both words from the seed.
    if (seed == 0) {
        rng->m_low = 0xDEADBEEF;
        rng->m_high = 0x60009755;
    } else {
        rng->m_low = seed;
        rng->m_high = seed ^ 0xBEAD29BA;
    }
}

uint32_t mebo_rng_next(mebo_rng *rng) {
    // Both additions wrap modulo 2^32, and the new high word is also the output.
    rng->m_high = rotl16(rng->m_high) + rng->m_low;
    rng->m_low += rng->m_high;
    return rng->m_high;
}

uint32_t mebo_rng_random(mebo_rng *rng, uint32_t n) {
    // n = 0 returns 0 without stepping the generator.
    if (n == 0) return 0;
    return mebo_rng_next(rng) % n;
}

void mebo_srand(uint32_t seed) { mebo_rng_seed(&mebo_rng_main, seed); }
uint32_t mebo_rand() { return mebo_rng_next(&mebo_rng_main); }
uint32_t mebo_random(uint32_t n) { return mebo_rng_random(&mebo_rng_main, n); }

// There is one backup pair, so restore rewinds the main sequence to the last save.
void mebo_random_save() {
    mebo_rng_main.m_high_backup = mebo_rng_main.m_high;
    mebo_rng_main.m_low_backup = mebo_rng_main.m_low;
}

void mebo_random_restore() {
    mebo_rng_main.m_high = mebo_rng_main.m_high_backup;
    mebo_rng_main.m_low = mebo_rng_main.m_low_backup;
}

void mebo_random_get_seeds(uint32_t *high, uint32_t *low) {
    *high = mebo_rng_main.m_high;
    *low = mebo_rng_main.m_low;
}

void mebo_random_set_seeds(uint32_t high, uint32_t low) {
    mebo_rng_main.m_high = high;
    mebo_rng_main.m_low = low;
}

// ---- vectors and matrices ----

void mebo_normalize(mebo_vector *v) {
    float len = sqrtf(v->x * v->x + v->y * v->y + v->z * v->z);
    if (len == 0.0f) {
        *v = {0.0f, 1.0f, 0.0f};
        return;
    }
    v->x /= len;
    v->y /= len;
    v->z /= len;
}

void mebo_cross_product(const mebo_vector *a, const mebo_vector *b, mebo_vector *out) {
    mebo_vector r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                     a->x * b->y - a->y * b->x};
    *out = r;
}

// Builds B·A with translation B·tA + tB, so the product applies a first, then b.
void mebo_matrix_mul(const mebo_matrix *a, const mebo_matrix *b, mebo_matrix *out) {
    const float *A = a->m, *B = b->m;
    mebo_matrix r;
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            r.m[row * 3 + col] = B[row * 3 + 0] * A[0 * 3 + col] + B[row * 3 + 1] * A[1 * 3 + col] +
                                 B[row * 3 + 2] * A[2 * 3 + col];
        r.m[9 + row] = B[row * 3 + 0] * A[9] + B[row * 3 + 1] * A[10] + B[row * 3 + 2] * A[11] +
                       B[9 + row];
    }
    *out = r;  // out may be a or b
}

void mebo_apply_matrix(const mebo_matrix *mat, const mebo_vector *p, mebo_vector *out) {
    const float *m = mat->m;
    mebo_vector r = {m[0] * p->x + m[1] * p->y + m[2] * p->z + m[9],
                     m[3] * p->x + m[4] * p->y + m[5] * p->z + m[10],
                     m[6] * p->x + m[7] * p->y + m[8] * p->z + m[11]};
    *out = r;
}

// Subtracts the translation, then multiplies by the transpose divided by the first column's
// squared length; this is exact when the 3x3 part is a rotation times one uniform scale.
void mebo_apply_matrix_inverse(const mebo_matrix *mat, const mebo_vector *p, mebo_vector *out) {
    const float *m = mat->m;
    float dx = p->x - m[9], dy = p->y - m[10], dz = p->z - m[11];
    float scale2 = m[0] * m[0] + m[3] * m[3] + m[6] * m[6];
    float k = scale2 != 0.0f ? 1.0f / scale2 : 0.0f;  // a degenerate matrix maps to the origin
    mebo_vector r = {k * (m[0] * dx + m[3] * dy + m[6] * dz), k * (m[1] * dx + m[4] * dy + m[7] * dz),
                     k * (m[2] * dx + m[5] * dy + m[8] * dz)};
    *out = r;
}

void mebo_get_identity_matrix(mebo_matrix *out) {
    *out = {};
    out->m[0] = out->m[4] = out->m[8] = 1.0f;
}

// Column j is scaled by the scale's j component, so scaling comes first, then the rotation by
// angles in radians, then the position.
void mebo_get_transformation_matrix(mebo_matrix *out, const mebo_vector *s, const mebo_vector *a,
                                    const mebo_vector *p) {
    double sx = std::sin((double)a->x), cx = std::cos((double)a->x);
    double sy = std::sin((double)a->y), cy = std::cos((double)a->y);
    double sz = std::sin((double)a->z), cz = std::cos((double)a->z);
    float *m = out->m;
    m[0] = (float)(cy * cz * s->x);
    m[1] = (float)(cy * sz * s->y);
    m[2] = (float)(-sy * s->z);
    m[3] = (float)((sx * sy * cz - cx * sz) * s->x);
    m[4] = (float)((sx * sy * sz + cx * cz) * s->y);
    m[5] = (float)(sx * cy * s->z);
    m[6] = (float)((cx * sy * cz + sx * sz) * s->x);
    m[7] = (float)((cx * sy * sz - sx * cz) * s->y);
    m[8] = (float)(cx * cy * s->z);
    m[9] = p->x;
    m[10] = p->y;
    m[11] = p->z;
}

void mebo_get_vector_rotation_matrix(mebo_matrix *out, mebo_vector *axis, float angle) {
    // Normalises the caller's axis in place; the result has no translation.
    mebo_normalize(axis);
    float x = axis->x, y = axis->y, z = axis->z;
    float c = cosf(angle), s = sinf(angle), t = 1.0f - c;
    float *m = out->m;
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[3] = t * x * y - s * z;
    m[4] = t * y * y + c;
    m[5] = t * y * z + s * x;
    m[6] = t * x * z + s * y;
    m[7] = t * y * z - s * x;
    m[8] = t * z * z + c;
    m[9] = m[10] = m[11] = 0.0f;
}

int32_t mebo_mangle_int32(int32_t v) {
    // Products wrap in 32 bits; shifts are arithmetic on the signed value.
    const int32_t k1 = 0x5A3, k2 = 0x2C9, k3 = 0x7E1;
    auto mul = [](int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); };
    auto add = [](int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); };
    // Each round multiplies two xored copies, then adds the value shifted right by 8 back in.
    v = mul(v ^ k1, v ^ k2);
    v = add(v, v >> 8);
    v = mul(v ^ k1, v ^ k3);
    v = add(v, v >> 8);
    return add(v, v >> 8);
}
