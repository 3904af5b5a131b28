/*
 * Advances the stack top by one slot after a value is written there, checking it stays within the
 * current call's reserved top.
 */
#pragma once
// Helpers of the host programming interface.
#include "lua/lstate.h"

#define api_incr_top(L)                                              \
    do {                                                             \
        (L)->top++;                                                  \
        api_check(L, (L)->top <= (L)->ci->top, "stack overflow");    \
    } while (0)
