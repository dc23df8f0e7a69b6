#include "pyx_writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Heap.h"
#include "numfmt.h"
#include "path_names.h"
#include "pyx_samples.h"

namespace {

// Text output gathered in a large block and handed to the stream in few
// writes; a library of many millions of lines is written mostly here.
class BlockOut {
 public:
  BlockOut(RunState& st, std::FILE* f, const char* tag) : f_(f) {
    buf_ = static_cast<char*>(alc_e(st, kSize, tag));
  }
  BlockOut(const BlockOut&) = delete;
  BlockOut& operator=(const BlockOut&) = delete;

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
  // `count` entry lines " %lf %le\n": the keys' " %lf " texts made
  // beforehand, then the levels' digits (or printf, when only printf can tell them).
  template <class Keys>
  void entries(const Keys& keys, long first, int count, const SciDigits* digits, const bool* exact,
               const double* level) {
    const std::size_t most = static_cast<std::size_t>(count) * (keys.longest() + kNumMax + 1);
    if (kSize - used_ < most + kRoom) flush();
    if (kSize - used_ < most) {  // only keys of hundreds of characters come here
      for (int r = 0; r < count; ++r) entries(keys, first + r, 1, digits + r, exact + r, level + r);
      return;
    }
    char* p = buf_ + used_;
    for (int r = 0; r < count; ++r) {
      const std::size_t key_len = keys.length(first + r);
      const char* key = keys.text(first + r);
      if (key_len <= Keys::kCopy) {
        std::memcpy(p, key, Keys::kCopy);  // the key texts leave room for this much
      } else {
        std::memcpy(p, key, key_len);
      }
      p += key_len;
      p = exact[r] ? put_sci_digits(p, digits[r]) : put_e(p, level[r]);
      *p++ = '\n';
    }
    used_ = static_cast<std::size_t>(p - buf_);
  }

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


// " %lf " of every time, made once: each path's n-th entry line starts with the same text.
class KeyTexts {
 public:
  KeyTexts(RunState& st, const RVec<double>& times) {
    char buf[kNumMax];
    std::uint64_t total = 0;
    for (long n = times.lo; n <= times.hi; ++n) total += static_cast<std::uint64_t>(put_f(buf, times[n]) - buf) + 2;
    start_ = alc_vector<std::uint64_t>(st, times.lo, times.hi + 1, "time texts");
    chars_ = static_cast<char*>(alc_e(st, total + kCopy, "time texts"));  // whole copies stay inside
    std::uint64_t at = 0;
    for (long n = times.lo; n <= times.hi; ++n) {
      start_[n] = at;
      char* p = chars_ + at;
      *p++ = ' ';
      p = put_f(p, times[n]);
      *p++ = ' ';
      const std::uint64_t end = static_cast<std::uint64_t>(p - chars_);
      if (end - at > longest_) longest_ = static_cast<std::size_t>(end - at);
      at = end;
    }
    start_[times.hi + 1] = at;
  }
  static constexpr std::size_t kCopy = 32;
  std::size_t longest() const { return longest_; }
  const char* text(std::int64_t n) const { return chars_ + start_[static_cast<long>(n)]; }
  std::size_t length(std::int64_t n) const {
    return static_cast<std::size_t>(start_[static_cast<long>(n) + 1] - start_[static_cast<long>(n)]);
  }

 private:
  RVec<std::uint64_t> start_;
  char* chars_ = nullptr;
  std::size_t longest_ = 0;
};

}  // namespace

void write_pyx_library(RunState& st) {
  char sta_path[260];
  PathMerge(st, sta_path, sizeof sta_path, st.pld_drive, st.pld_dir, st.pld_name, ".sta");
  // Closed, and left out of place, however the writer is left without finishing.
  OutputFile sta_out;
  std::FILE* sta_file = sta_out.open(sta_path);
  if (sta_file == nullptr) stop_file(st, "The statistics file %s cannot be created,exit\n", sta_path);
  std::fputs("Path Min Max Ave\n", sta_file);

  // The sequence number is the stream's word for how many times there are:
  // hold it against the time list before anything is sized by it.
  if (st.ntimes >= 1) {
    long held = 0;
    for (const SampleNode* t = st.time_list; t != nullptr && held < st.ntimes; t = t->next) ++held;
    if (held < st.ntimes) {
      stop_file(st,
                "The PYX database holds %ld time groups but its last sequence number is %d; the "
                "sequence numbers do not count the groups,exit\n",
                held, st.ntimes);
    }
  }
  RVec<double> time_array = alc_vector<double>(st, 1, st.ntimes, "time_array");
  double window_start = -1.0;
  const SampleNode* tnode = st.time_list;
  for (long n = 1; n <= st.ntimes; ++n, tnode = tnode->next) {
    time_array[n] = tnode->value;
    if (n == static_cast<long>(st.ntimes) - 100) window_start = tnode->value;
  }
  // Every path's n-th sample pairs with time_array[n]: no list may be longer.
  const PyxSamples& samples = *st.pyx_samples;
  for (long m = 1; m <= st.npaths; ++m) {
    if (samples.count(m) > st.ntimes) {
      stop_file(st,
                "The PYX database holds more samples per path than its last sequence number %d; the "
                "sequence numbers do not count the groups,exit\n",
                st.ntimes);
    }
  }
  const double first_time = time_array[1];
  const double last_time = time_array[st.ntimes];
  const KeyTexts keys(st, time_array);

  std::fprintf(st.out, "\nSet transient concentration to zero before the time (%lf ~ %lf):", st.time_start,
               st.time_end);
  const double zero_before = 0.0;

  BlockOut lib(st, st.link_file, "library buffer");
  BlockOut sta(st, sta_file, "statistics buffer");
  lib.put("Wind and Species profiles created from PYX TALVORN\n");
  lib.put("wind and species profiles:\n");
  lib.print("%ld\n", static_cast<long>(st.npaths));

  double lowest = 1e30, highest = -1.0, total = 0.0;
  std::int32_t lowest_id = 0, highest_id = 0;
  for (long m = 1; m <= st.npaths; ++m) {
    double path_min = 1e30, path_max = -1.0, path_sum = 0.0;
    lib.print("%ld %d %d Path_%ld\n", m, st.ntimes, 2, static_cast<long>(st.id[m]));
    lib.print("%f %f %f\n", st.x[m] - st.pld_ref.x, st.y[m] - st.pld_ref.y, st.z[m] - st.pld_ref.z);
    lib.print("Time(s) %f-%f\n", first_time, last_time);
    // The last sample of the list is neither written nor counted.
    std::int64_t left = samples.count(m) - 1;
    long n = 1;
    constexpr int kRun = 256;
    double shown[kRun];
    SciDigits digits[kRun];
    bool exact[kRun];
    for (const SampleChunk* c = samples.list(m); c != nullptr && left > 0; c = c->next) {
      const double* value = c->values();
      const std::int64_t take = c->count < left ? c->count : left;
      // In runs of lines: the levels converted first, then the lines written.
      for (std::int64_t from = 0; from < take; from += kRun) {
        const int run = static_cast<int>(take - from < kRun ? take - from : kRun);
        for (int r = 0; r < run; ++r) {
          double v = value[from + r];
          if (v < 0.0) v = 0.0;  // a negative level is written, and counts, as 0
          const double t = time_array[n + r];
          if (t > window_start) {
            if (v > path_max) path_max = v;
            if (v < path_min) path_min = v;
            path_sum += v;
          }
          shown[r] = t < zero_before ? 0.0 : v;
          exact[r] = sci_digits(shown[r], digits[r]);
        }
        lib.entries(keys, n, run, digits, exact, shown);
        n += run;
      }
      left -= take;
    }
    const double average = path_sum / 100.0;
    SciDigits closing;
    const bool closing_exact = sci_digits(average, closing);
    lib.entries(keys, st.ntimes, 1, &closing, &closing_exact, &average);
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

  if (!sta_ok) stop_file(st, "Could not write the statistics file %s (%s),exit\n", sta_path, std::strerror(sta.error()));
  if (!lib_ok) stop_file(st, "Could not write the library file %s (%s),exit\n", st.link_path, std::strerror(lib.error()));
  // Both are complete: only now do they replace the files of an earlier run.
  if (int e = commit_output(sta_out, sta_file); e != 0)
    stop_file(st, "Could not write the statistics file %s (%s),exit\n", sta_path, std::strerror(e));
  if (int e = commit_output(st.link_out, st.link_file); e != 0)
    stop_file(st, "Could not write the library file %s (%s),exit\n", st.link_path, std::strerror(e));
  std::fputs("\nCreate wppc link from PYX successfull\n", st.out);
}
