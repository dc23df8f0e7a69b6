#include "selection_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Heap.h"

namespace {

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
  std::int32_t run_end[3] = {0, 0, 0};
  int runs = 0;
  for (std::int32_t s = 0; s < n; ++s) {
    if (std::isnan(keys[s])) return false;
    if (s + 1 < n && keys[s + 1] == keys[s]) return false;
    if (s + 1 == n || keys[s + 1] < keys[s]) {
      if (runs < 3) run_end[runs] = s + 1;
      ++runs;
    }
  }
  if (runs == 2 && keys[n - 1] < keys[0]) {
    // The second run lies wholly below the first (a wind profile turned to
    // its face): the ascending order is the two runs swapped.
    std::rotate(keys, keys + run_end[0], keys + n);
    std::rotate(values, values + run_end[0], values + n);
    return true;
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

// True when no key has a strictly smaller key after it (the keys that are
// numbers do not descend): then the selection sort exchanges nothing.
// `nan` tells whether a NaN was passed over on the way.
bool already_in_order(const double* keys, std::int32_t n, bool& nan) {
  // Most profiles arrive ascending with no NaN: one pass with no branch
  // (which the compiler runs on several keys at once) tells.
  // (a NaN on either side fails the comparison too).
  unsigned off = n == 1 && std::isnan(keys[0]) ? 1u : 0u;
  std::int32_t q = 0;
#if defined(__SSE2__)
  __m128d any = _mm_setzero_pd();
  for (; q + 2 < n; q += 2) any = _mm_or_pd(any, _mm_cmpnle_pd(_mm_loadu_pd(keys + q), _mm_loadu_pd(keys + q + 1)));
  off |= static_cast<unsigned>(_mm_movemask_pd(any));
#endif
  for (; q + 1 < n; ++q) off |= !(keys[q] <= keys[q + 1]) ? 1u : 0u;
  if (off == 0) {
    nan = false;
    return true;
  }
  bool seen = false;
  double last = 0.0;
  nan = false;
  for (std::int32_t s = 0; s < n; ++s) {
    if (std::isnan(keys[s])) {
      nan = true;
      continue;
    }
    if (seen && keys[s] < last) return false;
    last = keys[s];
    seen = true;
  }
  return true;
}

bool already_in_order(const double* keys, std::int32_t n) {
  bool nan = false;
  return already_in_order(keys, n, nan);
}

// The sort of keys that are not in order yet (n >= 2); true when they now
// ascend strictly.
bool sort_out_of_order(double* keys, double* values, std::int32_t n, std::int32_t* tree);

bool sort_out_of_order(double* keys, double* values, std::int32_t n, std::int32_t* tree) {
  if (sort_distinct(keys, values, n, tree)) return true;
  std::size_t leaves = tree_leaves(n);
  for (std::size_t p = 0; p < leaves; ++p)
    tree[leaves + p] = p < static_cast<std::size_t>(n) ? static_cast<std::int32_t>(p) : -1;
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
  return false;
}

}  // namespace

void sort_like_selection(double* keys, double* values, std::int32_t n, std::int32_t* tree) {
  if (n < 2 || already_in_order(keys, n)) return;
  sort_out_of_order(keys, values, n, tree);
}

SelectionSort::SelectionSort(RunState& st, std::int32_t most) {
  if (most > 1) {
    tree_ = static_cast<std::int32_t*>(alc_e(st, selection_tree_entries(most) * sizeof(std::int32_t), "sort_tree"));
  }
}

bool SelectionSort::sort(double* keys, double* values, std::int32_t n) {
  bool nan = false;
  if (n < 2 || already_in_order(keys, n, nan)) {
    ascending_ = n < 1 || (n < 2 ? !std::isnan(keys[0]) : !nan);
    return false;
  }
  ascending_ = sort_out_of_order(keys, values, n, tree_);
  return true;
}
