// Counted, zero-filled memory, index-ranged arrays and a pool of small items.
// Every failure ends the run through a FATAL report; callers never test results.
#pragma once

#include <cstdint>
#include <vector>

#include "run_state.h"

// Header of one block of an item pool. The accounting keeps a 16-byte header
// at the start of every block; the links live here beside it.
struct PoolBlock {
  std::int32_t size;
  std::int32_t used;
  PoolBlock* older;
  PoolBlock* newer;
  unsigned char* mem;
};

// Every block obtained through the heap and every pool header, released
// together when the run state ends.
class HeapBooks {
 public:
  HeapBooks() = default;
  ~HeapBooks();
  HeapBooks(const HeapBooks&) = delete;
  HeapBooks& operator=(const HeapBooks&) = delete;

  std::vector<void*> blocks;
  std::vector<PoolBlock*> pool_headers;
};

// size bytes, zero-filled; size 0 or a failed request is FATAL.
void* alc_e(RunState& st, std::uint64_t size, const char* tag);

// The range checks of the allocators, usable without allocating (FATAL on failure).
void check_range(RunState& st, std::int64_t hi, std::int64_t lo, const char* tag);

void* alc_vector_raw(RunState& st, long lo, long hi, std::uint64_t e, const char* tag);

template <class T>
RVec<T> alc_vector(RunState& st, long lo, long hi, const char* tag) {
  RVec<T> v;
  v.data = static_cast<T*>(alc_vector_raw(st, lo, hi, sizeof(T), tag));
  v.lo = lo;
  v.hi = hi;
  return v;
}

// Matrix [rlo..rhi][clo..chi]: the row references (counted, not obtained: the
// view computes the addresses), then the data block.
void* alc_matrix_raw(RunState& st, long rlo, long rhi, long clo, long chi, std::uint64_t e, const char* tag);

template <class T>
RMat<T> alc_matrix(RunState& st, long rlo, long rhi, long clo, long chi, const char* tag) {
  RMat<T> m;
  m.data = static_cast<T*>(alc_matrix_raw(st, rlo, rhi, clo, chi, sizeof(T), tag));
  m.rlo = rlo;
  m.rhi = rhi;
  m.clo = clo;
  m.chi = chi;
  m.nc = chi - clo + 1;
  return m;
}

// Grows a matrix to rows rlo..new_rhi, keeping its contents; new rows are zero.
template <class T>
void grow_matrix_rows(RunState& st, RMat<T>& m, long new_rhi, const char* tag);

// Cube: plane references, row references (both counted, not obtained), then
// the data block (k fastest).
void* alc_cube_raw(RunState& st, long ilo, long ihi, long jlo, long jhi, long klo, long khi, std::uint64_t e,
                   const char* tag);

// The range checks and reference counts of such a cube, without its data
// block; the number of elements.
std::uint64_t check_cube(RunState& st, long ilo, long ihi, long jlo, long jhi, long klo, long khi, const char* tag);

template <class T>
RCube<T> cube_ranges(long ilo, long ihi, long jlo, long jhi, long klo, long khi) {
  RCube<T> c;
  c.ilo = ilo;
  c.ihi = ihi;
  c.jlo = jlo;
  c.jhi = jhi;
  c.klo = klo;
  c.khi = khi;
  c.nj = jhi - jlo + 1;
  c.nk = khi - klo + 1;
  return c;
}

template <class T>
RCube<T> alc_cube(RunState& st, long ilo, long ihi, long jlo, long jhi, long klo, long khi, const char* tag) {
  RCube<T> c = cube_ranges<T>(ilo, ihi, jlo, jhi, klo, khi);
  c.data = static_cast<T*>(alc_cube_raw(st, ilo, ihi, jlo, jhi, klo, khi, sizeof(T), tag));
  return c;
}

// A cube whose data lies elsewhere (or nowhere yet): its ranges, checked and
// counted as alc_cube checks and counts them.
template <class T>
RCube<T> alc_cube_ranges(RunState& st, long ilo, long ihi, long jlo, long jhi, long klo, long khi, const char* tag) {
  check_cube(st, ilo, ihi, jlo, jhi, klo, khi, tag);
  return cube_ranges<T>(ilo, ihi, jlo, jhi, klo, khi);
}

constexpr std::int32_t kPoolHeaderSize = 16;
constexpr std::int64_t kPoolItemMax = 65528;  // largest item: the step to 8 bytes is made on 16 bits

PoolBlock* pool_new(RunState& st, std::int32_t size, const char* tag);

// pool is the caller's reference to the current block; it may be replaced.
// An item larger than a block, or than kPoolItemMax, is FATAL.
void* pool_alloc(RunState& st, PoolBlock*& pool, std::int64_t size, const char* tag);

// ---- template definitions ----
void* heap_realloc_rows(RunState& st, void* data, std::uint64_t row_bytes, std::uint64_t rows_old,
                        std::uint64_t rows_new, const char* tag);

template <class T>
void grow_matrix_rows(RunState& st, RMat<T>& m, long new_rhi, const char* tag) {
  if (new_rhi <= m.rhi) return;
  std::uint64_t rows_old = static_cast<std::uint64_t>(m.rhi - m.rlo + 1);
  std::uint64_t rows_new = static_cast<std::uint64_t>(new_rhi - m.rlo + 1);
  std::uint64_t row_bytes = static_cast<std::uint64_t>(m.nc) * sizeof(T);
  m.data = static_cast<T*>(heap_realloc_rows(st, m.data, row_bytes, rows_old, rows_new, tag));
  m.rhi = new_rhi;
}
