/*
 * Walks argv one option or operand per call of next, keeping its place in i_ and, within a group
 * of short letters, in cluster_. While cluster_ is 0 a fresh argument is sorted into operand, long
 * option or letter group; otherwise the same argument is resumed. Bad input comes back as a kind
 * in Arg, and the caller may keep calling.
 */
#include "cli_args.h"

namespace cli {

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

bool Args::looks_like_option(const std::string& arg) const {
  if (arg.starts_with("--")) return true;
  return arg.size() == 2 && arg[0] == '-' && find_letter(arg[1]) != nullptr;
}

bool Args::next(Arg& a) {
  a = Arg{};
  if (cluster_ == 0) {
    if (i_ >= argc_) return false;
    const std::string arg = argv_[i_];
    // Recurses once at most: with operands_only_ set, a second "--" is an ordinary operand.
    if (!operands_only_ && arg == "--") {
      operands_only_ = true;
      ++i_;
      return next(a);
    }
    const bool lone_letter = arg.size() == 2 && find_letter(arg[1]) != nullptr;
    if (operands_only_ || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && !rules_.clusters && !lone_letter)) {
      a.kind = Arg::Kind::Operand;
      a.spelled = a.text = a.value = arg;
      ++i_;
      return true;
    }
    if (arg[1] == '-') {
      ++i_;
      a.text = arg;
      // Cut at the first '=', so "--a=b=c" has the value "b=c", and "--a=" an empty value rather
      // than a missing one.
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
      } else if (i_ >= argc_) {
        a.kind = Arg::Kind::MissingValue;
        return true;
      } else if (rules_.refuse_option_values && looks_like_option(argv_[i_])) {
        // i_ stays on the refused argument, so the next call reads it as an option itself.
        a.kind = Arg::Kind::OptionAsValue;
        a.value = argv_[i_];
        return true;
      } else {
        a.value = argv_[i_++];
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
      // In "-ofile" cluster_ is now 2, so the value is "file".
      if (!last) {
        a.value = arg.substr(cluster_);
      } else if (i_ + 1 >= argc_) {
        a.kind = Arg::Kind::MissingValue;
      } else if (rules_.refuse_option_values && looks_like_option(argv_[i_ + 1])) {
        a.kind = Arg::Kind::OptionAsValue;
        a.value = argv_[i_ + 1];
      } else {
        a.value = argv_[++i_];
      }
      // A value uses up the rest of the group, so the walk moves to a fresh argument.
      cluster_ = 0;
      ++i_;
      return true;
    }
  }
  // An unknown letter gets here too, so the letters after it are still read.
  if (last) {
    cluster_ = 0;
    ++i_;
  }
  return true;
}

}  // namespace cli
