// The fast "%f" and "%e" conversions of the PYX entry lines against printf
// itself, over random bit patterns and the values where rounding is hardest.
#include "fastfmt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string printf_text(const char* format, double v) {
  char buf[kFastFmtMax + 1];
  int n = std::snprintf(buf, sizeof buf, format, v);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string fast_text(char* (*put)(char*, double), double v) {
  char buf[kFastFmtMax];
  char* end = put(buf, v);
  return std::string(buf, static_cast<std::size_t>(end - buf));
}

double from_bits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Counts mismatches and keeps the first few for the failure message.
struct Check {
  long mismatches = 0;
  std::string first;
  void operator()(double v) {
    for (int form = 0; form < 2; ++form) {
      const char* format = form == 0 ? "%f" : "%e";
      std::string want = printf_text(format, v);
      std::string got = fast_text(form == 0 ? fast_f6 : fast_e6, v);
      if (want != got) {
        if (++mismatches <= 5) first += std::string(format) + " of " + printf_text("%a", v) + ": printf " + want + ", fast " + got + "\n";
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

TEST(FastFormat, SpecialValues) {
  Check check;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double v : std::initializer_list<double>{0.0, -0.0, INFINITY, -INFINITY, nan, -nan, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN,
                   DBL_MAX, -DBL_MAX, 1e30, -1.0, 1e-7, -1e-9, 0.5e-6, 9.2233720368547758e12, 9.3e12,
                   1.8446744073709552e13, 1e22, 1e23, 1e28, 1e29, 1e-16, 1e-17, 123456789012345678.0}) {
    check.around(v);
  }
  EXPECT_EQ(check.mismatches, 0) << check.first;
}

TEST(FastFormat, RandomBitPatterns) {
  Check check;
  std::mt19937_64 gen(20261220);
  for (int i = 0; i < 300000; ++i) check(from_bits(gen()));
  EXPECT_EQ(check.mismatches, 0) << check.first;
}

// Times and levels as simulations write them: short binary fractions, and
// values over the decades a concentration spans.
TEST(FastFormat, TypicalTimesAndLevels) {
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
TEST(FastFormat, TiesAndCarries) {
  Check check;
  std::mt19937_64 gen(99);
  // "%f": j / 2^7 and j / 2^20 hit the sixth decimal's half exactly.
  for (int j = 0; j < 20000; ++j) {
    check.around(j / 128.0, 1);
    check.around((static_cast<double>(gen() % 1000000000) + 0.5) / 1e6, 2);
    check(static_cast<double>(gen() % (1u << 30)) / 1048576.0);
  }
  // "%e": eight-digit values ending in 5 in every decade that fast path takes, and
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

}  // namespace
