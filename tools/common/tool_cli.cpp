#include "tool_cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace toolcli {

const Option* Args::find_long(const std::string& name) const {
  for (const Option& o : options_)
    if (o.name != nullptr && name == o.name) return &o;
  return nullptr;
}

const Option* Args::find_letter(char c) const {
  for (const Option& o : options_)
    if (o.letter != 0 && o.letter == c) return &o;
  return nullptr;
}

bool Args::next(Arg& a) {
  a = Arg{};
  if (cluster_ == 0) {
    if (i_ >= argc_) return false;
    const std::string arg = argv_[i_];
    if (!operands_only_ && arg == "--") {
      operands_only_ = true;
      ++i_;
      return next(a);
    }
    if (operands_only_ || arg.size() < 2 || arg[0] != '-') {
      a.kind = Arg::Kind::Operand;
      a.spelled = a.text = a.value = arg;
      ++i_;
      return true;
    }
    if (arg[1] == '-') {
      ++i_;
      a.text = arg;
      const std::size_t eq = arg.find('=');
      const bool inline_value = eq != std::string::npos;
      a.spelled = inline_value ? arg.substr(0, eq) : arg;
      const Option* o = find_long(a.spelled.substr(2));
      if (o == nullptr) {
        a.kind = Arg::Kind::Unknown;
        return true;
      }
      a.id = o->id;
      if (!o->takes_value) {
        a.kind = inline_value ? Arg::Kind::UnwantedValue : Arg::Kind::Option;
        return true;
      }
      if (inline_value) {
        a.value = arg.substr(eq + 1);
      } else if (i_ < argc_) {
        a.value = argv_[i_++];
      } else {
        a.kind = Arg::Kind::MissingValue;
        return true;
      }
      a.kind = Arg::Kind::Option;
      return true;
    }
    cluster_ = 1;
  }
  // Inside "-abc": one letter at a time.
  const std::string arg = argv_[i_];
  const char c = arg[cluster_];
  a.text = arg;
  a.spelled = std::string("-") + c;
  const Option* o = find_letter(c);
  ++cluster_;
  const bool last = cluster_ >= arg.size();
  if (o == nullptr) {
    a.kind = Arg::Kind::Unknown;
  } else {
    a.id = o->id;
    a.kind = Arg::Kind::Option;
    if (o->takes_value) {
      if (!last) {
        a.value = arg.substr(cluster_);
      } else if (i_ + 1 < argc_) {
        a.value = argv_[++i_];
      } else {
        a.kind = Arg::Kind::MissingValue;
      }
      cluster_ = 0;
      ++i_;
      return true;
    }
  }
  if (last) {
    cluster_ = 0;
    ++i_;
  }
  return true;
}

int answer_first(int argc, char** argv, std::span<const Option> options, int help, int version) {
  Args args(argc, argv, options);
  for (Arg a; args.next(a);)
    if (a.kind == Arg::Kind::Option && (a.id == help || a.id == version)) return a.id;
  return 0;
}

bool whole_number(const std::string& text, long lo, long hi, long& value) {
  const char* s = text.c_str();
  char* end = nullptr;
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
    ++i;
  }
}

}  // namespace toolcli
