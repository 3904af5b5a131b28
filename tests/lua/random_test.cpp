// The console's random generator: start state, stepping, seeding, and the
// state words the memory map exposes.
#include <gtest/gtest.h>

#include <vector>

#include "lua/lnum.h"
#include "lua/lrandom.h"

namespace {

// Captured before any test steps the generator (the words are constant-initialised).
const uint32_t start_high = vx_m_high;
const uint32_t start_low = vx_m_low;

// Running total of what the generator reports through the spend_cpu hook; count_charge only adds
// n, so a test reads the sum of every charge since the counter was built.
int charged = 0;
void count_charge(int n) { charged += n; }

// Scoped hook swap: the member initialiser copies vx_num_hooks before the constructor body
// replaces spend_cpu, so the destructor puts back whatever hooks were in place and later tests see
// no counting.
struct ChargeCounter {
  vx_num_hooks_t saved = vx_num_hooks;
  ChargeCounter() {
    charged = 0;
    vx_num_hooks.spend_cpu = count_charge;
  }
  ~ChargeCounter() { vx_num_hooks = saved; }
};

std::vector<uint32_t> draw(uint32_t n, int count) {
  std::vector<uint32_t> out;
  for (int i = 0; i < count; i++) out.push_back(vemox_random(n));
  return out;
}

TEST(Random, StartStateAndRawSteps) {
  EXPECT_EQ(start_high, 0xDEADBEEFu);
  EXPECT_EQ(start_low, 0x01234567u);
  // Writing the start words back makes these four raw steps independent of any test that stepped
  // the generator earlier.
  set_rand_seed(0, 0xDEADBEEF);
  set_rand_seed(1, 0x01234567);
  EXPECT_EQ(vemox_rand(), 0xC0132414u);
  EXPECT_EQ(vemox_rand(), 0xE54B298Eu);
  EXPECT_EQ(vemox_rand(), 0xD0107854u);
  EXPECT_EQ(vemox_rand(), 0xEEE6DB6Du);
}

TEST(Random, SeedingGivesKnownStatesAndSequences) {
  ChargeCounter counter;
  vemox_srand(0);
  // Seeding alone reports 8 to the hook, before any draw.
  EXPECT_EQ(charged, 8);
  EXPECT_EQ(get_rand_seed(0), 0xD67CE1E8u);
  EXPECT_EQ(get_rand_seed(1), 0x42CFADF8u);
  // Each draw stays below its bound, here 0x10000.
  EXPECT_EQ(draw(0x10000, 5), (std::vector<uint32_t>{0x8474, 0x5724, 0x758C, 0xA9C5, 0x1C9B}));

  vemox_srand(12345u << 16);
  EXPECT_EQ(get_rand_seed(0), 0x5AEC71B7u);
  EXPECT_EQ(get_rand_seed(1), 0x28D1170Cu);
  // With bound 100 << 16 = 0x640000 every value is below 0x640000; 0x4B2FE0 is the largest of the
  // five.
  EXPECT_EQ(draw(100u << 16, 5),
            (std::vector<uint32_t>{0x3C71F8, 0x32238C, 0x17E1E2, 0x49AAA9, 0x4B2FE0}));

  // Results are taken unsigned: a "negative" bound is a huge one.
  vemox_srand(1);
  EXPECT_EQ(draw(0xFFFFFFFF, 3), (std::vector<uint32_t>{0x294C1B11, 0x925A616C, 0x6B102BE6}));
}

TEST(Random, SeedZeroMatchesDeadbeefAndSameSeedRepeats) {
  // Seed 0 yields the same twenty draws as seed 0xDEADBEEF, and reseeding with the same value
  // replays them.
  vemox_srand(0);
  std::vector<uint32_t> a = draw(1000u << 16, 20);
  vemox_srand(0xDEADBEEF);
  EXPECT_EQ(draw(1000u << 16, 20), a);
  vemox_srand(0);
  EXPECT_EQ(draw(1000u << 16, 20), a);
}

TEST(Random, ZeroBoundNeitherStepsNorDraws) {
  vemox_srand(77);
  uint32_t high = get_rand_seed(0), low = get_rand_seed(1);
  // A zero bound returns 0 without stepping: both state words are unchanged afterwards.
  EXPECT_EQ(vemox_random(0), 0u);
  EXPECT_EQ(get_rand_seed(0), high);
  EXPECT_EQ(get_rand_seed(1), low);
  for (uint32_t v : draw(3, 200)) EXPECT_LT(v, 3u);
  for (uint32_t v : draw(1, 10)) EXPECT_EQ(v, 0u);
}

TEST(Random, StateWordsCanBeSavedAndRestored) {
  vemox_srand(4242);
  uint32_t high = get_rand_seed(0), low = get_rand_seed(1);
  std::vector<uint32_t> first = draw(0x10000, 8);
  // Writing back the two saved words replays the same eight draws.
  set_rand_seed(0, high);
  set_rand_seed(1, low);
  EXPECT_EQ(draw(0x10000, 8), first);
  // Other words read 0 and ignore writes.
  set_rand_seed(2, 123);
  set_rand_seed(-1, 123);
  EXPECT_EQ(get_rand_seed(2), 0u);
  EXPECT_EQ(get_rand_seed(-1), 0u);
  // Words 0 and 1 read the live generator words directly.
  EXPECT_EQ(get_rand_seed(0), vx_m_high);
  EXPECT_EQ(get_rand_seed(1), vx_m_low);
}

}  // namespace
