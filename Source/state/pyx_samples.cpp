#include "pyx_samples.h"

#include <cstring>

#include "Heap.h"
#include "run_state.h"

namespace {

// Bytes of a pool item holding `capacity` values.
constexpr std::int64_t chunk_bytes(std::int32_t capacity) {
  return static_cast<std::int64_t>(sizeof(SampleChunk)) + 8 * static_cast<std::int64_t>(capacity);
}

}  // namespace

PyxSamples& PyxSamples::open(RunState& st) {
  st.pyx_samples.reset(new PyxSamples(st));
  return *st.pyx_samples;
}

PyxSamples::PyxSamples(RunState& st) : npaths_(st.npaths) {
  heads_ = alc_vector<SampleChunk*>(st, 1, st.npaths, "pyx_path");
}

void PyxSamples::start_reading(RunState& st) { tails_ = alc_vector<SampleChunk*>(st, 1, npaths_, "temppath1"); }

void PyxSamples::add_row(RunState& st, const double* row) {
  if (rows_ == nullptr) {
    rows_ = static_cast<double*>(
        alc_e(st, static_cast<std::uint64_t>(kGroups) * 8 * static_cast<std::uint64_t>(npaths_), "pyx samples"));
  }
  std::memcpy(rows_ + static_cast<std::int64_t>(held_) * npaths_, row, 8 * static_cast<std::size_t>(npaths_));
  if (++held_ == kGroups) flush(st);
}

void PyxSamples::flush(RunState& st) {
  if (held_ == 0) return;
  if (pool_ == nullptr) pool_ = pool_new(st, kSamplePoolBlock, "block-size");
  for (long m = 1; m <= npaths_; ++m) append_run(st, m, rows_ + (m - 1), held_, npaths_);
  held_ = 0;
}

void PyxSamples::restart(RunState& st) {
  flush(st);
  // Each list starts again in its own first piece: a fresh piece per path
  // for every restart would let a stream whose every group restarts cost 80
  // bytes per sample.
  for (long m = 1; m <= npaths_; ++m) {
    SampleChunk* head = heads_[m];
    if (head != nullptr) {
      head->count = 0;
      head->next = nullptr;
    }
    tails_[m] = head;
  }
}

void PyxSamples::append(RunState& st, long m, double v) {
  if (!tails_.exists()) start_reading(st);
  if (pool_ == nullptr) pool_ = pool_new(st, kSamplePoolBlock, "block-size");
  append_run(st, m, &v, 1, 1);
}

std::int64_t PyxSamples::count(long m) const {
  std::int64_t n = 0;
  for (const SampleChunk* c = heads_[m]; c != nullptr; c = c->next) n += c->count;
  return n;
}

SampleChunk* PyxSamples::new_chunk(RunState& st, std::int32_t capacity) {
  auto* c = static_cast<SampleChunk*>(pool_alloc(st, pool_, chunk_bytes(capacity), "pyx-path"));
  c->next = nullptr;
  c->count = 0;
  c->capacity = capacity;
  return c;
}

// n values, found `stride` apart from v, behind the list's last piece; an
// empty tail starts the list at a new piece.
void PyxSamples::append_run(RunState& st, long m, const double* v, int n, std::int64_t stride) {
  SampleChunk*& tail = tails_[m];
  while (n > 0) {
    if (tail == nullptr || tail->count == tail->capacity) {
      const std::int32_t capacity = tail == nullptr
                                        ? kSampleChunkFirst
                                        : (tail->capacity < kSampleChunkMost ? 2 * tail->capacity : kSampleChunkMost);
      SampleChunk* fresh = new_chunk(st, capacity);
      if (tail == nullptr) {
        heads_[m] = fresh;
      } else {
        tail->next = fresh;
      }
      tail = fresh;
    }
    const int room = tail->capacity - tail->count;
    const int take = n < room ? n : room;
    double* to = tail->values() + tail->count;
    for (int q = 0; q < take; ++q) to[q] = v[q * stride];
    tail->count += take;
    v += take * stride;
    n -= take;
  }
}
