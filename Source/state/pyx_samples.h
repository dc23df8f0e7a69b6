// Each path's PYX samples since the stream last restarted its sequence:
// values side by side in pieces carved from one item pool, gathered a few
// sampled rows at a time so that every path's piece is visited once for
// several values. The reader adds rows, the writer walks the pieces.
#pragma once

#include <cstdint>

#include "ranged.h"

struct RunState;
struct PoolBlock;

// A piece of one path's list: `count` values in order, then the next piece.
// Pieces grow from 8 to 1024 values, so that a path's samples take little
// more than 8 bytes each.
struct SampleChunk {
  SampleChunk* next;
  std::int32_t count;
  std::int32_t capacity;
  // The values follow the header in the same pool item.
  double* values() { return reinterpret_cast<double*>(this + 1); }
  const double* values() const { return reinterpret_cast<const double*>(this + 1); }
};
static_assert(sizeof(SampleChunk) == 16, "values start 16 bytes into a piece, aligned for doubles");

constexpr std::int32_t kSampleChunkFirst = 8;
constexpr std::int32_t kSampleChunkMost = 1024;
constexpr std::int32_t kSamplePoolBlock = 1 << 20;  // holds 127 of the largest pieces

class PyxSamples {
 public:
  // Gives the run state an empty list for each of its paths.
  static PyxSamples& open(RunState& st);

  // Readies the store for a stream's rows (before the first add_row).
  void start_reading(RunState& st);
  // One sampled row: a value for each path, in path order.
  void add_row(RunState& st, const double* row);
  // Every list starts again: the values before are never read again.
  void restart(RunState& st);
  // Moves the rows still held into the lists.
  void flush(RunState& st);
  // One value straight onto path m's list.
  void append(RunState& st, long m, double v);

  // The first piece of path m's list (null while empty) and its number of values.
  const SampleChunk* list(long m) const { return heads_[m]; }
  std::int64_t count(long m) const;

 private:
  explicit PyxSamples(RunState& st);
  void append_run(RunState& st, long m, const double* v, int n, std::int64_t stride);
  SampleChunk* new_chunk(RunState& st, std::int32_t capacity);

  static constexpr int kGroups = 32;  // rows held before they go to the lists
  std::int32_t npaths_ = 0;
  RVec<SampleChunk*> heads_;
  RVec<SampleChunk*> tails_;
  PoolBlock* pool_ = nullptr;
  double* rows_ = nullptr;
  int held_ = 0;
};
