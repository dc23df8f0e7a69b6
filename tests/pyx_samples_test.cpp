// The pieces that hold each path's PYX samples.
#include "pyx_samples.h"

#include <gtest/gtest.h>

#include <vector>

#include "Heap.h"

namespace {

std::vector<double> values_of(const SampleChunk* head) {
  std::vector<double> v;
  for (const SampleChunk* c = head; c != nullptr; c = c->next) v.insert(v.end(), c->values(), c->values() + c->count);
  return v;
}

// Runs of every length, held as rows of three paths and moved to the lists
// together, come back in order; the pieces double from 8 up to 1024 values
// and stay there.
TEST(PyxSamples, RunsOfAnyLengthKeepTheirOrder) {
  RunState st;
  st.npaths = 3;
  PyxSamples& samples = PyxSamples::open(st);
  samples.start_reading(st);
  std::vector<double> want;
  for (int run = 1; want.size() < 5000; run = run % 13 + 1) {
    for (int q = 0; q < run; ++q) {
      const double row[3] = {static_cast<double>(want.size()), -1.0, -1.0};
      want.push_back(row[0]);
      samples.add_row(st, row);
    }
    samples.flush(st);
  }
  samples.append(st, 1, 0.5);
  want.push_back(0.5);
  EXPECT_EQ(values_of(samples.list(1)), want);
  EXPECT_EQ(samples.count(1), static_cast<std::int64_t>(want.size()));
  EXPECT_EQ(values_of(samples.list(2)), std::vector<double>(want.size() - 1, -1.0));

  std::vector<int> capacities;
  for (const SampleChunk* c = samples.list(1); c != nullptr; c = c->next) {
    capacities.push_back(c->capacity);
    if (c->next != nullptr) {
      EXPECT_EQ(c->count, c->capacity);
    }
  }
  std::vector<int> expected{8, 16, 32, 64, 128, 256, 512, 1024, 1024, 1024, 1024};
  EXPECT_EQ(capacities, expected);
}

// Rows held past the 32nd go to the lists without a flush; a restart moves
// the held rows first, then starts every list again: the earlier values are
// no longer in it.
TEST(PyxSamples, RestartStartsEveryListAgain) {
  RunState st;
  st.npaths = 2;
  PyxSamples& samples = PyxSamples::open(st);
  samples.start_reading(st);
  for (int n = 0; n < 40; ++n) {
    const double row[2] = {static_cast<double>(n), static_cast<double>(-n)};
    samples.add_row(st, row);
  }
  EXPECT_EQ(samples.count(1), 32);
  samples.restart(st);
  EXPECT_EQ(samples.count(2), 0);
  const double more[][2] = {{7, -7}, {8, -8}};
  samples.add_row(st, more[0]);
  samples.add_row(st, more[1]);
  samples.flush(st);
  EXPECT_EQ(values_of(samples.list(1)), (std::vector<double>{7, 8}));
  EXPECT_EQ(values_of(samples.list(2)), (std::vector<double>{-7, -8}));
}

}  // namespace
