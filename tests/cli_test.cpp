// The informational calls of cfdlink, end to end: a lone "--help", "-h" or
// "--version", or either among options; a word without "--" names the project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfdlink_version.h"
#include "harness.h"

namespace {

const char kNoProject[] = "No PLD file has been found in the directory specified,exit\n";

struct CliCase {
  const char* label;
  std::vector<std::string> args;
  int status;
  // Expected standard output: exact, or only its start when prefix is set.
  std::string out;
  bool prefix;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.label; }

class CliTest : public testing::TestWithParam<CliCase> {};

void check(const CliCase& c, const RunResult& r, const char* how) {
  SCOPED_TRACE(how);
  EXPECT_EQ(r.status, c.status);
  if (c.prefix) {
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(r.out.back(), '\n');
  } else {
    EXPECT_EQ(r.out, c.out);
  }
  if (c.status == 0) {
    EXPECT_EQ(r.err, "");
  }
}

TEST_P(CliTest, AnswersOrRunsAsBefore) {
  const CliCase& c = GetParam();
  TempDir dir;
  check(c, run_binary(dir.path(), c.args, "\n"), "with a line of input");
  check(c, run_binary_no_input(dir.path(), c.args), "with empty input");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliTest,
    testing::Values(CliCase{"Help", {"--help"}, 0, "Usage: cfdlink [PROJECT]\n", true},
                    CliCase{"Version", {"--version"}, 0, std::string("cfdlink ") + CFDLINK_VERSION + "\n", false},
                    // Not alone: options mode, where --help and --version answer as well
                    // and any other "--" word is an unknown option (status 2, nothing on
                    // standard output); a word without "--" still names the project.
                    CliCase{"HelpWithMore", {"--help", "extra"}, 0, "Usage: cfdlink [PROJECT]\n", true},
                    CliCase{"VersionWithMore", {"--version", "--help"}, 0, "Usage: cfdlink [PROJECT]\n", true},
                    CliCase{"NearMiss", {"--helpx"}, 2, "", false},
                    CliCase{"ShortForm", {"-h"}, 0, "Usage: cfdlink [PROJECT]\n", true},
                    CliCase{"ShortFormAmongOptions", {"--strict", "-h"}, 0, "Usage: cfdlink [PROJECT]\n", true},
                    // Not alone and without options, "-h" names the project as any word does.
                    CliCase{"ShortFormWithAWord", {"-h", "extra"}, 1, kNoProject, false},
                    CliCase{"OtherCase", {"--Version"}, 2, "", false}),
    [](const testing::TestParamInfo<CliCase>& p) { return std::string(p.param.label); });

// The usage text lists both calls, so a user who found one finds the other.
TEST(Cli, HelpNamesBothCalls) {
  TempDir dir;
  RunResult r = run_binary_no_input(dir.path(), {"--help"});
  EXPECT_NE(r.out.find("cfdlink --help"), std::string::npos);
  EXPECT_NE(r.out.find("cfdlink --version"), std::string::npos);
}

}  // namespace
