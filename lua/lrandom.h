#pragma once
// The console's random generator: two 32-bit words stepped by an add-rotate
// recurrence. Carts reach it through rnd and srand; the memory map shows the
// words at 0x5F44 (high) and 0x5F48 (low).
#include <cstdint>

// Generator state, process-wide. Starts as 0xDEADBEEF / 0x01234567.
extern uint32_t vx_m_high;
extern uint32_t vx_m_low;

// Seeds from 32 bits (0 gives the fixed start words), steps 32 times and
// charges 8.
void vemox_srand(uint32_t seed);
// Steps once and returns the new high word modulo n (unsigned); n = 0 gives 0
// without stepping.
uint32_t vemox_random(uint32_t n);
// Steps once and returns the new high word.
uint32_t vemox_rand();
// Word `which` of the state: 0 high, 1 low; others read 0 and ignore writes.
uint32_t get_rand_seed(int which);
void set_rand_seed(int which, uint32_t word);
