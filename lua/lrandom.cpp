// The console's random generator.
#include "lua/lrandom.h"

#include "lua/lnum.h"

uint32_t vx_m_high = 0xDEADBEEF;
uint32_t vx_m_low = 0x01234567;

// Rotates the high word by 16 bits and adds the low word; the low word then adds the new high
// word, so the two updates must stay in this order.
static void random_step() {
  vx_m_high = ((vx_m_high << 16) | (vx_m_high >> 16)) + vx_m_low;
  vx_m_low += vx_m_high;
}

void vemox_srand(uint32_t seed) {
  // Seed 0 gives the same start as seeding with 0xDEADBEEF.
  if (seed == 0) seed = 0xDEADBEEF;
  vx_m_high = seed ^ 0xBEAD29BA;
  vx_m_low = seed;
  // Thirty-two steps spread the seed through both words before the first draw.
  for (int i = 0; i < 32; i++) random_step();
  vx_spend_cpu(8);
}

uint32_t vemox_random(uint32_t n) {
  if (n == 0) return 0;
  random_step();
  // For example, n = 6 and a high word of 20 give 2.
  return vx_m_high % n;
}

uint32_t vemox_rand() {
  random_step();
  return vx_m_high;
}

uint32_t get_rand_seed(int which) {
  if (which == 0) return vx_m_high;
  if (which == 1) return vx_m_low;
  return 0;
}

void set_rand_seed(int which, uint32_t word) {
  if (which == 0) vx_m_high = word;
  else if (which == 1) vx_m_low = word;
}
