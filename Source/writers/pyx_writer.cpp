#include "pyx_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Heap.h"
#include "numfmt.h"
#include "output_file.h"
#include "path_names.h"
#include "pyx_samples.h"
#include "text_out.h"

namespace {

// Room one entry line " %lf %le\n" may take.
constexpr std::size_t kEntryMost = 2 * kNumMax + 3;

// `count` entry lines " %lf %le\n", from the line of times[first] on: the
// levels' digits made beforehand (printf's, where only printf can tell them).
void put_entries(TextOut& out, const KeyTexts& keys, const RVec<double>& times, long first, int count,
                 const SciDigits* digits, const bool* exact, const double* level) {
  char* p = out.room(static_cast<std::size_t>(count) * kEntryMost);
  for (int r = 0; r < count; ++r) {
    *p++ = ' ';
    p = keys.put_kept(p, first + r, times);
    *p++ = ' ';
    p = exact[r] ? put_sci_digits(p, digits[r]) : put_e(p, level[r]);
    *p++ = '\n';
  }
  out.advance(p);
}

// The time list as an array (1..ntimes), and the time after which a level
// counts into its path's summary: that of the last hundred groups.
struct Times {
  RVec<double> at;
  double window_start = -1.0;
};

Times take_times(RunState& st) {
  Times t;
  t.at = alc_vector<double>(st, 1, st.ntimes, "time_array");
  const SampleNode* tnode = st.time_list;
  for (long n = 1; n <= st.ntimes; ++n, tnode = tnode->next) {
    t.at[n] = tnode->value;
    if (n == static_cast<long>(st.ntimes) - 100) t.window_start = tnode->value;
  }
  return t;
}

// One path's levels in the window.
struct PathLevels {
  double min = 1e30, max = -1.0, average = 0.0;
};

// Path m's head and entries; levels at times before zero_before are written
// as 0.
PathLevels write_path(TextOut& lib, const RunState& st, const KeyTexts& keys, const Times& times, long m,
                      double zero_before) {
  const PyxSamples& samples = *st.pyx_samples;
  const RVec<double>& time_array = times.at;
  const double window_start = times.window_start;
  PathLevels out;
  double path_sum = 0.0;
  std::int64_t path_summed = 0;
  lib.print("%ld %d %d Path_%ld\n", m, st.ntimes, 2, static_cast<long>(st.id[m]));
  lib.print("%f %f %f\n", st.x[m] - st.pld_ref.x, st.y[m] - st.pld_ref.y, st.z[m] - st.pld_ref.z);
  lib.print("Time(s) %f-%f\n", time_array[1], time_array[st.ntimes]);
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
          if (v > out.max) out.max = v;
          if (v < out.min) out.min = v;
          path_sum += v;
          ++path_summed;
        }
        shown[r] = t < zero_before ? 0.0 : v;
        exact[r] = sci_digits(shown[r], digits[r]);
      }
      put_entries(lib, keys, time_array, n, run, digits, exact, shown);
      n += run;
    }
    left -= take;
  }
  // The mean of the levels in the window; 0 when none entered it.
  out.average = path_summed > 0 ? path_sum / static_cast<double>(path_summed) : 0.0;
  SciDigits closing;
  const bool closing_exact = sci_digits(out.average, closing);
  put_entries(lib, keys, time_array, st.ntimes, 1, &closing, &closing_exact, &out.average);
  return out;
}

// The lowest, the highest and the mean of the paths' averages.
struct Summary {
  double lowest = 1e30, highest = -1.0, total = 0.0;
  std::int32_t lowest_id = 0, highest_id = 0;
  long summarised = 0;

  void add(double average, std::int32_t id) {
    total += average;
    ++summarised;
    if (average < lowest) {
      lowest = average;
      lowest_id = id;
    }
    if (average > highest) {
      highest = average;
      highest_id = id;
    }
  }
};

void write_summary(TextOut& sta, const Summary& sum) {
  const double mean = sum.total / static_cast<double>(sum.summarised);
  sta.puts("min_id min_all\n");
  sta.print("%ld %le\n", static_cast<long>(sum.lowest_id), sum.lowest);
  sta.puts("max_id max_all\n");
  sta.print("%ld %le\n", static_cast<long>(sum.highest_id), sum.highest);
  sta.puts("averag_all\n");
  sta.print("%le\n", mean);
}

}  // namespace

void check_pyx_sequence(RunState& st) {
  // The sequence number is the stream's word for how many times there are:
  // hold it against the time list before anything is sized by it.
  if (st.ntimes >= 1) {
    long held = 0;
    for (const SampleNode* t = st.time_list; t != nullptr && held < st.ntimes; t = t->next) ++held;
    if (held < st.ntimes) {
      stop_file(st, StopCode::kSequenceMismatch,
                "The PYX database holds %ld time groups but its last sequence number is %d; the "
                "sequence numbers do not count the groups,exit\n",
                held, st.ntimes);
    }
  }
  check_range(st, st.ntimes, 1, "time_array");
  // Every path's n-th sample pairs with the n-th time: no list may be longer.
  const PyxSamples& samples = *st.pyx_samples;
  for (long m = 1; m <= st.npaths; ++m) {
    if (samples.count(m) > st.ntimes) {
      stop_file(st, StopCode::kSequenceMismatch,
                "The PYX database holds more samples per path than its last sequence number %d; the "
                "sequence numbers do not count the groups,exit\n",
                st.ntimes);
    }
  }
}

void write_pyx_library(RunState& st) {
  const std::string sta_name = merge_name(st, st.pld_drive, st.pld_dir, st.pld_name, ".sta");
  const char* sta_path = sta_name.c_str();
  // Closed, and left out of place, however the writer is left without finishing.
  OutputFile sta_out;
  std::FILE* sta_file = sta_out.open(sta_path);
  if (sta_file == nullptr) {
    stop_file(st, StopCode::kStatisticsNotCreated, "The statistics file %s cannot be created (%s),exit\n", sta_path,
              std::strerror(errno));
  }
  std::fputs("Path Min Max Ave\n", sta_file);

  check_pyx_sequence(st);
  const Times times = take_times(st);
  KeyTexts keys(st, 1, st.ntimes, "time texts");
  keys.keep_all(times.at);

  if (st.idle_prompts()) {
    std::fprintf(st.out, "\nSet transient concentration to zero before the time (%lf ~ %lf):", st.time_start,
                 st.time_end);
  }
  const double zero_before = 0.0;

  TextOut lib(st, st.link_file, "library buffer");
  TextOut sta(st, sta_file, "statistics buffer");
  lib.puts("Wind and Species profiles created from PYX TALVORN\n");
  lib.puts("wind and species profiles:\n");
  lib.print("%ld\n", static_cast<long>(st.npaths));

  // The summary lines are over the paths located in every group: an opening
  // on no surface was never sampled. With none located, over all.
  auto located = [&st](long m) {
    const auto k = static_cast<std::size_t>(m - 1);
    return k >= st.unmatched.size() || st.unmatched[k] == 0;
  };
  bool any_located = false;
  for (long m = 1; m <= st.npaths && !any_located; ++m) any_located = located(m);
  Summary sum;
  // A path's line of the statistics and its share of the summary, in path order.
  auto summarise = [&](long m, const PathLevels& levels) {
    sta.print("%ld %le %le %le\n", static_cast<long>(st.id[m]), levels.min, levels.max, levels.average);
    if (!any_located || located(m)) sum.add(levels.average, st.id[m]);
  };
  // Paths to an item of the workers, by the text a path makes (an entry line
  // takes some 27 bytes).
  const std::uint64_t path_text = 96 + 27 * static_cast<std::uint64_t>(st.ntimes > 0 ? st.ntimes : 0);
  const long per_item = OrderedText::units_per_item(path_text);
  const long items = (st.npaths + per_item - 1) / per_item;
  const long threads = st.threads < items ? st.threads : items;
  if (threads <= 1) {
    for (long m = 1; m <= st.npaths; ++m) summarise(m, write_path(lib, st, keys, times, m, zero_before));
  } else {
    // Each item's paths are made on a worker; their text, statistics lines
    // and shares of the summary then follow in path order.
    std::vector<PathLevels> levels(static_cast<std::size_t>(st.npaths) + 1);
    auto last_of = [&](long item) { return (item + 1) * per_item < st.npaths ? (item + 1) * per_item : st.npaths; };
    OrderedText ordered(st, static_cast<int>(threads));
    ordered.write(
        lib, items,
        [&](TextOut& to, long item, int) {
          for (long m = item * per_item + 1; m <= last_of(item); ++m) {
            levels[static_cast<std::size_t>(m)] = write_path(to, st, keys, times, m, zero_before);
          }
        },
        [&](long item) {
          for (long m = item * per_item + 1; m <= last_of(item); ++m) summarise(m, levels[static_cast<std::size_t>(m)]);
        });
  }
  write_summary(sta, sum);
  bool sta_ok = sta.finish();
  lib.puts("-999 end library");
  bool lib_ok = lib.finish();

  if (!sta_ok)
    stop_file(st, StopCode::kStatisticsWriteFailed, "Could not write the statistics file %s (%s),exit\n", sta_path,
              std::strerror(sta.error()));
  if (!lib_ok)
    stop_file(st, StopCode::kLibraryWriteFailed, "Could not write the library file %s (%s),exit\n",
              st.link_path.c_str(), std::strerror(lib.error()));
  // Both are complete: only now do they replace the files of an earlier run,
  // both made ready first so that a failure then leaves both as they were.
  if (int e = prepare_output(sta_out, sta_file); e != 0)
    stop_file(st, StopCode::kStatisticsWriteFailed, "Could not write the statistics file %s (%s),exit\n", sta_path,
              std::strerror(e));
  if (int e = prepare_output(*st.link_out, st.link_file); e != 0)
    stop_file(st, StopCode::kLibraryWriteFailed, "Could not write the library file %s (%s),exit\n",
              st.link_path.c_str(), std::strerror(e));
  // The statistics file's rename comes first: should the library's then
  // fail, the old statistics file is put back.
  sta_file = nullptr;
  if (int e = sta_out.commit_undoably(); e != 0)
    stop_file(st, StopCode::kStatisticsWriteFailed, "Could not write the statistics file %s (%s),exit\n", sta_path,
              std::strerror(e));
  if (int e = commit_output(*st.link_out, st.link_file); e != 0) {
    sta_out.undo();
    stop_file(st, StopCode::kLibraryWriteFailed, "Could not write the library file %s (%s),exit\n",
              st.link_path.c_str(), std::strerror(e));
  }
  sta_out.keep();
  std::fputs("\nCreate wppc link from PYX successfull\n", st.out);
}
