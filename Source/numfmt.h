// Fast text for the few printf conversions the writers use, byte for byte
// what glibc's printf prints in the C locale, and a staging buffer that sends
// whole chunks to a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Room one conversion below may take: the longest "%f" of a double
// (-1.8e308 with six decimals) is 317 characters.
constexpr std::size_t kNumMax = 400;

// Each writes the conversion at p (at most kNumMax bytes, no NUL) and returns
// the end of what it wrote.
char* put_f(char* p, double v);       // "%f" (also "%lf")
char* put_e(char* p, double v);       // "%e" (also "%le")
char* put_5_3f(char* p, double v);    // "%5.3f" (also "%5.3lf")
char* put_fixed(char* p, double v, int precision, int width);  // "%*.*f", width >= 0
char* put_sci(char* p, double v, int precision);               // "%.*e"
char* put_long(char* p, long long v);  // "%d", "%ld"

// Bytes staged in memory and written to a stream in large chunks. Records the
// first failed write; ok() tells whether every byte reached the stream.
class TextOut {
 public:
  explicit TextOut(std::FILE* f) : f_(f) {}
  ~TextOut() = default;
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // Space for at least n more bytes (n <= kChunk) at cursor().
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - buf_) + n > kChunk) drain();
    return end_;
  }
  void advance(char* new_end) { end_ = new_end; }

  void put(const char* s, std::size_t n);
  void puts(const char* s);
  void f(double v) { advance(put_f(room(kNumMax), v)); }
  void e(double v) { advance(put_e(room(kNumMax), v)); }
  void f5_3(double v) { advance(put_5_3f(room(kNumMax), v)); }
  void l(long long v) { advance(put_long(room(kNumMax), v)); }
  void c(char ch) { *room(1) = ch; ++end_; }

  // Writes what is staged and flushes the stream; false when any write failed.
  bool finish();
  bool ok() const { return error_ == 0; }
  int error() const { return error_; }  // errno of the first failure, or 0

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  void drain();

  std::FILE* f_;
  char buf_[kChunk];
  char* end_ = buf_;
  int error_ = 0;
};
