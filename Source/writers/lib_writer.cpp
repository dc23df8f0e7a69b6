#include "lib_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Heap.h"
#include "numfmt.h"
#include "output_file.h"
#include "selection_sort.h"
#include "text_out.h"

namespace {

// Paths whose profiles are taken from the tables in one sweep.
constexpr long kPathBlock = 8;
// Table rows fetched ahead of the one being taken out.
constexpr long kRowsAhead = 16;

// Integer key of the integer-key entry lines: truncated toward zero, then
// narrowed to 16 bits with two's-complement wrap. Values with no integer
// (nan, inf) are written as 0.
int key_as_int16(double key) {
  if (!std::isfinite(key)) return 0;
  if (std::fabs(key) < 0x1p62) {
    // The truncated key is exact in 64 bits; its low 16 bits as a signed
    // value are the remainder below, brought into the 16-bit range.
    auto t = static_cast<std::uint64_t>(static_cast<std::int64_t>(key));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(t & 0xffff));
  }
  double r = std::fmod(std::trunc(key), 65536.0);  // exact
  int v = static_cast<int>(r);
  if (v >= 32768) v -= 65536;
  if (v < -32768) v += 65536;
  return v;
}

enum class EntryForm { kIntFixed, kIntSci, kTimeSci, kNone };

EntryForm entry_form(const RunState& st) {
  if (st.db_kind == 2 || st.link_kind == '1') return EntryForm::kIntFixed;
  if (st.db_kind == 1) return EntryForm::kIntSci;
  if (st.db_kind == 0) return EntryForm::kTimeSci;
  return EntryForm::kNone;
}

void check_tables(RunState& st) {
  if (st.link_file == nullptr)
    stop_file(st, StopCode::kInconsistent, "No library file is open to write the profiles into,exit\n");
  if (st.step <= 0) return;
  bool fits = st.cp.exists() && st.windz.exists() && st.cp.rlo <= 1 && st.cp.rhi >= st.step && st.windz.rlo <= 1 &&
              st.windz.rhi >= st.step && st.cp.clo <= 1 && st.cp.chi >= st.npaths && st.windz.clo <= 1 &&
              (st.windz.chi >= st.npaths || st.windz.chi == 1);
  if (!fits) stop_file(st, StopCode::kInconsistent, "The profile tables do not hold every step that was read,exit\n");
}

// The key range that closes every path's head, made once.
std::string key_range(const RunState& st) {
  std::string range = st.db_kind != 0 ? "Wind angle " : "Time(s) ";
  char text[2 * kNumMax + 2];
  char* q = put_f(text, static_cast<double>(st.angle_start));
  *q++ = '-';
  q = put_f(q, static_cast<double>(st.angle_end));
  *q++ = '\n';
  range.append(text, static_cast<std::size_t>(q - text));
  return range;
}

// Path i's column of the tables: row s + 1 is cp[s * row], windz[s * wrow].
struct Column {
  double* cp;
  long row;
  double* windz;
  long wrow;
};

// A windz of one column keys every path alike: its column is each path's.
Column column(RunState& st, long i) {
  const long key_column = st.windz.chi == 1 ? 1 : i;
  return Column{&st.cp[1][i], st.cp.nc, &st.windz[1][key_column], st.windz.nc};
}

// The values alone of the nb paths from `first` on, row order[s] (row s
// where order is null) to position s: the keys are the one column's.
void take_values(const Column& first, long nb, std::int32_t steps, const std::int32_t* order, double* values) {
  const long row = first.row;
  const double* cp = first.cp;
  for (std::int32_t s = 0; s < steps; ++s) {
    const double* cr = cp + (order != nullptr ? order[s] : s) * row;
    if (order == nullptr && s + kRowsAhead < steps) {
      __builtin_prefetch(cr + kRowsAhead * row);
      __builtin_prefetch(cr + kRowsAhead * row + nb - 1);
    }
    for (long c = 0; c < nb; ++c) values[c * steps + s] = cr[c];
  }
}

// The profiles of the nb paths from `first` on, taken out of the tables
// together, since a row's entries of neighbouring paths share cache lines:
// path first + c to keys and values from c * steps.
void take_block(const Column& first, long nb, std::int32_t steps, double* keys, double* values) {
  const long row = first.row, wrow = first.wrow;
  const double* wr = first.windz;
  const double* cr = first.cp;
  for (std::int32_t s = 0; s < steps; ++s, wr += wrow, cr += row) {
    // Rows lie too far apart for the hardware to fetch them ahead; a
    // block of eight may span two lines.
    if (s + kRowsAhead < steps) {
      __builtin_prefetch(wr + kRowsAhead * wrow);
      __builtin_prefetch(wr + kRowsAhead * wrow + nb - 1);
      __builtin_prefetch(cr + kRowsAhead * row);
      __builtin_prefetch(cr + kRowsAhead * row + nb - 1);
    }
    for (long c = 0; c < nb; ++c) {
      keys[c * steps + s] = wr[c];
      values[c * steps + s] = cr[c];
    }
  }
}

// Sorts one path's profile, then closes it: the entry at 360 takes the value
// of the entry at 0 before it (0.0 when there is none). The tables get the
// new order back; entries that stayed as they were are not written again.
void close_profile(SelectionSort& order, bool closes, double* pk, double* pv, std::int32_t steps, const Column& col) {
  const long row = col.row, wrow = col.wrow;
  const bool moved = order.sort(pk, pv, steps);
  if (!closes) {
    // Times, or angles whose 360 record was filed as a sample of its own.
  } else if (order.ascending()) {
    // The zeros, then the 360s, each side by side: found by halving.
    const double* const first = pk;
    const double* const end = pk + steps;
    const double* zeros = std::lower_bound(first, end, 0.0);
    const double* past_zeros = std::upper_bound(zeros, end, 0.0);
    const double* full = std::lower_bound(past_zeros, end, 360.0);
    const double* past_full = std::upper_bound(full, end, 360.0);
    const double carried = past_zeros != zeros ? pv[past_zeros - pk - 1] : 0.0;
    for (std::int32_t s = static_cast<std::int32_t>(full - pk); s < past_full - pk; ++s) {
      pv[s] = carried;
      col.cp[s * row] = carried;
    }
  } else {
    double carried = 0.0;
    for (std::int32_t s = 0; s < steps; ++s) {
      if (pk[s] == 0.0) carried = pv[s];
      if (pk[s] == 360.0) {
        pv[s] = carried;
        col.cp[s * row] = carried;
      }
    }
  }
  if (moved) {
    for (std::int32_t s = 0; s < steps; ++s) {
      col.windz[s * wrow] = pk[s];
      col.cp[s * row] = pv[s];
    }
  }
}

// Path i's head and entries.
void write_profile(TextOut& out, const RunState& st, long i, const std::string& range, EntryForm form,
                   KeyTexts& key_texts, const double* pk, const double* pv, std::int32_t steps,
                   const KeyTexts* kept = nullptr, const RVec<double>* kept_keys = nullptr) {
  out.l(i);
  out.c(' ');
  out.l(st.step);
  out.puts(" 2 Path_");
  out.l(st.id[i]);
  out.c('\n');
  if (st.link_kind != '1') {
    out.f(st.x[i] - st.cfd_ref.x);
    out.c(' ');
    out.f(st.y[i] - st.cfd_ref.y);
    out.c(' ');
    out.f(st.z[i] - st.cfd_ref.z);
    out.c('\n');
  }
  out.put(range.data(), range.size());
  // One loop per line form, so that no entry asks which form it has.
  // Room is taken for a run of lines at a time.
  constexpr std::int32_t kRun = 128;
  auto entries = [&](auto put_key, auto put_value) {
    for (std::int32_t s = 0; s < steps;) {
      const std::int32_t end = steps - s > kRun ? s + kRun : steps;
      char* q = out.room(static_cast<std::size_t>(end - s) * (2 * kNumMax + 3));
      for (; s < end; ++s) {
        *q++ = ' ';
        q = put_key(q, s);
        *q++ = ' ';
        q = put_value(q, pv[s]);
        *q++ = '\n';
      }
      out.advance(q);
    }
  };
  auto int_key = [pk](char* q, std::int32_t s) { return put_long(q, key_as_int16(pk[s])); };
  auto fixed = [](char* q, double v) { return put_5_3f(q, v); };
  auto sci = [](char* q, double v) { return put_e(q, v); };
  switch (form) {
    case EntryForm::kIntFixed: entries(int_key, fixed); break;
    case EntryForm::kIntSci: entries(int_key, sci); break;
    case EntryForm::kTimeSci:
      if (kept != nullptr) {
        // Keys shared by every path: their texts were made once, before the workers.
        entries([kept, kept_keys](char* q, std::int32_t s) { return kept->put_kept(q, s, *kept_keys); }, sci);
      } else {
        entries([&key_texts, pk](char* q, std::int32_t s) { return key_texts.put(q, s, pk[s]); }, sci);
      }
      break;
    case EntryForm::kNone: break;
  }
}

RVec<double> profiles(RunState& st, long block, std::int32_t steps, const char* tag) {
  return steps > 0 && block > 0 ? alc_vector<double>(st, 0, block * steps - 1, tag) : RVec<double>{};
}

// What one thread needs to take, sort and write blocks of profiles: made
// on the calling thread, before any worker starts.
struct Scratch {
  RVec<double> keys, values;
  SelectionSort order;
  KeyTexts key_texts;

  Scratch(RunState& st, long block, std::int32_t steps, EntryForm form, bool own_keys)
      : keys(profiles(st, own_keys ? block : 0, steps, "sort_keys")),
        values(profiles(st, block, steps, "sort_values")),
        order(st, own_keys ? steps : 0) {
    // Time keys repeat from path to path: their texts are kept by position.
    if (own_keys && form == EntryForm::kTimeSci && steps > 0) key_texts = KeyTexts(st, 0, steps - 1, "key_text");
  }
};

// What every block shares.
struct Library {
  std::int32_t steps;
  EntryForm form;
  bool closes;
  std::string range;
  // Keys kept once for all paths (windz of one column): sorted once, with
  // the rows in their sorted order and whether any row moved.
  bool shared = false;
  RVec<double> keys;
  RVec<std::int32_t> order;
  bool moved = false;
  KeyTexts key_texts;  // the shared keys' texts
};

// Every path's keys are the one column's, so the selection sort makes the
// same exchanges for each of them (they depend on the keys alone): the
// record order is sorted once, and every path's values follow it.
void sort_shared_keys(RunState& st, Library& lib) {
  const std::int32_t steps = lib.steps;
  lib.keys = alc_vector<double>(st, 0, steps - 1, "sort_keys");
  RVec<double> rows = alc_vector<double>(st, 0, steps - 1, "sort_values");
  for (std::int32_t s = 0; s < steps; ++s) {
    lib.keys[s] = st.windz[s + 1][1];
    rows[s] = s;
  }
  SelectionSort once(st, steps);
  lib.moved = once.sort(lib.keys.data, rows.data, steps);
  if (lib.form == EntryForm::kTimeSci) {
    lib.key_texts = KeyTexts(st, 0, steps - 1, "key_text");
    lib.key_texts.keep_all(lib.keys);
  }
  if (!lib.moved) return;
  lib.order = alc_vector<std::int32_t>(st, 0, steps - 1, "key_order");
  for (std::int32_t s = 0; s < steps; ++s) {
    lib.order[s] = static_cast<std::int32_t>(rows[s]);
    st.windz[s + 1][1] = lib.keys[s];  // the tables get the new order back
  }
}

// The nb paths from `first` on: taken out of the tables together, then
// each sorted, closed and written.
void write_block(TextOut& out, RunState& st, const Library& lib, Scratch& w, long first, long nb) {
  const std::int32_t steps = lib.steps;
  if (lib.shared) {
    take_values(column(st, first), nb, steps, lib.moved ? lib.order.data : nullptr, w.values.data);
    for (long b = 0; b < nb; ++b) {
      const long i = first + b;
      double* pv = w.values.data + b * steps;
      if (lib.moved) {
        const Column col = column(st, i);
        for (std::int32_t s = 0; s < steps; ++s) col.cp[s * col.row] = pv[s];
      }
      write_profile(out, st, i, lib.range, lib.form, w.key_texts, lib.keys.data, pv, steps,
                    lib.form == EntryForm::kTimeSci ? &lib.key_texts : nullptr, &lib.keys);
    }
    return;
  }
  if (steps > 0) take_block(column(st, first), nb, steps, w.keys.data, w.values.data);
  for (long b = 0; b < nb; ++b) {
    const long i = first + b;
    double* pk = w.keys.data + b * steps;
    double* pv = w.values.data + b * steps;
    close_profile(w.order, lib.closes, pk, pv, steps, column(st, i));
    write_profile(out, st, i, lib.range, lib.form, w.key_texts, pk, pv, steps);
  }
}

}  // namespace

void write_vexa_library(RunState& st) {
  check_tables(st);
  TextOut out(st, st.link_file, "link buffer");

  Library lib;
  lib.steps = st.step > 0 ? st.step : 0;
  lib.form = entry_form(st);
  // Only a wind-angle profile goes round: it closes at 360 on the entry at 0,
  // where a record at 0 was read (without one the sampler filed the record
  // at 360 under its own relative angle). A time of 360 s is a sample.
  lib.closes = (st.db_kind != 0 || st.link_kind == '1') && st.zero_key_read;
  lib.range = key_range(st);
  lib.shared = lib.steps > 0 && st.npaths > 1 && st.windz.chi == 1 && !lib.closes;
  if (lib.shared) sort_shared_keys(st, lib);
  // Never more paths to a block than there are: the block's profiles then
  // take no more room than the tables they come from.
  const long block = st.npaths < kPathBlock ? (st.npaths > 1 ? st.npaths : 1) : kPathBlock;
  const long blocks = (st.npaths + block - 1) / block;
  // Blocks to an item of the workers, by the text a block makes (an entry
  // line takes some 27 bytes).
  const std::uint64_t block_text =
      static_cast<std::uint64_t>(block) * (96 + lib.range.size() + 27 * static_cast<std::uint64_t>(lib.steps));
  const long per_item = OrderedText::units_per_item(block_text);
  const long items = (blocks + per_item - 1) / per_item;
  const long threads = st.threads < items ? st.threads : items;

  out.puts("Wind profiles created from TALVORN\n");
  out.puts("wind profiles:\n");
  out.l(st.npaths);
  out.c('\n');
  auto paths_in = [&](long k) { return st.npaths - k * block < block ? st.npaths - k * block : block; };
  if (threads <= 1) {
    Scratch w(st, block, lib.steps, lib.form, !lib.shared);
    for (long k = 0; k < blocks; ++k) write_block(out, st, lib, w, 1 + k * block, paths_in(k));
  } else {
    // Each item's blocks of paths are made on a worker, their columns of
    // the tables its own, and written in path order.
    std::vector<Scratch> scratch;
    scratch.reserve(static_cast<std::size_t>(threads));
    for (long t = 0; t < threads; ++t) scratch.emplace_back(st, block, lib.steps, lib.form, !lib.shared);
    OrderedText ordered(st, static_cast<int>(threads));
    ordered.write(
        out, items,
        [&](TextOut& to, long item, int worker) {
          const long end = (item + 1) * per_item < blocks ? (item + 1) * per_item : blocks;
          for (long k = item * per_item; k < end; ++k) {
            write_block(to, st, lib, scratch[static_cast<std::size_t>(worker)], 1 + k * block, paths_in(k));
          }
        },
        [](long) {});
  }
  out.puts("-999 end library");

  const int error = out.finish() ? commit_output(*st.link_out, st.link_file) : out.error();
  if (error != 0) {
    stop_file(st, StopCode::kLibraryWriteFailed, "Could not write the library file %s (%s),exit\n",
              st.link_path.c_str(), std::strerror(error));
  }
  std::fputs("Create wppc link from Vexa successfull\n", st.out);
  pause_for_enter(st);
}
