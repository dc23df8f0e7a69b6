// The command line of the tools: one syntax for every one of them.
//   --name=value, --name value    a long option with its value
//   -x value, -xvalue             a short option with its value
//   -abc                          short flags clustered
//   --                            every later argument is an operand
//   -                             an operand (standard input or output)
// The walker only splits the arguments; each tool keeps its own messages.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cfdlink_version.h"

namespace toolcli {

struct Option {
  int id;               // what the tool switches on; not 0
  const char* name;     // long name without "--", or nullptr
  char letter;          // short name, or 0
  bool takes_value;
};

struct Arg {
  enum class Kind {
    Option,        // a known option (and its value)
    Operand,       // not an option
    Unknown,       // no such option
    MissingValue,  // an option that takes a value stands last
    UnwantedValue  // --flag=value for an option without a value
  };
  Kind kind = Kind::Operand;
  int id = 0;           // the option's id (Option, MissingValue, UnwantedValue)
  std::string spelled;  // the option as written, "--db" or "-o"; the operand itself
  std::string text;     // the whole argument as given, "--first=1" or "-qx"
  std::string value;    // the option's value, or the operand
};

class Args {
 public:
  Args(int argc, char** argv, std::span<const Option> options) : argc_(argc), argv_(argv), options_(options) {}

  // The next option or operand; false after the last argument.
  bool next(Arg& a);

 private:
  const Option* find_long(const std::string& name) const;
  const Option* find_letter(char c) const;

  int argc_;
  char** argv_;
  std::span<const Option> options_;
  int i_ = 1;               // the next argument
  std::size_t cluster_ = 0;  // position in a cluster of short flags, 0 if none
  bool operands_only_ = false;
};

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
