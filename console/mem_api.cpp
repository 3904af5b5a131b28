// Cart functions of console memory.
#include "console/api_args.h"
#include "console/gfx_api.h"
#include "console/mem.h"
#include "console/script_services.h"
#include "console/state.h"

namespace {

// peek_at and poke_at act on the working cart and pstate, so each address goes through the
// console's full memory decode.
int peek_at(int a) { return vemox_peek(&pstate, pstate.work->cart, a); }
void poke_at(int a, int v) { vemox_poke(&pstate, pstate.work->cart, a, v); }

// peek and its kin give back their instruction's cost when called plainly.
void refund_when(lua_State *L, int plain_args) {
    if (lua_gettop(L) == plain_args) refund_cpu(-plain_args);
}

}  // namespace

int vx_peek(lua_State *L) {
    refund_when(L, 1);
    push_int(L, peek_at(arg_int(L, 1)));
    return 1;
}

int vx_poke(lua_State *L) {
    poke_at(arg_int(L, 1), arg_int(L, 2));
    refund_when(L, 2);
    return 0;
}

int vx_peek2(lua_State *L) {
    refund_when(L, 1);
    int a = arg_int(L, 1);
    // The byte at a is the low half and a+1 the high half; the int16_t cast makes 0x8000-0xFFFF
    // negative, so bytes 0xFF, 0xFF give -1.
    push_int(L, (int16_t)(peek_at(a) | peek_at(a + 1) << 8));
    return 1;
}

int vx_poke2(lua_State *L) {
    int a = arg_int(L, 1), v = arg_int(L, 2);
    poke_at(a, v & 0xFF);
    poke_at(a + 1, (v >> 8) & 0xFF);
    refund_when(L, 2);
    return 0;
}

int vx_peek4(lua_State *L) {
    refund_when(L, 1);
    int a = arg_int(L, 1);
    uint32_t raw = 0;
    // k counts down, so the byte at a+3 ends in the top bits: bytes 01 02 03 04 at a..a+3 build
    // 0x04030201.
    for (int k = 3; k >= 0; k--) raw = raw << 8 | (uint32_t)peek_at(a + k);
    lua_pushnumber(L, (lua_Number)raw);
    return 1;
}

int vx_poke4(lua_State *L) {
    int a = arg_int(L, 1);
    uint32_t raw = (uint32_t)arg_num(L, 2);
    for (int k = 0; k < 4; k++) poke_at(a + k, (raw >> (8 * k)) & 0xFF);
    refund_when(L, 2);
    return 0;
}

int vx_memcpy(lua_State *L) {
    int len = arg_int(L, 3);
    // A negative length copies nothing and spends nothing.
    if (len < 0) return 0;
    vemox_memcpy(&pstate, pstate.work->cart, arg_int(L, 1), arg_int(L, 2), len);
    // One unit per two bytes, rounded up: len 5 spends 3. memset below spends one per four bytes,
    // (5+1)>>2 = 1.
    spend_cpu((len + 1) >> 1);
    return 0;
}

int vx_memset(lua_State *L) {
    int len = arg_int(L, 3);
    if (len < 0) return 0;
    vemox_memset(&pstate, pstate.work->cart, arg_int(L, 1), arg_int(L, 2), len);
    spend_cpu((len + 1) >> 2);
    return 0;
}
