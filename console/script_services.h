#pragma once
// Console services the script language calls: charging console work to the
// cycle budget (and the counters stat and the slices read), and the memory peeks of the @, % and $ operators
// (console/mem.h). The message of the last failed assertion is the base
// library's (vemox_assert_message, vemox_last_assert_message).
#include <cstdint>

#include "lua/lbaselib.h"
#include "lua/luaconf.h"

// Cycles charged by console work since the last flip are
// pstate.vemox_system_cycles.
// Cycles since the last flip: the console's share (system non-zero) or all.
int64_t get_cpu_cycles_since_flip(int system);
// Cycles as a 16.16 fraction of one frame's budget at the cart's rate.
int32_t cycles_2_frame_capacity(int64_t cycles);

// Charges console work: a negative n is ignored, 0 counts as 1; otherwise
// adds 2n to the system counter and to the script's slice counter.
void spend_cpu(int n);
// Charges console work as spend_cpu does and tells whether the budget
// still has room: work that grows with a call's arguments charges as it
// goes and stops when this is false.
bool spend_cpu_within_budget(int n);
// Gives 2n cycles to (or, with a negative n, takes them back from) the
// slice counter, without checks.
void refund_cpu(int n);

// Routes the number routines' charges and peeks to the functions above.
void vemox_install_num_hooks();
