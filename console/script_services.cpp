#include "console/script_services.h"

#include <cstring>

#include "console/mem.h"
#include "console/state.h"
#include "lua/lcpu.h"
#include "lua/lnum.h"

int64_t vemox_system_cycles = 0;

void spend_cpu(int n) {
    if (n < 0) return;
    if (n == 0) n = 1;
    vemox_system_cycles += 2 * static_cast<int64_t>(n);
    lua_add_cpu_cycles(2 * static_cast<int64_t>(n));
}

void refund_cpu(int n) { lua_add_cpu_cycles(2 * static_cast<int64_t>(n)); }

// One byte of the lower 32 KiB; the upper half reads 0.
static uint32_t byte_at(uint32_t address) {
    if (address >= 0x8000) return 0;
    return static_cast<uint32_t>(vemox_peek(nullptr, wcart.cart, static_cast<int>(address))) & 0xFF;
}

static uint32_t address_of(lua_Number address) { return (static_cast<uint32_t>(address) >> 16) & 0xFFFF; }

lua_Number vemox_peek_1(lua_Number address) {
    return static_cast<lua_Number>(byte_at(address_of(address)) << 16);
}

lua_Number vemox_peek_2(lua_Number address) {
    uint32_t a = address_of(address);
    uint32_t v = byte_at(a) | byte_at(a + 1) << 8;
    return static_cast<lua_Number>(v << 16);
}

lua_Number vemox_peek_4(lua_Number address) {
    uint32_t a = address_of(address);
    uint32_t v = byte_at(a) | byte_at(a + 1) << 8 | byte_at(a + 2) << 16 | byte_at(a + 3) << 24;
    return static_cast<lua_Number>(v);
}

void vemox_install_num_hooks() {
    vx_num_hooks.spend_cpu = spend_cpu;
    vx_num_hooks.peek_1 = vemox_peek_1;
    vx_num_hooks.peek_2 = vemox_peek_2;
    vx_num_hooks.peek_4 = vemox_peek_4;
}
