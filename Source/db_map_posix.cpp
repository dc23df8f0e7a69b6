/*
 * Implements the mapping layer with POSIX calls, and compiles to nothing on Windows. A caller
 * checks the size with regular_file_size, maps that many bytes, passes byte ranges to release and
 * will_need, and ends with unmap. Both range calls only advise the system, so their results are
 * not checked.
 */
#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(f), 0);
  if (p == MAP_FAILED) return false;
  m.data = static_cast<const unsigned char*>(p);
  m.size = size;
  return true;
}

void unmap(Mapping& m) {
  if (m.data != nullptr) munmap(const_cast<unsigned char*>(m.data), m.size);
  // Clearing the struct makes a second unmap harmless.
  m = Mapping{};
}

std::uint64_t page_size() {
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return page;
}

void release(const Mapping& m, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t page = page_size();
  if (to > m.size) to = m.size;
  // The range shrinks inward to whole pages, since bytes sharing an edge page may still be needed.
  // With 4096-byte pages, 5000 to 13000 releases 8192 to 12288.
  from = (from + page - 1) / page * page;
  to = to / page * page;
  // The mapping is private and never written: dropping its pages loses nothing.
  if (to > from) madvise(const_cast<unsigned char*>(m.data) + from, to - from, MADV_DONTNEED);
}

void will_need(const Mapping& m, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t page = page_size();
  if (to > m.size) to = m.size;
  // Here the start is rounded down instead, so that the page holding the first wanted byte is
  // included: 5000 becomes 4096.
  from = from / page * page;
  if (to > from) madvise(const_cast<unsigned char*>(m.data) + from, to - from, MADV_WILLNEED);
}

std::int64_t tell(std::FILE* f) { return static_cast<std::int64_t>(ftello(f)); }

bool seek(std::FILE* f, std::int64_t pos, int whence) { return fseeko(f, static_cast<off_t>(pos), whence) == 0; }

}  // namespace db_map
#endif
