#pragma once
// 32-bit integer arithmetic that wraps instead of overflowing, for sound
// code whose inputs come from files: a crafted value gives a wrong sound,
// never undefined behaviour.
#include <cstdint>

inline int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
// Truncating division; a zero divisor gives 0 and INT32_MIN / -1 wraps.
inline int32_t wrap_div(int32_t a, int32_t b) {
    if (b == 0) return 0;
    return (int32_t)((int64_t)a / b);
}
// Floor division and the matching remainder (0..d-1) for a positive d.
inline int32_t floor_div(int32_t a, int32_t d) { return a >= 0 ? a / d : -(int32_t)(((int64_t)d - 1 - a) / d); }
inline int32_t floor_mod(int32_t a, int32_t d) { return (int32_t)(a - (int64_t)floor_div(a, d) * d); }
inline int32_t clamp_int(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
