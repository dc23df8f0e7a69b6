// Little-endian input of a database stream. A regular file is mapped, so that
// a reader can take the few cells it samples where they lie; anything else
// (pipes, in-memory streams) is read through the stream itself.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace db_map {
struct Run;
}

class DbInput {
 public:
  explicit DbInput(std::FILE* f);
  ~DbInput();
  DbInput(const DbInput&) = delete;
  DbInput& operator=(const DbInput&) = delete;

  bool mapped() const { return map_ != nullptr; }
  // Files smaller than this are read through the stream; tests lower it to
  // run both ways on small files.
  static void set_map_threshold(std::uint64_t bytes);
  std::uint64_t pos() const { return pos_; }
  // Bytes still to come, or -1 when the stream cannot tell.
  std::int64_t remaining() const;
  bool at_least(std::uint64_t n) const {
    std::int64_t r = remaining();
    return r < 0 || static_cast<std::uint64_t>(r) >= n;
  }

  // n bytes into dst; false on a short read (what was there is consumed).
  bool read(void* dst, std::size_t n);
  bool skip(std::uint64_t n);
  // Mapped only: the next n bytes in place, then moves past them; null when short.
  const unsigned char* view(std::uint64_t n);
  // One byte, or EOF.
  int get_byte();
  // Mapped only: the bytes before `pos` will not be needed soon. Their pages
  // leave the process (they stay in the page cache and come back on the next
  // touch), once enough have passed to be worth the call; a resident page of
  // the mapping counts in the process's memory as much as its own, so a
  // reader that goes once through a large file need not keep all of it.
  void release_before(std::uint64_t pos) {
    if (map_ != nullptr && pos >= released_ + kReleaseRun) release_pages(pos);
  }
  // The same for everything before pos().
  void release_consumed() { release_before(pos_); }
  // Mapped only: the byte runs (file positions, ascending) will be read soon,
  // so the system may start reading them.
  void will_need(const db_map::Run* runs, std::size_t n) const;

  template <class T>
  bool get(T& out) {
    unsigned char b[sizeof(T)];
    if (!read(b, sizeof(T))) return false;
    out = decode<T>(b);
    return true;
  }

  template <class T>
  static T decode(const unsigned char* b) {
    unsigned char c[sizeof(T)];
    std::memcpy(c, b, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
        unsigned char t = c[i];
        c[i] = c[sizeof(T) - 1 - i];
        c[sizeof(T) - 1 - i] = t;
      }
    }
    T out;
    std::memcpy(&out, c, sizeof(T));
    return out;
  }

 private:
  // Passed bytes are released in runs of at least this size: few calls, and
  // the pages resident at any time stay near it plus one record's head.
  static constexpr std::uint64_t kReleaseRun = std::uint64_t{2} << 20;
  void release_pages(std::uint64_t pos);

  std::FILE* f_;
  const unsigned char* map_ = nullptr;
  void* handle_ = nullptr;  // the platform's handle of the mapping
  std::uint64_t size_ = 0;  // mapped size, or the stream's size when known
  bool size_known_ = false;
  std::uint64_t pos_ = 0;
  std::uint64_t released_ = 0;  // mapped bytes before this have been released
};
