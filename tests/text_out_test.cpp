// The writers' shared text output and key-text cache.
#include "text_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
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
  const std::vector<std::vector<double>> paths{
      {1.5, 0.0, 1e25}, {1.5, -0.0, 2e25}, {2.5, -0.0, 2e25}, {2.5, std::nan("1"), -1e300}, {2.5, -std::nan("2"), 7.0}};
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

// ---- text made on several threads, written in order ----

// Item i's text: lines of its own, some items longer than several pieces of
// staging, so that pieces are handed on within an item and the oldest item
// must be able to take the last free one.
std::string item_text(long i) {
  const std::size_t lines = i % 7 == 3 ? 140000 : static_cast<std::size_t>(i % 5) * 50;
  std::string t;
  for (std::size_t n = 0; n < lines; ++n) t += std::to_string(i) + ":" + std::to_string(n) + " x\n";
  return t;
}

void make_item(TextOut& out, long i) {
  const std::size_t lines = i % 7 == 3 ? 140000 : static_cast<std::size_t>(i % 5) * 50;
  for (std::size_t n = 0; n < lines; ++n) out.print("%ld:%zu x\n", i, n);
}

struct Ordered {
  std::string text;
  std::vector<long> done;
  std::string error;  // what the rethrown exception said
};

// Items 0..n-1 through an OrderedText of `threads` workers into a file;
// item `fails` (-1: none) throws on its worker after making part of its text.
Ordered write_ordered(int threads, long n, long fails, bool as_stop = false) {
  TempDir dir;
  std::FILE* f = std::fopen(dir.file("t.txt").c_str(), "w");
  Ordered o;
  {
    RunState st;
    TextOut out(st, f, "test");
    OrderedText ordered(st, threads);
    try {
      ordered.write(
          out, n,
          [&](TextOut& to, long item, int worker) {
            EXPECT_GE(worker, 0);
            EXPECT_LT(worker, threads);
            make_item(to, item);
            if (item == fails && as_stop)
              throw make_stop(StopKind::kFile, StopCode::kLibraryWriteFailed,
                              "item " + std::to_string(item) + ",exit\n");
            if (item == fails) throw std::runtime_error("item " + std::to_string(item));
          },
          [&](long item) { o.done.push_back(item); });
    } catch (const std::runtime_error& e) {
      o.error = e.what();
    } catch (const RunStop& stop) {
      o.error = stop.text;
    }
    EXPECT_TRUE(out.finish());
  }
  std::fclose(f);
  o.text = read_text(dir.file("t.txt"));
  return o;
}

TEST(OrderedText, WritesTheItemsInOrderAtEveryThreadCount) {
  constexpr long kItems = 40;
  std::string want;
  std::vector<long> order;
  for (long i = 0; i < kItems; ++i) {
    want += item_text(i);
    order.push_back(i);
  }
  ASSERT_GT(want.size(), 8 * TextOut::kSize);
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Ordered o = write_ordered(threads, kItems, -1);
    EXPECT_TRUE(o.text == want) << "the text differs";
    EXPECT_EQ(o.done, order);
    EXPECT_EQ(o.error, "");
  }
}

// An exception on a worker ends the writing at its item's turn on the
// calling thread: every item before it is written and done, none after it
// is written, and the workers are joined before it is rethrown.
TEST(OrderedText, CarriesAWorkersExceptionToTheCallingThread) {
  for (const long fails : {0L, 3L, 17L}) {
    for (const bool as_stop : {false, true}) {
      for (int threads : {2, 3, 8}) {
        SCOPED_TRACE("item " + std::to_string(fails) + (as_stop ? " stops" : " throws") + " on " +
                     std::to_string(threads) + " threads");
        std::string want;
        std::vector<long> order;
        for (long i = 0; i < fails; ++i) {
          want += item_text(i);
          order.push_back(i);
        }
        const Ordered o = write_ordered(threads, 40, fails, as_stop);
        // Of the failed item, what it handed on before it threw may follow,
        // as one thread would have written it before it stopped.
        const std::string failed = item_text(fails);
        EXPECT_TRUE(o.text.starts_with(want) && o.text.size() <= want.size() + failed.size() &&
                    failed.starts_with(o.text.substr(want.size())))
            << "the text before the failed item differs";
        EXPECT_EQ(o.done, order);
        EXPECT_EQ(o.error, "item " + std::to_string(fails) + (as_stop ? ",exit\n" : ""));
      }
    }
  }
}

}  // namespace
