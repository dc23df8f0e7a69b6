#include "path_lines.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_map.h"

namespace {

constexpr std::size_t kBuffer = std::size_t{1} << 18;
// Longer numbers are rare enough to leave to fscanf.
constexpr std::size_t kMaxNumber = 64;

// White space as the C locale's isspace and scanf see it.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of a plain decimal number starting at p; null when the bytes
// there are no such number, end when the number may go on past end.
const char* number_end(const char* p, const char* end) {
  if (p < end && (*p == '+' || *p == '-')) ++p;
  std::size_t digits = 0;
  while (p < end && is_digit(*p)) ++p, ++digits;
  if (p == end) return end;
  if (*p == '.') {
    ++p;
    while (p < end && is_digit(*p)) ++p, ++digits;
    if (p == end) return end;
  }
  if (digits == 0) return nullptr;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    std::size_t exp_digits = 0;
    while (p < end && is_digit(*p)) ++p, ++exp_digits;
    if (p == end) return end;
    if (exp_digits == 0) return nullptr;
  }
  return p;
}

// The double of a plain decimal number: from_chars and strtod both round it
// correctly, so they agree wherever from_chars gives a value; out of its
// range (overflow, underflow) strtod decides, as for fscanf.
// The exact powers of ten of a double.
constexpr double kExact10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The plain decimal number [b, e) when its digits make an integer m of at
// most 2^53 and its decimal exponent x lies within +-22: m and 10^|x| are
// then exact doubles, and their one product or quotient is the correctly
// rounded value. False for the others.
bool short_decimal(const char* b, const char* e, double& out) {
  const char* p = b;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  std::uint64_t m = 0;
  int digits = 0, exp10 = 0;
  for (; p < e && is_digit(*p); ++p, ++digits) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  if (p < e && *p == '.') {
    for (++p; p < e && is_digit(*p); ++p, ++digits, --exp10) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (digits == 0 || digits > 19) return false;  // no number, or m may have wrapped
  if (p < e) {                                   // the exponent
    if (*p != 'e' && *p != 'E') return false;
    ++p;
    const bool down = p < e && *p == '-';
    if (p < e && (*p == '+' || *p == '-')) ++p;
    if (p == e || e - p > 4) return false;
    int x = 0;
    for (; p < e; ++p) {
      if (!is_digit(*p)) return false;
      x = x * 10 + (*p - '0');
    }
    exp10 += down ? -x : x;
  }
  if (m > (std::uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) return false;
  const double v = static_cast<double>(m);
  out = exp10 < 0 ? v / kExact10[-exp10] : v * kExact10[exp10];
  if (negative) out = -out;
  return true;
}

bool to_double(const char* b, const char* e, double& out) {
  if (short_decimal(b, e, out)) return true;
  const char* s = *b == '+' ? b + 1 : b;
  auto r = std::from_chars(s, e, out, std::chars_format::general);
  if (r.ec == std::errc{} && r.ptr == e) return true;
  std::size_t n = static_cast<std::size_t>(e - b);
  if (n >= kMaxNumber) return false;
  char text[kMaxNumber];
  std::memcpy(text, b, n);
  text[n] = '\0';
  char* stop = nullptr;
  out = std::strtod(text, &stop);
  return stop == text + n;
}

}  // namespace

PathLineReader::PathLineReader(std::FILE* f) : f_(f) {
  std::int64_t at = db_map::tell(f_);
  if (at < 0) return;
  buf_ = static_cast<char*>(std::malloc(kBuffer));
  if (buf_ == nullptr) return;
  start_ = at;
  on_ = true;
}

PathLineReader::~PathLineReader() {
  stop();
  std::free(buf_);
}

void PathLineReader::stop() {
  if (!on_) return;
  on_ = false;
  const std::int64_t taken = base_ + static_cast<std::int64_t>(pos_);
  const std::int64_t read = base_ + static_cast<std::int64_t>(len_);
  if (db_map::tell(f_) == start_ + read) {
    db_map::seek(f_, start_ + taken, SEEK_SET);
  } else if (db_map::seek(f_, start_, SEEK_SET)) {
    // A text stream whose line ends were translated: its positions count
    // bytes, not the characters read, so the characters taken are read again.
    std::int64_t left = taken;
    while (left > 0) {
      std::size_t n = left < static_cast<std::int64_t>(kBuffer) ? static_cast<std::size_t>(left) : kBuffer;
      std::size_t got = std::fread(buf_, 1, n, f_);
      if (got == 0) break;
      left -= static_cast<std::int64_t>(got);
    }
  }
  // fscanf that took white space up to the end of the file saw the end.
  if (eof_ && pos_ == len_) std::fgetc(f_);
}

bool PathLineReader::refill() {
  if (eof_) return false;
  if (pos_ == 0 && len_ == kBuffer) return false;  // one record longer than the buffer
  std::memmove(buf_, buf_ + pos_, len_ - pos_);
  base_ += static_cast<std::int64_t>(pos_);
  len_ -= pos_;
  pos_ = 0;
  std::size_t want = kBuffer - len_;
  std::size_t got = std::fread(buf_ + len_, 1, want, f_);
  len_ += got;
  if (got < want) {
    if (std::ferror(f_)) return false;
    eof_ = true;
  }
  return true;
}

PathLineReader::Parse PathLineReader::parse(long long& id, double& x, double& y, double& z, std::size_t& used) const {
  const char* const start = buf_ + pos_;
  const char* const end = buf_ + len_;
  const char* p = start;
  auto skip_space = [&] {
    while (p < end && is_space(*p)) ++p;
  };
  // More input could still change what the bytes up to the end mean.
  const Parse at_end = eof_ ? Parse::kNo : Parse::kNeedMore;

  skip_space();
  if (p == end) return at_end;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  int digits = 0;
  while (p < end && is_digit(*p)) {
    if (++digits > 18) return Parse::kNo;
    v = v * 10 + (*p++ - '0');
  }
  if (p == end) return at_end;
  if (digits == 0 || !is_space(*p)) return Parse::kNo;
  long long got_id = negative ? -v : v;

  double vals[3];
  for (int n = 0; n < 3; ++n) {
    skip_space();
    if (p == end) return at_end;
    const char* e = number_end(p, end);
    if (e == nullptr) return Parse::kNo;
    if (e == end) {
      // At the end of the file the number is what strtod takes of it whole.
      if (!eof_) return Parse::kNeedMore;
    } else if (!is_space(*e)) {
      return Parse::kNo;
    }
    if (!to_double(p, e, vals[n])) return Parse::kNo;
    p = e;
  }
  skip_space();
  if (p == end && !eof_) return Parse::kNeedMore;
  id = got_id;
  x = vals[0];
  y = vals[1];
  z = vals[2];
  used = static_cast<std::size_t>(p - start);
  return Parse::kOk;
}

bool PathLineReader::next(long long& id, double& x, double& y, double& z) {
  while (on_) {
    std::size_t used = 0;
    Parse r = parse(id, x, y, z, used);
    if (r == Parse::kOk) {
      pos_ += used;
      return true;
    }
    if (r == Parse::kNo || !refill()) break;
  }
  stop();
  return false;
}

bool is_whole_path_line(std::string_view line) {
  // strtoll and strtod want a terminated string; a path line is short.
  if (line.size() > 1024) return false;
  const std::string text(line);
  const char* p = text.c_str();
  char* end = nullptr;
  for (int field = 0; field < 4; ++field) {
    while (is_space(*p)) ++p;
    if (*p == '\0') return false;
    if (field == 0) {
      static_cast<void>(std::strtoll(p, &end, 10));
    } else {
      static_cast<void>(std::strtod(p, &end));
    }
    if (end == p || (*end != '\0' && !is_space(*end))) return false;
    p = end;
  }
  while (is_space(*p)) ++p;
  return *p == '\0';
}
