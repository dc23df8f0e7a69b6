// Little-endian input of a database stream. A regular file is mapped, so that
// a reader can take the few cells it samples where they lie; anything else
// (pipes, in-memory streams, files below the mapping threshold) is read
// through the stream itself. Readers take their bytes as sections and items;
// whether a section lies in the mapping or in the input's buffer is the
// input's business. Its pages are let go behind each new section; what the
// cells of a record need besides (pages asked for ahead, cell sections read
// rather than mapped, pages let go as a gather passes them) the gather of
// the cells asks for, and only it (CellGather).
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "checked.h"

// Files smaller than this read just as fast through the stream.
constexpr std::uint64_t kDefaultMapThreshold = std::uint64_t{1} << 16;

class DbInput;
namespace db_map {
struct Run;
}

// A run of bytes of the database, checked to be all there: a view into the
// mapping or the bytes of one buffered read. A section in the buffer lasts
// until the input's next section, item walk or skip; one in the mapping as
// long as the input. A view only: reading it changes nothing, and what the
// input does with its pages is asked of the input itself.
class Section {
 public:
  Section() = default;
  // pos: where data()[0] lies in the file.
  Section(const unsigned char* data, std::uint64_t size, std::uint64_t pos = 0) : data_(data), size_(size), pos_(pos) {}

  const unsigned char* data() const { return data_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t pos() const { return pos_; }

  template <class T>
  T get(std::uint64_t off) const {
    assert(off <= size_ && sizeof(T) <= size_ - off);
    return decode_le<T>(data_ + off);
  }

  // f(item) for the n = size() / stride items of the section, item pointing
  // at byte `field` of each.
  template <class F>
  void each(std::size_t stride, std::size_t field, F&& f) const {
    const std::uint64_t n = size_ / stride;
    for (std::uint64_t i = 0; i < n; ++i) f(data_ + i * stride + field);
  }

  // A little-endian value at b.
  template <class T>
  static T decode_le(const unsigned char* b) {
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
  const unsigned char* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
};

class DbInput {
 public:
  // Regular files of at least `map_threshold` bytes are mapped.
  explicit DbInput(std::FILE* f, std::uint64_t map_threshold = kDefaultMapThreshold);
  ~DbInput();
  DbInput(const DbInput&) = delete;
  DbInput& operator=(const DbInput&) = delete;

  // Mapped sections stay where they lie as long as the input.
  bool mapped() const { return map_ != nullptr; }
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
  // One byte, or EOF.
  int get_byte();

  // Whether a read failed for another reason than the end of the database
  // (an error of the device, say), and its errno: a reader that takes the
  // end as the end of its data must not take such a failure for it.
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

  // The next n bytes as one section; false when the database ends first
  // (what was there is consumed).
  bool section(std::uint64_t n, Section& s);

  // The same for a section of cells, which a reader may sample all over.
  // Once the gather of the cells asked for it (read_cells), a
  // mapped input reads such sections into a buffer of their own, up to
  // kMostRead bytes: on a file that is not in memory, reads in order, which
  // the system reads ahead of in large pieces while the bytes before are
  // used, come much faster than a mapping filled page by page as it is
  // touched. Only the bytes the reader asked for are read (the others are
  // there once need() asks for them). On a mapped input, such a
  // section lasts until the next cell section.
  bool cells_section(std::uint64_t n, Section& s);
  static constexpr std::uint64_t kMostRead = std::uint64_t{64} << 20;

  // The item walker: f(field) for each of the next n items of `stride` bytes,
  // field pointing at the `bytes` bytes from offset `field` of the item; the
  // rest of each item is passed over. False when the database ends first.
  template <class F>
  bool items(std::uint64_t n, std::uint64_t stride, std::uint64_t field, std::uint64_t bytes, F&& f);

  template <class T>
  bool get(T& out) {
    unsigned char b[sizeof(T)];
    if (!read(b, sizeof(T))) return false;
    out = decode<T>(b);
    return true;
  }

  template <class T>
  static T decode(const unsigned char* b) {
    return Section::decode_le<T>(b);
  }

  // ---- paging, steered by the gather of the cells (CellGather) ----

  // Mapped only: the bytes before file position `pos` have been read
  // through and will not be needed soon. Their pages leave the process
  // (they stay in the page cache and come back on the next touch); a
  // resident page of the mapping counts in the process's memory as much as
  // its own, so a reader that goes once through a large file need not keep
  // all of it. Every new section lets go of what lies before it as well.
  void passed(std::uint64_t pos) {
    if (map_ != nullptr && pos >= released_ + kReleaseRun) release_pages(pos);
  }

  // Whether section s is a view into the mapping (not a buffer of bytes read).
  bool in_mapping(const Section& s) const { return map_ != nullptr && s.pos() <= size_ && s.data() == map_ + s.pos(); }

  // For a section in the mapping: the byte runs (file positions, ascending)
  // will be read soon, so the system may start reading them.
  void will_need(const Section& s, const db_map::Run* runs, std::size_t n) const;

  // Whether the pages of bytes [from, to) from the start of section s (to
  // may reach past its end, at most to the end of the file) seem to be in
  // memory. True for a section that is not in the mapping.
  bool cached(const Section& s, std::uint64_t from, std::uint64_t to) const;

  // Mapped only: the reader goes through most of the bytes [from, to) of
  // each cell section, and the file is not in memory: the cell sections that
  // follow are better read than mapped (cells_section), those bytes only.
  // Asked again, it changes the bytes.
  void read_cells(std::uint64_t from, std::uint64_t to);

  // Bytes [from, to) of s, when s is a cell section that was read, are there
  // from now on (those of any other section always are).
  void need(const Section& s, std::uint64_t from, std::uint64_t to);

 private:
  // Passed bytes are released in runs of at least this size: few calls, and
  // the pages resident at any time stay near it plus one record's head.
  static constexpr std::uint64_t kReleaseRun = std::uint64_t{2} << 20;
  // Bytes between the position and the end of a file of known size.
  std::uint64_t left() const { return pos_ >= size_ ? 0 : size_ - pos_; }
  // Mapped: moves past n bytes; false (at the end) when fewer are left.
  bool advance_mapped(std::uint64_t n);
  // Stream reads of items go through a buffer of this size.
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  void release_pages(std::uint64_t pos);
  // The buffer, at least n bytes; null when there is no memory for it.
  unsigned char* buffer(std::size_t n);

  std::FILE* f_;
  const unsigned char* map_ = nullptr;
  void* handle_ = nullptr;  // the platform's handle of the mapping
  std::uint64_t size_ = 0;  // mapped size, or the stream's size when known
  bool size_known_ = false;
  std::uint64_t pos_ = 0;
  std::uint64_t released_ = 0;  // mapped bytes before this have been released
  int error_ = 0;               // of the first read that failed before the end
  // Notes why a read came short: an error of the stream, or one injected.
  void note_failure(bool injected);
  std::vector<unsigned char> buf_;
  // Mapped only: the latest cell section read, and which of its bytes are.
  void need_cells(std::uint64_t at, std::uint64_t from, std::uint64_t to);
  bool reads_ = false;                         // cell sections are read (read_cells)
  std::uint64_t span_from_ = 0, span_to_ = 0;  // the bytes of a cell section read
  // Not zero-filled: the pages of bytes never read stay out of memory.
  std::unique_ptr<unsigned char[]> cells_;
  std::uint64_t cells_room_ = 0;
  std::uint64_t cells_at_ = 0, cells_size_ = 0, have_from_ = 0, have_to_ = 0;
};

// ---- definitions ----

template <class F>
bool DbInput::items(std::uint64_t n, std::uint64_t stride, std::uint64_t field, std::uint64_t bytes, F&& f) {
  if (n == 0) return true;
  if (map_ != nullptr) {
    std::uint64_t total = 0;
    if (!checked::mul(n, stride, total)) return false;
    Section s;
    if (!section(total, s)) return false;
    s.each(static_cast<std::size_t>(stride), static_cast<std::size_t>(field), f);
    return true;
  }
  if (stride <= kChunk) {
    const std::uint64_t per_read = kChunk / stride;
    unsigned char* b = buffer(kChunk);
    if (b == nullptr) return false;
    while (n > 0) {
      const std::uint64_t k = n < per_read ? n : per_read;
      if (!read(b, static_cast<std::size_t>(k * stride))) return false;
      for (std::uint64_t i = 0; i < k; ++i) f(b + i * stride + field);
      n -= k;
    }
    return true;
  }
  // Items larger than the buffer (cells of very many species): the field of each.
  unsigned char* b = buffer(static_cast<std::size_t>(bytes));
  if (b == nullptr) return false;
  for (; n > 0; --n) {
    if (!skip(field) || !read(b, static_cast<std::size_t>(bytes)) || !skip(stride - field - bytes)) return false;
    f(b);
  }
  return true;
}
