// The PYX writer on lists built by hand: list shapes that no well-formed stream
// gives, failing files, and averages that never pass the strict comparisons.
#include "pyx_writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Heap.h"
#include "expect_stop.h"
#include "harness.h"
#include "pyx_samples.h"

namespace {

struct Lists {
  std::vector<double> times;                // the time list, in order
  std::vector<std::vector<double>> levels;  // one list per path
  std::int32_t ntimes = 0;
};

struct Outcome {
  int status = 0;
  std::string out, err, library, statistics;
};

SampleNode* chain(RunState& st, PoolBlock*& pool, const std::vector<double>& values) {
  SampleNode* head = nullptr;
  SampleNode* tail = nullptr;
  for (double v : values) {
    auto* node = static_cast<SampleNode*>(pool_alloc(st, pool, sizeof(SampleNode), "test"));
    node->value = v;
    (tail == nullptr ? head : tail->next) = node;
    tail = node;
  }
  return head;
}

// Two paths, ids 7 and 9, at (1.5, 2.25, 3) and (-4, 0, 0.125) in the project's
// frame, reference point (10, 20, 30); the library is case.cfdlb2 in dir.
// `library` names the file opened as the library instead.
Outcome write(const TempDir& dir, const Lists& lists, const std::string& library = "") {
  Console con("\n");
  Outcome o;
  std::string lib_name = library.empty() ? dir.file("case.cfdlb2") : library;
  {
    RunState st;
    con.attach(st);
    st.path_sep = '/';
    st.npaths = static_cast<std::int32_t>(lists.levels.size());
    st.x = alc_vector<double>(st, 1, st.npaths, "x");
    st.y = alc_vector<double>(st, 1, st.npaths, "y");
    st.z = alc_vector<double>(st, 1, st.npaths, "z");
    st.id = alc_vector<std::int32_t>(st, 1, st.npaths, "id");
    st.pld_ref = Point3{10, 20, 30};
    const double px[] = {1.5, -4}, py[] = {2.25, 0}, pz[] = {3, 0.125};
    for (long m = 1; m <= st.npaths; ++m) {
      st.id[m] = static_cast<std::int32_t>(5 + 2 * m);
      st.x[m] = px[(m - 1) % 2] + 10;
      st.y[m] = py[(m - 1) % 2] + 20;
      st.z[m] = pz[(m - 1) % 2] + 30;
    }
    st.time_start = 0.5;
    st.time_end = 250;
    st.pld_dir = dir.path() + "/";
    st.pld_name = "case";
    st.link_path = lib_name;
    st.link_file = std::fopen(st.link_path.c_str(), "w");
    EXPECT_NE(st.link_file, nullptr);

    PoolBlock* pool = pool_new(st, 2000, "test");
    st.time_list = chain(st, pool, lists.times);
    PyxSamples& samples = PyxSamples::open(st);
    for (long m = 1; m <= st.npaths; ++m) {
      for (double v : lists.levels[static_cast<std::size_t>(m - 1)]) samples.append(st, m, v);
    }
    st.ntimes = lists.ntimes;
    if (const auto stop = stop_of([&] { write_pyx_library(st); })) o.status = stop->status;
  }
  o.out = con.out();
  o.err = con.err();
  o.library = library.empty() ? read_text(lib_name) : "";
  bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.file("case.sta")));
  if (regular) o.statistics = read_text(dir.file("case.sta"));
  return o;
}

const char* kZeroPrompt = "\nSet transient concentration to zero before the time (0.500000 ~ 250.000000):";
const char* kPause = "\a\nPress ENTER to continue...";

std::string library_head(int ntimes, const char* range) {
  std::string n = std::to_string(ntimes);
  return "Wind and Species profiles created from PYX TALVORN\nwind and species profiles:\n2\n"
         "1 " +
         n + " 2 Path_7\n1.500000 2.250000 3.000000\nTime(s) " + range + "\n";
}

// Sequence numbers 1, 2, 3, 1, 2 leave five times and two nodes per path:
// the paths pair with the first two times, and the window takes every time above -1.
TEST(PyxWriter, RestartedPathListsPairWithTheFirstTimes) {
  TempDir dir;
  Outcome o = write(dir, {{1, 2, 3, 4, 5}, {{0.5, 0.25}, {-2, 3}}, 2});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.library, library_head(2, "1.000000-2.000000") +
                           " 1.000000 5.000000e-01\n 2.000000 5.000000e-01\n"
                           "2 2 2 Path_9\n-4.000000 0.000000 0.125000\nTime(s) 1.000000-2.000000\n"
                           " 1.000000 0.000000e+00\n 2.000000 0.000000e+00\n-999 end library");
  EXPECT_EQ(o.statistics,
            "Path Min Max Ave\n7 5.000000e-01 5.000000e-01 5.000000e-01\n"
            "9 0.000000e+00 0.000000e+00 0.000000e+00\n"
            "min_id min_all\n9 0.000000e+00\nmax_id max_all\n7 5.000000e-01\naverag_all\n2.500000e-01\n");
  EXPECT_EQ(o.out, std::string(kZeroPrompt) + "\nCreate wppc link from PYX successfull\n");
  EXPECT_EQ(o.err, "");  // no pause
}

// Averages that are not numbers pass neither comparison: both ids print as 0.
TEST(PyxWriter, NoAveragePassingTheComparisonsPrintsIdZero) {
  TempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Outcome o = write(dir, {{1, 2}, {{nan, 1}, {nan, 1}}, 2});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.statistics,
            "Path Min Max Ave\n7 1.000000e+30 -1.000000e+00 nan\n9 1.000000e+30 -1.000000e+00 nan\n"
            "min_id min_all\n0 1.000000e+30\nmax_id max_all\n0 -1.000000e+00\naverag_all\nnan\n");
  EXPECT_NE(o.library.find(" 1.000000 nan\n 2.000000 nan\n2 2 2 Path_9"), std::string::npos);
}

// Lists that the sequence numbers do not count are refused before the library is written.
struct BadShape {
  const char* name;
  Lists lists;
  const char* message;
};

class PyxWriterShape : public ::testing::TestWithParam<BadShape> {};

TEST_P(PyxWriterShape, IsRefusedBeforeAnyLibraryText) {
  TempDir dir;
  Outcome o = write(dir, GetParam().lists);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, GetParam().message);
  EXPECT_EQ(o.err, kPause);
  EXPECT_EQ(o.library, "");
  EXPECT_EQ(o.statistics, "");  // a stop leaves no statistics file behind
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PyxWriterShape,
    ::testing::Values(
        // sequence numbers 1, 2, 5
        BadShape{"TimeListShort",
                 {{1, 2, 3}, {{1, 2, 3}, {1, 2, 3}}, 5},
                 "The PYX database holds 3 time groups but its last sequence number is 5; the sequence "
                 "numbers do not count the groups,exit\n"},
        // sequence numbers 1, 2, 3, 2
        BadShape{"PathListLong",
                 {{1, 2, 3, 4}, {{1, 2}, {1, 2, 3, 4}}, 2},
                 "The PYX database holds more samples per path than its last sequence number 2; the "
                 "sequence numbers do not count the groups,exit\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PyxWriter, NoTimeGroupStopsAtTheTimeArray) {
  TempDir dir;
  Outcome o = write(dir, {{}, {{}, {}}, 0});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "FATAL Max index(0) < min index(1): time_array\n");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.statistics, "");  // a stop leaves no statistics file behind
  EXPECT_EQ(o.library, "");
}

TEST(PyxWriter, StatisticsFileThatCannotBeCreatedStopsFirst) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("case.sta")));
  Outcome o = write(dir, {{1}, {{1}, {1}}, 1});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "The statistics file " + dir.file("case.sta") + " cannot be created (Is a directory),exit\n");
  EXPECT_EQ(o.err, kPause);
  EXPECT_EQ(o.library, "");
}

// A full device: the failure is reported instead of the success message.
TEST(PyxWriter, FailedWritesAreReported) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device (/dev/full) on Windows";
#else
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  {
    TempDir dir;
    Outcome o = write(dir, {{1, 2}, {{1, 2}, {3, 4}}, 2}, "/dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out,
              std::string(kZeroPrompt) + "Could not write the library file /dev/full (No space left on device),exit\n");
    EXPECT_EQ(o.err, kPause);
  }
  {
    TempDir dir;
    ASSERT_EQ(symlink("/dev/full", dir.file("case.sta").c_str()), 0);
    Outcome o = write(dir, {{1, 2}, {{1, 2}, {3, 4}}, 2});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, std::string(kZeroPrompt) + "Could not write the statistics file " + dir.file("case.sta") +
                         " (No space left on device),exit\n");
    EXPECT_EQ(o.err, kPause);
  }
#endif
}

}  // namespace
