/*
 * Collects bytes in a buffer and passes them on to a file or, without one, to a string in memory.
 * Memory output is fetched with bytes() or take(), while file output needs close(), which also
 * reports late write errors.
 */
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "cfdlink_testdata.h"

namespace td {

ByteWriter::ByteWriter() {
  cap_ = std::size_t{1} << 16;
  buf_ = static_cast<unsigned char*>(std::malloc(cap_));
  if (buf_ == nullptr) throw std::bad_alloc();
}

ByteWriter::ByteWriter(const std::filesystem::path& file, std::size_t buffer_bytes) : path_(file.string()) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(errno));
  cap_ = buffer_bytes < 4096 ? 4096 : buffer_bytes;
  buf_ = static_cast<unsigned char*>(std::malloc(cap_));
  if (buf_ == nullptr) {
    // The destructor does not run after a throwing constructor, so the file is closed here.
    std::fclose(file_);
    throw std::bad_alloc();
  }
}

ByteWriter::~ByteWriter() {
  if (file_ != nullptr) {
    try {
      close();
    } catch (...) {
      // A destructor cannot report; callers that care call close() themselves.
    }
  }
  std::free(buf_);
}

// Bytes beyond limit_ are dropped but still counted: at offset 8 with limit 10, a put of 5 stores
// 2 and leaves the offset at 13.
void ByteWriter::put_limited(const void* p, std::size_t n) {
  std::uint64_t room = offset_ < limit_ ? limit_ - offset_ : 0;
  std::size_t keep = room < n ? static_cast<std::size_t>(room) : n;
  std::uint64_t end = offset_ + n;
  if (keep > 0) {
    std::uint64_t saved = limit_;
    limit_ = UINT64_MAX;
    put(p, keep);
    limit_ = saved;
  }
  offset_ = end;
}

void ByteWriter::flush_buffer() {
  if (used_ == 0) return;
  if (file_ != nullptr) {
    if (std::fwrite(buf_, 1, used_, file_) != used_)
      throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
  } else {
    mem_.append(reinterpret_cast<const char*>(buf_), used_);
  }
  used_ = 0;
}

// Bypasses the buffer, so bytes still waiting there must be flushed first to keep the order.
void ByteWriter::spill(const void* p, std::size_t n) {
  if (file_ != nullptr) {
    if (std::fwrite(p, 1, n, file_) != n)
      throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
  } else {
    mem_.append(static_cast<const char*>(p), n);
  }
}

const std::string& ByteWriter::bytes() {
  if (file_ == nullptr) flush_buffer();
  return mem_;
}

std::string ByteWriter::take() {
  bytes();
  return std::move(mem_);
}

void ByteWriter::close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  try {
    flush_buffer();
  } catch (...) {
    // Cleared before the rethrow so that the destructor does not close the file twice.
    file_ = nullptr;
    std::fclose(f);
    throw;
  }
  file_ = nullptr;
  bool flushed = std::fflush(f) == 0;
  bool closed = std::fclose(f) == 0;
  if (!flushed || !closed) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

std::string num(double v) {
  char b[64];
  // Without a format, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale.
  auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

}  // namespace td
