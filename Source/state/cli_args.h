// The one command-line walker, of cfdlink's options mode and of every tool.
//   --name=value, --name value    a long option with its value
//   -x value, -xvalue             a short option with its value
//   -abc                          short flags clustered
//   --                            every later argument is an operand
//   -                             an operand (standard input or output)
// The walker only splits the arguments; each program keeps its own messages.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace cli {

struct Option {
  int id;            // what the program switches on; not 0
  const char* name;  // long name without "--", or nullptr
  char letter;       // short name, or 0
  bool takes_value;
};

// How far the walker reads an argument as an option.
struct Rules {
  // Off: only a lone "-x" of a known letter is an option; any other argument
  // with one dash ("-q", "-hx") is an operand, as a project may be named so.
  bool clusters = true;
  // On: a separate value that looks like an option (it starts with "--" or is
  // a known lone "-x") is not taken; the option comes back as OptionAsValue
  // and the walk goes on from that argument, so "--report --link wind"
  // never names a file "--link".
  bool refuse_option_values = false;
};

struct Arg {
  enum class Kind {
    Option,         // a known option (and its value)
    Operand,        // not an option
    Unknown,        // no such option
    MissingValue,   // an option that takes a value stands last
    UnwantedValue,  // --flag=value for an option without a value
    OptionAsValue   // an option where the value belongs (Rules::refuse_option_values); `value` is it
  };
  Kind kind = Kind::Operand;
  int id = 0;           // the option's id (Option, MissingValue, UnwantedValue, OptionAsValue)
  std::string spelled;  // the option as written, "--db" or "-o"; the operand itself
  std::string text;     // the whole argument as given, "--first=1" or "-qx"
  std::string value;    // the option's value, or the operand
};

class Args {
 public:
  Args(int argc, char** argv, std::span<const Option> options, Rules rules = {})
      : argc_(argc), argv_(argv), options_(options), rules_(rules) {}

  // The next option or operand; false after the last argument.
  bool next(Arg& a);

 private:
  const Option* find_long(const std::string& name) const;
  const Option* find_letter(char c) const;
  bool looks_like_option(const std::string& arg) const;

  int argc_;
  char** argv_;
  std::span<const Option> options_;
  Rules rules_;
  int i_ = 1;                // the next argument
  std::size_t cluster_ = 0;  // position in a cluster of short flags, 0 if none
  bool operands_only_ = false;
};

}  // namespace cli
