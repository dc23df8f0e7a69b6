#include "numfmt.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Beyond these the fast path is not used (and the callers never ask for them).
constexpr int kMaxPrecision = 17;
constexpr int kMaxWidth = 40;

char* via_printf_fixed(char* p, double v, int precision, int width) {
  int n = std::snprintf(p, kNumMax, "%*.*f", width, precision, v);
  return p + (n < 0 ? 0 : (static_cast<std::size_t>(n) < kNumMax ? n : kNumMax - 1));
}

char* via_printf_sci(char* p, double v, int precision) {
  int n = std::snprintf(p, kNumMax, "%.*e", precision, v);
  return p + (n < 0 ? 0 : (static_cast<std::size_t>(n) < kNumMax ? n : kNumMax - 1));
}

// Right-aligns [p, end) in a field of `width` characters, as printf pads.
char* pad_left(char* p, char* end, int width) {
  std::size_t len = static_cast<std::size_t>(end - p);
  std::size_t w = static_cast<std::size_t>(width);
  if (len >= w || w > kNumMax) return end;
  std::memmove(p + (w - len), p, len);
  std::memset(p, ' ', w - len);
  return p + w;
}

}  // namespace

// to_chars with a precision rounds the exact binary value like printf does
// (round half to even on exact ties); nan and inf are left to printf, whose
// spelling and sign handling they must match.
char* put_fixed(char* p, double v, int precision, int width) {
  if (!std::isfinite(v) || precision < 0 || precision > kMaxPrecision || width < 0 || width > kMaxWidth) {
    return via_printf_fixed(p, v, precision, width);
  }
  auto r = std::to_chars(p, p + kNumMax, v, std::chars_format::fixed, precision);
  if (r.ec != std::errc{}) return via_printf_fixed(p, v, precision, width);
  return pad_left(p, r.ptr, width);
}

char* put_sci(char* p, double v, int precision) {
  if (!std::isfinite(v) || precision < 0 || precision > kMaxPrecision) return via_printf_sci(p, v, precision);
  auto r = std::to_chars(p, p + kNumMax, v, std::chars_format::scientific, precision);
  if (r.ec != std::errc{}) return via_printf_sci(p, v, precision);
  return r.ptr;
}

char* put_f(char* p, double v) { return put_fixed(p, v, 6, 0); }
char* put_e(char* p, double v) { return put_sci(p, v, 6); }
char* put_5_3f(char* p, double v) { return put_fixed(p, v, 3, 5); }

char* put_long(char* p, long long v) { return std::to_chars(p, p + kNumMax, v).ptr; }

void TextOut::put(const char* s, std::size_t n) {
  while (n > 0) {
    std::size_t space = kChunk - static_cast<std::size_t>(end_ - buf_);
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

void TextOut::drain() {
  std::size_t n = static_cast<std::size_t>(end_ - buf_);
  end_ = buf_;
  if (n == 0) return;
  errno = 0;
  if (std::fwrite(buf_, 1, n, f_) != n && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

bool TextOut::finish() {
  drain();
  errno = 0;
  if (std::fflush(f_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  if (std::ferror(f_) && error_ == 0) error_ = EIO;
  return error_ == 0;
}
