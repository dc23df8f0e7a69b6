// The tools' one command-line syntax: how arguments split into options,
// values and operands, and what the tools are told about a wrong one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"
#include "tool_cli.h"

namespace {

// The ids start at 1 because answer_first gives 0 when neither help nor version is asked for. The
// expected texts below spell them as numbers (kOut is 1, kCount 4, kHelp 5), so a new id goes at
// the end or those texts change.
enum { kOut = 1, kFlag, kQuiet, kCount, kHelp, kVersion };

// Each row holds the id, the long name, the short letter (0 where there is none) and whether the
// option takes a value.
constexpr toolcli::Option kOptions[] = {
    {kOut, "output", 'o', true}, {kFlag, "flag", 'f', false}, {kQuiet, "quiet", 'q', false},
    {kCount, "count", 0, true},  {kHelp, "help", 'h', false}, {kVersion, "version", 0, false},
};

// Owns a writable, null-ended argument vector such as main receives. The pointers aim into this
// object's own strings, so a copy would still point into the one it was copied from.
struct Argv {
  explicit Argv(std::vector<std::string> args) : storage(std::move(args)) {
    // The program name goes in before any pointer is taken: inserting afterwards could move the
    // strings and leave the pointers stale.
    storage.insert(storage.begin(), "tool");
    for (auto& s : storage) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  // Counts the strings, not the pointers, so the closing null is left out.
  int argc() const { return static_cast<int>(storage.size()); }
  char** argv() { return ptrs.data(); }
  std::vector<std::string> storage;
  std::vector<char*> ptrs;
};

// Each item the walker yields, as "O<id>=value", "U<spelled>", "M<id>",
// "W<id>", "R<id>(option where the value belongs)" or "A<operand>".
std::string walk(std::vector<std::string> args, cli::Rules rules = {}) {
  // A named local, since the walker works on pointers into it until the loop ends.
  Argv a(std::move(args));
  toolcli::Args walker(a.argc(), a.argv(), kOptions, rules);
  std::string seen;
  // A wrong option does not end the walk: "--out x" gives the unknown option and then the operand
  // x.
  for (toolcli::Arg x; walker.next(x);) {
    if (!seen.empty()) seen += ' ';
    // Appends only: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
    switch (x.kind) {
      // A flag has no value and shows as "O2=", the same form as an option given an empty one
      // ("--count=" gives "O4=").
      case toolcli::Arg::Kind::Option: seen.append("O").append(std::to_string(x.id)).append("=").append(x.value); break;
      case toolcli::Arg::Kind::Operand: seen.append("A").append(x.value); break;
      // The option as spelled and the whole argument differ inside a cluster: "-fx" gives
      // "U-x(-fx)".
      case toolcli::Arg::Kind::Unknown:
        seen.append("U").append(x.spelled).append("(").append(x.text).append(")");
        break;
      case toolcli::Arg::Kind::MissingValue:
        seen.append("M").append(std::to_string(x.id)).append("(").append(x.spelled).append(")");
        break;
      case toolcli::Arg::Kind::UnwantedValue:
        seen.append("W").append(std::to_string(x.id)).append("(").append(x.text).append(")");
        break;
      // The refused argument is not used up; the walker reads it again as an item of its own, so
      // "--output --flag p" gives "R1(--flag) O2= Ap".
      case toolcli::Arg::Kind::OptionAsValue:
        seen.append("R").append(std::to_string(x.id)).append("(").append(x.value).append(")");
        break;
    }
  }
  return seen;
}

struct WalkCase {
  const char* what;
  std::vector<std::string> args;
  std::string seen;
};

class ToolCliWalk : public testing::TestWithParam<WalkCase> {};

// Runs under the default rules: clusters are split, and a separate value may look like an option.
TEST_P(ToolCliWalk, SplitsTheLine) { EXPECT_EQ(walk(GetParam().args), GetParam().seen); }

// In a cluster, the first letter that takes a value claims the rest of the argument. In "-fqox y",
// o takes x and y is left as an operand; in "-fqo y" nothing follows o, so it takes y.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ToolCliWalk,
    testing::Values(WalkCase{"long with equals", {"--output=a.svg"}, "O1=a.svg"},
                    WalkCase{"long then value", {"--output", "a.svg"}, "O1=a.svg"},
                    WalkCase{"empty value after equals", {"--count="}, "O4="},
                    WalkCase{"value may start with a dash", {"--output", "-", "-o", "--flag"}, "O1=- O1=--flag"},
                    WalkCase{"value keeps later equals", {"--output=a=b"}, "O1=a=b"},
                    WalkCase{"short then value", {"-o", "x"}, "O1=x"},
                    WalkCase{"short joined to value", {"-ox"}, "O1=x"},
                    WalkCase{"flags clustered, value last", {"-fqox", "y"}, "O2= O3= O1=x Ay"},
                    WalkCase{"flags clustered, value next", {"-fqo", "y"}, "O2= O3= O1=y"},
                    WalkCase{"operands anywhere", {"p", "--flag", "q"}, "Ap O2= Aq"},
                    WalkCase{"lone dash is an operand", {"-"}, "A-"},
                    WalkCase{"double dash ends the options", {"--", "--flag", "-o"}, "A--flag A-o"},
                    WalkCase{"second double dash is an operand", {"--", "--"}, "A--"},
                    WalkCase{"unknown long", {"--bogus=1"}, "U--bogus(--bogus=1)"},
                    WalkCase{"no abbreviations", {"--out", "x"}, "U--out(--out) Ax"},
                    WalkCase{"unknown short in a cluster", {"-fx"}, "O2= U-x(-fx)"},
                    WalkCase{"value missing at the end, long", {"--count"}, "M4(--count)"},
                    WalkCase{"value missing at the end, short", {"-fo"}, "O2= M1(-o)"},
                    WalkCase{"flag given a value", {"--flag=1"}, "W2(--flag=1)"}),
    case_name<WalkCase>);

// cfdlink's options mode: lone short options only, and no option taken for a value.
class StrictWalk : public testing::TestWithParam<WalkCase> {};

// Without clusters, a single-dash argument longer than one letter is an operand, even "-ox", whose
// first letter is a known option.
TEST_P(StrictWalk, SplitsTheLine) {
  EXPECT_EQ(walk(GetParam().args, {.clusters = false, .refuse_option_values = true}), GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, StrictWalk,
    testing::Values(WalkCase{"lone known letter", {"-h", "-o", "x"}, "O5= O1=x"},
                    WalkCase{"unknown letter is an operand", {"-x"}, "A-x"},
                    WalkCase{"cluster is an operand", {"-hq", "-ox"}, "A-hq A-ox"},
                    WalkCase{"lone dash is an operand", {"-"}, "A-"},
                    WalkCase{"long option for a value", {"--output", "--flag", "p"}, "R1(--flag) O2= Ap"},
                    WalkCase{"short option for a value", {"--output", "-h"}, "R1(-h) O5="},
                    WalkCase{"double dash for a value", {"--output", "--", "--flag"}, "R1(--) A--flag"},
                    WalkCase{"short option's value", {"-o", "--flag"}, "R1(--flag) O2="},
                    WalkCase{"an operand with one dash is a value", {"--output", "-x"}, "O1=-x"},
                    WalkCase{"joined values are taken as they are", {"--output=--flag"}, "O1=--flag"},
                    WalkCase{"value missing at the end", {"--count"}, "M4(--count)"}),
    case_name<WalkCase>);

// The earliest of the two on the line decides, so "--version --help" answers with the version. An
// unknown option before it does not stop the search, but "--" does, and a value is skipped along
// with its option.
TEST(ToolCliAnswer, HelpOrVersionWhereverTheyStand) {
  struct Case {
    std::vector<std::string> args;
    int id;
  } cases[] = {
      {{"lib", "--bogus", "--help"}, kHelp},
      {{"-qh"}, kHelp},
      {{"--version", "--help"}, kVersion},
      {{"--", "--help"}, 0},  // an operand
      {{"-o", "--help"}, 0},  // the value of -o
      {{"--help=1"}, 0},      // not the flag
      {{"lib", "-o", "x.svg"}, 0},
  };
  for (auto& c : cases) {
    // Takes a copy, so the case's own arguments are still there for the failure message.
    Argv a(c.args);
    EXPECT_EQ(toolcli::answer_first(a.argc(), a.argv(), kOptions, kHelp, kVersion), c.id) << c.args[0] << c.args.size();
  }
}

// Both bounds belong to the range: 1000 passes and 1001 does not. Digits too many for a long are
// refused, not clamped.
TEST(ToolCliNumber, WholeNumbersInRange) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  } cases[] = {
      {"0", true, 0},
      {"12", true, 12},
      {"+7", true, 7},
      {"1000", true, 1000},
      {"1001", false, 0},
      {"-1", false, 0},
      {"", false, 0},
      {"3x", false, 0},
      {"1.5", false, 0},
      {"x", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // A start value outside 0 to 1000 shows whether the call wrote to v: after a refused text it
    // must still be -42.
    long v = -42;
    EXPECT_EQ(toolcli::whole_number(c.text, 0, 1000, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -42) << c.text;
  }
}

}  // namespace
