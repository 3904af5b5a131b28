#pragma once
// Numbers of the cart language: 16.16 fixed-point values in a signed 32-bit
// integer. Numeral parsing, number printing, and every arithmetic, bitwise,
// shift, rotate and peek operator. All routines here are pure functions of
// their operands (no interpreter state); the only outside effects are the
// cycle charges and memory peeks that go through vx_num_hooks.
#include <cstddef>
#include <cstdint>

#include "lua/luaconf.h"

// ---------------------------------------------------------------------------
// Services of the console that some routines reach. The console installs them
// at start-up; while a hook is null, charges are dropped and peeks read 0.
struct vx_num_hooks_t {
  void (*spend_cpu)(int n);               // charge console work (2n cycles)
  lua_Number (*peek_1)(lua_Number addr);  // @addr
  lua_Number (*peek_2)(lua_Number addr);  // %addr
  lua_Number (*peek_4)(lua_Number addr);  // $addr
};
extern vx_num_hooks_t vx_num_hooks;

// Charges n through the installed hook (nothing when none is installed).
void vx_spend_cpu(int n);

// ---------------------------------------------------------------------------
// Crossing between integers and numbers.

// Buffer size callers give to vemox_fixed_to_string.
constexpr int LUAI_MAXNUMBER2STR = 40;

// Integer n as a number: n << 16 in 32 bits (outside -32768..32767 it wraps).
inline lua_Number lua_int2number(int32_t n) {
  return (lua_Number)((uint32_t)n << 16);
}
// The integer part of a number: its floor (-0.5 gives -1).
inline int32_t lua_number2int(lua_Number x) { return x >> 16; }

// ---------------------------------------------------------------------------
// Numerals and text.

// Parses a numeral of exactly `length` bytes (decimal, 0x hexadecimal or 0b
// binary, with fractions and white space around it). Returns 1 and stores the
// raw value in *out, or 0 when the text is not one numeral.
int luaO_str2d(const char *text, size_t length, lua_Number *out);

// Writes the decimal text of a number (at most 11 characters and a zero) into
// buffer (callers give LUAI_MAXNUMBER2STR bytes) and returns its length.
int vemox_fixed_to_string(char *buffer, lua_Number raw);
inline int lua_number2str(char *buffer, lua_Number raw) {
  return vemox_fixed_to_string(buffer, raw);
}

// The "floating-point byte" eeeeexxx used for table-size operands.
int luaO_int2fb(unsigned int x);
int luaO_fb2int(int x);
// Ceiling of log2(x) for x >= 1.
int luaO_ceillog2(unsigned int x);
// Value of a hexadecimal digit character.
int luaO_hexavalue(int c);

// ---------------------------------------------------------------------------
// Arithmetic. Addition, subtraction, negation and bitwise operators wrap on
// the raw 32 bits; the others saturate or have the defined results below.

inline lua_Number vx_fmul(lua_Number a, lua_Number b) {
  return (lua_Number)(((int64_t)a * b) >> 16);
}
lua_Number vx_fdiv(lua_Number a, lua_Number b);   // a / 0 saturates
lua_Number vx_fidiv(lua_Number a, lua_Number b);  // a \ b: vx_fdiv, floored
lua_Number vx_fmod(lua_Number a, lua_Number b);   // in [0, |b|); a % 0 is a
lua_Number vx_fpow(lua_Number a, lua_Number b);   // charges its square roots
lua_Number vx_fsqrt(lua_Number a);                // negative gives 0

// Shifts and rotations of the raw bits by the floor of `amount`.
lua_Number vemox_shl(lua_Number value, lua_Number amount);
lua_Number vemox_ashr(lua_Number value, lua_Number amount);
lua_Number vemox_lshr(lua_Number value, lua_Number amount);
lua_Number vemox_rotl(lua_Number value, lua_Number amount);
lua_Number vemox_rotr(lua_Number value, lua_Number amount);

// Operators in opcode order, as luaO_arith numbers them.
enum vx_arith_op {
  VX_OP_ADD = 0,
  VX_OP_SUB,
  VX_OP_MUL,
  VX_OP_DIV,
  VX_OP_MOD,
  VX_OP_POW,
  VX_OP_BAND,
  VX_OP_BOR,
  VX_OP_BXOR,
  VX_OP_SHL,
  VX_OP_SHR,
  VX_OP_LSHR,
  VX_OP_ROTL,
  VX_OP_ROTR,
  VX_OP_BNOT,  // of a
  VX_OP_IDIV,
  VX_OP_PEEK,  // of a
  VX_OP_PEEK2, // of a
  VX_OP_PEEK4, // of a
  VX_OP_UNM,   // of a
};

// The one dispatcher over two raw values (constant folding, lua_arith and the
// slow path of the virtual machine). Unknown operators give 0.
lua_Number luaO_arith(int op, lua_Number a, lua_Number b);

// The primitive operators as the virtual machine computes them inline.
inline lua_Number luai_numadd(lua_Number a, lua_Number b) {
  return (lua_Number)((uint32_t)a + (uint32_t)b);
}
inline lua_Number luai_numsub(lua_Number a, lua_Number b) {
  return (lua_Number)((uint32_t)a - (uint32_t)b);
}
inline lua_Number luai_numunm(lua_Number a) {
  return (lua_Number)(0u - (uint32_t)a);
}
inline lua_Number luai_nummul(lua_Number a, lua_Number b) { return vx_fmul(a, b); }
inline lua_Number luai_numdiv(lua_Number a, lua_Number b) { return vx_fdiv(a, b); }
inline lua_Number luai_numidiv(lua_Number a, lua_Number b) { return vx_fidiv(a, b); }
inline lua_Number luai_nummod(lua_Number a, lua_Number b) {
  if (a >= 0 && b > 0) return a % b;  // vx_fmod's common case
  return vx_fmod(a, b);
}
inline lua_Number luai_numpow(lua_Number a, lua_Number b) { return vx_fpow(a, b); }
inline bool luai_numeq(lua_Number a, lua_Number b) { return a == b; }
inline bool luai_numlt(lua_Number a, lua_Number b) { return a < b; }
inline bool luai_numle(lua_Number a, lua_Number b) { return a <= b; }
