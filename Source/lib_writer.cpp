#include "lib_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Heap.h"
#include "numfmt.h"

namespace {

constexpr std::size_t kLinkBuffer = std::size_t{1} << 20;
// Paths whose profiles are taken from the tables in one sweep.
constexpr long kPathBlock = 8;

std::size_t tree_leaves(std::int32_t n) {
  std::size_t size = 1;
  while (size < static_cast<std::size_t>(n)) size <<= 1;
  return size;
}

// The winner of two tree entries, `a` covering earlier positions than `b`:
// a key that is a number beats a NaN, a strictly smaller key beats a larger
// one, and otherwise the earlier position stays. -1 is an empty entry.
inline std::int32_t pick(const double* keys, std::int32_t a, std::int32_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  double ka = keys[a], kb = keys[b];
  if (kb < ka) return b;
  if (std::isnan(ka) && !std::isnan(kb)) return b;
  return a;
}

inline void refresh(std::int32_t* tree, std::size_t leaves, const double* keys, std::size_t pos) {
  for (std::size_t v = (leaves + pos) >> 1; v >= 1; v >>= 1) tree[v] = pick(keys, tree[2 * v], tree[2 * v + 1]);
}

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

// The "%f" text of the key at one position of a profile. Time keys repeat
// from path to path, so the text of the path before is used again while the
// key's bits are the same.
struct KeyText {
  std::uint64_t bits;
  std::uint32_t len;  // 0: nothing kept
  char text[28];

  char* put(char* p, double key) {
    std::uint64_t b;
    std::memcpy(&b, &key, sizeof b);
    if (len != 0 && b == bits) {
      std::memcpy(p, text, sizeof text);  // the whole slot: a fixed-size copy
      return p + len;
    }
    char* end = put_f(p, key);
    std::size_t n = static_cast<std::size_t>(end - p);
    if (n <= sizeof text) {
      std::memcpy(text, p, n);
      len = static_cast<std::uint32_t>(n);
      bits = b;
    } else {
      len = 0;
    }
    return end;
  }
};

enum class EntryForm { kIntFixed, kIntSci, kTimeSci, kNone };

EntryForm entry_form(const RunState& st) {
  if (st.db_kind == 2 || st.link_kind == '1') return EntryForm::kIntFixed;
  if (st.db_kind == 1) return EntryForm::kIntSci;
  if (st.db_kind == 0) return EntryForm::kTimeSci;
  return EntryForm::kNone;
}

void check_tables(RunState& st) {
  if (st.link_file == nullptr) stop_file(st, "No library file is open to write the profiles into,exit\n");
  if (st.step <= 0) return;
  bool fits = st.cp.exists() && st.windz.exists() && st.cp.rlo <= 1 && st.cp.rhi >= st.step &&
              st.windz.rlo <= 1 && st.windz.rhi >= st.step && st.cp.clo <= 1 && st.cp.chi >= st.npaths &&
              st.windz.clo <= 1 && st.windz.chi >= st.npaths;
  if (!fits) stop_file(st, "The profile tables do not hold every step that was read,exit\n");
}

}  // namespace

// The scratch serves the tournament tree or, before it, the (key, value)
// pairs of the sort of distinct keys, 8-aligned within the entries.
std::size_t selection_tree_entries(std::int32_t n) {
  const std::size_t tree = 2 * tree_leaves(n < 1 ? 1 : n);
  const std::size_t pairs = 4 * static_cast<std::size_t>(n < 1 ? 1 : n) + 1;
  return tree > pairs ? tree : pairs;
}

namespace {

struct KeyValue {
  double key, value;
};

KeyValue* pair_scratch(std::int32_t* scratch) {
  auto at = reinterpret_cast<std::uintptr_t>(scratch);
  return reinterpret_cast<KeyValue*>(at % alignof(KeyValue) == 0 ? scratch : scratch + 1);
}

// When no key is a NaN and no two keys are equal (-0 equals 0), every sort
// puts each key, with its value, in the one place the ascending order has
// for it: the selection sort's result. Sorts so and returns true; otherwise
// returns false with keys and values as they were. Profiles of wind angles
// relative to a face arrive as two or three ascending runs, merged in one
// pass; anything else goes through std::sort.
bool sort_distinct(double* keys, double* values, std::int32_t n, std::int32_t* scratch) {
  std::int32_t run_end[3];
  int runs = 0;
  for (std::int32_t s = 0; s < n; ++s) {
    if (std::isnan(keys[s])) return false;
    if (s + 1 < n && keys[s + 1] == keys[s]) return false;
    if (s + 1 == n || keys[s + 1] < keys[s]) {
      if (runs < 3) run_end[runs] = s + 1;
      ++runs;
    }
  }
  KeyValue* kv = pair_scratch(scratch);
  if (runs <= 3) {
    // Merge run by run into kv; the merged runs stay strictly ascending
    // unless two runs share a key.
    std::int32_t merged = run_end[0];
    for (std::int32_t s = 0; s < merged; ++s) kv[s] = KeyValue{keys[s], values[s]};
    for (int r = 1; r < runs; ++r) {
      // Merge kv[0, merged) with keys[merged, run_end[r]) from the back.
      std::int32_t a = merged - 1, b = run_end[r] - 1, out = run_end[r] - 1;
      while (b >= merged) {
        if (a >= 0 && kv[a].key > keys[b]) {
          kv[out--] = kv[a--];
        } else {
          if (a >= 0 && kv[a].key == keys[b]) return false;
          kv[out--] = KeyValue{keys[b], values[b]};
          --b;
        }
      }
      merged = run_end[r];
    }
  } else {
    for (std::int32_t s = 0; s < n; ++s) kv[s] = KeyValue{keys[s], values[s]};
    std::sort(kv, kv + n, [](const KeyValue& x, const KeyValue& y) { return x.key < y.key; });
    for (std::int32_t s = 0; s + 1 < n; ++s) {
      if (!(kv[s].key < kv[s + 1].key)) return false;
    }
  }
  for (std::int32_t s = 0; s < n; ++s) {
    keys[s] = kv[s].key;
    values[s] = kv[s].value;
  }
  return true;
}

}  // namespace

// True when no key has a strictly smaller key after it (the keys that are
// numbers do not descend): then the selection sort exchanges nothing.
bool already_in_order(const double* keys, std::int32_t n) {
  bool seen = false;
  double last = 0.0;
  for (std::int32_t s = 0; s < n; ++s) {
    if (std::isnan(keys[s])) continue;
    if (seen && keys[s] < last) return false;
    last = keys[s];
    seen = true;
  }
  return true;
}

void sort_like_selection(double* keys, double* values, std::int32_t n, std::int32_t* tree) {
  if (n < 2 || already_in_order(keys, n)) return;
  if (sort_distinct(keys, values, n, tree)) return;
  std::size_t leaves = tree_leaves(n);
  for (std::size_t p = 0; p < leaves; ++p) tree[leaves + p] = p < static_cast<std::size_t>(n) ? static_cast<std::int32_t>(p) : -1;
  for (std::size_t v = leaves - 1; v >= 1; --v) tree[v] = pick(keys, tree[2 * v], tree[2 * v + 1]);
  // Positions before q have left the tree, so the root is the first smallest
  // key among q..n-1 -- unless the key at q is a NaN, which no key replaces.
  for (std::int32_t q = 0; q + 1 < n; ++q) {
    std::int32_t m = std::isnan(keys[q]) ? q : tree[1];
    std::size_t uq = static_cast<std::size_t>(q);
    tree[leaves + uq] = -1;
    if (m != q) {
      double k = keys[q];
      keys[q] = keys[m];
      keys[m] = k;
      double v = values[q];
      values[q] = values[m];
      values[m] = v;
      refresh(tree, leaves, keys, static_cast<std::size_t>(m));
    }
    refresh(tree, leaves, keys, uq);
  }
}

void write_vexa_library(RunState& st) {
  check_tables(st);
  auto* buffer = static_cast<char*>(alc_e(st, kLinkBuffer, "link buffer"));
  std::setvbuf(st.link_file, buffer, _IOFBF, kLinkBuffer);

  const std::int32_t steps = st.step > 0 ? st.step : 0;
  RVec<double> keys, values;
  std::int32_t* tree = nullptr;
  // Never more paths to a block than there are: the block's profiles then
  // take no more room than the tables they come from.
  const long block = st.npaths < kPathBlock ? (st.npaths > 1 ? st.npaths : 1) : kPathBlock;
  if (steps > 0) {
    keys = alc_vector<double>(st, 0, block * steps - 1, "sort_keys");
    values = alc_vector<double>(st, 0, block * steps - 1, "sort_values");
  }
  if (steps > 1) tree = static_cast<std::int32_t*>(alc_e(st, selection_tree_entries(steps) * sizeof(std::int32_t), "sort_tree"));

  const EntryForm form = entry_form(st);
  KeyText* time_cache = nullptr;
  if (form == EntryForm::kTimeSci && steps > 0) {
    time_cache = static_cast<KeyText*>(alc_e(st, static_cast<std::uint64_t>(steps) * sizeof(KeyText), "key_text"));
  }
  TextOut text_out(st.link_file);
  TextOut* out = &text_out;

  out->puts("Wind profiles created from TALVORN\n");
  out->puts("wind profiles:\n");
  out->l(st.npaths);
  out->c('\n');
  for (long i = 1; i <= st.npaths; ++i) {
    // The profiles of a block of paths are taken out of the tables together:
    // a row's entries of neighbouring paths share cache lines.
    const long b = (i - 1) % block;
    if (b == 0 && steps > 0) {
      const long nb = st.npaths - i + 1 < block ? st.npaths - i + 1 : block;
      for (std::int32_t s = 0; s < steps; ++s) {
        const double* wr = &st.windz[s + 1][i];
        const double* cr = &st.cp[s + 1][i];
        for (long c = 0; c < nb; ++c) {
          keys.data[c * steps + s] = wr[c];
          values.data[c * steps + s] = cr[c];
        }
      }
    }
    double* pk = keys.data + b * steps;
    double* pv = values.data + b * steps;

    // Sort path i, then close its profile: the entry at 360 takes the value
    // of the entry at 0 (0.0 when there is none). The tables get the new
    // order back; entries that stayed as they were are not written again.
    const bool moved = !already_in_order(pk, steps);
    sort_like_selection(pk, pv, steps, tree);
    double carried = 0.0;
    for (std::int32_t s = 0; s < steps; ++s) {
      if (pk[s] == 0.0) carried = pv[s];
      if (pk[s] == 360.0) {
        pv[s] = carried;
        st.cp[s + 1][i] = carried;
      }
      if (moved) {
        st.windz[s + 1][i] = pk[s];
        st.cp[s + 1][i] = pv[s];
      }
    }

    out->l(i);
    out->c(' ');
    out->l(st.step);
    out->puts(" 2 Path_");
    out->l(st.id[i]);
    out->c('\n');
    if (st.link_kind != '1') {
      out->f(st.x[i] - st.cfd_ref.x);
      out->c(' ');
      out->f(st.y[i] - st.cfd_ref.y);
      out->c(' ');
      out->f(st.z[i] - st.cfd_ref.z);
      out->c('\n');
    }
    out->puts(st.db_kind != 0 ? "Wind angle " : "Time(s) ");
    out->f(static_cast<double>(st.angle_start));
    out->c('-');
    out->f(static_cast<double>(st.angle_end));
    out->c('\n');
    for (std::int32_t s = 0; s < steps && form != EntryForm::kNone; ++s) {
      char* q = out->room(2 * kNumMax + 3);
      *q++ = ' ';
      switch (form) {
        case EntryForm::kIntFixed:
          q = put_long(q, key_as_int16(pk[s]));
          *q++ = ' ';
          q = put_5_3f(q, pv[s]);
          break;
        case EntryForm::kIntSci:
          q = put_long(q, key_as_int16(pk[s]));
          *q++ = ' ';
          q = put_e(q, pv[s]);
          break;
        default:
          q = time_cache != nullptr ? time_cache[s].put(q, pk[s]) : put_f(q, pk[s]);
          *q++ = ' ';
          q = put_e(q, pv[s]);
          break;
      }
      *q++ = '\n';
      out->advance(q);
    }
  }
  out->puts("-999 end library");

  const int error = out->finish() ? commit_output(st.link_out, st.link_file) : out->error();
  if (error != 0) {
    stop_file(st, "Could not write the library file %s (%s),exit\n", st.link_path, std::strerror(error));
  }
  std::fputs("Create wppc link from Vexa successfull\n", st.out);
  pause_for_enter(st);
}
