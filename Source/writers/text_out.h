// The writers' text output: lines staged in one block from the heap and
// handed in large writes to the stream the caller opened. The stream is
// neither closed nor committed here: finish() tells whether every byte
// reached it, and the caller then keeps or drops the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "numfmt.h"
#include "ranged.h"

struct RunState;

class TextOut {
 public:
  static constexpr std::size_t kSize = std::size_t{1} << 20;

  // A staging block of `size` bytes from the heap, counted under `tag`.
  TextOut(RunState& st, std::FILE* f, const char* tag, std::size_t size = kSize);
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // Space for n more bytes (n <= the block's size) at the returned cursor;
  // advance() then moves the cursor past what was written there.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - end_) < n) drain();
    return end_;
  }
  void advance(char* new_end) { end_ = new_end; }

  void put(const char* s, std::size_t n);
  void puts(const char* s);
  void c(char ch) { *room(1) = ch; ++end_; }
  void f(double v) { advance(put_f(room(kNumMax), v)); }
  void e(double v) { advance(put_e(room(kNumMax), v)); }
  void l(long long v) { advance(put_long(room(kNumMax), v)); }
  // printf into the stream's text, for the lines written once.
  __attribute__((format(printf, 2, 3))) void print(const char* format, ...);

  // Hands what is staged to the stream and flushes it; false when any write
  // failed, error() then telling why.
  bool finish();
  int error() const { return error_; }  // errno of the first failure, or 0

 private:
  void drain();
  void fail(int error);

  std::FILE* f_;
  char* buf_;
  char* end_;
  char* limit_;
  int error_ = 0;
};

// The "%f" text of the key at each position lo..hi of a profile, kept while
// the key's bits stay the same: keys that repeat from path to path, as the
// times do, are converted once for all paths.
class KeyTexts {
 public:
  KeyTexts() = default;  // keeps nothing: every key is converted
  KeyTexts(RunState& st, long lo, long hi, const char* tag);

  // Writes the text of `key`, the key at position n, at p (room for
  // kNumMax bytes) and returns its end.
  char* put(char* p, long n, double key) {
    if (slots_ == nullptr) return put_f(p, key);
    Slot& s = slots_[n - lo_];
    std::uint64_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    if (s.text[kLen] != 0 && s.bits == bits) return copy(p, s);
    return keep(s, p, key, bits);
  }

  // Keys that stay the same for every profile: each converted once here,
  // then written by put_kept without a look at their bits.
  void keep_all(const RVec<double>& keys);
  char* put_kept(char* p, long n, const RVec<double>& keys) const {
    const Slot& s = slots_[n - lo_];
    return s.text[kLen] != 0 ? copy(p, s) : put_f(p, keys[n]);
  }

 private:
  // The text, up to 23 characters, in one 32-byte slot; its last byte holds
  // the text's length (0: nothing kept).
  struct Slot {
    std::uint64_t bits;
    char text[24];
  };
  static constexpr std::size_t kLen = sizeof(Slot::text) - 1;
  static char* copy(char* p, const Slot& s) {
    std::memcpy(p, s.text, sizeof s.text);  // the whole slot: a fixed-size copy
    return p + s.text[kLen];
  }
  static char* keep(Slot& s, char* p, double key, std::uint64_t bits);

  Slot* slots_ = nullptr;
  long lo_ = 0;
};
