// The writers' threads, through the built program: the library, the
// statistics file and the console are byte for byte those of one thread at
// any count, on every road; --threads and CFDLINK_THREADS decide the count
// (the option first), a count that is not one is a usage error in options
// mode and a warning in the dialogue, and the report tells the count taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

// CFDLINK_THREADS for the runs of one test; put back as it was at the end.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const char* value) {
    const char* old = std::getenv(kName);
    had_ = old != nullptr;
    if (had_) old_ = old;
    set(value);
  }
  ~ThreadsVariable() { set(had_ ? old_.c_str() : nullptr); }
  ThreadsVariable(const ThreadsVariable&) = delete;
  ThreadsVariable& operator=(const ThreadsVariable&) = delete;

 private:
  static constexpr const char* kName = "CFDLINK_THREADS";
  static void set(const char* value) {
#ifdef _WIN32
    _putenv_s(kName, value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv(kName, value, 1);
    } else {
      unsetenv(kName);
    }
#endif
  }
  bool had_ = false;
  std::string old_;
};

// A project of cfdlink-synth in dir, named "c".
void synth(const TempDir& dir, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"-o", dir.path(), "-n", "c"};
  args.insert(args.end(), options.begin(), options.end());
  RunResult r = run_program(CFDLINK_SYNTH_BINARY, dir.path(), args, nullptr);
  ASSERT_EQ(r.status, 0) << r.err;
}

// What a run leaves: its status, console and output files.
struct Outcome {
  int status;
  std::string out, err, library, statistics;
};

Outcome run_at(const TempDir& dir, const std::vector<std::string>& args, const std::string& library) {
  std::remove(dir.file(library).c_str());
  std::remove(dir.file("c.sta").c_str());
  RunResult r = run_program(CFDLINK_BINARY, dir.path(), args, nullptr);
  Outcome o{r.status, r.out, r.err, "", ""};
  if (file_exists(dir.file(library))) o.library = read_file(dir.file(library));
  if (file_exists(dir.file("c.sta"))) o.statistics = read_file(dir.file("c.sta"));
  return o;
}

struct RoadCase {
  const char* what;
  std::vector<std::string> synth;
  std::vector<std::string> options;  // cfdlink's, before --threads
  const char* library;
  int status;
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.what; }

class ThreadCounts : public testing::TestWithParam<RoadCase> {};

TEST_P(ThreadCounts, WriteWhatOneThreadWrites) {
  const RoadCase& c = GetParam();
  TempDir dir;
  synth(dir, c.synth);
  auto args = [&](const std::string& threads) {
    std::vector<std::string> a = c.options;
    a.insert(a.end(), {"--threads", threads, "c.pld"});
    return a;
  };
  const Outcome one = run_at(dir, args("1"), c.library);
  ASSERT_EQ(one.status, c.status) << one.err;
  if (c.synth.back() != "--openings=1") {
    EXPECT_GT(one.library.size(), std::size_t{3} << 19) << "too small a library for several items";
  }
  ASSERT_NE(one.library.find("-999 end library"), std::string::npos);
  for (const char* threads : {"2", "3", "8"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    const Outcome many = run_at(dir, args(threads), c.library);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    EXPECT_TRUE(many.library == one.library) << "the library differs";
    EXPECT_EQ(many.statistics, one.statistics);
  }
}

// Libraries of a few megabytes, so that the paths are made in several
// items (of about a megabyte each) on the workers; more paths than a block of
// eight and some of them on no surface.
INSTANTIATE_TEST_SUITE_P(
    Roads, ThreadCounts,
    testing::Values(
        RoadCase{"vexa_wind",
                 {"--kind=wdb", "--grid=16,14,8", "--openings=4001", "--off-surface-openings=3", "--angles=0,350,10"},
                 {"--link", "wind"},
                 "c.lb2",
                 3},
        RoadCase{
            "vexa_wind_one_path", {"--kind=wdb", "--grid=12,10,6", "--openings=1"}, {"--link", "wind"}, "c.lb2", 0},
        RoadCase{"vexa_steady_contaminant",
                 {"--kind=cdb-steady", "--grid=16,14,8", "--openings=2999", "--species=2"},
                 {"--species", "2"},
                 "c.cfdlb2",
                 0},
        RoadCase{"vexa_transient_contaminant",
                 {"--kind=cdb-transient", "--grid=10,10,6", "--openings=37", "--times=1,3000", "--species=1"},
                 {"--link", "contaminant"},
                 "c.cfdlb2",
                 0},
        RoadCase{"pyx",
                 {"--kind=pyx", "--grid=12,10,6", "--openings=45", "--off-surface", "--groups=3000"},
                 {"--source", "pyx"},
                 "c.cfdlb2",
                 3}),
    [](const testing::TestParamInfo<RoadCase>& i) { return std::string(i.param.what); });

// ---- the count: option, variable, default ----

struct CountCase {
  const char* what;
  std::vector<std::string> args;  // before the project
  const char* variable;           // CFDLINK_THREADS, or null for unset
  int status;
  std::string err;  // the whole error stream
  int threads;      // in the report (0: no report is written)
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

const char kUsageLine[] =
    "Usage: cfdlink [--source vexa|pyx] [--link wind|contaminant] [--species N] [--report FILE] [--strict] "
    "[--threads N] [--] PROJECT\n";

std::string usage(const std::string& message) { return "cfdlink: " + message + "\n" + kUsageLine; }

const CountCase kCounts[] = {
    {"option", {"--threads", "3"}, nullptr, 0, "", 3},
    {"option_with_equals", {"--threads=1"}, nullptr, 0, "", 1},
    {"variable", {}, "5", 0, "", 5},
    {"option_beats_variable", {"--threads", "2"}, "5", 0, "", 2},
    {"option_beats_a_variable_that_is_no_count", {"--threads", "2"}, "many", 0, "", 2},
    {"variable_no_count", {}, "many", 2, usage("CFDLINK_THREADS takes a whole number from 1 to 1024, not \"many\""), 0},
    {"variable_empty", {}, "", 2, usage("CFDLINK_THREADS takes a whole number from 1 to 1024, not \"\""), 0},
    {"zero", {"--threads", "0"}, nullptr, 2, usage("--threads takes a whole number from 1 to 1024, not \"0\""), 0},
    {"above_the_most",
     {"--threads=1025"},
     nullptr,
     2,
     usage("--threads takes a whole number from 1 to 1024, not \"1025\""),
     0},
    {"negative",
     {"--threads", "-4"},
     nullptr,
     2,
     usage("--threads takes a whole number from 1 to 1024, not \"-4\""),
     0},
    {"sign", {"--threads=+4"}, nullptr, 2, usage("--threads takes a whole number from 1 to 1024, not \"+4\""), 0},
    {"trailing_text",
     {"--threads", "4x"},
     "4",
     2,
     usage("--threads takes a whole number from 1 to 1024, not \"4x\""),
     0},
    {"no_value", {"c", "--threads"}, nullptr, 2, usage("--threads needs a value: a whole number from 1 to 1024"), 0},
    {"twice", {"--threads", "2", "--threads", "2"}, nullptr, 2, usage("--threads is given twice"), 0},
};

class ThreadCount : public testing::TestWithParam<CountCase> {};

TEST_P(ThreadCount, IsTakenAsTheRulesSay) {
  const CountCase& c = GetParam();
#ifdef _WIN32
  // Windows has no empty variable: setting one to "" removes it.
  if (c.variable != nullptr && *c.variable == '\0') GTEST_SKIP() << "no empty variable on Windows";
#endif
  TempDir dir;
  synth(dir, {"--kind=wdb", "--grid=12,10,6", "--openings=9"});
  ThreadsVariable variable(c.variable);
  std::vector<std::string> args = {"--report", "run.json"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  if (c.args.empty() || c.args[0] != "c") args.push_back("c");
  RunResult r = run_program(CFDLINK_BINARY, dir.path(), args, nullptr);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, c.err);
  const std::string report = read_text(dir.file("run.json"));
  if (c.threads > 0) {
    EXPECT_NE(report.find("\n  \"threads\": " + std::to_string(c.threads) + ",\n"), std::string::npos) << report;
    EXPECT_TRUE(file_exists(dir.file("c.lb2")));
  } else {
    EXPECT_NE(report.find("\"exit_status\": 2"), std::string::npos) << report;
    EXPECT_FALSE(file_exists(dir.file("c.lb2")));
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, ThreadCount, testing::ValuesIn(kCounts),
                         [](const testing::TestParamInfo<CountCase>& i) { return std::string(i.param.what); });

#ifndef _WIN32
// Without option and variable, the CPUs the process may run on, not the
// machine's: a process bound to one CPU (as a batch task given one) takes 1.
TEST(ThreadCount, WithoutOptionOrVariableIsTheCpusTheProcessMayRunOn) {
  if (std::system("command -v taskset > /dev/null 2>&1") != 0) GTEST_SKIP() << "taskset is not installed";
  TempDir dir;
  synth(dir, {"--kind=wdb", "--grid=12,10,6", "--openings=9"});
  ThreadsVariable variable(nullptr);
  for (const char* cpus : {"0", "0,1"}) {
    SCOPED_TRACE(std::string("taskset -c ") + cpus);
    RunResult r = run_shell(
        dir.path(), std::string("taskset -c ") + cpus + " " + shell_quote(CFDLINK_BINARY) + " --report run.json c",
        nullptr);
    if (r.status != 0 && r.err.find("taskset") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = std::string(cpus) == "0" ? "1" : "2";
    EXPECT_NE(read_text(dir.file("run.json")).find("\n  \"threads\": " + expected + ",\n"), std::string::npos);
  }
}
#endif

// The dialogue's answers and texts stay as they are; a variable that holds
// no count is passed over with one warning line before them.
TEST(ThreadCount, DialogueTakesTheVariableOrWarnsOfIt) {
  TempDir dir;
  synth(dir, {"--kind=wdb", "--grid=12,10,6", "--openings=17"});
  const std::string answers = "1\n1\n\n\n";
  auto dialogue = [&](const char* value) {
    ThreadsVariable variable(value);
    std::remove(dir.file("c.lb2").c_str());
    RunResult r = run_program(CFDLINK_BINARY, dir.path(), {"c"}, &answers);
    return std::make_pair(r, file_exists(dir.file("c.lb2")) ? read_file(dir.file("c.lb2")) : std::string());
  };
  const auto [plain, library] = dialogue("1");
  ASSERT_EQ(plain.status, 1);
  ASSERT_NE(library.find("-999 end library"), std::string::npos) << plain.out;
  for (const char* value : {"4", "many", "0"}) {
    SCOPED_TRACE(std::string("CFDLINK_THREADS=") + value);
    const auto [r, lib] = dialogue(value);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_TRUE(lib == library) << "the library differs";
    if (std::string(value) == "4") {
      EXPECT_EQ(r.err, plain.err);
    } else {
      const std::string warning = std::string("warning: CFDLINK_THREADS takes a whole number from 1 to 1024, not \"") +
                                  value + "\": the run takes ";
      EXPECT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
      const std::size_t line = r.err.find('\n');
      ASSERT_NE(line, std::string::npos);
      EXPECT_EQ(r.err.substr(line + 1), plain.err);
    }
  }
}

}  // namespace
