// The writers' shared text output and key-text cache.
#include "text_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// The format is the case's own: the reference printf runs whatever it is given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string via_printf(const char* format, double v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, format, v);
  return std::string(buf, static_cast<std::size_t>(n));
}
#pragma GCC diagnostic pop

TEST(TextOut, ReportsAFullDisk) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device (/dev/full) on Windows";
#endif
  std::FILE* f = std::fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  {
    RunState st;
    TextOut out(st, f, "test");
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
    RunState st;
    TextOut out(st, f, "test");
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
  EXPECT_EQ(read_text(dir.file("t.txt")), want);
}

// A small block: lines that straddle it, a string longer than it and a
// printf line longer than it all arrive whole and in order.
TEST(TextOut, TextLargerThanTheBlockArrivesWhole) {
  TempDir dir;
  std::FILE* f = std::fopen(dir.file("t.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::string want;
  {
    RunState st;
    TextOut out(st, f, "test", 64);
    const std::string wide(200, 'x');
    for (int i = 0; i < 20; ++i) {
      out.print("%d %f|", i, i * 0.25);
      want += std::to_string(i) + ' ' + via_printf("%f", i * 0.25) + '|';
    }
    out.puts(wide.c_str());
    out.print("<%s>", wide.c_str());
    out.print("%f", -1.5e300);
    want += wide + '<' + wide + '>' + via_printf("%f", -1.5e300);
    EXPECT_TRUE(out.finish());
  }
  std::fclose(f);
  EXPECT_EQ(read_text(dir.file("t.txt")), want);
}

// The kept text serves a key of the same bits only: -0 is not 0, a NaN of
// other bits is not the same NaN, and keys too long to keep are converted
// every time. Without slots every key is converted.
TEST(KeyTexts, KeptTextServesOnlyTheSameBits) {
  RunState st;
  KeyTexts kept(st, 1, 3, "test");
  KeyTexts none;
  const std::vector<std::vector<double>> paths{{1.5, 0.0, 1e25},
                                               {1.5, -0.0, 2e25},
                                               {2.5, -0.0, 2e25},
                                               {2.5, std::nan("1"), -1e300},
                                               {2.5, -std::nan("2"), 7.0}};
  for (const auto& keys : paths) {
    for (long n = 1; n <= 3; ++n) {
      const double key = keys[static_cast<std::size_t>(n - 1)];
      char buf[kNumMax + 32];
      const std::string want = via_printf("%f", key);
      EXPECT_EQ(std::string(buf, kept.put(buf, n, key)), want) << n;
      EXPECT_EQ(std::string(buf, none.put(buf, n, key)), want) << n;
    }
  }
}

}  // namespace
