#include "lib_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Heap.h"
#include "numfmt.h"

namespace {

constexpr std::size_t kLinkBuffer = std::size_t{1} << 20;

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
  if (st.link_file == nullptr) stop_file(st, "No library file is open to write the profiles into,exit\n");
  if (st.step <= 0) return;
  bool fits = st.cp.exists() && st.windz.exists() && st.cp.rlo <= 1 && st.cp.rhi >= st.step &&
              st.windz.rlo <= 1 && st.windz.rhi >= st.step && st.cp.clo <= 1 && st.cp.chi >= st.npaths &&
              st.windz.clo <= 1 && st.windz.chi >= st.npaths;
  if (!fits) stop_file(st, "The profile tables do not hold every step that was read,exit\n");
}

}  // namespace

std::size_t selection_tree_entries(std::int32_t n) { return 2 * tree_leaves(n < 1 ? 1 : n); }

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
  if (steps > 0) {
    keys = alc_vector<double>(st, 0, steps - 1, "sort_keys");
    values = alc_vector<double>(st, 0, steps - 1, "sort_values");
  }
  if (steps > 1) tree = static_cast<std::int32_t*>(alc_e(st, selection_tree_entries(steps) * sizeof(std::int32_t), "sort_tree"));

  const EntryForm form = entry_form(st);
  TextOut text_out(st.link_file);
  TextOut* out = &text_out;

  out->puts("Wind profiles created from TALVORN\n");
  out->puts("wind profiles:\n");
  out->l(st.npaths);
  out->c('\n');
  for (long i = 1; i <= st.npaths; ++i) {
    // Sort path i, then close its profile: the entry at 360 takes the value
    // of the entry at 0 (0.0 when there is none).
    for (std::int32_t s = 0; s < steps; ++s) {
      keys.data[s] = st.windz[s + 1][i];
      values.data[s] = st.cp[s + 1][i];
    }
    sort_like_selection(keys.data, values.data, steps, tree);
    double carried = 0.0;
    for (std::int32_t s = 0; s < steps; ++s) {
      if (keys.data[s] == 0.0) carried = values.data[s];
      if (keys.data[s] == 360.0) values.data[s] = carried;
      st.windz[s + 1][i] = keys.data[s];
      st.cp[s + 1][i] = values.data[s];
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
      out->c(' ');
      switch (form) {
        case EntryForm::kIntFixed:
          out->l(key_as_int16(keys.data[s]));
          out->c(' ');
          out->f5_3(values.data[s]);
          break;
        case EntryForm::kIntSci:
          out->l(key_as_int16(keys.data[s]));
          out->c(' ');
          out->e(values.data[s]);
          break;
        default:
          out->f(keys.data[s]);
          out->c(' ');
          out->e(values.data[s]);
          break;
      }
      out->c('\n');
    }
  }
  out->puts("-999 end library");

  if (!out->finish()) {
    char text[1400];
    std::snprintf(text, sizeof text, "Could not write the library file %s (%s),exit\n", st.link_path,
                  std::strerror(out->error()));
    stop_file(st, text);
  }
  std::fputs("Create wppc link from Vexa successfull\n", st.out);
  pause_for_enter(st);
}
