// The command line of cfdlink-plot.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tool_cli.h"

namespace plot {

// Exit statuses.
constexpr int kDrawn = 0;
constexpr int kBadInput = 1;  // unreadable or damaged library, unwritable picture
constexpr int kUsage = 2;

constexpr long kDefaultMaxPanels = 120;

// One item of a --paths list: a path number or a range of them.
using PathRange = toolcli::NumberRange;

// "1,5,7-9": numbers from 1, ranges low-high; false for anything else. The
// tools' one list reader, which cfdlink-inspect's --paths reads too.
inline bool parse_path_list(const std::string& text, std::vector<PathRange>& ranges) {
  return toolcli::number_list(text, ranges);
}

// LIBRARY with its extension (the part of the last name from its last '.',
// unless the name starts there) replaced by ".svg", or ".svg" appended.
std::string default_output(const std::string& library);

// The whole program; messages go to err, --help/--version (and "-o -") to out.
int plot_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace plot
