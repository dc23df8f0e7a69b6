// The command line of cfdlink-plot.
#pragma once

#include <cstdio>
#include <string>

namespace plot {

// Exit statuses.
constexpr int kDrawn = 0;
constexpr int kBadInput = 1;  // unreadable or damaged library, unwritable picture
constexpr int kUsage = 2;

constexpr long kDefaultMaxPanels = 120;

// LIBRARY with its extension (the part of the last name from its last '.',
// unless the name starts there) replaced by ".svg", or ".svg" appended.
std::string default_output(const std::string& library);

// The whole program; messages go to err, --help/--version (and "-o -") to out.
int plot_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace plot
