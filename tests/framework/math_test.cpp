#include <gtest/gtest.h>

#include <cmath>

#include "framework/math.h"

TEST(Math, TablesHoldRoundedQuarterTurnValues) {
    const int32_t *c = mebo_cos_table();
    const int32_t *a = mebo_atan_table();
    EXPECT_EQ(c[0], 65536);
    EXPECT_EQ(c[4096], 0);
    EXPECT_EQ(c[1000], 60776);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[2048], 8192);
    EXPECT_EQ(a[1000], 4738);
}

TEST(Math, CosineAndNegatedSine) {
    EXPECT_EQ(fcos(0), 65536);
    EXPECT_EQ(fcos(0x4000), 0);
    EXPECT_EQ(fcos(0x8000), -65536);
    EXPECT_EQ(fcos(0xC000), 0);
    EXPECT_EQ(fsin(0x4000), -65536);
    EXPECT_EQ(fsin(0xC000), 65536);
    EXPECT_EQ(fsin(0x10000), fsin(0));
    EXPECT_EQ(fsin(0), 0);
    EXPECT_EQ(fcos(1), fcos(0));             // rounds to the nearest quarter step
    EXPECT_EQ(fcos(-0x2000), fcos(0x2000));  // symmetric, and only the low 16 bits count
    EXPECT_EQ(fcos(0x12345), fcos(0x2345));
    // Every table step stays within one unit of the true cosine.
    for (int a = 0; a < 0x10000; a += 4) {
        double want = 65536.0 * std::cos(2.0 * M_PI * a / 65536.0);
        ASSERT_NEAR(fcos(a), want, 1.0) << a;
        ASSERT_NEAR(fsin(a), -65536.0 * std::sin(2.0 * M_PI * a / 65536.0), 1.0) << a;
    }
}

TEST(Math, ArctangentAndAngleOfVector) {
    EXPECT_EQ(ftan(0), 0);
    EXPECT_EQ(ftan(0x10000), 0x2000);
    EXPECT_EQ(ftan(-0x10000), -0x2000);
    EXPECT_EQ(ftan(0x7FFFFFFF), 0x4000);
    EXPECT_EQ(ftan(INT32_MIN), -0x4000);  // magnitude does not fit: still a quarter turn

    EXPECT_EQ(ftan2(0, 0), 0x4000);
    EXPECT_EQ(ftan2(0, 5), 0xC000);
    EXPECT_EQ(ftan2(0, -5), 0x4000);
    EXPECT_EQ(ftan2(1, 0), 0);
    EXPECT_EQ(ftan2(-1, 0), 0x8000);
    EXPECT_EQ(ftan2(1, -1), 0x2000);
    EXPECT_EQ(ftan2(-1, -1), 0x6000);
    EXPECT_EQ(ftan2(-1, 1), 0xA000);
    EXPECT_EQ(ftan2(1, 1), 0xE000);
    EXPECT_EQ(ftan2(1, INT32_MIN), 0x4000);  // ratio beyond the range: clamped
    // Round trip: the angle of (fcos(a), fsin(a)) is a within table precision.
    for (int a = 0; a < 0x10000; a += 97) {
        int got = ftan2(fcos(a), fsin(a));
        int diff = ((got - a + 0x8000) & 0xFFFF) - 0x8000;
        ASSERT_LE(std::abs(diff), 40) << a;
    }
}

TEST(Math, FixedPointDivideMultiplyDistance) {
    EXPECT_EQ(mebo_fdiv(1, 0), 0x7FFFFFFF);
    EXPECT_EQ(mebo_fdiv(0, 0), 0x7FFFFFFF);
    EXPECT_EQ((uint32_t)mebo_fdiv(-1, 0), 0x80000001u);
    EXPECT_EQ(mebo_fdiv(0x10000, 0x8000), 0x20000);
    EXPECT_EQ(mebo_fdiv(-0x30000, 0x20000), -0x18000);
    EXPECT_EQ(mebo_fdiv(0x7FFFFFFF, 1), 0x7FFFFFFF);
    EXPECT_EQ(mebo_fdiv(INT32_MIN, 1), -0x7FFFFFFF);
    EXPECT_EQ(mebo_fdiv(INT32_MIN, -1), 0x7FFFFFFF);
    EXPECT_EQ(mebo_fmul(0x20000, 0x18000), 0x30000);
    EXPECT_EQ(mebo_fmul(-0x10000, 0x8000), -0x8000);
    EXPECT_EQ(mebo_fmul(-1, 1), -1);  // arithmetic shift rounds down
    EXPECT_EQ(mebo_fmul(0x7FFFFFFF, 0x7FFFFFFF), (int32_t)0xFFFF0000);  // low 32 bits kept
    EXPECT_EQ(fdist(3, -4), 5);
    EXPECT_EQ(fdist(-10, 0), 10);
    EXPECT_EQ(fdist(INT32_MIN, INT32_MIN), INT32_MAX);
}

TEST(Math, RandomGeneratorSteps) {
    mebo_srand(0);
    uint32_t h, l;
    mebo_random_get_seeds(&h, &l);
    EXPECT_EQ(h, 0x60009755u);
    EXPECT_EQ(l, 0xDEADBEEFu);
    EXPECT_EQ(mebo_random(0), 0u);  // no step
    mebo_random_get_seeds(&h, &l);
    EXPECT_EQ(h, 0x60009755u);

    EXPECT_EQ(mebo_rand(), 0x76031EEFu);
    mebo_random_save();
    EXPECT_EQ(mebo_rand(), 0x73A053E1u);
    EXPECT_EQ(mebo_random(1000), 0x1C32A55Fu % 1000);
    mebo_random_restore();
    EXPECT_EQ(mebo_rand(), 0x73A053E1u);

    mebo_srand(7);
    mebo_random_get_seeds(&h, &l);
    EXPECT_EQ(l, 7u);
    EXPECT_EQ(h, 7u ^ 0xBEAD29BAu);
    mebo_random_set_seeds(1, 2);
    mebo_random_get_seeds(&h, &l);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(l, 2u);
    for (int i = 0; i < 1000; i++) ASSERT_LT(mebo_random(6), 6u);
}

TEST(Math, SeparateGeneratorsDoNotShareState) {
    mebo_rng first, second;
    EXPECT_EQ(first.m_high, 0xDEADBEEFu);  // the initial words before any seeding
    EXPECT_EQ(first.m_low, 0x1234567u);
    mebo_rng_seed(&first, 0);
    mebo_rng_seed(&second, 0);
    EXPECT_EQ(mebo_rng_next(&first), 0x76031EEFu);
    EXPECT_EQ(mebo_rng_next(&first), 0x73A053E1u);
    EXPECT_EQ(mebo_rng_next(&second), 0x76031EEFu);  // untouched by the first
    EXPECT_EQ(mebo_rng_random(&second, 0), 0u);
}

static void expect_vec(const mebo_vector &v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(Math, VectorsAndMatrices) {
    mebo_vector v = {0, 0, 0};
    mebo_normalize(&v);
    expect_vec(v, 0, 1, 0);
    v = {3, 0, 4};
    mebo_normalize(&v);
    expect_vec(v, 0.6f, 0, 0.8f);

    mebo_vector x = {1, 0, 0}, y = {0, 1, 0}, c;
    mebo_cross_product(&x, &y, &c);
    expect_vec(c, 0, 0, 1);

    mebo_matrix id;
    mebo_get_identity_matrix(&id);
    mebo_vector p = {1, 2, 3}, out;
    mebo_apply_matrix(&id, &p, &out);
    expect_vec(out, 1, 2, 3);

    // Scale 2, a quarter turn about z, then move by (10, 20, 30).
    mebo_matrix m;
    mebo_vector scale = {2, 2, 2}, angle = {0, 0, (float)(M_PI / 2)}, pos = {10, 20, 30};
    mebo_get_transformation_matrix(&m, &scale, &angle, &pos);
    mebo_apply_matrix(&m, &p, &out);
    // Row 0 holds (cy·cz·sx, cy·sz·sy, −sy·sz): x' = 0·1 + 2·2 + 0 + 10.
    expect_vec(out, 14, 18, 36);
    mebo_vector back;
    mebo_apply_matrix_inverse(&m, &out, &back);
    expect_vec(back, 1, 2, 3);  // exact for a rotation with a uniform scale

    // Applying A then B equals applying their product.
    mebo_matrix a, b, ab;
    mebo_vector axis = {0, 0, 5};
    mebo_get_vector_rotation_matrix(&a, &axis, 0.7f);
    expect_vec(axis, 0, 0, 1);  // the axis is normalised in place
    mebo_get_transformation_matrix(&b, &scale, &angle, &pos);
    mebo_matrix_mul(&a, &b, &ab);
    mebo_vector step, direct;
    mebo_apply_matrix(&a, &p, &step);
    mebo_apply_matrix(&b, &step, &step);
    mebo_apply_matrix(&ab, &p, &direct);
    expect_vec(direct, step.x, step.y, step.z);
    // The inverse undoes a pure rotation with a translation.
    a.m[9] = 4;
    a.m[10] = -2;
    mebo_vector moved;
    mebo_apply_matrix(&a, &p, &moved);
    mebo_apply_matrix_inverse(&a, &moved, &back);
    expect_vec(back, 1, 2, 3);
}

TEST(Math, MangleMixesDeterministically) {
    EXPECT_EQ(mebo_mangle_int32(12345), mebo_mangle_int32(12345));
    EXPECT_NE(mebo_mangle_int32(1), mebo_mangle_int32(2));
    mebo_mangle_int32(INT32_MIN);  // wraps without undefined behaviour
    mebo_mangle_int32(INT32_MAX);
}
