#include "numfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Beyond these the fast path is not used (and the callers never ask for them).
constexpr int kMaxPrecision = 17;
constexpr int kMaxWidth = 40;

char* via_printf_fixed(char* p, double v, int precision, int width) {
  int n = std::snprintf(p, kNumMax, "%*.*f", width, precision, v);
  return p + (n < 0 ? 0 : std::min(static_cast<std::size_t>(n), kNumMax - 1));
}

char* via_printf_sci(char* p, double v, int precision) {
  int n = std::snprintf(p, kNumMax, "%.*e", precision, v);
  return p + (n < 0 ? 0 : std::min(static_cast<std::size_t>(n), kNumMax - 1));
}

// ---- exact conversions in integer arithmetic ----
//
// A finite double is m * 2^e with an integer m below 2^53. Scaled by a power
// of ten it is a fraction N / D of integers; the printed digits are N / D
// rounded to an integer, half to even on exact ties, which is what printf
// does in the default rounding mode. Where N or D would not fit in 128 bits
// the conversion is left to to_chars.

__extension__ typedef unsigned __int128 u128;

// Precisions up to this take the integer paths.
constexpr int kExactPrecision = 9;

constexpr std::uint64_t kPow10[20] = {1ULL,
                                      10ULL,
                                      100ULL,
                                      1000ULL,
                                      10000ULL,
                                      100000ULL,
                                      1000000ULL,
                                      10000000ULL,
                                      100000000ULL,
                                      1000000000ULL,
                                      10000000000ULL,
                                      100000000000ULL,
                                      1000000000000ULL,
                                      10000000000000ULL,
                                      100000000000000ULL,
                                      1000000000000000ULL,
                                      10000000000000000ULL,
                                      100000000000000000ULL,
                                      1000000000000000000ULL,
                                      10000000000000000000ULL};

u128 pow10_128(int n) {  // n <= 38
  return n < 20 ? u128{kPow10[n]} : u128{kPow10[19]} * kPow10[n - 19];
}

// 10^k for k = -kDecadeBias .. kDecades - kDecadeBias - 1, as the nearest doubles.
constexpr int kDecadeBias = 30;
constexpr int kDecades = 71;
constexpr double kDecade[kDecades] = {
    1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16,
    1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,
    1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,
    1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,
    1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40};

struct Binary {
  bool negative;
  std::uint64_t m;  // below 2^53
  int e;
  int biased;  // the exponent field; 0 for zeros and subnormals
};

Binary split(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Binary b;
  b.negative = (bits >> 63) != 0;
  b.biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  if (b.biased == 0) {
    b.m = frac;
    b.e = -1074;
  } else {
    b.m = frac | (std::uint64_t{1} << 52);
    b.e = b.biased - 1075;
  }
  return b;
}

using numfmt_detail::kPairs;

// Exactly n digits of v (below 10^n) ending at `end`, leading zeros included.
inline void digits_before(char* end, std::uint64_t v, int n) {
  while (n >= 2) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (v % 100), 2);
    v /= 100;
    n -= 2;
  }
  if (n == 1) end[-1] = static_cast<char>('0' + v);
}

inline int digit_count(std::uint64_t v) {
  int n = 1;
  while (v >= 10000) {
    v /= 10000;
    n += 4;
  }
  if (v >= 100) {
    v /= 100;
    n += 2;
  }
  return v >= 10 ? n + 1 : n;
}

// "%*.*f" of a finite v below 1e18 in magnitude.
char* exact_fixed(char* p, double v, int precision, int width) {
  const Binary b = split(v);
  std::uint64_t whole = 0, frac_digits = 0;
  if (b.e >= 0) {
    whole = b.m << b.e;  // below 1e18: e is small
  } else {
    const int k = -b.e;
    std::uint64_t frac = b.m;
    if (k < 64) {
      whole = b.m >> k;
      frac = b.m & ((std::uint64_t{1} << k) - 1);
    }
    if (frac != 0 && k < 128) {
      const u128 n = u128{frac} * kPow10[precision];
      const u128 q = n >> k;
      const u128 r = n - (q << k);
      const u128 half = u128{1} << (k - 1);
      // The tie goes to the even last digit: the fraction's own, or with no
      // decimals the integer's.
      const bool odd = precision > 0 ? (q & 1) != 0 : (whole & 1) != 0;
      // Bitwise, not short-circuit: which side of one half the rest lies
      // on is a coin toss that a branch would keep guessing.
      frac_digits = static_cast<std::uint64_t>(q) + ((r > half) | ((r == half) & odd));
    }
    if (frac_digits == kPow10[precision]) {
      frac_digits = 0;
      ++whole;
    }
  }
  const int nwhole = digit_count(whole);
  const int len = (b.negative ? 1 : 0) + nwhole + (precision > 0 ? precision + 1 : 0);
  if (width > len) {
    std::memset(p, ' ', static_cast<std::size_t>(width - len));
    p += width - len;
  }
  char* end = p + len;
  *p = '-';  // overwritten by the first digit when there is no sign
  if (precision > 0) {
    digits_before(end, frac_digits, precision);
    end[-precision - 1] = '.';
  }
  digits_before(p + len - (precision > 0 ? precision + 1 : 0), whole, nwhole);
  return end;
}

// "%.*e" of a finite nonzero v, or null when its scaled fraction would not
// fit (the caller then converts another way).
char* exact_sci(char* p, double v, int precision) {
  const Binary b = split(v);
  if (b.biased == 0) return nullptr;  // subnormals: rare, left to to_chars
  const std::uint64_t low = kPow10[precision], high = kPow10[precision + 1];
  // floor(log10(2) * (biased - 1023)), the decimal exponent or one below it;
  // the nearest double to the next power of ten tells which, but for values
  // within a rounding of that power, which the exact test below corrects.
  int x = ((b.biased - 1023) * 1233) >> 12;
  if (x >= -kDecadeBias && x + 1 < kDecades - kDecadeBias) {
    x += std::fabs(v) >= kDecade[x + 1 + kDecadeBias];
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int s = precision - x;  // the value times 10^s has precision + 1 digits
    u128 q = 0;
    bool up = false;
    if (s >= 0) {
      if (s > 22 || b.e >= 0) return nullptr;
      const u128 n = u128{b.m} * pow10_128(s);
      const int k = -b.e;
      if (k >= 128) return nullptr;
      q = n >> k;
      const u128 r = n - (q << k);
      const u128 half = u128{1} << (k - 1);
      up = (r > half) | ((r == half) & ((q & 1) != 0));
    } else {
      const int t = -s;
      if (t > 38) return nullptr;
      u128 n = b.m, d = pow10_128(t);
      if (b.e >= 0) {
        if (b.e > 74) return nullptr;
        n <<= b.e;
      } else {
        const int k = -b.e;
        if (k > 127 || (d >> (127 - k)) != 0) return nullptr;
        d <<= k;
      }
      q = n / d;
      const u128 r = n - q * d;
      up = (r > d - r) | ((r == d - r) & ((q & 1) != 0));
    }
    if (q >= high) {
      ++x;
      continue;
    }
    if (q < low) {
      --x;
      continue;
    }
    std::uint64_t digits = static_cast<std::uint64_t>(q) + (up ? 1 : 0);
    if (digits == high) {
      digits = low;
      ++x;
    }
    *p = '-';
    p += b.negative;
    *p++ = static_cast<char>('0' + digits / low);
    if (precision > 0) {
      *p++ = '.';
      digits_before(p + precision, digits % low, precision);
      p += precision;
    }
    *p++ = 'e';
    *p++ = x < 0 ? '-' : '+';
    const int ax = x < 0 ? -x : x;
    if (ax >= 100) *p++ = static_cast<char>('0' + ax / 100);
    *p++ = static_cast<char>('0' + ax / 10 % 10);
    *p++ = static_cast<char>('0' + ax % 10);
    return p;
  }
  return nullptr;
}

// Right-aligns [p, end) in a field of `width` characters, as printf pads.
char* pad_left(char* p, char* end, int width) {
  std::size_t len = static_cast<std::size_t>(end - p);
  std::size_t w = static_cast<std::size_t>(width);
  if (len >= w || w > kNumMax) return end;
  std::memmove(p + (w - len), p, len);
  std::memset(p, ' ', w - len);
  return p + w;
}

}  // namespace

// to_chars with a precision rounds the exact binary value like printf does
// (round half to even on exact ties); nan and inf are left to printf, whose
// spelling and sign handling they must match.
char* put_fixed(char* p, double v, int precision, int width) {
  if (!std::isfinite(v) || precision < 0 || precision > kMaxPrecision || width < 0 || width > kMaxWidth) {
    return via_printf_fixed(p, v, precision, width);
  }
  if (precision <= kExactPrecision && std::fabs(v) < 1e18) return exact_fixed(p, v, precision, width);
  auto r = std::to_chars(p, p + kNumMax, v, std::chars_format::fixed, precision);
  if (r.ec != std::errc{}) return via_printf_fixed(p, v, precision, width);
  return pad_left(p, r.ptr, width);
}

char* put_sci(char* p, double v, int precision) {
  if (!std::isfinite(v) || precision < 0 || precision > kMaxPrecision) return via_printf_sci(p, v, precision);
  if (precision <= kExactPrecision) {
    if (v == 0.0) {
      if (std::signbit(v)) *p++ = '-';
      *p++ = '0';
      if (precision > 0) {
        *p++ = '.';
        std::memset(p, '0', static_cast<std::size_t>(precision));
        p += precision;
      }
      std::memcpy(p, "e+00", 4);
      return p + 4;
    }
    if (char* end = exact_sci(p, v, precision)) return end;
  }
  auto r = std::to_chars(p, p + kNumMax, v, std::chars_format::scientific, precision);
  if (r.ec != std::errc{}) return via_printf_sci(p, v, precision);
  return r.ptr;
}

char* put_f(char* p, double v) { return put_fixed(p, v, 6, 0); }
// Most values settle on the one-product path; the rest take the exact
// integer conversion.
char* put_5_3f_exact(char* p, double v) { return put_fixed(p, v, 3, 5); }

char* put_long_any(char* p, long long v) { return std::to_chars(p, p + kNumMax, v).ptr; }
