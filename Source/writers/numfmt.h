// Fast text for the few printf conversions the writers use, byte for byte
// what glibc's printf prints in the C locale.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Room one conversion below may take: the longest "%f" of a double
// (-1.8e308 with six decimals) is 317 characters.
constexpr std::size_t kNumMax = 400;

// Each writes the conversion at p (at most kNumMax bytes, no NUL) and returns
// the end of what it wrote.
char* put_f(char* p, double v);                                // "%f" (also "%lf")
inline char* put_e(char* p, double v);                         // "%e" (also "%le")
inline char* put_5_3f(char* p, double v);                      // "%5.3f" (also "%5.3lf")
char* put_fixed(char* p, double v, int precision, int width);  // "%*.*f", width >= 0
char* put_sci(char* p, double v, int precision);               // "%.*e"
inline char* put_long(char* p, long long v);                   // "%d", "%ld"
char* put_long_any(char* p, long long v);                      // the same, for any value

// The digits of "%e" taken apart, so that many values can be converted
// before any is written: sci_digits is false for the values it cannot
// settle (put_e takes those), put_sci_digits writes the conversion (12 or 13 bytes).
struct SciDigits {
  std::uint32_t digits;  // 1000000..9999999, or 0 for zero
  std::int32_t exp10;
  bool negative;
};
inline bool sci_digits(double v, SciDigits& d);
inline char* put_sci_digits(char* p, const SciDigits& d);

// "%5.3f" of the values the fast path below does not take.
char* put_5_3f_exact(char* p, double v);

// ---- inline definitions: these run once for every entry line ----
namespace numfmt_detail {

inline constexpr char kPairs[] =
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

inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^E for E = -16..29, nearest doubles: where one lies off its power by a
// rounding, the decade test may miss and the range check hands the value back.
inline constexpr double kDecade[] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5,
                                     1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15, 1e16, 1e17, 1e18, 1e19,
                                     1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27, 1e28, 1e29};

// "e-28" .. "e+28": the exponent part of "%e" for exp10 = -28..28, four bytes each.
struct ExponentTexts {
  char text[57][4];
  constexpr ExponentTexts() : text{} {
    for (int x = -28; x <= 28; ++x) {
      char* t = text[x + 28];
      const int a = x < 0 ? -x : x;
      t[0] = 'e';
      t[1] = x < 0 ? '-' : '+';
      t[2] = static_cast<char>('0' + a / 10);
      t[3] = static_cast<char>('0' + a % 10);
    }
  }
};
inline constexpr ExponentTexts kExponents{};

// "%d" of -999 .. 999: up to four bytes each, and the length.
struct ShortInts {
  struct Text {
    char text[4];
    std::uint8_t length;
  };
  Text at[1999];
  constexpr ShortInts() : at{} {
    for (int v = -999; v <= 999; ++v) {
      Text& t = at[v + 999];
      const int a = v < 0 ? -v : v;
      int n = 0;
      if (v < 0) t.text[n++] = '-';
      if (a >= 100) t.text[n++] = static_cast<char>('0' + a / 100);
      if (a >= 10) t.text[n++] = static_cast<char>('0' + a / 10 % 10);
      t.text[n++] = static_cast<char>('0' + a % 10);
      t.length = static_cast<std::uint8_t>(n);
    }
  }
};
inline constexpr ShortInts kShortInts{};

// The three digits of v = 0..999, four bytes apart: "000" .. "999", or with
// the point after the first digit, "0.00" .. "9.99".
template <bool kPoint>
struct ThreeDigits {
  char text[1000][4];
  constexpr ThreeDigits() : text{} {
    for (int v = 0; v < 1000; ++v) {
      char* t = text[v];
      *t++ = static_cast<char>('0' + v / 100);
      if (kPoint) *t++ = '.';
      *t++ = static_cast<char>('0' + v / 10 % 10);
      *t = static_cast<char>('0' + v % 10);
    }
  }
};
inline constexpr ThreeDigits<false> kTriples{};
inline constexpr ThreeDigits<true> kPointed{};

// The nearest integer of 0 <= s < 2^31 in the default rounding; exact halves
// are left to the caller.
inline std::int64_t round_to_int(double s) {
#if defined(__SSE2__)
  return _mm_cvtsd_si64(_mm_set_sd(s));
#else
  return static_cast<std::int64_t>(s + 0.5);
#endif
}

}  // namespace numfmt_detail

// Seven significant digits: one product with an exact power of ten gives
// |v| * 10^(6 - E) within 2^-30; unless its fraction lies that close to one
// half, rounding it gives the digits of the exact value. Outside the decades
// whose power of ten is exact, and for subnormals, the caller decides.
inline bool sci_digits(double v, SciDigits& d) {
  using namespace numfmt_detail;
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  d.negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if ((bits << 1) == 0) {  // zero
    d.digits = 0;
    d.exp10 = 0;
    return true;
  }
  if (biased == 0x7FF || biased == 0) return false;  // inf, nan, subnormals
  const double a = std::fabs(v);
  // floor(log10(2^b)) by the usual multiply and shift; the decade of a is that or one more.
  int exp10 = ((biased - 1023) * 78913) >> 18;
  if (exp10 < -16 || exp10 > 27) return false;
  double s;
  if (exp10 <= 5) {
    // Both candidates at once: a * 10^(6 - E) and, for the decade above, a * 10^(5 - E).
    const double low = a * kPow10[6 - exp10];
    const double high = a * kPow10[5 - exp10];
    const bool above = low >= 1e7;
    s = above ? high : low;
    exp10 += above ? 1 : 0;
  } else {
    exp10 += a >= kDecade[exp10 + 1 + 16] ? 1 : 0;
    s = a / kPow10[exp10 - 6];
  }
  if (!(s >= 1e6 && s < 1e7)) return false;  // a next to a power of ten
  // Nearest integer; the distance to it tells the near-halves apart.
  const std::int64_t r = round_to_int(s);
  if (std::fabs(s - static_cast<double>(r)) > 0.5 - 4e-9) return false;
  const bool carry = r == 10000000;
  d.digits = static_cast<std::uint32_t>(carry ? 1000000 : r);
  d.exp10 = exp10 + (carry ? 1 : 0);
  return true;
}

inline char* put_sci_digits(char* p, const SciDigits& d) {
  using namespace numfmt_detail;
  *p = '-';
  p += d.negative ? 1 : 0;
  // The first three digits with the point between them ("d.dd") from a
  // table, the last four as two pairs. 109951163 / 2^40 is 10^-4 plus under
  // 2^-40 / 10^4, which cannot carry a quotient below 10^7 across an integer.
  const std::uint32_t r = d.digits;
  const std::uint32_t high = static_cast<std::uint32_t>((std::uint64_t{r} * 109951163u) >> 40);  // r / 10^4
  const std::uint32_t low = r - high * 10000;
  std::memcpy(p, kPointed.text[high], 4);
  put_pair(p + 4, low / 100);
  put_pair(p + 6, low % 100);
  std::memcpy(p + 8, kExponents.text[d.exp10 + 28], 4);  // |E| <= 28 here
  return p + 12;
}

// Below 10^6 the product with 1000 is within 2^-23 of the exact value, so
// unless its fraction lies that close to one half, its nearest integer is the
// three decimals' rounding; "0.000" already fills the width of five.
inline char* put_5_3f(char* p, double v) {
  using namespace numfmt_detail;
  const double a = std::fabs(v);
  if (a < 1e6) {
    const double s = a * 1000.0;
    const std::int64_t r = round_to_int(s);
    if (std::fabs(s - static_cast<double>(r)) < 0.5 - 1e-6) {
      *p = '-';
      p += std::signbit(v) ? 1 : 0;
      std::uint64_t whole = static_cast<std::uint64_t>(r) / 1000;
      const std::uint64_t frac = static_cast<std::uint64_t>(r) % 1000;
      char* end;
      if (whole < 10) {  // the usual coefficient or value: one digit
        *p = static_cast<char>('0' + whole);
        end = p + 1;
      } else {
        const int n = whole >= 1000 ? (whole >= 100000 ? (whole >= 1000000 ? 7 : 6) : (whole >= 10000 ? 5 : 4))
                                    : (whole >= 100 ? 3 : 2);
        end = p + n;
        for (char* q = end; q > p; whole /= 10) *--q = static_cast<char>('0' + whole % 10);
      }
      end[0] = '.';
      std::memcpy(end + 1, kTriples.text[frac], 4);  // the fourth byte is overwritten or left past the end
      return end + 4;
    }
  }
  return put_5_3f_exact(p, v);
}

inline char* put_e(char* p, double v) {
  SciDigits d;
  if (sci_digits(v, d)) return put_sci_digits(p, d);
  return put_sci(p, v, 6);
}

// The keys of the integer-key entry lines and the path numbers are short:
// those take no call.
inline char* put_long(char* p, long long v) {
  using namespace numfmt_detail;
  if (v > -1000 && v < 1000) {  // angle keys, path numbers: a copy
    const ShortInts::Text& t = kShortInts.at[v + 999];
    std::memcpy(p, t.text, sizeof t.text);
    return p + t.length;
  }
  if (v <= -100000 || v >= 100000) return put_long_any(p, v);
  *p = '-';
  p += v < 0 ? 1 : 0;
  const auto u = static_cast<std::uint64_t>(v < 0 ? -v : v);
  if (u < 100) {
    if (u < 10) {
      *p = static_cast<char>('0' + u);
      return p + 1;
    }
    put_pair(p, u);
    return p + 2;
  }
  if (u < 10000) {
    if (u < 1000) {
      *p = static_cast<char>('0' + u / 100);
      put_pair(p + 1, u % 100);
      return p + 3;
    }
    put_pair(p, u / 100);
    put_pair(p + 2, u % 100);
    return p + 4;
  }
  *p = static_cast<char>('0' + u / 10000);
  put_pair(p + 1, u / 100 % 100);
  put_pair(p + 3, u % 100);
  return p + 5;
}
