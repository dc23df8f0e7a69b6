// Sorting one profile by key in exactly the order a selection sort leaves
// it, in O(n log n), with the scratch it needs.
#pragma once

#include <cstddef>
#include <cstdint>

struct RunState;

// Number of int32 entries of scratch that sort_like_selection needs for n keys
// (any 4-byte alignment).
std::size_t selection_tree_entries(std::int32_t n);

// Puts keys[0..n) into ascending order, moving values[] along, with exactly
// the exchanges of a selection sort that, for each position q, takes the
// first key among q..n-1 that no later key is strictly smaller than (so a NaN
// at q stays, and NaNs further on are passed over) and swaps it into q. Not
// stable. Distinct keys with no NaN have only one ascending order, which a
// merge of their runs or std::sort finds; otherwise O(n log n) through a
// tournament tree over the remaining positions.
void sort_like_selection(double* keys, double* values, std::int32_t n, std::int32_t* tree);

// The scratch for profiles of up to `most` keys, from the heap ("sort_tree"),
// and the sort on it.
class SelectionSort {
 public:
  SelectionSort(RunState& st, std::int32_t most);
  // Sorts n <= most keys and their values as sort_like_selection does; true
  // when any key moved.
  bool sort(double* keys, double* values, std::int32_t n);
  // After sort(): true when the keys are known to ascend (equal neighbours
  // allowed) with no NaN among them; false says nothing.
  bool ascending() const { return ascending_; }

 private:
  std::int32_t* tree_ = nullptr;
  bool ascending_ = false;
};
