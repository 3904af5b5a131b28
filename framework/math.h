#pragma once
// Fixed-point arithmetic, table trigonometry in fractions of a turn, a small
// random generator, and float vectors and 3x4 matrices for the 3D models.
#include <cstdint>

// 16.16 fixed point: 0x10000 is 1.0.
int32_t mebo_fdiv(int32_t a, int32_t b);
int32_t mebo_fmul(int32_t a, int32_t b);

// Angles are in 1/65536 of a turn; only the low 16 bits matter. fsin is the
// negated sine, so (fcos(a), fsin(a)) turns counter-clockwise on a screen
// whose y axis points down.
int32_t fcos(int32_t angle);
int32_t fsin(int32_t angle);
int32_t ftan(int32_t ratio);          // arctangent, -0x4000..0x4000
int32_t ftan2(int32_t x, int32_t y);  // angle of (x, -y), 0..65535
int32_t fdist(int32_t dx, int32_t dy);

// The quarter-turn cosine table (4097 entries) and the arctangent table
// (2049 entries), built once on first use.
const int32_t *mebo_cos_table();
const int32_t *mebo_atan_table();

// Random generator state. The framework keeps one shared instance for the
// main thread; any other thread (the mixer) keeps its own record so that no
// two threads ever step the same words.
struct mebo_rng {
    uint32_t m_high = 0xDEADBEEF;
    uint32_t m_low = 0x1234567;
    uint32_t m_high_backup = 0;
    uint32_t m_low_backup = 0;
};

void mebo_rng_seed(mebo_rng *rng, uint32_t seed);
uint32_t mebo_rng_next(mebo_rng *rng);
uint32_t mebo_rng_random(mebo_rng *rng, uint32_t n);

// The framework's own generator (main thread).
void mebo_srand(uint32_t seed);
uint32_t mebo_rand();
uint32_t mebo_random(uint32_t n);
void mebo_random_save();
void mebo_random_restore();
void mebo_random_get_seeds(uint32_t *high, uint32_t *low);
void mebo_random_set_seeds(uint32_t high, uint32_t low);

struct mebo_vector {
    float x, y, z;
};

// m[0..8]: 3x3 part in rows; m[9..11]: translation.
struct mebo_matrix {
    float m[12];
};

void mebo_normalize(mebo_vector *v);
void mebo_cross_product(const mebo_vector *a, const mebo_vector *b, mebo_vector *out);
void mebo_matrix_mul(const mebo_matrix *a, const mebo_matrix *b, mebo_matrix *out);
void mebo_apply_matrix(const mebo_matrix *m, const mebo_vector *p, mebo_vector *out);
void mebo_apply_matrix_inverse(const mebo_matrix *m, const mebo_vector *p, mebo_vector *out);
void mebo_get_identity_matrix(mebo_matrix *out);
void mebo_get_transformation_matrix(mebo_matrix *out, const mebo_vector *scale,
                                    const mebo_vector *angle, const mebo_vector *pos);
void mebo_get_vector_rotation_matrix(mebo_matrix *out, mebo_vector *axis, float angle);

int32_t mebo_mangle_int32(int32_t v);
