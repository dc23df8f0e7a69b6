// Reading the statistics file (.sta) that follows a PYX run: each path's
// minimum, maximum and window average, then the lowest and highest average
// and the mean of all averages.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "profile_library.h"

namespace profiles {

struct PathStatistics {
  long number = 0;   // place in the file, from 1
  long long id = 0;  // the path's id
  double minimum = 0.0, maximum = 0.0, average = 0.0;
};

struct Statistics {
  std::vector<PathStatistics> paths;
  long long lowest_id = 0, highest_id = 0;
  double lowest = 0.0, highest = 0.0, mean = 0.0;
};

// The head line of a statistics file, by which it is told from a library.
extern const char kStatisticsHead[];

// Reads the whole file from f; on damage fills err and returns false.
bool read_statistics(std::FILE* f, Statistics& st, LibraryError& err);
bool read_statistics_file(const std::string& path, Statistics& st, LibraryError& err);

}  // namespace profiles
