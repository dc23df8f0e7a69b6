// The Vexa profile library: sort order, closing pass, line formats, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Heap.h"
#include "expect_stop.h"
#include "harness.h"
#include "lib_writer.h"
#include "reference.h"
#include "selection_sort.h"

namespace {

// A run state as a Vexa reader leaves it: paths, tables filled for `steps`
// records, the library open in a temporary folder.
class Library {
 public:
  Library(int npaths, int steps, char link, int db_kind) : con_("\n") {
    con_.attach(st);
    st.npaths = npaths;
    st.link_kind = link;
    st.db_kind = db_kind;
    st.x = alc_vector<double>(st, 1, npaths, "x");
    st.y = alc_vector<double>(st, 1, npaths, "y");
    st.z = alc_vector<double>(st, 1, npaths, "z");
    st.id = alc_vector<std::int32_t>(st, 1, npaths, "id");
    st.wp = alc_vector<double>(st, 1, npaths, "wp");
    for (int i = 1; i <= npaths; ++i) st.id[i] = 100 + i;
    if (steps > 0) {
      st.cp = alc_matrix<double>(st, 1, steps, 1, npaths, "cp");
      st.windz = alc_matrix<double>(st, 1, steps, 1, npaths, "windz");
    }
    st.step = steps;
    // As after a record at angle 0: angle profiles close at 360.
    st.zero_key_read = true;
    st.link_path = dir_.file("house.lb2");
  }

  // Entries of path i in arrival order.
  void entries(long i, const std::vector<double>& keys, const std::vector<double>& values) {
    for (std::size_t s = 0; s < keys.size(); ++s) {
      st.windz[static_cast<long>(s) + 1][i] = keys[s];
      st.cp[static_cast<long>(s) + 1][i] = values[s];
    }
  }

  // Runs the writer; the library's text, or "" when it stopped.
  std::string write() {
    st.link_file = std::fopen(st.link_path.c_str(), "w");
    stopped = stop_of([&] { write_vexa_library(st); }).has_value();
    std::fflush(st.link_file);
    return read_text(st.link_path);
  }

  std::string out() const { return con_.out(); }
  std::string err() const { return con_.err(); }

  RunState st;
  bool stopped = false;

 private:
  TempDir dir_;
  Console con_;
};

const char* kHead = "Wind profiles created from TALVORN\nwind profiles:\n";

// The numbers among the keys put in ascending order (ties kept), the NaNs
// left where they fell.
void numbers_ascending(std::vector<double>& keys) {
  std::vector<double> numbers;
  for (double k : keys) {
    if (!std::isnan(k)) numbers.push_back(k);
  }
  std::sort(numbers.begin(), numbers.end());
  std::size_t next = 0;
  for (double& k : keys) {
    if (!std::isnan(k)) k = numbers[next++];
  }
}

// A profile as the writer must leave it, the literal way: the selection sort,
// then the 360 entries given the value of the last 0 entry before them.
void sort_and_close(std::vector<double>& keys, std::vector<double>& values) {
  reference::selection_sort(keys, values);
  double carried = 0.0;
  for (std::size_t s = 0; s < keys.size(); ++s) {
    if (keys[s] == 0.0) carried = values[s];
    if (keys[s] == 360.0) values[s] = carried;
  }
}

// Keys 5, 3, 5, 1 with values a, b, c, d: the first smallest key is swapped
// into place each time, so the two 5s end up as c, a.
TEST(LibWriter, EqualKeysFollowTheSelectionRule) {
  Library lib(1, 4, '2', 0);
  lib.entries(1, {5, 3, 5, 1}, {0.1, 0.2, 0.3, 0.4});
  EXPECT_EQ(lib.write(), std::string(kHead) +
                             "1\n"
                             "1 4 2 Path_101\n"
                             "0.000000 0.000000 0.000000\n"
                             "Time(s) 0.000000-0.000000\n"
                             " 1.000000 4.000000e-01\n"
                             " 3.000000 2.000000e-01\n"
                             " 5.000000 3.000000e-01\n"
                             " 5.000000 1.000000e-01\n"
                             "-999 end library");
  EXPECT_EQ(lib.out(), "Create wppc link from Vexa successfull\n");
  EXPECT_EQ(lib.err(), "\a\nPress ENTER to continue...");
  EXPECT_FALSE(lib.stopped);
  // The tables themselves are left sorted.
  EXPECT_EQ(lib.st.windz[1][1], 1.0);
  EXPECT_EQ(lib.st.cp[4][1], 0.1);
}

// The closing pass runs on wind-angle profiles after a record at 0 has been
// read; times and angle sets without 0 keep the value sampled at 360.
TEST(LibWriter, ClosingPassGivesThe360EntryTheValueAt0) {
  struct Case {
    const char* name;
    int db_kind;
    std::vector<double> keys, values;
    std::string entries;
    bool zero_read = true;
  };
  const Case cases[] = {
      {"angles 0 to 360, descending on arrival",
       1,
       {360, 270, 180, 90, 0},
       {9, 4, 3, 2, 1},
       " 0 1.000000e+00\n 90 2.000000e+00\n 180 3.000000e+00\n 270 4.000000e+00\n 360 1.000000e+00\n"},
      {"360 without 0 on this face",
       1,
       {90, 360, 180},
       {2, 9, 3},
       " 90 2.000000e+00\n 180 3.000000e+00\n 360 0.000000e+00\n"},
      {"no record at 0 read: 360 is a sample",
       1,
       {90, 360, 180},
       {2, 9, 3},
       " 90 2.000000e+00\n 180 3.000000e+00\n 360 9.000000e+00\n",
       false},
      {"time keys 0 s and 360 s",
       0,
       {360, 100, 0},
       {7, 5, 6},
       " 0.000000 6.000000e+00\n 100.000000 5.000000e+00\n 360.000000 7.000000e+00\n"},
      {"one step stays", 0, {360}, {7}, " 360.000000 7.000000e+00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Library lib(1, static_cast<int>(c.keys.size()), '2', c.db_kind);
    lib.st.zero_key_read = c.zero_read;
    lib.entries(1, c.keys, c.values);
    std::string text = lib.write();
    std::string head = std::string(kHead) + "1\n1 " + std::to_string(c.keys.size()) +
                       " 2 Path_101\n0.000000 0.000000 0.000000\n" + (c.db_kind != 0 ? "Wind angle" : "Time(s)") +
                       " 0.000000-0.000000\n";
    EXPECT_EQ(text, head + c.entries + "-999 end library");
  }
}

// Every kind of Vexa run, with its position line, key-range label and entry
// form; integer keys truncate toward zero and wrap to 16 bits.
TEST(LibWriter, LineFormatsFollowTheRunKind) {
  struct Case {
    const char* name;
    char link;
    int db_kind;
    std::string expected;
  };
  const std::string p1 = "1 3 2 Path_101\n";
  const std::string p2 = "2 3 2 Path_102\n";
  const std::string pos1 = "1.500000 -2.250000 3.000000\n";
  const std::string pos2 = "-0.125000 0.000000 100.000000\n";
  // Path 1 arrives unsorted; path 2 has a key that wraps when narrowed and,
  // where its keys are wind angles, its 360 entry (value 99) replaced by the
  // value at 0 (-1e-4); a time of 360 s keeps its own.
  const Case cases[] = {
      {"wind database", '1', 0,
       p1 + "Time(s) 10.000000-350.000000\n 22 0.125\n 337 -1.500\n -25536 1234.568\n" + p2 +
           "Time(s) 10.000000-350.000000\n 32767 0.000\n 0 -0.000\n 360 -0.000\n"},
      {"steady contaminant", '2', 1,
       p1 + pos1 + "Wind angle 10.000000-350.000000\n 22 1.250000e-01\n 337 -1.500000e+00\n -25536 1.234568e+03\n" +
           p2 + pos2 + "Wind angle 10.000000-350.000000\n 32767 1.000000e-04\n 0 -1.000000e-04\n 360 -1.000000e-04\n"},
      {"transient contaminant", '2', 0,
       p1 + pos1 + "Time(s) 10.000000-350.000000\n 22.500000 1.250000e-01\n 337.500000 -1.500000e+00\n" +
           " 40000.700000 1.234568e+03\n" + p2 + pos2 +
           "Time(s) 10.000000-350.000000\n -32769.000000 1.000000e-04\n 0.000000 -1.000000e-04\n" +
           " 360.000000 9.900000e+01\n"},
      {"contaminant kind 2", '2', 2,
       p1 + pos1 + "Wind angle 10.000000-350.000000\n 22 0.125\n 337 -1.500\n -25536 1234.568\n" + p2 + pos2 +
           "Wind angle 10.000000-350.000000\n 32767 0.000\n 0 -0.000\n 360 -0.000\n"},
      {"contaminant kind 7: heads only", '2', 7,
       p1 + pos1 + "Wind angle 10.000000-350.000000\n" + p2 + pos2 + "Wind angle 10.000000-350.000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Library lib(2, 3, c.link, c.db_kind);
    lib.st.angle_start = 10.0f;
    lib.st.angle_end = 350.0f;
    lib.st.cfd_ref = {10.0, 20.0, -5.0};
    lib.st.x[1] = 11.5;
    lib.st.y[1] = 17.75;
    lib.st.z[1] = -2.0;
    lib.st.x[2] = 9.875;
    lib.st.y[2] = 20.0;
    lib.st.z[2] = 95.0;
    lib.entries(1, {337.5, 22.5, 40000.7}, {-1.5, 0.125, 1234.5678});
    lib.entries(2, {360.0, -32769.0, 0.0}, {99.0, 1e-4, -1e-4});
    EXPECT_EQ(lib.write(), std::string(kHead) + "2\n" + c.expected + "-999 end library");
  }
}

TEST(LibWriter, NoRecordsWritesHeadsAndRangesOnly) {
  Library lib(2, 0, '2', 1);
  lib.st.angle_start = 0.0f;
  lib.st.angle_end = 350.0f;
  EXPECT_EQ(lib.write(), std::string(kHead) +
                             "2\n"
                             "1 0 2 Path_101\n0.000000 0.000000 0.000000\nWind angle 0.000000-350.000000\n"
                             "2 0 2 Path_102\n0.000000 0.000000 0.000000\nWind angle 0.000000-350.000000\n"
                             "-999 end library");
  EXPECT_EQ(lib.out(), "Create wppc link from Vexa successfull\n");
}

// A full disk must not be reported as success.
TEST(LibWriter, FailedWriteIsReportedWithTheFileName) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device (/dev/full) on Windows";
#endif
  Library lib(3, 36, '1', 0);
  lib.st.link_path = "/dev/full";
  lib.st.link_file = std::fopen(lib.st.link_path.c_str(), "w");
  ASSERT_NE(lib.st.link_file, nullptr);
  EXPECT_THROW(write_vexa_library(lib.st), RunStop);
  EXPECT_EQ(lib.out(), "Could not write the library file /dev/full (No space left on device),exit\n");
  EXPECT_EQ(lib.err(), "\a\nPress ENTER to continue...");
}

// Integer keys are truncated toward zero and then narrowed to 16 bits,
// wrapping; keys beyond every integer type still narrow by their remainder.
TEST(LibWriter, IntegerKeysWrapLikeSixteenBits) {
  const std::vector<double> keys = {-1e300,   -0x1p70,
                                    -0x1p62,  -4611686018427387903.0,
                                    -98304.5, -65536.0,
                                    -40000.9, -32769.0,
                                    -32768.0, -32767.5,
                                    -1.5,     -0.5,
                                    0.25,     0.75,
                                    22.5,     32767.9,
                                    32768.0,  40000.0,
                                    65535.5,  65536.0,
                                    98304.25, 4611686018427387903.0,
                                    0x1p62,   0x1.8p63,
                                    1e300};
  Library lib(1, static_cast<int>(keys.size()), '1', 0);
  lib.entries(1, keys, std::vector<double>(keys.size(), 0.5));
  std::string want =
      std::string(kHead) + "1\n1 " + std::to_string(keys.size()) + " 2 Path_101\nTime(s) 0.000000-0.000000\n";
  for (double k : keys) {
    double r = std::fmod(std::trunc(k), 65536.0);
    int v = static_cast<int>(r);
    if (v >= 32768) v -= 65536;
    if (v < -32768) v += 65536;
    // Appends only: GCC 12 warns falsely (-Wrestrict) on " " + string.
    want += ' ';
    want += std::to_string(v);
    want += " 0.500\n";
  }
  want += "-999 end library";
  EXPECT_EQ(lib.write(), want);
}

// After writing, the tables hold every path's profile as written, sorted and
// closed, for paths in order and out of order, in blocks and beyond them.
TEST(LibWriter, TablesKeepTheWrittenProfiles) {
  const int npaths = 19, steps = 5;
  Library lib(npaths, steps, '2', 1);
  std::vector<std::vector<double>> want_k, want_v;
  for (int i = 1; i <= npaths; ++i) {
    std::vector<double> k = {0, 90, 180, 270, 360}, v = {1.0 * i, 2, 3, 4, 5};
    if (i % 3 == 0) std::reverse(k.begin(), k.end());
    if (i % 4 == 0) k[4] = 300;  // no entry at 360
    lib.entries(i, k, v);
    std::vector<double> sk = k, sv = v;
    sort_and_close(sk, sv);
    want_k.push_back(sk);
    want_v.push_back(sv);
  }
  lib.write();
  for (int i = 1; i <= npaths; ++i) {
    for (int s = 1; s <= steps; ++s) {
      EXPECT_EQ(lib.st.windz[s][i], want_k[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(s - 1)]) << i;
      EXPECT_EQ(lib.st.cp[s][i], want_v[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(s - 1)]) << i;
    }
  }
}

// The closing pass takes a shortcut through profiles that end up ascending;
// any mix of signed zeros, ties, 360s and NaNs must leave the tables as the
// literal sort and pass do.
TEST(LibWriter, ClosingEqualsTheLiteralPassOnMixedProfiles) {
  std::mt19937_64 rng(4711);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double pool[] = {-10.0, -0.0, 0.0, 90.0, 180.0, 360.0, 360.0, 400.0, nan};
  struct Mix {
    const char* name;
    int pool_size;  // keys drawn from pool[0, pool_size)
    bool presorted;
  };
  const Mix mixes[] = {{"numbers", 8, false},
                       {"numbers, ascending on arrival", 8, true},
                       {"with NaNs", 9, false},
                       {"with NaNs, numbers ascending", 9, true}};
  for (const Mix& m : mixes) {
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(testing::Message() << m.name << ", trial " << trial);
      const int npaths = 9, steps = 1 + static_cast<int>(rng() % 40);
      Library lib(npaths, steps, '2', 1);
      std::vector<std::vector<double>> want_k, want_v;
      for (int i = 1; i <= npaths; ++i) {
        std::vector<double> k(static_cast<std::size_t>(steps)), v(k.size());
        for (std::size_t s = 0; s < k.size(); ++s) {
          k[s] = pool[rng() % static_cast<unsigned>(m.pool_size)];
          v[s] = static_cast<double>(100 * i) + static_cast<double>(s);
        }
        if (m.presorted) numbers_ascending(k);
        lib.entries(i, k, v);
        sort_and_close(k, v);
        want_k.push_back(k);
        want_v.push_back(v);
      }
      lib.write();
      for (int i = 1; i <= npaths; ++i) {
        for (int s = 1; s <= steps; ++s) {
          const auto at = [&](const std::vector<std::vector<double>>& w) {
            return w[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(s - 1)];
          };
          EXPECT_EQ(std::bit_cast<std::uint64_t>(lib.st.windz[s][i]), std::bit_cast<std::uint64_t>(at(want_k)))
              << "path " << i << " step " << s;
          EXPECT_EQ(lib.st.cp[s][i], at(want_v)) << "path " << i << " step " << s;
        }
      }
    }
  }
}

// ---- the sort against a literal selection sort ----

TEST(LibWriter, FastSortEqualsLiteralSelectionSort) {
  std::mt19937_64 rng(31337);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Shape {
    const char* name;
    int n;
    int distinct;     // keys drawn from this many values: many ties
    int nan_percent;  // share of NaN keys
  };
  const Shape shapes[] = {
      {"10^4 keys, 37 values", 10000, 37, 0},
      {"10^4 keys, 5 values, NaNs", 10000, 5, 10},
      {"10^4 keys, NaN first", 10000, 360, 1},
      {"10^4 keys, all equal", 10000, 1, 0},
      {"10^4 keys, mostly NaN", 10000, 20, 90},
      {"small", 7, 3, 20},
      {"10^4 keys, ascending with NaNs", 10000, 50, 5},
      {"10^4 keys, ascending but one", 10000, 50, 0},
      {"small, ascending", 6, 4, 30},
  };
  for (const Shape& sh : shapes) {
    for (int trial = 0; trial < (sh.n < 100 ? 2000 : 3); ++trial) {
      SCOPED_TRACE(sh.name);
      std::vector<double> keys(static_cast<std::size_t>(sh.n)), values(keys.size());
      for (std::size_t s = 0; s < keys.size(); ++s) {
        double k = static_cast<double>(rng() % static_cast<unsigned>(sh.distinct)) * 10.0 - 40.0;
        if (k == 0.0 && (rng() & 1)) k = -0.0;  // signed zeros are equal keys
        if (static_cast<int>(rng() % 100) < sh.nan_percent) k = nan;
        keys[s] = k;
        values[s] = static_cast<double>(s);
      }
      const std::string name = sh.name;
      if (name.find("NaN first") != std::string::npos) keys[0] = nan;
      if (name.find("ascending") != std::string::npos) {
        numbers_ascending(keys);
        if (name.find("but one") != std::string::npos) std::swap(keys[rng() % keys.size()], keys[rng() % keys.size()]);
      }
      std::vector<double> want_k = keys, want_v = values;
      reference::selection_sort(want_k, want_v);
      std::vector<std::int32_t> tree(selection_tree_entries(sh.n));
      sort_like_selection(keys.data(), values.data(), sh.n, tree.data());
      bool same = true;
      for (std::size_t s = 0; s < keys.size() && same; ++s) {
        same =
            std::bit_cast<std::uint64_t>(keys[s]) == std::bit_cast<std::uint64_t>(want_k[s]) && values[s] == want_v[s];
        if (!same) ADD_FAILURE() << "first difference at " << s;
      }
    }
  }
}

// A transient run keeps one key per record (windz of one column) and sorts
// the record order once for all paths. The selection sort's exchanges depend
// on the keys alone, so with ties, signed zeros, NaNs and times out of order
// every path's profile must come out as the sort of its own column of keys
// leaves it: the library and the tables as with a column per path, at one
// thread and at several.
TEST(LibWriter, OneKeyColumnWritesWhatAColumnPerPathWrites) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> orders = {
      {5, 3, 5, 1, 3, 3, 0, -0.0, 7},        // ties, taken the first smallest first
      {nan, 4, 2, nan, 2, 0, 9, 1, 1, nan},  // NaNs passed over, one stays first
      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},        // times backwards
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},       // in order: nothing moves
      {2, 2, 2, 2, 2},                       // all equal
  };
  constexpr int kPaths = 19;  // blocks of eight and a rest
  for (const std::vector<double>& keys : orders) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::to_string(keys.size()) + " records from " + std::to_string(keys[0]) + ", " +
                   std::to_string(threads) + " threads");
      const int steps = static_cast<int>(keys.size());
      Library wide(kPaths, steps, '2', 0), one(kPaths, steps, '2', 0);
      one.st.windz = alc_matrix<double>(one.st, 1, steps, 1, 1, "windz");
      for (int s = 1; s <= steps; ++s) one.st.windz[s][1] = keys[static_cast<std::size_t>(s - 1)];
      for (long i = 1; i <= kPaths; ++i) {
        std::vector<double> values;
        for (int s = 0; s < steps; ++s) values.push_back(static_cast<double>(i) + 0.01 * s);
        wide.entries(i, keys, values);
        for (int s = 1; s <= steps; ++s) one.st.cp[s][i] = values[static_cast<std::size_t>(s - 1)];
      }
      wide.st.threads = one.st.threads = threads;
      const std::string want = wide.write();
      EXPECT_EQ(one.write(), want);
      EXPECT_FALSE(one.stopped);
      EXPECT_EQ(one.out(), wide.out());
      for (int s = 1; s <= steps; ++s) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(one.st.windz[s][1]), std::bit_cast<std::uint64_t>(wide.st.windz[s][1]));
        for (long i = 1; i <= kPaths; ++i)
          ASSERT_EQ(one.st.cp[s][i], wide.st.cp[s][i]) << "row " << s << ", path " << i;
      }
    }
  }
}

// Keys that are nearly all distinct take a shortcut through the runs of the
// profile (a wind profile relative to a face is two or three ascending runs)
// or a plain sort; one tie, a signed zero beside its twin or a NaN anywhere
// must still give the selection sort's order.
TEST(LibWriter, DistinctKeysSortLikeTheLiteralSelectionSort) {
  std::mt19937_64 rng(4242);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  enum class Spoil { kNone, kOneTie, kSignedZeros, kNaN, kEndsTie };
  struct Shape {
    const char* name;
    int n;
    int runs;  // 0: random order, -1: the ascending sequence turned at a random place
    Spoil spoil;
  };
  const Shape shapes[] = {
      {"wind profile", 37, 2, Spoil::kNone},
      {"three runs", 40, 3, Spoil::kNone},
      {"random", 1000, 0, Spoil::kNone},
      {"four runs", 60, 4, Spoil::kNone},
      {"two runs, one tie", 37, 2, Spoil::kOneTie},
      {"three runs, one tie", 50, 3, Spoil::kOneTie},
      {"random, one tie", 1000, 0, Spoil::kOneTie},
      {"two runs, zeros", 20, 2, Spoil::kSignedZeros},
      {"random, zeros", 300, 0, Spoil::kSignedZeros},
      {"two runs, NaN", 37, 2, Spoil::kNaN},
      {"random, NaN", 500, 0, Spoil::kNaN},
      {"two keys", 2, 2, Spoil::kNone},
      {"turned to a face", 36, -1, Spoil::kNone},
      {"turned, one tie", 36, -1, Spoil::kOneTie},
      {"turned, zeros", 36, -1, Spoil::kSignedZeros},
      {"turned, NaN", 36, -1, Spoil::kNaN},
      {"two keys turned", 2, -1, Spoil::kNone},
      {"turned, last equals first", 36, -1, Spoil::kEndsTie},
  };
  for (const Shape& sh : shapes) {
    for (int trial = 0; trial < 300; ++trial) {
      SCOPED_TRACE(sh.name);
      const std::size_t n = static_cast<std::size_t>(sh.n);
      // Distinct keys: a shuffled ascending sequence, or ascending runs cut
      // from it and laid one after another.
      std::vector<double> sorted(n);
      double k = -200.0;
      for (double& v : sorted) v = k += 0.5 + static_cast<double>(rng() % 100) / 8.0;
      std::vector<double> keys;
      if (sh.runs == 0) {
        keys = sorted;
        std::shuffle(keys.begin(), keys.end(), rng);
      } else if (sh.runs < 0) {
        keys = sorted;
        std::rotate(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(rng() % n), keys.end());
      } else {
        std::vector<std::vector<double>> runs(static_cast<std::size_t>(sh.runs));
        for (std::size_t s = 0; s < n; ++s)
          runs[s < static_cast<std::size_t>(sh.runs) ? s : rng() % runs.size()].push_back(sorted[s]);
        for (auto& r : runs) {
          std::sort(r.begin(), r.end());
          keys.insert(keys.end(), r.begin(), r.end());
        }
      }
      switch (sh.spoil) {
        case Spoil::kNone: break;
        case Spoil::kOneTie: keys[rng() % n] = keys[rng() % n]; break;
        case Spoil::kSignedZeros: {
          std::size_t a = rng() % n, b = rng() % n;
          keys[a] = 0.0;
          keys[b] = -0.0;
          break;
        }
        case Spoil::kNaN: keys[rng() % n] = nan; break;
        case Spoil::kEndsTie: keys[n - 1] = keys[0]; break;
      }
      std::vector<double> values(n);
      for (std::size_t s = 0; s < n; ++s) values[s] = static_cast<double>(s);
      std::vector<double> want_k = keys, want_v = values;
      reference::selection_sort(want_k, want_v);
      std::vector<std::int32_t> scratch(selection_tree_entries(sh.n) + 1);
      // Both alignments of the scratch the caller may hand over.
      std::int32_t* at = scratch.data() + (trial & 1);
      sort_like_selection(keys.data(), values.data(), sh.n, at);
      for (std::size_t s = 0; s < n; ++s) {
        if (std::bit_cast<std::uint64_t>(keys[s]) != std::bit_cast<std::uint64_t>(want_k[s]) ||
            values[s] != want_v[s]) {
          ADD_FAILURE() << "trial " << trial << ": first difference at " << s;
          break;
        }
      }
    }
  }
}

}  // namespace
