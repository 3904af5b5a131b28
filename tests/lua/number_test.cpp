// Fixed-point numbers: numerals, printing and every operator, including the
// edge cases where plain integer arithmetic would overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lua/lnum.h"

namespace {

// One whole unit in 16.16 fixed point: the low 16 bits hold the fraction.
constexpr lua_Number ONE = 0x10000;
// The raw extremes: -32768.0, and just under 32768.0 (32767.99998).
constexpr lua_Number RAW_MIN = INT32_MIN;
constexpr lua_Number RAW_MAX = INT32_MAX;

// Scales by 65536 and truncates toward zero in the cast, so num(1.5) is 0x18000 and num(-0.25) is
// -0x4000.
constexpr lua_Number num(double v) { return (lua_Number)(v * 65536.0); }
// Reads a 32-bit pattern as a raw value, so raw(0xAFF30000) is negative.
constexpr lua_Number raw(uint32_t bits) { return (lua_Number)bits; }

// Sum of every amount passed to the spend_cpu hook while a ChargeCounter is installed.
int charged = 0;
void count_charge(int n) { charged += n; }

// Installs a charge counter for the lifetime of a test.
struct ChargeCounter {
  // Copied when the counter is made, before the constructor body swaps in count_charge, so the
  // destructor puts back whatever hooks were set.
  vx_num_hooks_t saved = vx_num_hooks;
  ChargeCounter() {
    charged = 0;
    vx_num_hooks.spend_cpu = count_charge;
  }
  ~ChargeCounter() { vx_num_hooks = saved; }
};

// Checks that the returned length matches the text's length, then returns the text.
std::string print(lua_Number x) {
  char buffer[LUAI_MAXNUMBER2STR];
  int length = vemox_fixed_to_string(buffer, x);
  EXPECT_EQ((size_t)length, strlen(buffer));
  return buffer;
}

// Spreads samples over all 2^32 raw values, plus the edges.
template <class F>
void for_sample_raws(int count, F f) {
  // The edges go first, so every sweep covers zero, plus and minus one raw unit, plus and minus
  // 1.0, and both ends of the range.
  for (lua_Number edge : {0, 1, -1, 2, -2, ONE, -ONE, RAW_MIN, RAW_MIN + 1, RAW_MAX, RAW_MAX - 1})
    f(edge);
  // A fixed-seed linear congruential step. Unsigned arithmetic wraps modulo 2^32, so each run sees
  // the same samples spread over the whole bit range.
  uint32_t x = 0x12345678;
  for (int i = 0; i < count; i++) {
    x = x * 1664525u + 1013904223u;
    f((lua_Number)x);
  }
}

// ---------------------------------------------------------------------------
// Numerals

struct ParseCase {
  std::string text;
  bool ok;
  lua_Number value;
};

void check_parses(const std::initializer_list<ParseCase> &cases) {
  for (const ParseCase &c : cases) {
    // A sentinel that no case expects, so a failed parse that still wrote to out shows up.
    lua_Number out = 0x5A5A5A5A;
    int ok = luaO_str2d(c.text.data(), c.text.size(), &out);
    EXPECT_EQ(ok, c.ok ? 1 : 0) << "\"" << c.text << "\"";
    // A failed parse leaves the output alone.
    EXPECT_EQ(out, c.ok ? c.value : 0x5A5A5A5A) << "\"" << c.text << "\"";
  }
}

// Whole digits keep only their low 16 bits, so "0x12345" is 0x2345 and "0x8000" lands on -32768.0.
// Fraction digits past the fourth are dropped.
TEST(Numeral, Hexadecimal) {
  check_parses({
      {"0x10", true, num(16)},
      {"0x1.8", true, num(1.5)},
      {"0x10000", true, 0},  // only the low 16 whole bits survive
      {"0x12345", true, num(0x2345)},
      {"0xffff", true, -ONE},
      {"-0x1", true, -ONE},
      {"+0x2", true, num(2)},
      {"0X1A", true, num(26)},
      {" \t0x10\n ", true, num(16)},
      {"0x1.", true, ONE},
      {"0x.8", true, num(0.5)},
      {"0x.08", true, num(0.03125)},
      {"0x.123456", true, 0x1234},  // digits after the fourth are ignored
      {"0x8000", true, RAW_MIN},
      {"0x1p4", false, 0},
      {"0x", false, 0},
      {"0x.", false, 0},
      {"-0x", false, 0},
      {"0x1g", false, 0},
      {"12x", false, 0},
      {"x12", false, 0},
      {"0x1n", false, 0},
      {"0b1x", false, 0},  // 'x' anywhere selects hexadecimal
  });
}

// Seventeen 1s keep the low sixteen, 0xFFFF, which reads as -1.0. At most sixteen fraction digits
// count.
TEST(Numeral, Binary) {
  check_parses({
      {"0b101.1", true, num(5.5)},
      {"0B11", true, num(3)},
      {"-0b1", true, -ONE},
      {"0b1.", true, ONE},
      {"0b.1", true, num(0.5)},
      {"0b11111111111111111", true, -ONE},            // seventeen 1s: low 16 bits
      {"0b.0000000000000001", true, 1},                // sixteenth fraction digit
      {"0b.00000000000000011", true, 1},               // seventeenth is ignored
      {"0b", false, 0},
      {"0b.", false, 0},
      {"0b2", false, 0},
      {"0b1p1", false, 0},
      {"b12", false, 0},
      {"12b", false, 0},
  });
}

// Values are scaled, truncated toward zero, then wrapped. "1e5" is 100000, and 100000 minus 65536
// is 34464, which reads as -31072. "0.1" is 6553.6, kept as 6553, that is 0x1999. "40000.5" wraps
// to -25535.5.
TEST(Numeral, Decimal) {
  check_parses({
      {" 12 ", true, num(12)},
      {"\t\n\v\f\r7\r\n", true, num(7)},
      {"1e3", true, num(1000)},
      {"1E3", true, num(1000)},
      {"1e+3", true, num(1000)},
      {"1e-3", true, 65},  // 65.536 truncated
      {"1e5", true, num(-31072)},
      {"32767.99999", true, RAW_MAX},
      {"32768", true, RAW_MIN},
      {"65536", true, 0},
      {"40000.5", true, num(-25535.5)},
      {"0.00001", true, 0},
      {"0.1", true, 0x1999},
      {"-0.1", true, -0x1999},
      {"-1.5", true, num(-1.5)},
      {"-0", true, 0},
      {".5", true, num(0.5)},
      {"+.5", true, num(0.5)},
      {"5.", true, num(5)},
      {"12a", false, 0},
      {"1e", false, 0},
      {"1 2", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"+-1", false, 0},
      {"- 1", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"-Infinity", false, 0},
      {"NAN", false, 0},
      {std::string("12\0", 3), false, 0},  // the whole length must be the numeral
      {std::string("1\0x", 3), false, 0},
  });
}

// The scaled value keeps only its low 32 bits, so large decimals wrap rather than saturate, and
// some, such as 1e20, end at 0.
TEST(Numeral, DecimalsBeyondTheIntegerRangeWrapTo32Bits) {
  check_parses({
      {"987654321098765", true, 0x500D0000},
      {"-987654321098765", true, raw(0xAFF30000)},
      {"1e15", true, RAW_MIN},
      {"12345678901234567890", true, 0x08000000},
      {"1e20", true, 0},
      {"3.4e38", true, 0},
      {"1e308", true, 0},
      // Beyond the double range the conversion gives infinity or zero: 0.
      {"1e400", true, 0},
      {"-1e400", true, 0},
      {"1e-400", true, 0},
  });
}

// The decimal branch rounds like the system's strtod in the C locale.
TEST(Numeral, DecimalMatchesStrtod) {
  // The formats give fixed, general, exponent and long forms, and the last wraps the numeral in
  // spaces to exercise trimming.
  const char *formats[] = {"%.6f", "%.10g", "%.3e", "%.17g", " %.2f  "};
  for_sample_raws(20000, [&](lua_Number x) {
    // The 1.37 factor moves values off the 1/65536 grid and pushes some past plus or minus 32768,
    // so rounding and wrapping are both tested.
    double v = x / 65536.0 * 1.37;
    for (const char *format : formats) {
      char text[64];
      snprintf(text, sizeof text, format, v);
      double d = strtod(text, nullptr);
      // The expected value comes from strtod, is scaled and truncated toward zero, then keeps its
      // low 32 bits through the unsigned cast.
      lua_Number expected = (lua_Number)(uint32_t)(int64_t)std::trunc(d * 65536.0);
      lua_Number out = 0;
      ASSERT_EQ(luaO_str2d(text, strlen(text), &out), 1) << text;
      ASSERT_EQ(out, expected) << text;
    }
  });
}

// ---------------------------------------------------------------------------
// Printing

TEST(Printing, KnownValues) {
  // For example, 0x5555 is 0.33333 and prints "0.3333"; one raw unit is 0.0000153 and prints "0",
  // and -1 raw prints "-0".
  struct {
    lua_Number raw;
    const char *text;
  } cases[] = {
      {0, "0"},
      {ONE, "1"},
      {num(0.5), "0.5"},
      {-num(0.5), "-0.5"},
      {0x199A, "0.1"},
      {0x5555, "0.3333"},
      {0xFFFF, "1"},
      {0xFFFC, "1"},           // 0.99994: ".9999" rounds at three places
      {0x10004, "1"},          // 1.00006: ".0000" rounds at three places
      {RAW_MAX, "32768"},
      {RAW_MIN, "-32768"},
      {RAW_MIN + 1, "-32768"},
      {1, "0"},
      {-1, "-0"},
      {2, "0"},
      {7, "0.0001"},
      {808714, "12.34"},
      {2048, "0.0312"},        // 0.03125: ties go to even, as printf does
      {num(-100), "-100"},
      {num(32767), "32767"},
      {num(1000.25), "1000.25"},
  };
  for (const auto &c : cases) EXPECT_EQ(print(c.raw), c.text) << std::hex << c.raw;
}

// The printer follows the "%0.5f" / "%0.3f" / "%0.4f" rule of the C library.
std::string printf_rule(lua_Number x) {
  double v = x / 65536.0;
  char text[64];
  snprintf(text, sizeof text, "%0.5f", v);
  const char *second = (strstr(text, ".9999") || strstr(text, ".0000")) ? "%0.3f" : "%0.4f";
  snprintf(text, sizeof text, second, v);
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == '0') n--;
  if (n > 0 && text[n - 1] == '.') n--;
  text[n] = '\0';
  return text;
}

// Eleven characters covers the widest result, such as "-32767.9999": a sign, five digits, a point
// and four decimals.
TEST(Printing, MatchesTheFormatRuleAndFitsEleven) {
  for_sample_raws(300000, [](lua_Number x) {
    std::string got = print(x);
    ASSERT_EQ(got, printf_rule(x)) << std::hex << x;
    ASSERT_LE(got.size(), 11u);
  });
}

// Every fraction, on whole parts where rounding carries into them and on
// both sides of zero.
TEST(Printing, EveryFractionMatchesTheFormatRule) {
  // Whole parts made of 9s are where a rounded fraction carries into a new digit: 9 plus
  // 0xFFFF/65536 prints as "10". The negative whole parts check the sign with every fraction.
  for (int32_t whole : {0, 1, 9, 99, 999, 9999, 32767, -1, -10, -32768}) {
    for (int32_t f = 0; f < 0x10000; f++) {
      // The whole part's bits go into the top 16, so whole -1 with fraction f is -1 + f/65536.
      lua_Number x = (lua_Number)(((uint32_t)whole << 16) | (uint32_t)f);
      ASSERT_EQ(print(x), printf_rule(x)) << std::hex << x;
    }
  }
}

TEST(Printing, PrintedTextParsesBackClose) {
  for_sample_raws(20000, [](lua_Number x) {
    std::string text = print(x);
    lua_Number back = 0;
    ASSERT_EQ(luaO_str2d(text.data(), text.size(), &back), 1) << text;
    // Four (or three, near whole numbers) decimals; 32768 wraps to -32768.
    int64_t diff = std::llabs((int64_t)back - x);
    // Four decimals err by up to 0.00005, about 3.3 raw units, and three by up to 0.0005, about
    // 33. The second clause allows RAW_MAX to print as 32768 and parse back as -32768.
    ASSERT_TRUE(diff <= 36 || diff >= (1LL << 32) - 36) << text << " " << x;
  });
}

// ---------------------------------------------------------------------------
// Multiplication and division

TEST(Arithmetic, Multiplication) {
  // Per these cases the product rounds toward minus infinity and keeps only 32 bits: 1 raw times 1
  // raw gives 0, and -1 raw times 1 raw gives -1.
  EXPECT_EQ(vx_fmul(num(2), num(3)), num(6));
  EXPECT_EQ(vx_fmul(num(0.5), num(0.5)), num(0.25));
  EXPECT_EQ(vx_fmul(num(-1.5), num(2)), num(-3));
  EXPECT_EQ(vx_fmul(1, 1), 0);
  EXPECT_EQ(vx_fmul(-1, 1), -1);                   // rounds toward minus infinity
  EXPECT_EQ(vx_fmul(-1, num(0.5)), -1);
  // 200 times 200 is 40000, which wraps by 65536 to -25536.
  EXPECT_EQ(vx_fmul(num(200), num(200)), num(-25536));  // wraps
  EXPECT_EQ(vx_fmul(num(256), num(256)), 0);
  // +32768.0 does not fit and wraps back to -32768.0.
  EXPECT_EQ(vx_fmul(RAW_MIN, -ONE), RAW_MIN);
  EXPECT_EQ(vx_fmul(RAW_MIN, RAW_MIN), 0);
  EXPECT_EQ(vx_fmul(RAW_MAX, RAW_MAX), -ONE);  // low 32 bits of 2^46 - 2^16
}

// Division by zero saturates: a non-negative dividend gives RAW_MAX and a negative one gives
// -RAW_MAX, never RAW_MIN.
TEST(Arithmetic, Division) {
  struct {
    lua_Number a, b, q;
  } cases[] = {
      {ONE, 0, RAW_MAX},
      {0, 0, RAW_MAX},
      {-ONE, 0, -RAW_MAX},
      {RAW_MIN, 0, -RAW_MAX},
      {num(7), num(2), num(3.5)},
      {ONE, num(3), 0x5555},
      {num(-7), num(2), num(-3.5)},
      {num(0.5), num(0.25), num(2)},
      {-7, num(2), -3},              // whole divisor: truncates toward zero
      {-7, num(-2), 3},              // general path truncates toward zero too
      {RAW_MIN, ONE, RAW_MIN},
      {RAW_MIN, -ONE, RAW_MAX},      // clamped
      {RAW_MIN, num(0.5), -RAW_MAX}, // clamped
      {ONE, -1, -RAW_MAX},
      {ONE, 1, RAW_MAX},
      {RAW_MAX, 1, RAW_MAX},
  };
  for (const auto &c : cases)
    EXPECT_EQ(vx_fdiv(c.a, c.b), c.q) << std::hex << c.a << " / " << c.b;
}

TEST(Arithmetic, DivisionMatchesExactQuotientOverSweep) {
  for_sample_raws(400, [](lua_Number a) {
    for_sample_raws(400, [a](lua_Number b) {
      if (b == 0) return;
      // The exact quotient truncated toward zero, saturated to +-0x7FFFFFFF
      // except by a whole positive divisor (where it always fits).
      int64_t exact = (int64_t)a * 65536 / b;
      int64_t saturated = std::max<int64_t>(-RAW_MAX, std::min<int64_t>(RAW_MAX, exact));
      // With such a divisor |a·65536/b| is at most |a|, so the quotient fits, and RAW_MIN divided
      // by 1.0 must stay RAW_MIN instead of clamping to -RAW_MAX.
      bool whole = b > 0 && (b & 0xFFFF) == 0;
      ASSERT_EQ(vx_fdiv(a, b), whole ? exact : saturated) << a << " / " << b;
    });
  });
}

// Unlike vx_fdiv, the quotient rounds toward minus infinity, so -7/2 gives -4. On division by
// zero, a non-negative dividend gives 32767.0 and a negative one gives -32768.0.
TEST(Arithmetic, IntegerDivision) {
  EXPECT_EQ(vx_fidiv(num(7), num(2)), num(3));
  EXPECT_EQ(vx_fidiv(num(-7), num(2)), num(-4));
  EXPECT_EQ(vx_fidiv(num(-3), num(2)), num(-2));
  EXPECT_EQ(vx_fidiv(num(6), num(-2)), num(-3));
  EXPECT_EQ(vx_fidiv(ONE, 0), num(32767));
  EXPECT_EQ(vx_fidiv(0, 0), num(32767));
  EXPECT_EQ(vx_fidiv(-ONE, 0), RAW_MIN);
  EXPECT_EQ(vx_fidiv(RAW_MIN, -ONE), num(32767));
}

// The remainder lies in [0, |b|) whatever the signs, so -5 % 3 and -5 % -3 are both 1. A zero
// divisor returns a unchanged.
TEST(Arithmetic, Modulo) {
  struct {
    lua_Number a, b, r;
  } cases[] = {
      {num(5), num(3), num(2)},
      {num(-5), num(3), num(1)},
      {num(5), num(-3), num(2)},
      {num(-5), num(-3), num(1)},
      {num(-6), num(3), 0},
      {num(5.5), 0, num(5.5)},
      {RAW_MIN, 0, RAW_MIN},
      {num(-0.25), ONE, num(0.75)},
      {RAW_MIN, num(3), num(1)},   // -32768 = -10923 * 3 + 1
      {RAW_MIN, -num(3), num(1)},
      {RAW_MIN, RAW_MIN, 0},
      {ONE, RAW_MIN, ONE},         // a -32768.0 divisor stays negative
      {-ONE, RAW_MIN, num(32767)},
      {RAW_MAX, 1, 0},
      {-5, num(1), ONE - 5},
  };
  for (const auto &c : cases)
    EXPECT_EQ(vx_fmod(c.a, c.b), c.r) << std::hex << c.a << " % " << c.b;
}

TEST(Arithmetic, ModuloIsAResidueInRange) {
  for_sample_raws(400, [](lua_Number a) {
    for_sample_raws(400, [a](lua_Number b) {
      // Zero divisors return a, and the RAW_MIN divisor is checked case by case in Modulo, so both
      // are left out here.
      if (b == 0 || b == RAW_MIN) return;
      lua_Number r = vx_fmod(a, b);
      int64_t m = std::llabs((int64_t)b);
      ASSERT_GE(r, 0) << a << " % " << b;
      ASSERT_LT(r, m) << a << " % " << b;
      // That a minus r is a multiple of |b| shows r is a residue of a, not merely some value in
      // range.
      ASSERT_EQ((((int64_t)a - r) % m), 0) << a << " % " << b;
    });
  });
}

// ---------------------------------------------------------------------------
// Powers and roots

TEST(Arithmetic, Power) {
  struct {
    lua_Number a, b, r;
  } cases[] = {
      {num(2), num(10), num(1024)},
      {num(2), num(15), RAW_MIN},     // wraps
      {num(2), num(16), 0},
      {num(2), num(-1), num(0.5)},
      {num(3), num(-1), 0x5555},
      {num(0.5), num(-1), num(2)},
      {num(-2), num(-1), num(-0.5)},
      {0, num(-1), RAW_MAX},
      {num(4), num(0.5), num(2)},
      {num(16), num(0.25), num(2)},
      {num(2), num(0.5), 0x16A09},
      {num(2), num(1.5), 0x2D412},
      {0, 0, ONE},
      {num(-5), 0, ONE},
      {num(-8), num(0.5), 0},
      {num(-8), num(0.25), 0},
      {num(-4), num(1.5), 0},
      {num(-2), num(3), num(-8)},
      {num(-2), num(2), num(4)},
      {num(5), RAW_MIN, ONE},          // -32768 has no whole part once negated
      {0, num(0.5), 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(vx_fpow(c.a, c.b), c.r) << std::hex << c.a << " ^ " << c.b;
}

// By these cases, a zero exponent charges nothing and any other charges 8, and each square root
// taken for the fraction adds 8; 16^0.25 takes two roots, so 8 + 16 = 24.
TEST(Arithmetic, PowerAndRootCharges) {
  ChargeCounter counter;
  struct {
    lua_Number a, b;
    int charge;
  } cases[] = {
      {num(3), 0, 0},
      {num(2), num(10), 8},
      {num(4), num(0.5), 16},
      {num(16), num(0.25), 24},
      {num(2), 1, 16 * 8 + 8},      // sixteen roots down to the lowest bit
      {num(-8), num(0.5), 8},       // the first bit meets the negative base: no root
      {num(-8), num(0.25), 16},     // one more doubling, one charge
      {num(-8), num(0.75), 16},
      {num(5), RAW_MIN, 8},
  };
  for (const auto &c : cases) {
    charged = 0;
    vx_fpow(c.a, c.b);
    EXPECT_EQ(charged, c.charge) << std::hex << c.a << " ^ " << c.b;
  }
  // charged is not reset between the root calls below, so the totals 8 and then 16 show one charge
  // of 8 for each root of a non-negative value; a negative value returns 0 at no charge.
  charged = 0;
  EXPECT_EQ(vx_fsqrt(num(-4)), 0);
  EXPECT_EQ(charged, 0);
  EXPECT_EQ(vx_fsqrt(0), 0);
  EXPECT_EQ(charged, 8);
  EXPECT_EQ(vx_fsqrt(num(2)), 0x16A09);
  EXPECT_EQ(charged, 16);
  EXPECT_EQ(print(0x16A09), "1.4142");
}

TEST(Arithmetic, SquareRootIsTheFloorRoot) {
  EXPECT_EQ(vx_fsqrt(num(4)), num(2));
  EXPECT_EQ(vx_fsqrt(num(0.25)), num(0.5));
  // RAW_MIN is negative, so its root is 0.
  EXPECT_EQ(vx_fsqrt(RAW_MAX), 0xB504F3);
  EXPECT_EQ(vx_fsqrt(RAW_MIN), 0);
  for_sample_raws(100000, [](lua_Number a) {
    if (a < 0) return;
    // The root of a/65536, scaled back up by 65536, is the root of a·65536, so r must be the
    // integer floor root of n = a << 16.
    uint64_t n = (uint64_t)a << 16;
    uint64_t r = (uint64_t)vx_fsqrt(a);
    ASSERT_LE(r * r, n) << a;
    ASSERT_GT((r + 1) * (r + 1), n) << a;
  });
}

// ---------------------------------------------------------------------------
// Shifts and rotations

TEST(Arithmetic, ShiftsAndRotations) {
  EXPECT_EQ(vemox_shl(ONE, num(15)), RAW_MIN);
  EXPECT_EQ(vemox_shl(ONE, num(32)), 0);
  EXPECT_EQ(vemox_shl(ONE, num(31)), 0);
  EXPECT_EQ(vemox_shl(1, num(31)), RAW_MIN);
  EXPECT_EQ(vemox_shl(ONE, num(-1)), num(0.5));
  EXPECT_EQ(vemox_shl(-ONE, num(-1)), 0x7FFF8000);      // logical the other way
  EXPECT_EQ(vemox_shl(-ONE, num(-0.5)), 0x7FFF8000);    // the floor of -0.5 is -1
  EXPECT_EQ(vemox_shl(-1, num(-31)), 1);
  EXPECT_EQ(vemox_shl(-1, num(-32)), 0);
  EXPECT_EQ(vemox_shl(-1, RAW_MIN), 0);
  EXPECT_EQ(vemox_shl(num(3), num(1.99)), num(6));

  // An arithmetic right shift by 32 or more leaves only sign bits: -1 raw for a negative value, 0
  // otherwise.
  EXPECT_EQ(vemox_ashr(-ONE, num(40)), -1);
  EXPECT_EQ(vemox_ashr(ONE, num(40)), 0);
  EXPECT_EQ(vemox_ashr(RAW_MIN, num(31)), -1);
  EXPECT_EQ(vemox_ashr(num(-4), num(1)), num(-2));
  EXPECT_EQ(vemox_ashr(ONE, num(-1)), num(2));
  EXPECT_EQ(vemox_ashr(-1, num(-31)), RAW_MIN);
  EXPECT_EQ(vemox_ashr(-1, num(-32)), 0);
  EXPECT_EQ(vemox_ashr(-1, RAW_MAX), -1);

  // The logical shift fills with zeros, so -1.0 shifted by 16 leaves 0xFFFF.
  EXPECT_EQ(vemox_lshr(-ONE, num(16)), 0xFFFF);
  EXPECT_EQ(vemox_lshr(-1, num(31)), 1);
  EXPECT_EQ(vemox_lshr(-1, num(32)), 0);
  EXPECT_EQ(vemox_lshr(ONE, num(-15)), RAW_MIN);
  EXPECT_EQ(vemox_lshr(ONE, num(-32)), 0);

  // Rotations take the amount modulo 32: 36 acts as 4, 33 as 1, and RAW_MIN, whose floor is
  // -32768, as 0.
  EXPECT_EQ(vemox_rotl(RAW_MIN, ONE), 1);
  EXPECT_EQ(vemox_rotl(0x12345678, num(32)), 0x12345678);
  EXPECT_EQ(vemox_rotl(0x12345678, num(4)), 0x23456781);
  EXPECT_EQ(vemox_rotl(0x12345678, num(-4)), raw(0x81234567));
  EXPECT_EQ(vemox_rotl(0x12345678, num(36)), 0x23456781);
  EXPECT_EQ(vemox_rotl(0x12345678, RAW_MIN), 0x12345678);
  EXPECT_EQ(vemox_rotr(1, ONE), RAW_MIN);
  EXPECT_EQ(vemox_rotr(0x12345678, num(4)), raw(0x81234567));
  EXPECT_EQ(vemox_rotr(0x12345678, num(-4)), 0x23456781);
  EXPECT_EQ(vemox_rotr(0x12345678, num(33)), 0x091A2B3C);
  EXPECT_EQ(vemox_rotr(0x12345678, num(-0.5)), 0x2468ACF0);
}

// ---------------------------------------------------------------------------
// The dispatcher

lua_Number fake_peek_1(lua_Number addr) { return addr + 1; }
lua_Number fake_peek_2(lua_Number addr) { return addr + 2; }
lua_Number fake_peek_4(lua_Number addr) { return addr + 4; }

TEST(Arithmetic, DispatcherCoversEveryOperator) {
  // Saved before the peek hooks are cleared and restored at the end, so later tests see the
  // original hooks.
  vx_num_hooks_t saved = vx_num_hooks;
  vx_num_hooks.peek_1 = nullptr;
  vx_num_hooks.peek_2 = nullptr;
  vx_num_hooks.peek_4 = nullptr;
  lua_Number a = num(-7.25), b = num(2.5);
  // Addition and subtraction wrap at 32 bits.
  EXPECT_EQ(luaO_arith(VX_OP_ADD, RAW_MAX, 1), RAW_MIN);
  EXPECT_EQ(luaO_arith(VX_OP_SUB, RAW_MIN, 1), RAW_MAX);
  EXPECT_EQ(luaO_arith(VX_OP_ADD, a, b), num(-4.75));
  EXPECT_EQ(luaO_arith(VX_OP_SUB, a, b), num(-9.75));
  EXPECT_EQ(luaO_arith(VX_OP_MUL, a, b), vx_fmul(a, b));
  EXPECT_EQ(luaO_arith(VX_OP_DIV, a, b), vx_fdiv(a, b));
  EXPECT_EQ(luaO_arith(VX_OP_MOD, a, b), vx_fmod(a, b));
  EXPECT_EQ(luaO_arith(VX_OP_POW, b, num(2)), num(6.25));
  EXPECT_EQ(luaO_arith(VX_OP_BAND, a, b), a & b);
  EXPECT_EQ(luaO_arith(VX_OP_BOR, a, b), a | b);
  EXPECT_EQ(luaO_arith(VX_OP_BXOR, a, b), a ^ b);
  EXPECT_EQ(luaO_arith(VX_OP_SHL, a, b), vemox_shl(a, b));
  EXPECT_EQ(luaO_arith(VX_OP_SHR, a, b), vemox_ashr(a, b));
  EXPECT_EQ(luaO_arith(VX_OP_LSHR, a, b), vemox_lshr(a, b));
  EXPECT_EQ(luaO_arith(VX_OP_ROTL, a, b), vemox_rotl(a, b));
  EXPECT_EQ(luaO_arith(VX_OP_ROTR, a, b), vemox_rotr(a, b));
  // BNOT and UNM act on the first operand, and negating -32768.0 wraps back to itself.
  EXPECT_EQ(luaO_arith(VX_OP_BNOT, 0, b), -1);
  EXPECT_EQ(luaO_arith(VX_OP_IDIV, a, b), num(-3));
  EXPECT_EQ(luaO_arith(VX_OP_UNM, a, a), num(7.25));
  EXPECT_EQ(luaO_arith(VX_OP_UNM, RAW_MIN, RAW_MIN), RAW_MIN);
  EXPECT_EQ(luaO_arith(VX_OP_PEEK, num(10), 0), 0);  // no console: reads 0
  vx_num_hooks.peek_1 = fake_peek_1;
  vx_num_hooks.peek_2 = fake_peek_2;
  vx_num_hooks.peek_4 = fake_peek_4;
  EXPECT_EQ(luaO_arith(VX_OP_PEEK, num(10), 0), num(10) + 1);
  EXPECT_EQ(luaO_arith(VX_OP_PEEK2, num(10), 0), num(10) + 2);
  EXPECT_EQ(luaO_arith(VX_OP_PEEK4, num(10), 0), num(10) + 4);
  // Codes outside the operator set give 0.
  EXPECT_EQ(luaO_arith(20, a, b), 0);
  EXPECT_EQ(luaO_arith(-1, a, b), 0);
  vx_num_hooks = saved;
}

// ---------------------------------------------------------------------------
// Table-size bytes and small helpers

TEST(Numbers, FloatingPointBytesRoundUp) {
  // A byte holds values below 8 as they are and larger ones as a mantissa and exponent, rounded
  // up: 17 comes back as 18 and 100 as 104.
  EXPECT_EQ(luaO_int2fb(0), 0);
  EXPECT_EQ(luaO_int2fb(7), 7);
  EXPECT_EQ(luaO_int2fb(8), 8);
  EXPECT_EQ(luaO_fb2int(luaO_int2fb(17)), 18);
  EXPECT_EQ(luaO_fb2int(luaO_int2fb(100)), 104);
  // For each x, the chosen byte decodes to at least x and the byte just below it decodes to less,
  // so it is the smallest byte that covers x.
  for (unsigned x = 0; x < 200000; x++) {
    int fb = luaO_int2fb(x);
    ASSERT_GE(luaO_fb2int(fb), (int)x) << x;
    if (fb > 0) {
      ASSERT_LT(luaO_fb2int(fb - 1), (int)x) << x;
    }
  }
  EXPECT_EQ(luaO_fb2int(0xFF), (int)0xC0000000u);  // largest byte: wraps, no overflow trap
}

TEST(Numbers, CeilLog2AndHexDigits) {
  struct {
    unsigned x;
    int log;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {255, 8}, {256, 8}, {257, 9},
               {65536, 16}, {65537, 17}, {0x80000000u, 31}, {0xFFFFFFFFu, 32}};
  // luaO_ceillog2 is the exponent of the smallest power of two not below x, so 257 gives 9 and 256
  // gives 8.
  for (const auto &c : cases) EXPECT_EQ(luaO_ceillog2(c.x), c.log) << c.x;
  EXPECT_EQ(luaO_hexavalue('0'), 0);
  EXPECT_EQ(luaO_hexavalue('9'), 9);
  // Letter digits are accepted in either case.
  EXPECT_EQ(luaO_hexavalue('a'), 10);
  EXPECT_EQ(luaO_hexavalue('F'), 15);
}

TEST(Numbers, IntegersCrossWithShiftAndFloor) {
  // Converts by shifting into the whole bits, wrapping at 16 bits: 32768 becomes -32768.0, and
  // 65536 and INT32_MIN both become 0.
  EXPECT_EQ(lua_int2number(3), num(3));
  EXPECT_EQ(lua_int2number(-3), num(-3));
  EXPECT_EQ(lua_int2number(32768), RAW_MIN);
  EXPECT_EQ(lua_int2number(65536), 0);
  EXPECT_EQ(lua_int2number(INT32_MIN), 0);
  // The conversion back takes the floor: -0.5 gives -1 and 0x1FFFF (1.99998) gives 1.
  EXPECT_EQ(lua_number2int(num(-0.5)), -1);
  EXPECT_EQ(lua_number2int(0x1FFFF), 1);
  EXPECT_EQ(lua_number2int(RAW_MIN), -32768);
}

}  // namespace
