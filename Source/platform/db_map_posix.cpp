/*
 * Serves database input through one private, read-only mmap of the file. The advice calls turn
 * byte ranges into page ranges inside that mapping and pass them to madvise, whose result is
 * ignored, since a refusal costs speed and not correctness. Residency checks with mincore decide
 * whether prefetching is worth a call. read_at goes round the mapping with pread.
 */
#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "db_map.h"

namespace db_map {

bool regular_file_size(std::FILE* f, std::uint64_t& size) {
  int fd = fileno(f);
  struct stat sb {};
  if (fd < 0 || fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
  size = static_cast<std::uint64_t>(sb.st_size);
  return true;
}

bool map(std::FILE* f, std::uint64_t size, Mapping& m) {
  // A size of 0 makes mmap fail, so an empty file gives false and leaves m untouched.
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(f), 0);
  if (p == MAP_FAILED) return false;
  m.data = static_cast<const unsigned char*>(p);
  m.size = size;
  return true;
}

void unmap(Mapping& m) {
  if (m.data != nullptr) munmap(const_cast<unsigned char*>(m.data), m.size);
  // Resetting m makes a second unmap harmless.
  m = Mapping{};
}

std::uint64_t page_size() {
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return page;
}

namespace {
// mincore takes only a page-aligned address, so `at` is rounded down to its page; it must lie
// below the mapping's size. A failed call counts as not resident.
bool resident(unsigned char* base, std::uint64_t at) {
  unsigned char v = 0;
  return mincore(base + at / page_size() * page_size(), 1, &v) == 0 && (v & 1) != 0;
}
}  // namespace

bool cached(const Mapping& m, std::uint64_t from, std::uint64_t to) {
  if (to > m.size) to = m.size;
  if (to <= from) return true;
  unsigned char* base = const_cast<unsigned char*>(m.data);
  constexpr std::uint64_t probes = 8;
  for (std::uint64_t i = 0; i < probes; ++i) {
    // Probes start at `from` and stay below `to`: a range of 8000 bytes is probed at 0, 1000, up
    // to 7000. The first miss settles it.
    if (!resident(base, from + (to - from) * i / probes)) return false;
  }
  return true;
}

bool read_at(std::FILE* f, std::uint64_t pos, void* dst, std::size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  while (n > 0) {
    // pread may return fewer bytes than asked, hence the loop; 0 means the file ended early. It
    // leaves the descriptor's own offset alone.
    const ssize_t got = pread(fileno(f), d, n, static_cast<off_t>(pos));
    if (got <= 0) return false;
    d += got;
    pos += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void prefer_large_pages(void* p, std::uint64_t n) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  // Rounded inwards to 2 MiB borders so that only whole large pages are advised: 4 MiB starting at
  // address 3 MiB gives 4 to 6 MiB, and a small block may give none.
  const auto from = (reinterpret_cast<std::uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kLarge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void release(const Mapping& m, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t page = page_size();
  if (to > m.size) to = m.size;
  // Rounded inwards, as a page shared with bytes outside the range may still be wanted: with
  // 4096-byte pages, [5000, 13000) releases [8192, 12288).
  from = (from + page - 1) / page * page;
  to = to / page * page;
  // The mapping is private and never written: dropping its pages loses nothing.
  if (to > from) madvise(const_cast<unsigned char*>(m.data) + from, to - from, MADV_DONTNEED);
}

void will_need(const Mapping& m, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t page = page_size();
  if (to > m.size) to = m.size;
  // Only the start needs rounding: madvise demands an aligned address but rounds the length up
  // itself.
  from = from / page * page;
  if (to > from) madvise(const_cast<unsigned char*>(m.data) + from, to - from, MADV_WILLNEED);
}

void will_need(const Mapping& m, const Run* runs, std::size_t n) {
  if (n == 0) return;
  const std::uint64_t page = page_size();
  const std::uint64_t first = runs[0].from / page;
  // One past the last page touched, which relies on the runs' ascending order: with 4096-byte
  // pages, a single run [5000, 9000) gives first 1 and end 3.
  const std::uint64_t end = (std::min(runs[n - 1].to, m.size) + page - 1) / page;
  if (end <= first) return;
  unsigned char* base = const_cast<unsigned char*>(m.data);
  // A file that is in memory already needs nothing: a few runs spread over
  // the request tell, at far less cost than a look at every page it spans.
  const std::size_t probes = std::min<std::size_t>(n, 8);
  bool all_in = true;
  for (std::size_t i = 0; i < probes && all_in; ++i)
    all_in = resident(base, std::min(runs[i * n / probes].from, m.size - 1));
  if (all_in) return;
  // Asking for pages already in the page cache costs a call each and reads
  // nothing: ask only for those that are not.
  std::vector<unsigned char> in_memory(end - first);
  // Without a residency map, each run is requested whole.
  if (mincore(base + first * page, (end - first) * page, in_memory.data()) != 0) {
    for (std::size_t k = 0; k < n; ++k) will_need(m, runs[k].from, runs[k].to);
    return;
  }
  std::uint64_t lo = 0, hi = 0;  // pages of the request being gathered
  auto flush = [&] {
    if (hi > lo) madvise(base + lo * page, (hi - lo) * page, MADV_WILLNEED);
  };
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t a = std::max(runs[k].from / page, first);
    std::uint64_t b = std::min((std::min(runs[k].to, m.size) + page - 1) / page, end);
    for (std::uint64_t q = a; q < b; ++q) {
      // Pages below hi were handled with an earlier run that shares them. Missing pages 3, 4 and 7
      // become two requests, [3, 5) and [7, 8).
      if (q < hi || (in_memory[q - first] & 1)) continue;
      if (q != hi) {
        flush();
        lo = q;
      }
      hi = q + 1;
    }
  }
  // The loop sends a range only when a gap follows it, so the last one is still pending here.
  flush();
}

std::int64_t tell(std::FILE* f) { return static_cast<std::int64_t>(ftello(f)); }

bool seek(std::FILE* f, std::int64_t pos, int whence) { return fseeko(f, static_cast<off_t>(pos), whence) == 0; }

}  // namespace db_map
#endif
