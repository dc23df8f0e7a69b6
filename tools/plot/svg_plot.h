// Drawing a read profile library as a self-contained SVG picture: small
// multiples, one panel per path, sharing their axes.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "profile_library.h"

namespace plot {

struct PlotOptions {
  bool polar = false;   // wind-angle libraries only
  std::string caption;  // shown on top, usually the library's file name
  // Beyond this many drawable entries a panel is thinned per key interval
  // (first, lowest, highest and last entry kept), so the picture stays small.
  std::size_t max_vertices = 4000;
  // Panels with at most this many points also mark each entry with a dot.
  std::size_t max_markers = 90;
  // Paths (by number) that the run located nowhere: their entries are no
  // data, so their panels are grey and say "not located", and they take no
  // part in the shared axes.
  std::set<long> not_located;
  // The paths asked for ("1,5,7-9"), named in the head; empty: the first ones.
  std::string selection;
};

// The whole document. Throws std::invalid_argument for --polar on a time library.
std::string render_svg(const profiles::Library& lib, const PlotOptions& opt);

// Tick values for an axis covering lo..hi with about `target` steps of 1, 2
// or 5 times a power of ten; the first and last tick enclose lo and hi.
std::vector<double> nice_ticks(double lo, double hi, int target);

}  // namespace plot
