// The pieces that hold each path's PYX samples.
#include "pyx_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "Heap.h"

namespace {

std::vector<double> values_of(const SampleChunk* head) {
  std::vector<double> v;
  for (const SampleChunk* c = head; c != nullptr; c = c->next) v.insert(v.end(), c->values(), c->values() + c->count);
  return v;
}

// Runs of every length, taken `stride` apart, come back in order; the pieces
// double from 8 up to 1024 values and stay there.
TEST(PyxLists, RunsOfAnyLengthKeepTheirOrder) {
  RunState st;
  PoolBlock* pool = pool_new(st, kSamplePoolBlock, "block-size");
  SampleChunk* head = nullptr;
  SampleChunk* tail = nullptr;
  std::vector<double> want, source;
  for (int run = 1; want.size() < 5000; run = run % 13 + 1) {
    source.assign(3 * static_cast<std::size_t>(run), -1.0);
    for (int q = 0; q < run; ++q) {
      source[3 * static_cast<std::size_t>(q)] = static_cast<double>(want.size());
      want.push_back(static_cast<double>(want.size()));
    }
    sample_append_run(st, pool, head, tail, source.data(), run, 3);
  }
  sample_append(st, pool, head, tail, 0.5);
  want.push_back(0.5);
  EXPECT_EQ(values_of(head), want);
  EXPECT_EQ(sample_count(head), static_cast<std::int64_t>(want.size()));

  std::vector<int> capacities;
  for (const SampleChunk* c = head; c != nullptr; c = c->next) {
    capacities.push_back(c->capacity);
    if (c->next != nullptr) {
      EXPECT_EQ(c->count, c->capacity);
    }
  }
  std::vector<int> expected{8, 16, 32, 64, 128, 256, 512, 1024, 1024, 1024, 1024};
  EXPECT_EQ(capacities, expected);
}

// An empty tail starts the list again: the earlier values are no longer in it.
TEST(PyxLists, EmptyTailRestartsTheList) {
  RunState st;
  PoolBlock* pool = pool_new(st, kSamplePoolBlock, "block-size");
  SampleChunk* head = nullptr;
  SampleChunk* tail = nullptr;
  for (int n = 0; n < 20; ++n) sample_append(st, pool, head, tail, n);
  tail = nullptr;
  const double more[] = {7, 8};
  sample_append_run(st, pool, head, tail, more, 2, 1);
  EXPECT_EQ(values_of(head), (std::vector<double>{7, 8}));
}

}  // namespace
