// Sorts every path's profile by key, closes wind-angle profiles at 360 and
// writes the profile library of a Vexa run to link_file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run_state.h"

void write_vexa_library(RunState& st);

// Number of int32 entries of scratch that sort_like_selection needs for n keys.
std::size_t selection_tree_entries(std::int32_t n);

// Puts keys[0..n) into ascending order, moving values[] along, with exactly
// the exchanges of a selection sort that, for each position q, takes the
// first key among q..n-1 that no later key is strictly smaller than (so a NaN
// at q stays, and NaNs further on are passed over) and swaps it into q. Not
// stable. O(n log n) through a tournament tree over the remaining positions.
void sort_like_selection(double* keys, double* values, std::int32_t n, std::int32_t* tree);
