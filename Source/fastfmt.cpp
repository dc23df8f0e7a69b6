#include "fastfmt.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

__extension__ typedef unsigned __int128 u128;

char* via_printf(char* p, const char* format, double v) {
  int n = std::snprintf(p, kFastFmtMax, format, v);
  if (n < 0) return p;
  return p + (static_cast<std::size_t>(n) < kFastFmtMax ? n : kFastFmtMax - 1);
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void put_pair(char* p, std::uint64_t v) { std::memcpy(p, kPairs + 2 * v, 2); }

// The six decimals of v < 10^6, zero-padded.
inline char* put_six(char* p, std::uint64_t v) {
  put_pair(p, v / 10000);
  put_pair(p + 2, v / 100 % 100);
  put_pair(p + 4, v % 100);
  return p + 6;
}

char* put_uint(char* p, std::uint64_t v) {
  char tmp[20];
  char* t = tmp + sizeof tmp;
  while (v >= 100) {
    t -= 2;
    put_pair(t, v % 100);
    v /= 100;
  }
  if (v >= 10) {
    t -= 2;
    put_pair(t, v);
  } else {
    *--t = static_cast<char>('0' + v);
  }
  std::size_t n = static_cast<std::size_t>(tmp + sizeof tmp - t);
  std::memcpy(p, t, n);
  return p + n;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^E for E = -16..29, nearest doubles: where one lies off its power by a
// rounding, the decade test may miss and the range check hands over to printf.
constexpr double kDecade[] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5,
                              1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,  1e4,  1e5,  1e6,  1e7,
                              1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16, 1e17, 1e18, 1e19,
                              1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28, 1e29};

}  // namespace

// v = m * 2^e exactly; the six decimals are round(|v| * 10^6) with ties to
// even, computed on integers, as printf rounds the exact binary value.
char* fast_f6(char* p, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return via_printf(p, "%f", v);  // inf, nan

  std::uint64_t q = 0;  // |v| * 10^6, rounded
  if (biased != 0) {
    const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
    const int e = biased - 1075;
    if (e >= 0) {
      if (e > 10) return via_printf(p, "%f", v);  // |v| >= 2^63: past the integer fast path
      const std::uint64_t whole = m << e;
      if (negative) *p++ = '-';
      p = put_uint(p, whole);
      std::memcpy(p, ".000000", 7);
      return p + 7;
    }
    const int k = -e;
    if (k <= 80) {  // beyond, m * 10^6 < 2^73 is below half of 2^k: rounds to 0
      const u128 prod = static_cast<u128>(m) * 1000000u;
      u128 whole = prod >> k;
      const u128 rest = prod - (whole << k);
      const u128 half = static_cast<u128>(1) << (k - 1);
      if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
      if (whole > static_cast<u128>(UINT64_MAX)) return via_printf(p, "%f", v);
      q = static_cast<std::uint64_t>(whole);
    }
  }
  // Subnormals and zero print as zero, with the sign kept.
  if (negative) *p++ = '-';
  p = put_uint(p, q / 1000000);
  *p++ = '.';
  return put_six(p, q % 1000000);
}

// Seven significant digits: one product with an exact power of ten gives
// |v| * 10^(6 - E) within 2^-30; unless its fraction lies that close to one
// half, rounding it gives the digits of the exact value. Outside the decades
// whose power of ten is exact, and for subnormals, printf decides.
char* fast_e6(char* p, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0x7FF || biased == 0) {
    if (biased == 0 && (bits << 1) == 0) {  // zero
      if (negative) *p++ = '-';
      std::memcpy(p, "0.000000e+00", 12);
      return p + 12;
    }
    return via_printf(p, "%e", v);  // inf, nan, subnormals
  }
  const double a = negative ? -v : v;
  // floor(log10(2^b)) by the usual multiply and shift; the decade of a is that or one more.
  int exp10 = ((biased - 1023) * 78913) >> 18;
  if (exp10 < -16 || exp10 > 27) return via_printf(p, "%e", v);
  exp10 += a >= kDecade[exp10 + 1 + 16] ? 1 : 0;
  const int shift = 6 - exp10;
  const double s = shift >= 0 ? a * kPow10[shift] : a / kPow10[-shift];
  if (!(s >= 1e6 && s < 1e7)) return via_printf(p, "%e", v);  // a next to a power of ten
  const std::uint64_t whole = static_cast<std::uint64_t>(s);
  const double rest = s - static_cast<double>(whole);  // exact: s < 2^24
  // One test, not two: a rest on either side of one half is equally likely,
  // and a branch on which side cost more than the conversion around it.
  if (std::fabs(rest - 0.5) < 4e-9) return via_printf(p, "%e", v);
  std::uint64_t r = whole + (rest > 0.5 ? 1 : 0);
  if (r == 10000000) {
    r = 1000000;
    ++exp10;
  }
  if (negative) *p++ = '-';
  p[0] = static_cast<char>('0' + r / 1000000);
  p[1] = '.';
  put_six(p + 2, r % 1000000);
  p[8] = 'e';
  int x = exp10;
  p[9] = x < 0 ? '-' : '+';
  if (x < 0) x = -x;
  put_pair(p + 10, static_cast<std::uint64_t>(x));  // |E| <= 28 here
  return p + 12;
}
