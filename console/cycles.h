#pragma once
// Console services the language libraries call: charging console work to the
// cycle budget, and the message of the last failed assertion. Kept minimal
// until the console machine grows around them.
#include <cstdint>

// Cycles charged by console work since the last flip.
extern int64_t vemox_system_cycles;

// Charges console work: a negative n is ignored, 0 counts as 1; otherwise
// adds 2n to the system counter and to the script's slice counter.
void spend_cpu(int n);
// Gives 2n cycles to (or, with a negative n, takes them back from) the
// slice counter, without checks.
void refund_cpu(int n);

// The message of the last failed assertion (at most 254 bytes, always
// terminated; null records the empty message).
void vemox_assert_message(const char *text);
const char *vemox_last_assert_message();
