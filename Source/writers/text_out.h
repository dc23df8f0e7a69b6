// The writers' text output: lines staged in one block from the heap and
// handed in large writes to the stream the caller opened. The stream is
// neither closed nor committed here: finish() tells whether every byte
// reached it, and the caller then keeps or drops the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "numfmt.h"
#include "ranged.h"

struct RunState;
class OrderedText;

class TextOut {
 public:
  static constexpr std::size_t kSize = std::size_t{1} << 20;

  // A staging block of `size` bytes from the heap, counted under `tag`.
  TextOut(RunState& st, std::FILE* f, const char* tag, std::size_t size = kSize);
  // A worker's staging for item `item` of an OrderedText: full pieces go
  // to it, and the next piece comes from it.
  TextOut(OrderedText& ordered, long item);
  ~TextOut();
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
  void c(char ch) {
    *room(1) = ch;
    ++end_;
  }
  void f(double v) { advance(put_f(room(kNumMax), v)); }
  void e(double v) { advance(put_e(room(kNumMax), v)); }
  void l(long long v) { advance(put_long(room(kNumMax), v)); }
  // printf into the stream's text, for the lines written once.
  __attribute__((format(printf, 2, 3))) void print(const char* format, ...);

  // Hands what is staged to the stream and flushes it; false when any write
  // failed, error() then telling why. A worker's staging hands its last
  // piece to the OrderedText instead.
  bool finish();
  int error() const { return error_; }  // errno of the first failure, or 0

  // n bytes made elsewhere, after what is staged: written as they are.
  void put_made(const char* s, std::size_t n);

 private:
  friend class OrderedText;
  void drain();
  void fail(int error);

  std::FILE* f_ = nullptr;
  OrderedText* ordered_ = nullptr;  // a worker's staging: pieces from here
  void* piece_ = nullptr;           // the piece buf_ lies in
  long item_ = 0;
  char* buf_;
  char* end_;
  char* limit_;
  int error_ = 0;
};

// Text made on several threads and written in order, the staging of the
// parallel writers. Items 0..n-1 (runs of paths) are made by `make` on a
// pool of threads, each into pieces of staging from one pool of at most
// kStagingMost bytes, and handed to the output on the calling thread in item
// order: the text is byte for byte what one thread makes. The staging is
// taken from the heap before the workers start; nothing on a worker touches
// the heap's books or the console.
class OrderedText {
 public:
  static constexpr std::size_t kStagingMost = std::size_t{64} << 20;
  static constexpr std::size_t kPiece = TextOut::kSize;

  // Makes item `item` into `out` on worker `worker` (0..threads-1).
  using Make = std::function<void(TextOut& out, long item, int worker)>;
  // Runs on the calling thread once item's text has reached the output.
  using Done = std::function<void(long item)>;

  // The staging for `threads` workers (at least 1), from the heap.
  OrderedText(RunState& st, int threads);
  ~OrderedText();  // the workers stopped and joined
  OrderedText(const OrderedText&) = delete;
  OrderedText& operator=(const OrderedText&) = delete;

  int threads() const { return threads_; }

  // Units (blocks of paths, paths) of about `unit_bytes` of text each to an
  // item: an item of about a piece, so that the hand-over costs little
  // against the formatting. At least 1.
  static long units_per_item(std::uint64_t unit_bytes) {
    return unit_bytes >= kPiece ? 1 : static_cast<long>(kPiece / (unit_bytes > 0 ? unit_bytes : 1));
  }

  // Makes and writes items 0..n-1 through out, once for an OrderedText. An exception raised in
  // make is carried here and rethrown at that item's turn, after the
  // workers have stopped: the items before it have been written and done.
  void write(TextOut& out, long n, const Make& make, const Done& done);

 private:
  friend class TextOut;
  struct Piece {
    char* data;
    std::size_t used;
    Piece* next;
  };
  struct Slot {  // one item in flight
    Piece* head = nullptr;
    Piece* tail = nullptr;
    bool done = false;
    std::exception_ptr error;
  };
  struct Shared;        // the lock, the signals and the workers
  struct Abandoned {};  // unwinds a worker once the run has stopped

  Piece* take(long item);                     // a free piece for item (waits)
  void hand(long item, Piece* p, bool last);  // a full piece, or the last
  void give_back(Piece* p);                   // a piece left by a failed item
  void work(int worker);
  void stop_workers();

  int threads_;
  long window_;  // items in flight at most
  Piece* pieces_ = nullptr;
  Piece* free_ = nullptr;
  long nfree_ = 0;
  Slot* slots_ = nullptr;
  long n_ = 0, next_ = 0, oldest_ = 0;
  bool stop_ = false;
  const Make* make_ = nullptr;
  std::unique_ptr<Shared> shared_;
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
