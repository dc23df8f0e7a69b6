// The per-path sample lists of the PYX road: pieces of consecutive values
// carved from one item pool.
#pragma once

#include <cstdint>

#include "run_state.h"

constexpr std::int32_t kSampleChunkFirst = 8;
constexpr std::int32_t kSampleChunkMost = 1024;
constexpr std::int32_t kSamplePoolBlock = 1 << 20;  // holds 127 of the largest pieces
static_assert(sizeof(SampleChunk) == 16, "values start 16 bytes into a piece, aligned for doubles");

// Bytes of a pool item holding `capacity` values.
constexpr std::int64_t sample_chunk_bytes(std::int32_t capacity) {
  return static_cast<std::int64_t>(sizeof(SampleChunk)) + 8 * static_cast<std::int64_t>(capacity);
}

// Appends v behind `tail`, the last piece of a list whose first piece is
// `head`; an empty tail starts the list again at a new piece.
inline void sample_append(RunState& st, PoolBlock*& pool, SampleChunk*& head, SampleChunk*& tail, double v);

// Appends n values, found `stride` apart from `v`, the same way.
void sample_append_run(RunState& st, PoolBlock*& pool, SampleChunk*& head, SampleChunk*& tail, const double* v,
                       int n, std::int64_t stride);

// Number of values in the list from `head`.
std::int64_t sample_count(const SampleChunk* head);

// ---- definitions ----
SampleChunk* sample_chunk_new(RunState& st, PoolBlock*& pool, std::int32_t capacity);

inline void sample_append(RunState& st, PoolBlock*& pool, SampleChunk*& head, SampleChunk*& tail, double v) {
  if (tail == nullptr || tail->count == tail->capacity) {
    std::int32_t capacity = tail == nullptr ? kSampleChunkFirst
                                            : (tail->capacity < kSampleChunkMost ? 2 * tail->capacity : kSampleChunkMost);
    SampleChunk* fresh = sample_chunk_new(st, pool, capacity);
    if (tail == nullptr) {
      head = fresh;
    } else {
      tail->next = fresh;
    }
    tail = fresh;
  }
  tail->values()[tail->count++] = v;
}
