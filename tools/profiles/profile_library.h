// Reading a profile library (.lb2 / .cfdlb2) of either layout, the one that
// follows a Vexa run and the one that follows a PYX run, for drawing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "text_lines.h"

namespace profiles {

enum class KeyKind { WindAngle, Time };

struct Entry {
  double key = 0.0;
  double value = 0.0;
};

struct PathProfile {
  long number = 0;     // place in the library, from 1
  long long id = 0;    // the number after "Path_"
  long announced = 0;  // entry count named in the head line
  bool has_position = false;
  double position[3] = {0.0, 0.0, 0.0};
  double range_lo = 0.0, range_hi = 0.0;  // the key range line
  std::vector<Entry> entries;
};

struct Library {
  bool pyx = false;           // the PYX title
  bool has_position = false;  // position lines: contaminant and PYX libraries
  bool wind_label = false;    // key range lines read "Wind angle"
  KeyKind keys = KeyKind::Time;
  long npaths = 0;                 // paths in the file
  long long nentries = 0;          // entry lines in the file
  std::vector<PathProfile> paths;  // the first ones, up to ReadOptions::keep_paths
};

struct LibraryError {
  long line = 0;  // 0: not tied to a line (the file cannot be read at all)
  std::string message;
};

struct ReadOptions {
  // Paths whose entries are kept; the rest is still read and checked, so a
  // huge library costs memory only for what is drawn.
  std::size_t keep_paths = static_cast<std::size_t>(-1);
  // Called with every path once its entries are read, kept or not, so a
  // library can be passed on path by path.
  std::function<void(const PathProfile&)> on_path;
};

// Reads the whole library from f. On damage fills err (line and what was
// expected) and returns false; lib is then incomplete.
bool read_library(std::FILE* f, const ReadOptions& opt, Library& lib, LibraryError& err);

// The same from a named file; an unopenable file is an error with line 0.
bool read_library_file(const std::string& path, const ReadOptions& opt, Library& lib, LibraryError& err);

}  // namespace profiles
