#include "text_out.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "Heap.h"
#include "fault_countdown.h"

namespace {

// A write that a test fails on purpose, as a full or failing disk would.
bool write_fails(const char* where) {
  if (!fault_countdown::fails(fault_countdown::kWrite, where)) return false;
  errno = EIO;
  return true;
}

}  // namespace

TextOut::TextOut(RunState& st, std::FILE* f, const char* tag, std::size_t size) : f_(f) {
  buf_ = static_cast<char*>(alc_e(st, size, tag));
  end_ = buf_;
  limit_ = buf_ + size;
}

void TextOut::put(const char* s, std::size_t n) {
  while (n > 0) {
    std::size_t space = static_cast<std::size_t>(limit_ - end_);
    if (space == 0) {
      drain();
      continue;
    }
    std::size_t take = n < space ? n : space;
    std::memcpy(end_, s, take);
    end_ += take;
    s += take;
    n -= take;
  }
}

void TextOut::puts(const char* s) { put(s, std::strlen(s)); }

void TextOut::print(const char* format, ...) {
  // Room for any one line of the writers: three "%f" of the largest doubles take under 1000.
  constexpr std::size_t kLine = 4096;
  room(kLine < static_cast<std::size_t>(limit_ - buf_) ? kLine : static_cast<std::size_t>(limit_ - buf_));
  const std::size_t space = static_cast<std::size_t>(limit_ - end_);
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(end_, space, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    fail(EINVAL);
    return;
  }
  if (static_cast<std::size_t>(n) < space) {
    end_ += n;
  } else {  // longer than the room left: made apart, then staged
    std::vector<char> text(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    put(text.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

void TextOut::drain() {
  const std::size_t n = static_cast<std::size_t>(end_ - buf_);
  end_ = buf_;
  if (n == 0) return;
  errno = 0;
  if (write_fails("fwrite") || std::fwrite(buf_, 1, n, f_) != n) fail(errno);
}

void TextOut::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool TextOut::finish() {
  drain();
  errno = 0;
  if (write_fails("fflush") || std::fflush(f_) != 0) fail(errno);
  if (std::ferror(f_) != 0) fail(EIO);
  return error_ == 0;
}

KeyTexts::KeyTexts(RunState& st, long lo, long hi, const char* tag) : lo_(lo) {
  if (hi < lo) return;
  slots_ = static_cast<Slot*>(alc_e(st, static_cast<std::uint64_t>(hi - lo + 1) * sizeof(Slot), tag));
}

char* KeyTexts::keep(Slot& s, char* p, double key, std::uint64_t bits) {
  char* end = put_f(p, key);
  const std::size_t n = static_cast<std::size_t>(end - p);
  if (n <= kLen) {
    std::memcpy(s.text, p, n);
    s.text[kLen] = static_cast<char>(n);
    s.bits = bits;
  } else {
    s.text[kLen] = 0;
  }
  return end;
}

void KeyTexts::keep_all(const RVec<double>& keys) {
  char text[kNumMax];
  for (long n = keys.lo; n <= keys.hi; ++n) put(text, n, keys[n]);
}
