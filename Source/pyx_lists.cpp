/*
 * Builds and measures linked lists of sample pieces; the caller keeps the pool, head and tail and
 * passes the same three to every append.
 */
#include "pyx_lists.h"

#include "Heap.h"

SampleChunk* sample_chunk_new(RunState& st, PoolBlock*& pool, std::int32_t capacity) {
  auto* c = static_cast<SampleChunk*>(pool_alloc(st, pool, sample_chunk_bytes(capacity), "pyx-path"));
  c->next = nullptr;
  c->count = 0;
  c->capacity = capacity;
  return c;
}

std::int64_t sample_count(const SampleChunk* head) {
  std::int64_t n = 0;
  for (const SampleChunk* c = head; c != nullptr; c = c->next) n += c->count;
  return n;
}

// Twenty values on an empty list fill a piece of 8, then 12 places of a piece of 16. An n of 0 or
// less changes nothing.
void sample_append_run(RunState& st, PoolBlock*& pool, SampleChunk*& head, SampleChunk*& tail, const double* v,
                       int n, std::int64_t stride) {
  while (n > 0) {
    if (tail == nullptr || tail->count == tail->capacity) {
      // Appending one value singly leaves the choice of capacity and the linking to sample_append.
      sample_append(st, pool, head, tail, *v);  // starts the next piece
      v += stride;
      --n;
      continue;
    }
    int room = tail->capacity - tail->count;
    int take = n < room ? n : room;
    double* to = tail->values() + tail->count;
    for (int q = 0; q < take; ++q) to[q] = v[q * stride];
    tail->count += take;
    v += take * stride;
    n -= take;
  }
}
