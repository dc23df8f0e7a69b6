// The fast conversions must print exactly what printf prints.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "numfmt.h"

namespace {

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
    v.push_back(std::bit_cast<double>(mant));                               // subnormal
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
        ADD_FAILURE() << std::hexfloat << v << ": %f " << want_f << " vs " << got_f << "; %5.3lf " << want_53
                      << " vs " << got_53;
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
      ADD_FAILURE() << std::hexfloat << v << " p" << precision << " w" << width << ": " << want << " vs " << got
                    << "; " << want_e << " vs " << got_e;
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
}

TEST(NumFmt, TextOutReportsAFullDisk) {
  std::FILE* f = std::fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  {
    TextOut out(f);
    for (int i = 0; i < 100000; ++i) out.f(i * 0.5);
    EXPECT_FALSE(out.finish());
    EXPECT_NE(out.error(), 0);
  }
  std::fclose(f);

  TempDir dir;
  f = std::fopen(dir.file("t.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::string want;
  {
    TextOut out(f);
    for (int i = 0; i < 30000; ++i) {
      out.l(i);
      out.c(' ');
      out.e(i / 7.0);
      out.puts("\n");
      want += std::to_string(i) + ' ' + via_printf("%e", i / 7.0) + "\n";
    }
    EXPECT_TRUE(out.finish());
  }
  std::fclose(f);
  EXPECT_EQ(read_file(dir.file("t.txt")), want);
}

}  // namespace
