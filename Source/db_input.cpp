/*
 * Serves sequential reads either from a read-only mapping of the file or from the stream itself,
 * chosen once in the constructor. Both ways advance pos_, an absolute file offset that also
 * indexes the mapping, because the file is mapped from offset 0. While mapped, the stream's own
 * position stands still until the destructor moves it to where reading stopped.
 */
#include "db_input.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::uint64_t min_mapped = 1 << 16;  // small files read just as fast through the stream
}

void DbInput::set_map_threshold(std::uint64_t bytes) { min_mapped = bytes; }

DbInput::DbInput(std::FILE* f) : f_(f) {
  long start = std::ftell(f_);
  int fd = fileno(f_);
  struct stat sb {};
  if (fd >= 0 && start >= 0 && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
    size_ = static_cast<std::uint64_t>(sb.st_size);
    size_known_ = true;
    // Reading starts where the stream stood, while size_ counts from the start of the file: with
    // 100 bytes and a start at 40, remaining() gives 60.
    pos_ = static_cast<std::uint64_t>(start);
    // mmap rejects a length of zero, so the empty file is excluded even when the threshold is
    // lowered to 0. If mapping fails, map_ stays null and reads go through the stream.
    if (size_ >= min_mapped && size_ > 0) {
      void* m = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (m != MAP_FAILED) {
        map_ = static_cast<const unsigned char*>(m);
      }
    }
    return;
  }
  // A stream that can seek (an in-memory stream) still tells its size.
  if (start >= 0 && std::fseek(f_, 0, SEEK_END) == 0) {
    long end = std::ftell(f_);
    if (end >= start && std::fseek(f_, start, SEEK_SET) == 0) {
      size_ = static_cast<std::uint64_t>(end);
      size_known_ = true;
      pos_ = static_cast<std::uint64_t>(start);
    }
  }
}

DbInput::~DbInput() {
  if (map_ != nullptr) {
    munmap(const_cast<unsigned char*>(map_), size_);
    // Leave the stream where the reader stopped.
    std::fseek(f_, static_cast<long>(pos_ < size_ ? pos_ : size_), SEEK_SET);
  }
}

std::int64_t DbInput::remaining() const {
  if (!size_known_) return -1;
  return pos_ >= size_ ? 0 : static_cast<std::int64_t>(size_ - pos_);
}

bool DbInput::read(void* dst, std::size_t n) {
  if (map_ != nullptr) {
    std::uint64_t avail = pos_ >= size_ ? 0 : size_ - pos_;
    // A short mapped read leaves dst untouched but still moves to the end, so later reads fail
    // too.
    if (avail < n) {
      pos_ = size_;
      return false;
    }
    std::memcpy(dst, map_ + pos_, n);
    pos_ += n;
    return true;
  }
  std::size_t got = std::fread(dst, 1, n, f_);
  pos_ += got;
  return got == n;
}

bool DbInput::skip(std::uint64_t n) {
  if (map_ != nullptr) {
    std::uint64_t avail = pos_ >= size_ ? 0 : size_ - pos_;
    if (avail < n) {
      pos_ = size_;
      return false;
    }
    pos_ += n;
    return true;
  }
  if (size_known_) {
    std::uint64_t avail = pos_ >= size_ ? 0 : size_ - pos_;
    // Seeking past the end of a file can succeed, so the step is cut to what is left: with 10
    // bytes left, skip(25) moves 10 and returns false.
    std::uint64_t step = avail < n ? avail : n;
    if (std::fseek(f_, static_cast<long>(pos_ + step), SEEK_SET) == 0) {
      pos_ += step;
      return step == n;
    }
  }
  // Without a known size, or when seeking fails, the bytes are read and thrown away.
  unsigned char buf[65536];
  while (n > 0) {
    std::size_t chunk = n < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf;
    std::size_t got = std::fread(buf, 1, chunk, f_);
    pos_ += got;
    n -= got;
    if (got != chunk) return false;
  }
  return true;
}

const unsigned char* DbInput::view(std::uint64_t n) {
  if (map_ == nullptr) return nullptr;
  std::uint64_t avail = pos_ >= size_ ? 0 : size_ - pos_;
  // Unlike read and skip, a short request here leaves pos_ where it was. A returned pointer is
  // valid only while this object lives.
  if (avail < n) return nullptr;
  const unsigned char* p = map_ + pos_;
  pos_ += n;
  return p;
}

void DbInput::release_pages(std::uint64_t pos) {
  if (pos > size_) pos = size_;
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // Rounded down so that the page still being read stays: with 4096-byte pages, 10000 gives 8192.
  // It also keeps released_ page-aligned, as madvise requires of its start address.
  std::uint64_t upto = pos / page * page;
  // The mapping is private and never written: dropping its pages loses nothing.
  madvise(const_cast<unsigned char*>(map_) + released_, upto - released_, MADV_DONTNEED);
  released_ = upto;
}

int DbInput::get_byte() {
  if (map_ != nullptr) {
    if (pos_ >= size_) return EOF;
    return map_[pos_++];
  }
  int c = std::fgetc(f_);
  if (c != EOF) ++pos_;
  return c;
}

