#pragma once
// Marks a function whose branches fuzzing builds do not trace for coverage:
// work every run does the same way (hashing, copying the cart image) teaches
// the fuzzer nothing and, traced, took a large share of every run. Never
// inlined: inlined into a traced caller, its branches were traced again.
#if defined(__clang__)
#define MEBO_NOT_TRACED __attribute__((no_sanitize("coverage"), noinline))
#else
#define MEBO_NOT_TRACED
#endif
