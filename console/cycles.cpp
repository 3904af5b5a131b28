/*
 * Charges console work to the system counter and the script's slice counter alike, and keeps a
 * bounded copy of the last assertion message.
 */
#include "console/cycles.h"

#include <cstring>

#include "lua/lcpu.h"

int64_t vemox_system_cycles = 0;

static char assert_message[255];

void spend_cpu(int n) {
    if (n < 0) return;
    if (n == 0) n = 1;
    // Widened before doubling, so 2n cannot overflow int when n is near INT_MAX.
    vemox_system_cycles += 2 * static_cast<int64_t>(n);
    lua_add_cpu_cycles(2 * static_cast<int64_t>(n));
}

void refund_cpu(int n) { lua_add_cpu_cycles(2 * static_cast<int64_t>(n)); }

void vemox_assert_message(const char *text) {
    if (text == nullptr) text = "";
    size_t len = strnlen(text, sizeof assert_message - 1);
    memcpy(assert_message, text, len);
    assert_message[len] = '\0';
}

const char *vemox_last_assert_message() { return assert_message; }
