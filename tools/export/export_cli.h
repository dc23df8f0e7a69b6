// The command line of cfdlink-export.
#pragma once

#include <cstdio>

namespace exporter {

// Exit statuses.
constexpr int kWritten = 0;
constexpr int kBadInput = 1;  // unreadable or damaged input, unwritable table
constexpr int kUsage = 2;

// The whole program; messages go to err, --help/--version (and the table
// when no -o or "-o -" is given) to out.
int export_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace exporter
