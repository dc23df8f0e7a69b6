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

using fastfmt_detail::put_pair;
using fastfmt_detail::put_six;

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

char* fast_e6(char* p, double v) {
  SciDigits d;
  if (!sci_digits(v, d)) return via_printf(p, "%e", v);
  return put_sci_digits(p, d);
}
