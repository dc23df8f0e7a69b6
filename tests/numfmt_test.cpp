// The fast conversions must print exactly what printf prints.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "numfmt.h"

namespace {

// The format is the case's own: the reference printf runs whatever it is given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string via_printf(const char* format, double v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, format, v);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string via_printf_wp(const char* format, int a, int b, double v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, format, a, b, v);
  return std::string(buf, static_cast<std::size_t>(n));
}
#pragma GCC diagnostic pop

template <class F>
std::string fast(F&& fn) {
  char buf[kNumMax];
  char* end = fn(buf);
  return std::string(buf, end);
}

// Values printf is hard to match on: every exponent, subnormals, exact ties
// at the precisions in use, the neighbours of those ties, huge values, signed
// zeros, NaNs of both signs and infinities.
std::vector<double> hard_values() {
  std::vector<double> v = {0.0,
                           -0.0,
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           DBL_MAX,
                           -DBL_MAX,
                           DBL_MIN,
                           DBL_TRUE_MIN,
                           -DBL_TRUE_MIN,
                           0.5,
                           1.5,
                           2.5,
                           0.0005,
                           0.0625,
                           0.1875,
                           0.0000005,
                           0.0000015,
                           1e-7,
                           -1e-7,
                           999999.9999995,
                           9.9999995,
                           9.9995,
                           99999.5,
                           1e22,
                           1e23,
                           123456789012345678.0,
                           4503599627370496.5,
                           9007199254740993.0};
  std::mt19937_64 rng(20240601);
  // Random bit patterns cover every exponent, subnormals and NaN payloads.
  for (int i = 0; i < 200000; ++i) v.push_back(std::bit_cast<double>(rng()));
  // Dyadic ties: odd multiples of 2^-7 tie at six decimals, of 2^-4 at three.
  for (int i = 0; i < 40000; ++i) {
    long long m = static_cast<long long>(rng() % 200000000ULL) * 2 + 1;
    double sign = (rng() & 1) ? -1.0 : 1.0;
    v.push_back(sign * std::ldexp(static_cast<double>(m), -7));
    v.push_back(sign * std::ldexp(static_cast<double>(m % 1000000), -4));
    double t = std::ldexp(static_cast<double>(m), -7);
    v.push_back(std::nextafter(t, 0.0));
    v.push_back(std::nextafter(t, 1e300));
    double u = sign * std::ldexp(static_cast<double>(m % 16000000), -4);
    v.push_back(std::nextafter(u, 0.0));
    v.push_back(std::nextafter(u, 1e300));
  }
  // Around the largest values with three decimals taken the quick way.
  for (double d : {999999.9995, 999999.9994999, 1e6, 999999.999, 99999.9995, 9.9995, 0.0005, 0.00049999999}) {
    v.push_back(d);
    v.push_back(-d);
    v.push_back(std::nextafter(d, 0.0));
    v.push_back(std::nextafter(d, 1e300));
  }
  // Ties of seven significant digits: eight-digit integers ending in 5, and
  // the same scaled by powers of two and of ten.
  for (int i = 0; i < 40000; ++i) {
    long long n = 10000000 + static_cast<long long>(rng() % 9000000ULL) * 10 + 5;
    double d = static_cast<double>(n);
    v.push_back(d);
    v.push_back(-d);
    v.push_back(std::ldexp(d, static_cast<int>(rng() % 200) - 100));
    v.push_back(d * std::pow(10.0, static_cast<int>(rng() % 600) - 300));
  }
  // Ordinary decimals as a writer sees them.
  for (int i = 0; i < 60000; ++i) {
    double d = static_cast<double>(static_cast<long long>(rng() % 2000000001ULL) - 1000000000LL);
    v.push_back(d / std::pow(10.0, static_cast<int>(rng() % 12)));
  }
  // Huge and subnormal magnitudes.
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t mant = rng() & ((std::uint64_t{1} << 52) - 1);
    v.push_back(std::bit_cast<double>(mant));                                             // subnormal
    v.push_back(std::bit_cast<double>(mant | (std::uint64_t{2000 + rng() % 46} << 52)));  // 1e300..
  }
  return v;
}

TEST(NumFmt, FixedConversionsMatchPrintf) {
  std::size_t mismatches = 0;
  for (double v : hard_values()) {
    std::string want_f = via_printf("%f", v);
    std::string got_f = fast([&](char* p) { return put_f(p, v); });
    std::string want_53 = via_printf("%5.3lf", v);
    std::string got_53 = fast([&](char* p) { return put_5_3f(p, v); });
    if (got_f != want_f || got_53 != want_53) {
      if (++mismatches <= 5) {
        ADD_FAILURE() << std::hexfloat << v << ": %f " << want_f << " vs " << got_f << "; %5.3lf " << want_53 << " vs "
                      << got_53;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(NumFmt, ScientificConversionMatchesPrintf) {
  std::size_t mismatches = 0;
  for (double v : hard_values()) {
    std::string want = via_printf("%le", v);
    std::string got = fast([&](char* p) { return put_e(p, v); });
    if (got != want && ++mismatches <= 5) ADD_FAILURE() << std::hexfloat << v << ": " << want << " vs " << got;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(NumFmt, OtherPrecisionsAndWidthsMatchPrintf) {
  std::mt19937_64 rng(7);
  std::vector<double> values = hard_values();
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < values.size(); i += 7) {
    double v = values[i];
    int precision = static_cast<int>(rng() % 20);  // 18 and 19 take the printf path
    int width = static_cast<int>(rng() % 45);
    std::string want = via_printf_wp("%*.*f", width, precision, v);
    std::string got = fast([&](char* p) { return put_fixed(p, v, precision, width); });
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "%.*e", precision, v);
    std::string want_e(buf, static_cast<std::size_t>(n));
    std::string got_e = fast([&](char* p) { return put_sci(p, v, precision); });
    if ((got != want || got_e != want_e) && ++mismatches <= 5) {
      ADD_FAILURE() << std::hexfloat << v << " p" << precision << " w" << width << ": " << want << " vs " << got << "; "
                    << want_e << " vs " << got_e;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Where the conversions work in integer arithmetic (precisions up to 9, %f
// below 1e18, %e of normal values whose scaled fraction fits 128 bits) and
// at the edges where they hand over: every precision of that range around
// powers of ten and of two, digits that carry into the next decade, and
// exact ties of every length.
std::vector<double> integer_path_values() {
  std::vector<double> v;
  std::mt19937_64 rng(99);
  auto around = [&](double c) {
    double lo = c, hi = c;
    v.push_back(c);
    v.push_back(-c);
    for (int i = 0; i < 4; ++i) {
      lo = std::nextafter(lo, 0.0);
      hi = std::nextafter(hi, 1e308);
      v.push_back(lo);
      v.push_back(hi);
    }
  };
  for (int x = -40; x <= 45; ++x) {
    double ten = std::pow(10.0, x);
    around(ten);
    // 9.99..95 and 0.99..95 in every length: a carry into the next decade.
    for (int d = 1; d <= 10; ++d) around(ten * (1.0 - 0.5 * std::pow(10.0, -d)));
  }
  for (int e = -1080; e <= 130; ++e) around(std::ldexp(1.0, e));
  for (int e = 50; e <= 80; ++e) around(std::ldexp(1.0, e) - 1.0);
  around(1e18);
  around(999999999999999999.0);
  // Exact ties: odd integers over a power of two, at every scale the
  // precisions in range can tie on.
  for (int i = 0; i < 60000; ++i) {
    std::uint64_t m = (rng() % (std::uint64_t{1} << (1 + rng() % 52))) | 1;
    double t = std::ldexp(static_cast<double>(m), -static_cast<int>(rng() % 40));
    v.push_back(rng() & 1 ? -t : t);
  }
  // Ordinary values over the whole range of the integer paths.
  for (int i = 0; i < 100000; ++i) {
    double u = std::ldexp(static_cast<double>(rng() >> 11), -53);  // [0, 1)
    double t = u * std::pow(10.0, static_cast<int>(rng() % 90) - 45);
    v.push_back(rng() & 1 ? -t : t);
  }
  return v;
}

TEST(NumFmt, IntegerPathsMatchPrintfAtEveryPrecision) {
  std::size_t mismatches = 0;
  for (double v : integer_path_values()) {
    for (int precision = 0; precision <= 10; ++precision) {
      std::string want = via_printf_wp("%*.*f", 0, precision, v);
      std::string got = fast([&](char* p) { return put_fixed(p, v, precision, 0); });
      char buf[512];
      int n = std::snprintf(buf, sizeof buf, "%.*e", precision, v);
      std::string want_e(buf, static_cast<std::size_t>(n));
      std::string got_e = fast([&](char* p) { return put_sci(p, v, precision); });
      if ((got != want || got_e != want_e) && ++mismatches <= 5) {
        ADD_FAILURE() << std::hexfloat << v << " p" << precision << ": " << want << " vs " << got << "; " << want_e
                      << " vs " << got_e;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(NumFmt, IntegersMatchPrintf) {
  for (long long v : {0LL, 1LL, -1LL, 22LL, -32768LL, 32767LL, static_cast<long long>(INT_MIN),
                      static_cast<long long>(INT_MAX), LLONG_MIN, LLONG_MAX}) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%lld", v);
    EXPECT_EQ(fast([&](char* p) { return put_long(p, v); }), std::string(buf, static_cast<std::size_t>(n)));
  }
  // Every value of the short forms and the edges where the long form takes over.
  long mismatches = 0;
  std::string first;
  for (long long v = -1000100; v <= 1000100; ++v) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%lld", v);
    const std::string got = fast([&](char* p) { return put_long(p, v); });
    if (got != std::string(buf, static_cast<std::size_t>(n)) && mismatches++ == 0) first = got + " for " + buf;
  }
  EXPECT_EQ(mismatches, 0) << first;
}

// "%f" and "%e" as the PYX entry lines use them, over random bit patterns
// and the values where rounding is hardest.
// Counts mismatches and keeps the first few for the failure message.
struct Check {
  long mismatches = 0;
  std::string first;
  void operator()(double v) {
    for (int form = 0; form < 2; ++form) {
      const char* format = form == 0 ? "%f" : "%e";
      std::string want = via_printf(format, v);
      std::string got = fast([&](char* p) { return form == 0 ? put_f(p, v) : put_e(p, v); });
      if (want != got) {
        if (++mismatches <= 5)
          first += std::string(format) + " of " + via_printf("%a", v) + ": printf " + want + ", fast " + got + "\n";
      }
    }
  }
  // v and its neighbours a few units in the last place away.
  void around(double v, int steps = 3) {
    double lo = v, hi = v;
    (*this)(v);
    for (int i = 0; i < steps; ++i) {
      lo = std::nextafter(lo, -INFINITY);
      hi = std::nextafter(hi, INFINITY);
      (*this)(lo);
      (*this)(hi);
    }
  }
};

TEST(NumFmtSixDigits, SpecialValues) {
  Check check;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double v : std::initializer_list<double>{0.0,
                                                -0.0,
                                                INFINITY,
                                                -INFINITY,
                                                nan,
                                                -nan,
                                                DBL_MIN,
                                                -DBL_MIN,
                                                DBL_TRUE_MIN,
                                                -DBL_TRUE_MIN,
                                                DBL_MAX,
                                                -DBL_MAX,
                                                1e30,
                                                -1.0,
                                                1e-7,
                                                -1e-9,
                                                0.5e-6,
                                                9.2233720368547758e12,
                                                9.3e12,
                                                1.8446744073709552e13,
                                                1e22,
                                                1e23,
                                                1e28,
                                                1e29,
                                                1e-16,
                                                1e-17,
                                                123456789012345678.0}) {
    check.around(v);
  }
  EXPECT_EQ(check.mismatches, 0) << check.first;
}

TEST(NumFmtSixDigits, RandomBitPatterns) {
  Check check;
  std::mt19937_64 gen(20261220);
  for (int i = 0; i < 300000; ++i) check(std::bit_cast<double>(gen()));
  EXPECT_EQ(check.mismatches, 0) << check.first;
}

// Times and levels as simulations write them: short binary fractions, and
// values over the decades a concentration spans.
TEST(NumFmtSixDigits, TypicalTimesAndLevels) {
  Check check;
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 300000; ++i) {
    check(static_cast<double>(gen() % 4000000) / 64.0);
    check(static_cast<double>(gen() % 100000000) / 1000.0);
    double decade = std::pow(10.0, static_cast<int>(gen() % 40) - 20);
    check((unit(gen) - 0.25) * decade);
  }
  EXPECT_EQ(check.mismatches, 0) << check.first;
}

// Exact and near ties of both roundings, and carries into a new decade.
TEST(NumFmtSixDigits, TiesAndCarries) {
  Check check;
  std::mt19937_64 gen(99);
  // "%f": j / 2^7 and j / 2^20 hit the sixth decimal's half exactly.
  for (int j = 0; j < 20000; ++j) {
    check.around(j / 128.0, 1);
    check.around((static_cast<double>(gen() % 1000000000) + 0.5) / 1e6, 2);
    check(static_cast<double>(gen() % (1u << 30)) / 1048576.0);
  }
  // "%e": eight-digit values ending in 5 in every decade the one-product path takes, and
  // exactly representable ties such as 1234567.5.
  for (int j = 0; j < 20000; ++j) {
    std::uint64_t digits = 10000000 + gen() % 90000000;
    digits = digits / 10 * 10 + 5;
    int exp10 = static_cast<int>(gen() % 50) - 20;
    check.around(static_cast<double>(digits) * std::pow(10.0, exp10 - 7), 2);
    check(static_cast<double>(1000000 + gen() % 9000000) + 0.5);
    check((static_cast<double>(1000000 + gen() % 9000000) + 0.5) * 1024.0);
  }
  // Decade edges: 10^n and 9.9999995 * 10^n, on both sides.
  for (int n = -30; n <= 30; ++n) {
    check.around(std::pow(10.0, n), 4);
    check.around(9.9999995 * std::pow(10.0, n), 4);
    check.around(9.99999949999 * std::pow(10.0, n), 4);
  }
  EXPECT_EQ(check.mismatches, 0) << check.first;
}

// Every seven-digit mantissa the "%e" digits can hold, with both signs and
// exponents of one and two digits: the digits come from a fixed-point
// fraction, so each must be checked, not sampled.
TEST(NumFmtSixDigits, EveryMantissaIsWrittenExactly) {
  long mismatches = 0;
  std::string first;
  char got[32];
  char want[32];
  for (std::uint32_t r = 1000000; r <= 9999999; ++r) {
    const SciDigits d{r, static_cast<std::int32_t>(r % 57) - 28, r % 2 == 0};
    const std::size_t n = static_cast<std::size_t>(put_sci_digits(got, d) - got);
    const int x = d.exp10 < 0 ? -d.exp10 : d.exp10;
    const int m = std::snprintf(want, sizeof want, "%s%u.%06ue%c%02d", d.negative ? "-" : "", r / 1000000, r % 1000000,
                                d.exp10 < 0 ? '-' : '+', x);
    if (std::string(got, n) != std::string(want, static_cast<std::size_t>(m)) && mismatches++ == 0) {
      first = std::string(got, n) + " for " + want;
    }
  }
  const SciDigits zero{0, 0, false};
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(put_sci_digits(got, zero) - got)), "0.000000e+00");
  EXPECT_EQ(mismatches, 0) << first;
}

}  // namespace
