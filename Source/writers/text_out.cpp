/*
 * Stages formatted text in fixed blocks and writes it out in large pieces, from one thread or
 * several. In stream mode a full block goes to the caller's stream; in a worker's mode it is
 * handed to an ordered writer and replaced by a free piece. Workers claim items by number and
 * queue their pieces in a slot for each item, while the calling thread writes the slots in item
 * order and frees the pieces. One lock guards the free list, the slots and the counters. A write
 * failure is remembered and reported when the text is finished, and number texts that repeat are
 * kept so that they are converted once.
 */
#include "text_out.h"

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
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

TextOut::TextOut(OrderedText& ordered, long item) : ordered_(&ordered), item_(item) {
  OrderedText::Piece* p = ordered.take(item);
  piece_ = p;
  buf_ = p->data;
  end_ = buf_;
  limit_ = buf_ + OrderedText::kPiece;
}

TextOut::~TextOut() {
  // Returns the piece of an item that an exception cut short; after finish() piece_ is null and
  // nothing is returned. In stream mode nothing is written here, so text still staged is lost
  // unless finish() ran.
  if (ordered_ != nullptr && piece_ != nullptr) ordered_->give_back(static_cast<OrderedText::Piece*>(piece_));
}

void TextOut::put_made(const char* s, std::size_t n) {
  // What is staged came first and must reach the stream first.
  drain();
  if (n == 0) return;
  errno = 0;
  if (write_fails("fwrite") || std::fwrite(s, 1, n, f_) != n) fail(errno);
}

void TextOut::put(const char* s, std::size_t n) {
  // Text longer than the block is cut: 2.5 MiB into an empty 1 MiB block makes three copies with
  // two drains between them, and leaves 0.5 MiB staged.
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
  // The first vsnprintf uses up args, so the second attempt for a long line needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(end_, space, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    fail(EINVAL);
    return;
  }
  // n leaves out the closing null, which vsnprintf also needs room for: at n == space the last
  // character was cut off, so only a smaller n counts as fitting. The null is not counted into the
  // text, and the next write covers it.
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
  // The block is emptied before the write is tried, so text whose write fails is dropped and
  // staging goes on; the failure shows at finish().
  end_ = buf_;
  if (ordered_ != nullptr) {
    if (n == 0) return;
    auto* full = static_cast<OrderedText::Piece*>(piece_);
    full->used = n;
    // The piece belongs to the ordered writer from here on. take() may throw, and the destructor
    // must then not give back a piece that was already handed over.
    piece_ = nullptr;
    ordered_->hand(item_, full, false);
    OrderedText::Piece* p = ordered_->take(item_);
    piece_ = p;
    buf_ = p->data;
    end_ = buf_;
    limit_ = buf_ + OrderedText::kPiece;
    return;
  }
  if (n == 0) return;
  errno = 0;
  if (write_fails("fwrite") || std::fwrite(buf_, 1, n, f_) != n) fail(errno);
}

void TextOut::fail(int error) {
  // The first failure stays, as later ones often only follow from it. Callers clear errno before
  // writing, so 0 means that no reason was given and EIO stands in.
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool TextOut::finish() {
  if (ordered_ != nullptr) {
    auto* last = static_cast<OrderedText::Piece*>(piece_);
    last->used = static_cast<std::size_t>(end_ - buf_);
    piece_ = nullptr;
    ordered_->hand(item_, last, true);
    // A worker writes to no stream itself; write errors are kept by the output on the calling
    // thread.
    return true;
  }
  drain();
  errno = 0;
  if (write_fails("fflush") || std::fflush(f_) != 0) fail(errno);
  // Also catches a failure of writes the caller made to the stream directly, before or between
  // these.
  if (std::ferror(f_) != 0) fail(EIO);
  return error_ == 0;
}

struct OrderedText::Shared {
  std::mutex m;
  std::condition_variable workers;  // a piece freed, an item passed, the end
  std::condition_variable main;     // a piece handed, an item done
  std::vector<std::thread> pool;
  std::vector<Piece> pieces;
  std::vector<Slot> slots;
};

OrderedText::OrderedText(RunState& st, int threads)
    : threads_(threads < 1 ? 1 : threads), shared_(std::make_unique<Shared>()) {
  // Two pieces a worker, so that one can be written while the next is
  // filled; never more than the staging allows.
  const std::size_t most = kStagingMost / kPiece;
  // For 3 threads this asks for 8 pieces; for 40 it asks for 82 and gets the 64 that fit in the
  // staging limit.
  const std::size_t wanted = 2 * static_cast<std::size_t>(threads_) + 2;
  const std::size_t count = wanted < most ? wanted : most;
  char* data = static_cast<char*>(alc_e(st, count * kPiece, "staging"));
  shared_->pieces.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    shared_->pieces[i] = Piece{data + i * kPiece, 0, free_};
    free_ = &shared_->pieces[i];
  }
  nfree_ = static_cast<long>(count);
  // An item uses slot item % window_. With 8 pieces the window is 16, so item 16 shares slot 0 and
  // may start only once item 0 has been passed.
  window_ = 2 * nfree_;
  shared_->slots.resize(static_cast<std::size_t>(window_));
  slots_ = shared_->slots.data();
}

OrderedText::~OrderedText() { stop_workers(); }

void OrderedText::stop_workers() {
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    // Set under the lock, so that a worker about to wait cannot miss it. A second call finds the
    // pool empty and does no harm.
    stop_ = true;
  }
  shared_->workers.notify_all();
  for (std::thread& t : shared_->pool) t.join();
  shared_->pool.clear();
}

OrderedText::Piece* OrderedText::take(long item) {
  std::unique_lock<std::mutex> lock(shared_->m);
  // The oldest item in flight may take the last free piece: the pieces of
  // the others wait to be written after it, so it must never wait for them.
  shared_->workers.wait(lock, [&] { return stop_ || nfree_ > 1 || (nfree_ == 1 && item == oldest_); });
  if (stop_) throw Abandoned{};
  Piece* p = free_;
  free_ = p->next;
  --nfree_;
  p->next = nullptr;
  p->used = 0;
  return p;
}

void OrderedText::hand(long item, Piece* p, bool last) {
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    Slot& s = slots_[item % window_];
    // An item's last piece may be empty; it goes straight back to the free list, so that the
    // queued pieces all hold text.
    if (p->used == 0) {
      p->next = free_;
      free_ = p;
      ++nfree_;
      shared_->workers.notify_all();
    } else {
      p->next = nullptr;
      (s.tail != nullptr ? s.tail->next : s.head) = p;
      s.tail = p;
    }
    if (last) s.done = true;
  }
  shared_->main.notify_one();
}

void OrderedText::give_back(Piece* p) {
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    p->next = free_;
    free_ = p;
    ++nfree_;
  }
  shared_->workers.notify_all();
}

void OrderedText::work(int worker) {
  for (;;) {
    long item = 0;
    {
      std::unique_lock<std::mutex> lock(shared_->m);
      shared_->workers.wait(lock, [&] { return stop_ || next_ >= n_ || next_ < oldest_ + window_; });
      if (stop_ || next_ >= n_) return;
      item = next_++;
    }
    std::exception_ptr error;
    try {
      // Lives inside the try block, so that its destructor has returned the unfinished piece
      // before the error is recorded.
      TextOut out(*this, item);
      (*make_)(out, item, worker);
      out.finish();
    } catch (const Abandoned&) {
      return;
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      {
        std::lock_guard<std::mutex> lock(shared_->m);
        Slot& s = slots_[item % window_];
        s.error = error;
        s.done = true;
      }
      shared_->main.notify_one();
    }
  }
}

void OrderedText::write(TextOut& out, long n, const Make& make, const Done& done) {
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    n_ = n;
    make_ = &make;
  }
  // However this ends, the workers are stopped and joined before it returns.
  struct Join {
    OrderedText& ordered;
    ~Join() { ordered.stop_workers(); }
  } join{*this};
  // A thread the system cannot start (its stack beyond an address-space
  // limit, say) leaves the work to those that did start; with none, the
  // items are made here, one after the other, as one thread makes them.
  for (int w = 0; w < threads_; ++w) {
    try {
      shared_->pool.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {
      break;
    }
  }
  // Here make writes straight into out as worker 0, and its exceptions pass directly to the
  // caller.
  if (shared_->pool.empty()) {
    for (long item = 0; item < n; ++item) {
      make(out, item, 0);
      done(item);
    }
    return;
  }
  for (long item = 0; item < n; ++item) {
    Slot& s = slots_[item % window_];
    std::unique_lock<std::mutex> lock(shared_->m);
    for (;;) {
      shared_->main.wait(lock, [&] { return s.head != nullptr || s.done; });
      // Being done is not enough to leave: pieces still queued are written first. A failed item's
      // pieces handed over before its error are therefore written too.
      if (s.head == nullptr) break;
      Piece* chain = s.head;
      s.head = s.tail = nullptr;
      // The chain is detached, so the slow write runs without the lock while workers go on filling
      // pieces.
      lock.unlock();
      for (const Piece* p = chain; p != nullptr; p = p->next) out.put_made(p->data, p->used);
      lock.lock();
      while (chain != nullptr) {
        Piece* next = chain->next;
        chain->next = free_;
        free_ = chain;
        ++nfree_;
        chain = next;
      }
      shared_->workers.notify_all();
    }
    const std::exception_ptr error = s.error;
    // The slot is cleared before oldest_ moves on, which lets a worker claim the later item that
    // shares it.
    s = Slot{};
    if (error) {
      // stop_workers() takes the same lock, so it must be released first.
      lock.unlock();
      stop_workers();
      std::rethrow_exception(error);
    }
    ++oldest_;
    lock.unlock();
    // Wakes workers waiting for the window and also the new oldest item, which may now take the
    // last free piece.
    shared_->workers.notify_all();
    done(item);
  }
}

KeyTexts::KeyTexts(RunState& st, long lo, long hi, const char* tag) : lo_(lo) {
  if (hi < lo) return;
  slots_ = static_cast<Slot*>(alc_e(st, static_cast<std::uint64_t>(hi - lo + 1) * sizeof(Slot), tag));
}

char* KeyTexts::keep(Slot& s, char* p, double key, std::uint64_t bits) {
  char* end = put_f(p, key);
  const std::size_t n = static_cast<std::size_t>(end - p);
  // Byte 23 holds the length, so at most 23 characters are kept: 1e15 as "%f" takes exactly 23,
  // while 1e16 takes 24 and is converted at each use.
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
  // The text written here is thrown away; put() is called for the slot it fills. The list's bounds
  // must lie within the constructor's lo..hi, as put() does not check the position.
  for (long n = keys.lo; n <= keys.hi; ++n) put(text, n, keys[n]);
}
