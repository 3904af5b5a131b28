// Numbers of the cart language: numerals, printing and the operators.
// Everything is computed on the raw 32 bits; wrapping is done in unsigned
// arithmetic so that no operation overflows a signed type.
#include "lua/lnum.h"

#include <charconv>
#include <cmath>
#include <cstring>

vx_num_hooks_t vx_num_hooks = {nullptr, nullptr, nullptr, nullptr};

void vx_spend_cpu(int n) {
  if (vx_num_hooks.spend_cpu) vx_num_hooks.spend_cpu(n);
}

static const lua_Number RAW_MAX = 0x7FFFFFFF;
static const lua_Number RAW_MIN = INT32_MIN;
static const lua_Number RAW_ONE = 0x10000;

// ---------------------------------------------------------------------------
// Numerals

static bool is_space(char c) {
  return c == ' ' || (unsigned char)(c - '\t') <= '\r' - '\t';  // tab, lf, vt, ff, cr
}

static const char *skip_space(const char *p, const char *end) {
  // Runs of blanks eight at a time: a text can be megabytes of them.
  const uint64_t blanks = 0x2020202020202020u;
  uint64_t word;
  while (end - p >= 8 && (memcpy(&word, p, 8), word == blanks)) p += 8;
  while (p < end && is_space(*p)) p++;
  return p;
}

// Value of a digit in base 2^bits, or -1.
static int radix_digit(char c, int bits) {
  if (bits == 1) return (c == '0' || c == '1') ? c - '0' : -1;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
    return luaO_hexavalue((unsigned char)c);
  return -1;
}

// Reads the digits of a "0x" (bits 4) or "0b" (bits 1) numeral after its
// prefix. Returns the position after them, or null when there are none. Only
// the low 16 bits of the integer part survive; the fraction keeps its first
// 16 bits' worth of digits.
static const char *read_radix_digits(const char *p, const char *end, int bits, uint32_t *out) {
  bool any_digit = false;
  uint32_t whole = 0;
  int d;
  for (; p < end && (d = radix_digit(*p, bits)) >= 0; p++) {
    whole = (whole << bits) | (uint32_t)d;
    any_digit = true;
  }
  uint32_t fraction = 0;
  if (p < end && *p == '.') {
    p++;
    const int max_digits = 16 / bits;
    int count = 0;
    for (; p < end && (d = radix_digit(*p, bits)) >= 0; p++) {
      if (count < max_digits) {
        fraction = (fraction << bits) | (uint32_t)d;
        count++;
      }
      any_digit = true;
    }
    fraction <<= bits * (max_digits - count);  // fewer digits are left-aligned
  }
  if (!any_digit) return nullptr;
  if (p < end && (*p == 'p' || *p == 'P')) return nullptr;  // no binary exponents
  *out = (whole << 16) + fraction;
  return p;
}

// Reads the digits of a decimal numeral ('.', exponent), rounded to the
// nearest double, then scaled by 65536 and truncated toward zero; the low 32
// bits are kept. Infinities read as 0.
static const char *read_decimal_digits(const char *p, const char *end, uint32_t *out) {
  if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return nullptr;
  double value = 0;
  std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return nullptr;
  if (r.ec == std::errc::result_out_of_range) value = 0;  // too large or too small
  double scaled = std::trunc(value * 65536.0);
  if (!std::isfinite(scaled)) scaled = 0;
  // fmod is exact, so this is the truncated value modulo 2^32 for any size.
  *out = (uint32_t)(int64_t)std::fmod(scaled, 4294967296.0);
  return r.ptr;
}

// One pass over the text: a numeral holds no 'n', and an 'x' or 'b' only in
// its prefix, so reading by the prefix and requiring the whole text to be
// used refuses what a search for those letters would.
int luaO_str2d(const char *text, size_t length, lua_Number *out) {
  const char *end = text + length;
  const char *p = skip_space(text, end);
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = (*p++ == '-');
  char prefix = end - p >= 2 && p[0] == '0' ? (char)(p[1] | 0x20) : 0;
  uint32_t raw = 0;
  if (prefix == 'x')
    p = read_radix_digits(p + 2, end, 4, &raw);
  else if (prefix == 'b')
    p = read_radix_digits(p + 2, end, 1, &raw);
  else
    p = read_decimal_digits(p, end, &raw);
  if (p == nullptr || skip_space(p, end) != end) return 0;
  *out = (lua_Number)(negative ? 0u - raw : raw);
  return 1;
}

// Rounds f / 65536 * 10^decimals (f a fraction in 0..0xFFFF) to a whole
// number, ties to even as the C library's printing does.
static uint32_t round_fraction(uint32_t f, uint32_t scale) {
  uint64_t scaled = (uint64_t)f * scale;
  uint32_t q = (uint32_t)(scaled >> 16);
  uint32_t rest = (uint32_t)(scaled & 0xFFFF);
  if (rest > 0x8000 || (rest == 0x8000 && (q & 1))) q++;
  return q;
}

// Writes the digits of n (at least `width` of them, zeros in front);
// returns the end.
static char *write_digits(char *out, uint32_t n, int width) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = (char)('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count < width) digits[count++] = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// The value is exact in decimal, so this is done on integers: five places
// first; values a hair from a whole number (".9999x", ".0000x") are then
// printed to three places, the others to four, and trailing zeros dropped.
int vemox_fixed_to_string(char *buffer, lua_Number raw) {
  char *out = buffer;
  uint32_t magnitude = (uint32_t)raw;
  if (raw < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  uint32_t whole = magnitude >> 16;
  uint32_t fraction = magnitude & 0xFFFF;
  uint32_t decimals = 0;
  uint32_t scale = 1;
  if (fraction != 0) {
    uint32_t five = round_fraction(fraction, 100000);
    bool near_whole = five / 10 == 9999 || five < 10 || five == 100000;
    scale = near_whole ? 1000 : 10000;
    decimals = round_fraction(fraction, scale);
    if (decimals == scale) {  // rounded up to the next whole number
      whole++;
      decimals = 0;
    }
  }
  out = write_digits(out, whole, 1);
  if (decimals != 0) {
    int width = scale == 1000 ? 3 : 4;
    while (decimals % 10 == 0) {
      decimals /= 10;
      width--;
    }
    *out++ = '.';
    out = write_digits(out, decimals, width);
  }
  *out = '\0';
  return (int)(out - buffer);
}

int luaO_int2fb(unsigned int x) {
  if (x < 8) return (int)x;
  int e = 0;
  while (x >= 0x10) {
    x = (x >> 1) + (x & 1);  // halve, rounding up
    e++;
  }
  return ((e + 1) << 3) | (int)(x - 8);
}

int luaO_fb2int(int x) {
  int e = (x >> 3) & 0x1F;
  if (e == 0) return x;
  return (int)(((uint32_t)(x & 7) + 8) << (e - 1));
}

int luaO_ceillog2(unsigned int x) {
  // Bit length of each byte value.
  static const uint8_t bit_length[256] = {
      0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
      5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
      6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
      7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
      7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
      8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
      8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
      8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
      8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  // ceil(log2(x)) is the bit length of x - 1.
  unsigned int v = x - 1;
  int length = 0;
  while (v >= 256) {
    v >>= 8;
    length += 8;
  }
  return length + bit_length[v];
}

int luaO_hexavalue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// ---------------------------------------------------------------------------
// Arithmetic

// Division without the whole-divisor shortcut; b is not 0.
static lua_Number fdiv_general(lua_Number a, lua_Number b) {
  int64_t q = (int64_t)a * 65536 / b;
  if (q < -RAW_MAX) return -RAW_MAX;
  if (q > RAW_MAX) return RAW_MAX;
  return (lua_Number)q;
}

static lua_Number fdiv_by_zero(lua_Number a) { return a >= 0 ? RAW_MAX : -RAW_MAX; }

lua_Number vx_fdiv(lua_Number a, lua_Number b) {
  if (b == 0) return fdiv_by_zero(a);
  if (b > 0 && (b & 0xFFFF) == 0) return a / (b >> 16);
  return fdiv_general(a, b);
}

lua_Number vx_fidiv(lua_Number a, lua_Number b) {
  return (lua_Number)((uint32_t)vx_fdiv(a, b) & 0xFFFF0000u);
}

lua_Number vx_fmod(lua_Number a, lua_Number b) {
  if (b == 0) return a;
  uint32_t magnitude = b < 0 ? 0u - (uint32_t)b : (uint32_t)b;
  lua_Number m = (lua_Number)magnitude;  // -32768.0 stays negative
  // Same residue as -32768.0, but negatable.
  if (a == RAW_MIN) a = (lua_Number)(magnitude + 0x80000000u);
  if (a >= 0) return a % m;
  lua_Number r = (-a) % m;
  return (lua_Number)(magnitude - (uint32_t)r) % m;
}

// Bit-by-bit integer square root of a 64-bit number.
static uint64_t isqrt64(uint64_t n) {
  uint64_t bit = (uint64_t)1 << 60;
  while (bit > n) bit >>= 2;
  uint64_t root = 0;
  for (; bit != 0; bit >>= 2) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return root;
}

lua_Number vx_fsqrt(lua_Number a) {
  if (a < 0) return 0;
  vx_spend_cpu(8);
  return (lua_Number)isqrt64((uint64_t)a << 16);
}

// 1 / a for the power of a negative exponent.
static lua_Number pow_reciprocal(lua_Number a) {
  if (a == 0) return RAW_MAX;
  if (a > 0 && (a & 0xFFFF) == 0) return RAW_ONE / (a >> 16);
  int64_t q = ((int64_t)1 << 32) / a;
  if (q < -RAW_MAX) return -RAW_MAX;
  if (q > RAW_MAX) return RAW_MAX;
  return (lua_Number)q;
}

lua_Number vx_fpow(lua_Number a, lua_Number b) {
  if (b == 0) return RAW_ONE;
  if (b < 0) {
    a = pow_reciprocal(a);
    b = (lua_Number)(0u - (uint32_t)b);  // -32768.0 stays negative: no whole part
  }
  lua_Number result = RAW_ONE;
  lua_Number base = a;
  for (int32_t n = b >> 16; n > 0; n >>= 1) {
    if (n & 1) result = vx_fmul(result, base);
    base = vx_fmul(base, base);
  }
  // Each fraction bit k places below the point multiplies by a^(1/2^k); the
  // root is taken once more for every step down.
  uint32_t f = (uint32_t)b & 0xFFFF;
  lua_Number root = a;
  while (f != 0) {
    do {
      f <<= 1;
      if (root < 0) {  // no real root: the result becomes 0
        if (f >= 0x10000) {
          result = 0;
        } else {
          f <<= 1;
          vx_spend_cpu(8);
        }
        root = 0;
      } else {
        root = vx_fsqrt(root);
      }
    } while (f < 0x10000);
    result = vx_fmul(root, result);
    f -= 0x10000;
  }
  vx_spend_cpu(8);
  return result;
}

// ---------------------------------------------------------------------------
// Shifts and rotations

static int32_t shift_count(lua_Number amount) { return amount >> 16; }

static lua_Number shift_left(uint32_t v, int32_t s) { return (lua_Number)(v << s); }
static lua_Number shift_right(uint32_t v, int32_t s) { return (lua_Number)(v >> s); }

lua_Number vemox_shl(lua_Number value, lua_Number amount) {
  int32_t s = shift_count(amount);
  if (s >= 32 || s < -31) return 0;
  return s >= 0 ? shift_left((uint32_t)value, s) : shift_right((uint32_t)value, -s);
}

lua_Number vemox_ashr(lua_Number value, lua_Number amount) {
  int32_t s = shift_count(amount);
  if (s >= 32) return value < 0 ? -1 : 0;
  if (s < -31) return 0;
  return s >= 0 ? value >> s : shift_left((uint32_t)value, -s);
}

lua_Number vemox_lshr(lua_Number value, lua_Number amount) {
  int32_t s = shift_count(amount);
  if (s >= 32 || s < -31) return 0;
  return s >= 0 ? shift_right((uint32_t)value, s) : shift_left((uint32_t)value, -s);
}

static lua_Number rotate_left(uint32_t v, int32_t s) {
  s &= 31;  // modulo 32, also for negative counts
  if (s == 0) return (lua_Number)v;
  return (lua_Number)((v << s) | (v >> (32 - s)));
}

lua_Number vemox_rotl(lua_Number value, lua_Number amount) {
  return rotate_left((uint32_t)value, shift_count(amount));
}

lua_Number vemox_rotr(lua_Number value, lua_Number amount) {
  return rotate_left((uint32_t)value, -(shift_count(amount) & 31));
}

// ---------------------------------------------------------------------------
// Dispatch

static lua_Number peek_through(lua_Number (*hook)(lua_Number), lua_Number addr) {
  return hook ? hook(addr) : 0;
}

lua_Number luaO_arith(int op, lua_Number a, lua_Number b) {
  switch (op) {
    case VX_OP_ADD: return luai_numadd(a, b);
    case VX_OP_SUB: return luai_numsub(a, b);
    case VX_OP_MUL: return vx_fmul(a, b);
    case VX_OP_DIV: return vx_fdiv(a, b);
    case VX_OP_MOD: return vx_fmod(a, b);
    case VX_OP_POW: return vx_fpow(a, b);
    case VX_OP_BAND: return a & b;
    case VX_OP_BOR: return a | b;
    case VX_OP_BXOR: return a ^ b;
    case VX_OP_SHL: return vemox_shl(a, b);
    case VX_OP_SHR: return vemox_ashr(a, b);
    case VX_OP_LSHR: return vemox_lshr(a, b);
    case VX_OP_ROTL: return vemox_rotl(a, b);
    case VX_OP_ROTR: return vemox_rotr(a, b);
    case VX_OP_BNOT: return ~a;
    case VX_OP_IDIV: return vx_fidiv(a, b);
    case VX_OP_PEEK: return peek_through(vx_num_hooks.peek_1, a);
    case VX_OP_PEEK2: return peek_through(vx_num_hooks.peek_2, a);
    case VX_OP_PEEK4: return peek_through(vx_num_hooks.peek_4, a);
    case VX_OP_UNM: return luai_numunm(a);
    default: return 0;
  }
}
