#include "db_input.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "db_map.h"
#include "fault_countdown.h"

namespace {

using fault_countdown::fails;
using fault_countdown::kAllocation;
using fault_countdown::kRead;

}  // namespace

DbInput::DbInput(std::FILE* f, std::uint64_t map_threshold) : f_(f) {
  std::int64_t start = db_map::tell(f_);
  std::uint64_t file_size = 0;
  if (start >= 0 && db_map::regular_file_size(f_, file_size)) {
    size_ = file_size;
    size_known_ = true;
    pos_ = static_cast<std::uint64_t>(start);
    if (size_ >= map_threshold && size_ > 0) {
      db_map::Mapping m;
      // A mapping the system refuses leaves the stream to read.
      if (!fails(kRead, "map") && db_map::map(f_, size_, m)) {
        map_ = m.data;
        handle_ = m.handle;
      }
    }
    return;
  }
  // A stream that can seek (an in-memory stream) still tells its size.
  if (start >= 0 && db_map::seek(f_, 0, SEEK_END)) {
    std::int64_t end = db_map::tell(f_);
    if (end >= start && db_map::seek(f_, start, SEEK_SET)) {
      size_ = static_cast<std::uint64_t>(end);
      size_known_ = true;
      pos_ = static_cast<std::uint64_t>(start);
    }
  }
}

DbInput::~DbInput() {
  if (map_ != nullptr) {
    // The passed pages go first: the system notes the process's peak memory
    // as a mapping goes, with all of its resident pages counted.
    if (pos_ > released_) release_pages(pos_);
    db_map::Mapping m{map_, size_, handle_};
    db_map::unmap(m);
    // Leave the stream where the reader stopped.
    db_map::seek(f_, static_cast<std::int64_t>(pos_ < size_ ? pos_ : size_), SEEK_SET);
  }
}

std::int64_t DbInput::remaining() const {
  if (!size_known_) return -1;
  return static_cast<std::int64_t>(left());
}

bool DbInput::advance_mapped(std::uint64_t n) {
  // A failed read of the mapping consumes nothing, as a failed stream read.
  if (fails(kRead, "mapped bytes")) {
    note_failure(true);
    return false;
  }
  // A short file leaves the position at its end, as a short read does.
  if (left() < n) {
    pos_ = size_;
    return false;
  }
  pos_ += n;
  return true;
}

bool DbInput::read(void* dst, std::size_t n) {
  if (map_ != nullptr) {
    const std::uint64_t at = pos_;
    if (!advance_mapped(n)) return false;
    std::memcpy(dst, map_ + at, n);
    return true;
  }
  const bool injected = fails(kRead, "fread");
  std::size_t got = injected ? 0 : std::fread(dst, 1, n, f_);
  pos_ += got;
  if (got != n) note_failure(injected);
  return got == n;
}

bool DbInput::skip(std::uint64_t n) {
  if (map_ != nullptr) return advance_mapped(n);
  if (size_known_) {
    std::uint64_t avail = left();
    std::uint64_t step = avail < n ? avail : n;
    if (!fails(kRead, "seek") && db_map::seek(f_, static_cast<std::int64_t>(pos_ + step), SEEK_SET)) {
      pos_ += step;
      return step == n;
    }
  }
  unsigned char* b = buffer(kChunk);
  if (b == nullptr) return false;
  while (n > 0) {
    std::size_t chunk = n < kChunk ? static_cast<std::size_t>(n) : kChunk;
    const bool injected = fails(kRead, "fread");
    std::size_t got = injected ? 0 : std::fread(b, 1, chunk, f_);
    pos_ += got;
    n -= got;
    if (got != chunk) {
      note_failure(injected);
      return false;
    }
  }
  return true;
}

bool DbInput::section(std::uint64_t n, Section& s) {
  // Whatever lies before a new section has been passed.
  passed(pos_);
  const std::uint64_t at = pos_;
  if (map_ != nullptr) {
    if (!advance_mapped(n)) return false;
    s = Section(map_ + at, n, at);
    return true;
  }
  // A stream of known size cannot hold more than it has left: refuse before
  // the buffer is made for a length taken on trust.
  if (!at_least(n) || n > SIZE_MAX) {
    skip(n);
    return false;
  }
  unsigned char* b = buffer(static_cast<std::size_t>(n));
  if (b == nullptr || !read(b, static_cast<std::size_t>(n))) return false;
  s = Section(b, n, at);
  return true;
}

bool DbInput::cells_section(std::uint64_t n, Section& s) {
  if (map_ == nullptr || !reads_ || n > kMostRead) return section(n, s);
  passed(pos_);
  const std::uint64_t at = pos_;
  if (!advance_mapped(n)) return false;
  if (cells_room_ < n) {
    cells_.reset(fails(kAllocation, "cells buffer") ? nullptr
                                                    : new (std::nothrow) unsigned char[static_cast<std::size_t>(n)]);
    cells_room_ = cells_ ? n : 0;
    if (!cells_) {
      // Then from the mapping after all.
      s = Section(map_ + at, n, at);
      return true;
    }
  }
  cells_at_ = at;
  cells_size_ = n;
  have_from_ = have_to_ = span_from_ < n ? span_from_ : n;
  need_cells(at, span_from_, span_to_);
  s = Section(cells_.get(), n, at);
  return true;
}

void DbInput::need_cells(std::uint64_t at, std::uint64_t from, std::uint64_t to) {
  if (at != cells_at_) return;
  if (to > cells_size_) to = cells_size_;
  if (from >= to) return;
  // What is there stays one run of bytes: a gap between is read as well.
  auto fill = [&](std::uint64_t a, std::uint64_t b) {
    if (a >= b) return;
    // A read that fails leaves the mapping to give the bytes.
    if (fails(kRead, "read_at") || !db_map::read_at(f_, at + a, cells_.get() + a, static_cast<std::size_t>(b - a))) {
      std::memcpy(cells_.get() + a, map_ + at + a, static_cast<std::size_t>(b - a));
    }
  };
  if (have_from_ == have_to_) {
    fill(from, to);
    have_from_ = from;
    have_to_ = to;
    return;
  }
  if (from < have_from_) {
    fill(from, have_from_);
    have_from_ = from;
  }
  if (to > have_to_) {
    fill(have_to_, to);
    have_to_ = to;
  }
}

unsigned char* DbInput::buffer(std::size_t n) {
  if (buf_.size() < n) {
    try {
      if (fails(kAllocation, "input buffer")) throw std::bad_alloc();
      buf_.resize(n);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return buf_.data();
}

void DbInput::release_pages(std::uint64_t pos) {
  if (pos > size_) pos = size_;
  const std::uint64_t page = db_map::page_size();
  std::uint64_t upto = pos / page * page;
  db_map::release(db_map::Mapping{map_, size_, handle_}, released_, upto);
  released_ = upto;
}

void DbInput::will_need(const Section& s, const db_map::Run* runs, std::size_t n) const {
  if (in_mapping(s)) db_map::will_need(db_map::Mapping{map_, size_, handle_}, runs, n);
}

bool DbInput::cached(const Section& s, std::uint64_t from, std::uint64_t to) const {
  return !in_mapping(s) || db_map::cached(db_map::Mapping{map_, size_, handle_}, s.pos() + from, s.pos() + to);
}

void DbInput::read_cells(std::uint64_t from, std::uint64_t to) {
  if (map_ == nullptr) return;
  reads_ = true;
  span_from_ = from;
  span_to_ = to;
}

void DbInput::need(const Section& s, std::uint64_t from, std::uint64_t to) {
  if (map_ != nullptr && cells_ && s.data() == cells_.get()) need_cells(s.pos(), from, to);
}

int DbInput::get_byte() {
  if (map_ != nullptr) {
    if (pos_ >= size_) return EOF;
    if (fails(kRead, "mapped bytes")) {
      note_failure(true);
      return EOF;
    }
    return map_[pos_++];
  }
  const bool injected = fails(kRead, "fgetc");
  int c = injected ? EOF : std::fgetc(f_);
  if (c != EOF) {
    ++pos_;
  } else {
    note_failure(injected);
  }
  return c;
}

void DbInput::note_failure(bool injected) {
  if (error_ != 0) return;
  if (injected) {
    error_ = EIO;
  } else if (std::ferror(f_) != 0) {
    error_ = errno != 0 ? errno : EIO;
  }
}
