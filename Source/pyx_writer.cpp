#include "pyx_writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Heap.h"
#include "fastfmt.h"
#include "path_names.h"

namespace {

// Text output gathered in a large block and handed to the stream in few
// writes; a library of many millions of lines is written mostly here.
class TextOut {
 public:
  TextOut(RunState& st, std::FILE* f, const char* tag) : f_(f) {
    buf_ = static_cast<char*>(alc_e(st, kSize, tag));
  }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  void put(const char* s) { put(s, std::strlen(s)); }
  void put(const char* s, std::size_t n) {
    if (used_ + n > kSize) flush();
    if (n > kSize) {
      write(s, n);
      return;
    }
    std::memcpy(buf_ + used_, s, n);
    used_ += n;
  }
  __attribute__((format(printf, 2, 3))) void print(const char* format, ...) {
    if (kSize - used_ < kRoom) flush();
    std::va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf_ + used_, kSize - used_, format, args);
    va_end(args);
    // Every line written here is far shorter than kRoom.
    if (n < 0 || static_cast<std::size_t>(n) >= kSize - used_) {
      fail(EINVAL);
      return;
    }
    used_ += static_cast<std::size_t>(n);
  }
  // " %lf %le\n", the entry line, with the key's " %lf " text made beforehand.
  template <class Keys>
  void entry(const Keys& keys, std::int64_t n, double level) {
    if (kSize - used_ < kRoom) flush();
    char* p = keys.put(buf_ + used_, n);
    p = fast_e6(p, level);
    *p++ = '\n';
    used_ = static_cast<std::size_t>(p - buf_);
  }

  // Direct writing: at the cursor there is room for at least kRoom bytes
  // while it stays at or below limit(); commit() takes what was written.
  char* cursor() {
    if (kSize - used_ < kRoom) flush();
    return buf_ + used_;
  }
  char* limit() const { return buf_ + (kSize - kRoom); }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buf_); }

  // Everything handed to the stream and the stream flushed; false when a write failed.
  bool finish() {
    flush();
    errno = 0;
    if (std::fflush(f_) != 0) fail(errno);
    if (std::ferror(f_) != 0) fail(EIO);
    return error_ == 0;
  }
  int error() const { return error_; }  // errno of the first failure, or 0

 private:
  static constexpr std::size_t kSize = std::size_t{1} << 20;
  // Room for any one line: three "%f" of the largest doubles take under 1000.
  static constexpr std::size_t kRoom = 4096;

  void flush() {
    if (used_ > 0) write(buf_, used_);
    used_ = 0;
  }
  void write(const char* s, std::size_t n) {
    errno = 0;
    if (std::fwrite(s, 1, n, f_) != n) fail(errno);
  }
  void fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
  }

  std::FILE* f_;
  char* buf_ = nullptr;
  std::size_t used_ = 0;
  int error_ = 0;
};

[[noreturn]] void stop_named(RunState& st, const char* format, const char* name) {
  char text[600];
  std::snprintf(text, sizeof text, format, name);
  stop_file(st, text);
}

[[noreturn]] void write_failed(RunState& st, const char* what, const char* name, int error) {
  char text[700];
  std::snprintf(text, sizeof text, "Could not write the %s file %s (%s),exit\n", what, name, std::strerror(error));
  stop_file(st, text);
}

// The statistics file is closed, and so flushed, however the writer is left.
struct FileGuard {
  std::FILE* f;
  ~FileGuard() {
    if (f != nullptr) std::fclose(f);
  }
};

// " %lf " of every time, made once: each path's n-th entry line starts with
// the same text. Texts that fit a slot of kSlot bytes are copied as a whole
// slot (one fixed-size copy); longer ones keep their own place.
class KeyTexts {
 public:
  static constexpr std::size_t kSlot = 32;

  KeyTexts(RunState& st, const RVec<double>& times) {
    char buf[kFastFmtMax + 2];
    std::uint64_t total = 0;
    for (long n = times.lo; n <= times.hi; ++n) {
      std::uint64_t len = static_cast<std::uint64_t>(fast_f6(buf, times[n]) - buf) + 2;
      total += len <= kSlot ? kSlot : len;
    }
    start_ = alc_vector<std::uint64_t>(st, times.lo, times.hi + 1, "time texts");
    len_ = alc_vector<std::uint32_t>(st, times.lo, times.hi, "time texts");
    chars_ = static_cast<char*>(alc_e(st, total, "time texts"));
    std::uint64_t at = 0;
    for (long n = times.lo; n <= times.hi; ++n) {
      start_[n] = at;
      char* p = chars_ + at;
      *p++ = ' ';
      p = fast_f6(p, times[n]);
      *p++ = ' ';
      const std::uint64_t len = static_cast<std::uint64_t>(p - (chars_ + at));
      len_[n] = static_cast<std::uint32_t>(len);
      at += len <= kSlot ? kSlot : len;
    }
    start_[times.hi + 1] = at;
  }
  // Writes text n at p (up to kSlot bytes beyond its length may be written)
  // and returns its end.
  char* put(char* p, std::int64_t n) const { return view().put(p, n); }

  // The texts as plain pointers, for loops that write through char pointers
  // (which could alias any member).
  struct View {
    const char* chars;
    const std::uint64_t* start;  // of time lo, lo + 1, ...
    const std::uint32_t* len;
    long lo;
    char* put(char* p, std::int64_t n) const {
      const std::size_t at = static_cast<std::size_t>(n - lo);
      const char* t = chars + start[at];
      const std::uint32_t l = len[at];
      if (l <= kSlot) {
        std::memcpy(p, t, kSlot);
      } else {
        std::memcpy(p, t, l);
      }
      return p + l;
    }
  };
  View view() const { return View{chars_, start_.data, len_.data, start_.lo}; }

 private:
  RVec<std::uint64_t> start_;
  RVec<std::uint32_t> len_;
  char* chars_ = nullptr;
};

// Walks every path list in step, one node of each path per round, so that the
// nodes sampled in one time group, which lie side by side, are visited together.
// Returns the longest list, or a length above `limit` as soon as one is found.
std::int64_t longest_path_list(RunState& st, std::int64_t limit) {
  if (st.pyx_rows.used) return st.pyx_rows.rows;  // every list is as long as the rows
  RVec<SampleNode*> cur = alc_vector<SampleNode*>(st, 1, st.npaths, "path cursors");
  long live = 0;
  for (long m = 1; m <= st.npaths; ++m) {
    cur[m] = st.pyx_path[m];
    if (cur[m] != nullptr) ++live;
  }
  std::int64_t length = 0;
  while (live > 0) {
    if (++length > limit) break;
    for (long m = 1; m <= st.npaths; ++m) {
      if (cur[m] == nullptr) continue;
      cur[m] = cur[m]->next;
      if (cur[m] == nullptr) --live;
    }
  }
  return length;
}

// The levels of a batch of consecutive paths, gathered in step like the walk
// above; column b holds path first + b, its nodes in list order.
struct Batch {
  long first = 1, count = 0;
  std::int64_t rows = 0;     // room per path: ntimes
  double* level = nullptr;   // [b * rows + n]
  std::int64_t* length = nullptr;

  void gather(const RunState& st, RVec<SampleNode*> cur) {
    if (st.pyx_rows.used) {
      const PyxRows& rows_kept = st.pyx_rows;
      for (long b = 0; b < count; ++b) length[b] = rows_kept.rows;
      // In tiles of rows, so that both the rows read and the columns written
      // stay in the cache while a tile is turned.
      constexpr std::int64_t kTile = 256;
      double* tile[kTile];
      for (std::int64_t n0 = 0; n0 < rows_kept.rows; n0 += kTile) {
        const std::int64_t nt = rows_kept.rows - n0 < kTile ? rows_kept.rows - n0 : kTile;
        for (std::int64_t t = 0; t < nt; ++t) tile[t] = rows_kept.row(n0 + t) + (first - 1);
        for (std::int64_t t = 0; t < nt; ++t) {
          // The rows lie a whole row of all paths apart: fetch a few ahead.
          if (t + 8 < nt) {
            for (long b = 0; b < count; b += 8) __builtin_prefetch(tile[t + 8] + b);
          }
          double* row = tile[t];
          for (long b = 0; b < count; ++b) {
            if (row[b] < 0.0) row[b] = 0.0;  // a negative level is written, and counts, as 0
          }
        }
        for (long b = 0; b < count; ++b) {
          double* column = level + b * rows + n0;
          for (std::int64_t t = 0; t < nt; ++t) column[t] = tile[t][b];
        }
      }
      return;
    }
    long live = 0;
    for (long b = 0; b < count; ++b) {
      cur[b] = st.pyx_path[first + b];
      length[b] = 0;
      if (cur[b] != nullptr) ++live;
    }
    for (std::int64_t n = 0; live > 0; ++n) {
      for (long b = 0; b < count; ++b) {
        SampleNode* node = cur[b];
        if (node == nullptr) continue;
        if (node->value < 0.0) node->value = 0.0;  // a negative level is written, and counts, as 0
        level[b * rows + n] = node->value;
        ++length[b];
        cur[b] = node->next;
        if (cur[b] == nullptr) --live;
      }
    }
  }
};

}  // namespace

void write_pyx_library(RunState& st) {
  char sta_path[260];
  PathMerge(st, sta_path, sizeof sta_path, st.pld_drive, st.pld_dir, st.pld_name, ".sta");
  FileGuard sta_file{std::fopen(sta_path, "w")};
  if (sta_file.f == nullptr) stop_named(st, "The statistics file %s cannot be created,exit\n", sta_path);
  std::fputs("Path Min Max Ave\n", sta_file.f);

  // The sequence number is the stream's word for how many times there are:
  // hold it against the time list before anything is sized by it.
  if (st.ntimes >= 1) {
    long held = 0;
    for (const SampleNode* t = st.time_list; t != nullptr && held < st.ntimes; t = t->next) ++held;
    if (held < st.ntimes) {
      char text[300];
      std::snprintf(text, sizeof text,
                    "The PYX database holds %ld time groups but its last sequence number is %d; the "
                    "sequence numbers do not count the groups,exit\n",
                    held, st.ntimes);
      stop_file(st, text);
    }
  }
  RVec<double> time_array = alc_vector<double>(st, 1, st.ntimes, "time_array");
  double window_start = -1.0;
  const SampleNode* tnode = st.time_list;
  for (long n = 1; n <= st.ntimes; ++n, tnode = tnode->next) {
    time_array[n] = tnode->value;
    if (n == static_cast<long>(st.ntimes) - 100) window_start = tnode->value;
  }
  // Every path's n-th node pairs with time_array[n]: no list may be longer.
  std::int64_t longest = longest_path_list(st, st.ntimes);
  if (longest > st.ntimes) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "The PYX database holds more samples per path than its last sequence number %d; the "
                  "sequence numbers do not count the groups,exit\n",
                  st.ntimes);
    stop_file(st, text);
  }
  const double first_time = time_array[1];
  const double last_time = time_array[st.ntimes];
  const KeyTexts keys(st, time_array);

  std::fprintf(st.out, "\nSet transient concentration to zero before the time (%lf ~ %lf):", st.time_start,
               st.time_end);
  const double zero_before = 0.0;

  TextOut lib(st, st.link_file, "library buffer");
  TextOut sta(st, sta_file.f, "statistics buffer");
  lib.put("Wind and Species profiles created from PYX TALVORN\n");
  lib.put("wind and species profiles:\n");
  lib.print("%ld\n", static_cast<long>(st.npaths));

  // Up to 64 paths at a time, within about 16 MB of gathered levels.
  Batch batch;
  batch.rows = longest > 0 ? longest : 1;
  long per_batch = static_cast<long>((std::int64_t{16} << 20) / (batch.rows * 8));
  if (per_batch > 64) per_batch = 64;
  if (per_batch < 1) per_batch = 1;
  if (per_batch > st.npaths) per_batch = st.npaths;
  batch.level = static_cast<double*>(
      alc_e(st, static_cast<std::uint64_t>(per_batch) * static_cast<std::uint64_t>(batch.rows) * 8, "path levels"));
  batch.length = static_cast<std::int64_t*>(alc_e(st, static_cast<std::uint64_t>(per_batch) * 8, "path levels"));
  RVec<SampleNode*> cursors = alc_vector<SampleNode*>(st, 0, per_batch - 1, "path cursors");

  double lowest = 1e30, highest = -1.0, total = 0.0;
  std::int32_t lowest_id = 0, highest_id = 0;
  for (long m = 1; m <= st.npaths; ++m) {
    if (m >= batch.first + batch.count) {
      batch.first = m;
      batch.count = st.npaths - m + 1 < per_batch ? st.npaths - m + 1 : per_batch;
      batch.gather(st, cursors);
    }
    const double* level = batch.level + (m - batch.first) * batch.rows;
    const std::int64_t nodes = batch.length[m - batch.first];

    double path_min = 1e30, path_max = -1.0, path_sum = 0.0;
    lib.print("%ld %d %d Path_%ld\n", m, st.ntimes, 2, static_cast<long>(st.id[m]));
    lib.print("%f %f %f\n", st.x[m] - st.pld_ref.x, st.y[m] - st.pld_ref.y, st.z[m] - st.pld_ref.z);
    lib.print("Time(s) %f-%f\n", first_time, last_time);
    // The last node of the list is neither written nor counted.
    {
      const KeyTexts::View texts = keys.view();
      const double* times = time_array.data;  // time n at [n - 1]
      char* p = lib.cursor();
      char* const limit = lib.limit();
      for (std::int64_t q = 0; q + 1 < nodes; ++q) {
        const double t = times[q];
        const double v = level[q];
        if (p > limit) {
          lib.commit(p);
          p = lib.cursor();
        }
        p = fast_e6(texts.put(p, q + 1), t < zero_before ? 0.0 : v);
        *p++ = '\n';
        if (t > window_start) {
          if (v > path_max) path_max = v;
          if (v < path_min) path_min = v;
          path_sum += v;
        }
      }
      lib.commit(p);
    }
    const double average = path_sum / 100.0;
    lib.entry(keys, st.ntimes, average);
    total += average;
    sta.print("%ld %le %le %le\n", static_cast<long>(st.id[m]), path_min, path_max, average);
    if (average < lowest) {
      lowest = average;
      lowest_id = st.id[m];
    }
    if (average > highest) {
      highest = average;
      highest_id = st.id[m];
    }
  }
  total /= st.npaths;
  sta.put("min_id min_all\n");
  sta.print("%ld %le\n", static_cast<long>(lowest_id), lowest);
  sta.put("max_id max_all\n");
  sta.print("%ld %le\n", static_cast<long>(highest_id), highest);
  sta.put("averag_all\n");
  sta.print("%le\n", total);
  bool sta_ok = sta.finish();
  lib.put("-999 end library");
  bool lib_ok = lib.finish();

  if (!sta_ok) write_failed(st, "statistics", sta_path, sta.error());
  if (!lib_ok) write_failed(st, "library", st.link_path, lib.error());
  std::fputs("\nCreate wppc link from PYX successfull\n", st.out);
}
