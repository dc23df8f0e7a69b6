/*
 * Finds the options that answer at once and parses the numeric values of the command line. Both
 * parsers return false on bad text; whole_number then leaves its result untouched, while
 * number_list may leave the items read so far.
 */
#include "tool_cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace toolcli {

int answer_first(int argc, char** argv, std::span<const Option> options, int help, int version) {
  Args args(argc, argv, options);
  for (Arg a; args.next(a);)
    if (a.kind == Arg::Kind::Option && (a.id == help || a.id == version)) return a.id;
  return 0;
}

bool whole_number(const std::string& text, long lo, long hi, long& value) {
  const char* s = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
  value = v;
  return true;
}

bool number_list(const std::string& text, std::vector<NumberRange>& ranges) {
  ranges.clear();
  std::size_t i = 0;
  auto number = [&](long& v) {
    std::size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j == i || j - i > 10) return false;
    v = std::stol(text.substr(i, j - i));
    i = j;
    return v >= 1 && v <= 2147483647L;
  };
  for (;;) {
    NumberRange r;
    if (!number(r.first)) return false;
    r.last = r.first;
    if (i < text.size() && text[i] == '-') {
      ++i;
      if (!number(r.last) || r.last < r.first) return false;
    }
    ranges.push_back(r);
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    // After a comma the loop demands another number, so "1," is refused.
    ++i;
  }
}

}  // namespace toolcli
