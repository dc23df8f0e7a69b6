// The command line of the tools: cfdlink's walker (cli_args.h, one syntax for
// every program) and the values the tools share.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cfdlink_version.h"
#include "cli_args.h"

namespace toolcli {

// The walker is cfdlink's own: the tools read their command lines as it does.
using cli::Arg;
using cli::Args;
using cli::Option;

// The id of the first of the options help and version anywhere on the line
// (they answer wherever they stand, as nothing else is read then), or 0.
int answer_first(int argc, char** argv, std::span<const Option> options, int help, int version);

// text as a whole number from lo to hi (strtol's syntax, nothing after it).
bool whole_number(const std::string& text, long lo, long hi, long& value);

// One item of a list of path numbers: a number or a range of them.
struct NumberRange {
  long first = 0, last = 0;
};

// "1,5,7-9": numbers from 1, ranges low-high; false for anything else.
bool number_list(const std::string& text, std::vector<NumberRange>& ranges);

}  // namespace toolcli
