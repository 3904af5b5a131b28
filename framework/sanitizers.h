#pragma once
// Which run-time checkers this file is built with. Code that switches
// stacks must tell the checkers, and both compilers must be asked the way
// they answer: GCC defines its own macros, clang answers only through
// __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEBO_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define MEBO_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(MEBO_ASAN)
#define MEBO_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(MEBO_TSAN)
#define MEBO_TSAN 1
#endif

// The build names the checkers it asked for: a compiler these tests miss
// stops the build, not the first error raised on a switched stack.
#if defined(VEMOX_BUILD_ASAN) && !defined(MEBO_ASAN)
#error "built with the address checker, but this compiler's way of saying so is not recognised"
#endif
#if defined(VEMOX_BUILD_TSAN) && !defined(MEBO_TSAN)
#error "built with the thread checker, but this compiler's way of saying so is not recognised"
#endif
