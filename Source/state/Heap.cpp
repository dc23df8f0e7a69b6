#include "Heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "checked.h"
#include "db_map.h"
#include "fault_countdown.h"
#include "report.h"

namespace {

// Blocks this large are asked to come in large pages (the profile tables,
// mostly): their first touch is most of what they cost.
constexpr std::uint64_t kLargeBlock = std::uint64_t{4} << 20;

[[noreturn]] void out_of_memory(RunState& st, std::uint64_t size, const char* tag) {
  if (st.log_file != nullptr) {
    std::fprintf(st.log_file, "%s: %lld bytes allocated, %lld freed, %lld net\n", "alc_e",
                 static_cast<long long>(st.bytes_allocated), static_cast<long long>(st.bytes_freed),
                 static_cast<long long>(st.bytes_allocated - st.bytes_freed));
    std::fprintf(st.log_file, "Attempting to allocate %llu bytes\n", static_cast<unsigned long long>(size));
  }
  report_msg(st, kFatal, __FILE__, 77, {"Insufficient memory to allocate: ", tag, ""});
  throw make_stop(StopKind::kFatal, StopCode::kFatal, {});  // not reached
}

// a * b, or UINT64_MAX when the product does not fit.
using checked::mul_sat;

// Elements in lo..hi once hi >= lo is known; unsigned arithmetic cannot overflow.
std::uint64_t count(long lo, long hi) { return static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1; }

// The counters stay meaningful (and defined) even after absurd requests.
void count_bytes(std::int64_t& counter, std::uint64_t size) {
  std::uint64_t room = static_cast<std::uint64_t>(INT64_MAX - counter);
  counter = size >= room ? INT64_MAX : counter + static_cast<std::int64_t>(size);
}

// lo + n * len - 1 for an empty or negative len (n >= 1), the last index of a
// block counted from lo; saturates instead of wrapping.
std::int64_t last_index(long lo, std::uint64_t n, std::int64_t len) {
  if (len >= 0) {
    return static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(mul_sat(n, static_cast<std::uint64_t>(len))) - 1;
  }
  std::uint64_t span = mul_sat(n, static_cast<std::uint64_t>(-len));
  if (span > static_cast<std::uint64_t>(INT64_MAX / 2)) return INT64_MIN;
  return static_cast<std::int64_t>(lo) - static_cast<std::int64_t>(span) - 1;
}

// The row and plane references of a matrix or cube: the views compute every
// address from the index ranges, so the blocks are counted as requested but
// never obtained. Obtaining them would also cost memory taken on trust from a
// file's ranges before a later check refuses the array.
void count_references(RunState& st, std::uint64_t size) { count_bytes(st.bytes_allocated, size); }

// A request to the system, or a test's failure in its place.
void* obtain(std::uint64_t size, const char* where) {
  if (fault_countdown::fails(fault_countdown::kAllocation, where)) return nullptr;
  return std::calloc(1, size);
}

void remember(RunState& st, void* block) {
  try {
    std::vector<void*>& books = st.heap->blocks;
    if (books.size() == books.capacity() && fault_countdown::fails(fault_countdown::kAllocation, "heap bookkeeping"))
      throw std::bad_alloc();
    books.push_back(block);
  } catch (...) {
    std::free(block);
    out_of_memory(st, sizeof(void*), "heap bookkeeping");
  }
}

}  // namespace

HeapBooks::~HeapBooks() {
  for (PoolBlock* h : pool_headers) std::free(h);
  for (void* b : blocks) std::free(b);
}

void* alc_e(RunState& st, std::uint64_t size, const char* tag) {
  if (size == 0) {
    report_msg(st, kFatal, __FILE__, 57, {tag, " too small to allocate", ""});
  }
  count_bytes(st.bytes_allocated, size);
  void* block = (size == UINT64_MAX) ? nullptr : obtain(size, "alc_e");
  if (block == nullptr) out_of_memory(st, size, tag);
  if (size >= kLargeBlock) db_map::prefer_large_pages(block, size);
  remember(st, block);
  return block;
}

void check_range(RunState& st, std::int64_t hi, std::int64_t lo, const char* tag) {
  if (hi >= lo) return;
  char text[160];
  std::snprintf(text, sizeof text, "Max index(%lld) < min index(%lld): %s", static_cast<long long>(hi),
                static_cast<long long>(lo), tag);
  report_msg(st, kFatal, __FILE__, 219, {text, ""});
}

void* alc_vector_raw(RunState& st, long lo, long hi, std::uint64_t e, const char* tag) {
  check_range(st, hi, lo, tag);
  return alc_e(st, mul_sat(count(lo, hi), e), tag);
}

void* alc_matrix_raw(RunState& st, long rlo, long rhi, long clo, long chi, std::uint64_t e, const char* tag) {
  check_range(st, rhi, rlo, tag);
  std::uint64_t nr = count(rlo, rhi);
  count_references(st, mul_sat(nr, sizeof(void*)));
  std::int64_t nc = static_cast<std::int64_t>(chi) - clo + 1;
  if (nc <= 0) check_range(st, last_index(clo, nr, nc), clo, tag);
  return alc_e(st, mul_sat(mul_sat(nr, static_cast<std::uint64_t>(nc)), e), tag);
}

std::uint64_t check_cube(RunState& st, long ilo, long ihi, long jlo, long jhi, long klo, long khi, const char* tag) {
  check_range(st, ihi, ilo, tag);
  std::uint64_t ni = count(ilo, ihi);
  count_references(st, mul_sat(ni, sizeof(void*)));
  std::int64_t nj = static_cast<std::int64_t>(jhi) - jlo + 1;
  if (nj <= 0) check_range(st, last_index(jlo, ni, nj), jlo, tag);
  std::uint64_t nij = mul_sat(ni, static_cast<std::uint64_t>(nj));
  count_references(st, mul_sat(nij, sizeof(void*)));
  std::int64_t nk = static_cast<std::int64_t>(khi) - klo + 1;
  if (nk <= 0) check_range(st, last_index(klo, nij, nk), klo, tag);
  return mul_sat(nij, static_cast<std::uint64_t>(nk));
}

void* alc_cube_raw(RunState& st, long ilo, long ihi, long jlo, long jhi, long klo, long khi, std::uint64_t e,
                   const char* tag) {
  return alc_e(st, mul_sat(check_cube(st, ilo, ihi, jlo, jhi, klo, khi, tag), e), tag);
}

void* heap_realloc_rows(RunState& st, void* data, std::uint64_t row_bytes, std::uint64_t rows_old,
                        std::uint64_t rows_new, const char* tag) {
  std::uint64_t old_bytes = mul_sat(row_bytes, rows_old);
  std::uint64_t new_bytes = mul_sat(row_bytes, rows_new);
  if (new_bytes <= old_bytes) return data;  // nothing to add (realloc to 0 would free)
  if (new_bytes == UINT64_MAX) out_of_memory(st, new_bytes, tag);
  // Growing many times over, fresh zeroed memory and a copy of the little
  // there was cost less than zeroing the new rows by hand, which would also
  // bring in every page before it is used.
  const bool fresh = old_bytes <= new_bytes / 8;
  void* grown = fault_countdown::fails(fault_countdown::kAllocation, "heap_realloc_rows") ? nullptr
                : fresh                                                                   ? std::calloc(1, new_bytes)
                        : std::realloc(data, new_bytes);
  count_bytes(st.bytes_allocated, new_bytes - old_bytes);
  if (grown == nullptr) out_of_memory(st, new_bytes, tag);
  if (new_bytes >= kLargeBlock) db_map::prefer_large_pages(grown, new_bytes);
  if (fresh) {
    if (old_bytes > 0) std::memcpy(grown, data, old_bytes);
  } else {
    std::memset(static_cast<unsigned char*>(grown) + old_bytes, 0, new_bytes - old_bytes);
  }
  bool known = false;
  for (void*& b : st.heap->blocks) {
    if (data != nullptr && b == data) {
      b = grown;
      known = true;
      break;
    }
  }
  if (!known) remember(st, grown);
  if (fresh) std::free(data);
  return grown;
}

PoolBlock* pool_new(RunState& st, std::int32_t size, const char* tag) {
  auto* mem = static_cast<unsigned char*>(alc_e(st, size > 0 ? static_cast<std::uint64_t>(size) : 0, tag));
  auto* h = static_cast<PoolBlock*>(obtain(sizeof(PoolBlock), "pool_new"));
  if (h == nullptr) out_of_memory(st, sizeof(PoolBlock), tag);
  try {
    std::vector<PoolBlock*>& books = st.heap->pool_headers;
    if (books.size() == books.capacity() && fault_countdown::fails(fault_countdown::kAllocation, "heap bookkeeping"))
      throw std::bad_alloc();
    books.push_back(h);
  } catch (...) {
    std::free(h);
    out_of_memory(st, sizeof(void*), "heap bookkeeping");
  }
  h->size = size;
  h->used = kPoolHeaderSize;
  h->older = nullptr;
  h->newer = nullptr;
  h->mem = mem;
  return h;
}

void* pool_alloc(RunState& st, PoolBlock*& pool, std::int64_t size, const char* tag) {
  // Items are sized on 16 bits; a larger (or negative) request would wrap and
  // hand out memory the pool does not have, so it is refused outright.
  if (size < 0 || size > kPoolItemMax) {
    report_msg(st, kFatal, __FILE__, 501, {"Requested size larger than block for ", tag, ""});
  }
  std::int64_t r = (size + 7) / 8 * 8;
  if (pool->used + r > pool->size) {
    PoolBlock* fresh = pool_new(st, pool->size, tag);
    if (r > pool->size - kPoolHeaderSize) {
      report_msg(st, kFatal, __FILE__, 501, {"Requested size larger than block for ", tag, ""});
    }
    fresh->older = pool;
    pool->newer = fresh;
    fresh->newer = nullptr;
    pool = fresh;
  }
  void* item = pool->mem + pool->used;
  pool->used += static_cast<std::int32_t>(r);
  return item;
}
