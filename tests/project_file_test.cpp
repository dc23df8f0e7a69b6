// Reading the project file strictly by position: the skips, comments after
// numbers, values that cannot be read, long lines, and files that are no
// project files at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Heap.h"
#include "case_names.h"
#include "driver.h"
#include "expect_stop.h"
#include "harness.h"
#include "pld_text.h"

namespace {

struct PathRow {
  std::int32_t id;
  double x, y, z;
};

// The state a read should leave behind. The values are later compared exactly, not within a
// tolerance, so each one must be written as the same decimal that stands in the file text, such as
// 0.05.
struct Expect {
  Point3 ref;
  std::int32_t npaths;
  double tolerance;
  std::vector<PathRow> paths;
};

struct ReadResult {
  bool stopped = false;
  std::string out, err;
};

// Reads `text` as case.pld through a run state on captured streams.
struct ProjectFixture : ::testing::Test {
  TempDir dir;
  Console con{""};
  RunState st;

  ProjectFixture() { con.attach(st); }

  // Writes the text as case.pld but hands the state the name case.txt, so a read succeeds only if
  // the reader replaces the extension with .pld. Other tests pass plain "case" and end at the same
  // file. `typed` is passed on to the reader and decides whether the name is echoed.
  ReadResult read(const std::string& text, bool typed = false) {
    write_file(dir.file("case.pld"), text);
    std::string input = dir.file("case.txt");
    st.pld_input = input;
    ReadResult r;
    // A stop is recorded rather than failed here, because some callers want one; whichever way the
    // read ends, a stop must carry status 1. Callers that need a complete read have to test
    // `stopped` themselves.
    if (const auto stop = stop_of([&] { read_project_file(st, typed); })) {
      EXPECT_EQ(stop->status, 1);
      r.stopped = true;
    }
    r.out = con.out();
    r.err = con.err();
    return r;
  }

  void check(const Expect& e, const char* what) {
    EXPECT_EQ(st.pld_ref.x, e.ref.x) << what;
    EXPECT_EQ(st.pld_ref.y, e.ref.y) << what;
    EXPECT_EQ(st.pld_ref.z, e.ref.z) << what;
    EXPECT_EQ(st.npaths, e.npaths) << what;
    EXPECT_EQ(st.tolerance, e.tolerance) << what;
    // This must be an ASSERT: with a wrong count the loop below would index past the end of
    // e.paths. It leaves only check(), so the calling test carries on.
    ASSERT_EQ(static_cast<std::size_t>(st.npaths), e.paths.size()) << what;
    for (std::int32_t i = 1; i <= st.npaths; ++i) {
      // The state's vectors start at index 1 and the expected rows at 0, so st.id[1] is held
      // against paths[0].
      const PathRow& p = e.paths[static_cast<std::size_t>(i - 1)];
      EXPECT_EQ(st.id[i], p.id) << what << " path " << i;
      EXPECT_EQ(st.x[i], p.x) << what << " path " << i;
      EXPECT_EQ(st.y[i], p.y) << what << " path " << i;
      EXPECT_EQ(st.z[i], p.z) << what << " path " << i;
      // wp has no column in the path lines; it must still be zero for every path after the read.
      EXPECT_EQ(st.wp[i], 0.0) << what << " path " << i;
    }
  }
};

// The rows that an unedited PldText yields. The table below copies them while it is being
// initialised, so this definition has to stay above it.
const std::vector<PathRow> kTwoPaths = {{11, 1.0, 2.0, 3.0}, {12, 4.0, 5.0, 6.0}};

struct PositionCase {
  const char* what;
  PldText pld;
  Expect expect;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.what; }

// Each case edits a fresh default text, so cases cannot affect one another. The parameter is a
// plain function pointer, which means the lambdas passed in cannot capture anything.
PldText with(void (*edit)(PldText&)) {
  PldText p;
  edit(p);
  return p;
}

const PositionCase kPositionCases[] = {
    {"well formed, N = 0", PldText{}, {{1.5, -2.25, 3.0}, 2, 0.05, kTwoPaths}},
    {"N = 3 skips the rest of line 11 and four more lines",
     with([](PldText& p) {
       p.count_line = "7 3";
       p.section = {"99 0.9", "98 0.8", "97 0.7", "96 0.6"};
     }),
     {{1.5, -2.25, 3.0}, 2, 0.05, kTwoPaths}},
    {"comments after the numbers of lines 5, 11 and 13+N",
     with([](PldText& p) {
       p.ref_line = "4 5 6 7 8 reference 9";
       // N is 1, so two section lines are skipped; the 2, the 3 and the word after it are dropped
       // with the rest of the line.
       p.count_line = "0 1 2 3 section";
       p.section = {"a", "b"};
       p.paths_line = "2 0.5 0.7 paths";
     }),
     {{4, 5, 6}, 2, 0.5, kTwoPaths}},
    {"missing tolerance gives 0",
     with([](PldText& p) { p.paths_line = "2 ! no tolerance"; }),
     {{1.5, -2.25, 3.0}, 2, 0.0, kTwoPaths}},
    {"missing section length skips two lines",
     with([](PldText& p) {
       p.count_line = "5 ! no length";
       p.section = {"skipped"};
     }),
     {{1.5, -2.25, 3.0}, 2, 0.05, kTwoPaths}},
    {"negative section length skips nothing after line 11",
     with([](PldText& p) {
       p.count_line = "0 -4";
       p.section = {};
     }),
     {{1.5, -2.25, 3.0}, 2, 0.05, kTwoPaths}},
    {"missing reference leaves it zero",
     with([](PldText& p) { p.ref_line = "! none given"; }),
     {{0, 0, 0}, 2, 0.05, kTwoPaths}},
    {"reference read stops at the first bad number",
     with([](PldText& p) { p.ref_line = "8 bad 9"; }),
     {{8, 0, 0}, 2, 0.05, kTwoPaths}},
    {"blank lines between path lines are passed over",
     with([](PldText& p) {
       p.path_lines = {"11 1.0 2.0 3.0", "", "   ", "12 4.0 5.0 6.0"};
     }),
     {{1.5, -2.25, 3.0}, 2, 0.05, kTwoPaths}},
    {"lines after the last path are not read",
     with([](PldText& p) {
       // With a count of 1 the read ends after the first path, so "garbage" cannot cause a stop.
       p.paths_line = "1 0.05";
       p.path_lines = {"11 1.0 2.0 3.0", "garbage"};
     }),
     {{1.5, -2.25, 3.0}, 1, 0.05, {{11, 1, 2, 3}}}},
};

class PositionTest : public ProjectFixture, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionTest, Fields) {
  const PositionCase& c = GetParam();
  ReadResult r = read(c.pld.text());
  EXPECT_FALSE(r.stopped) << c.what;
  // A successful read of a name that was not typed prints nothing on either stream.
  EXPECT_EQ(r.out, "") << c.what;
  EXPECT_EQ(r.err, "") << c.what;
  check(c.expect, c.what);
}

// Path records from which fewer than four numbers can be read stop the read,
// naming the line and what stands there. The path lines start at line 15,
// as in the shipped example, whose sixth path is on line 20.
struct SlipCase {
  const char* what;
  std::string count;  // the paths line
  std::vector<std::string> path_lines;
  // Line numbers count from 15 for the first path line, blank lines included. The sixth path is
  // thus on 15 + 5 = 20, and two paths followed by two blank lines put the end of the file at 19.
  // The offending line is quoted whole, leading blanks too.
  std::string message;  // after "DIR/case.pld "
};

void PrintTo(const SlipCase& c, std::ostream* os) { *os << c.what; }

const SlipCase kSlipCases[] = {
    {"a letter for a digit",
     "6 0.05",
     {"1 -13.375 -3 0.375", "2 -8.75 -3 1.625", "3 -13.75 -8 1.5", "4 -9.875 -8 0.25", "5 -14 -5.625 0.875",
      "6 -1O -3.125 0.5", "7 -11 -6.75 0.75"},
     "line 20: expected a flow path \"id x y z\", found \"6 -1O -3.125 0.5\",exit\n"},
    {"a word for the last number",
     "3 0.05",
     {"11 1.0 2.0 zz", "12 4.0 5.0 6.0", "13 7 8 9"},
     "line 15: expected a flow path \"id x y z\", found \"11 1.0 2.0 zz\",exit\n"},
    {"a count a little above the lines present",
     "4 0.05",
     {"11 1.0 2.0 3.0", "12 4.0 5.0 6.0"},
     "line 17: expected a flow path \"id x y z\", found the end of the file (2 of 4 flow paths read),exit\n"},
    {"the last line cut short",
     "2 0.05",
     {"11 1.0 2.0 3.0", "12 4.0"},
     "line 16: expected a flow path \"id x y z\", found \"12 4.0\",exit\n"},
    {"words after the numbers, on the line they follow",
     "2 0.05",
     {"11 1.0 2.0 3.0 open", "12 4.0 5.0 6.0"},
     "line 15: expected a flow path \"id x y z\", found \"11 1.0 2.0 3.0 open\",exit\n"},
    {"blank lines before the end are counted",
     "3 0.05",
     {"11 1.0 2.0 3.0", "12 4.0 5.0 6.0", "", "  "},
     "line 19: expected a flow path \"id x y z\", found the end of the file (2 of 3 flow paths read),exit\n"},
    {"blank lines before a bad line are counted",
     "3 0.05",
     {"11 1.0 2.0 3.0", "12 4.0 5.0 6.0", "", " x 1 2 3"},
     "line 18: expected a flow path \"id x y z\", found \" x 1 2 3\",exit\n"},
};

class SlipTest : public ProjectFixture, public ::testing::WithParamInterface<SlipCase> {};

// Unlike the reference, section and paths lines, a path line may hold nothing after its numbers.
// The count in each case is small enough to pass the earlier check against the bytes left, so the
// stop comes from the path lines themselves.
TEST_P(SlipTest, StopsNamingTheLine) {
  const SlipCase& c = GetParam();
  PldText p;
  p.paths_line = c.count;
  p.path_lines = c.path_lines;
  ReadResult r = read(p.text());
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.out, dir.file("case.pld") + " " + c.message);
  EXPECT_EQ(r.err, "\a\nPress ENTER to continue...");
}

INSTANTIATE_TEST_SUITE_P(Project, SlipTest, ::testing::ValuesIn(kSlipCases), case_name<SlipCase>);

INSTANTIATE_TEST_SUITE_P(ProjectFile, PositionTest, ::testing::ValuesIn(kPositionCases), case_name<PositionCase>);

using ProjectFileTest = ProjectFixture;

// The blanks on both sides of the name are kept, and the second "!" is just part of the text that
// is skipped.
TEST_F(ProjectFileTest, DatabaseNameIsEverythingBeforeTheFirstBang) {
  PldText p;
  p.db_line = "  C:\\cfd\\box.wdb  ! first ! second";
  read(p.text());
  EXPECT_EQ(st.db_path, "  C:\\cfd\\box.wdb  ");
}

// The extra first line moves everything down by one, yet the reference and paths are still found,
// because skipping starts on the line that holds the "!".
TEST_F(ProjectFileTest, NameMaySpanLinesAndTheSkipsCountFromTheBang) {
  std::string text = "two\n" + PldText{}.text();
  read(text);
  EXPECT_EQ(std::string(st.db_path), "two\nbox.wdb ");
  check({{1.5, -2.25, 3.0}, 2, 0.05, kTwoPaths}, "name over two lines");
}

// A skipped line is read 1023 characters at a time: line 2 of 1022 characters
// and its newline is one line; of 1023 characters it counts as two, and every
// later read comes one line early (line 4 is then taken as the reference).
TEST_F(ProjectFileTest, LongLinesCountAsSeveral) {
  struct Case {
    std::size_t length;
    Point3 ref;
  };
  for (Case c : {Case{1022, {1.5, -2.25, 3.0}}, Case{1023, {7, 8, 9}}}) {
    // A new state for each length keeps the reference of the first round from passing for that of
    // the second.
    Console fresh("");
    RunState s;
    fresh.attach(s);
    std::string text = PldText{}.text();
    text.replace(text.find("line 2\n"), 7, std::string(c.length, 'c') + "\n");
    text.replace(text.find("line 4\n"), 7, "7 8 9\n");
    write_file(dir.file("case.pld"), text);
    s.pld_input = dir.file("case");
    // One line early, later reads may fail: only the reference matters here.
    stop_of([&] { read_project_file(s, false); });
    EXPECT_EQ(s.pld_ref.x, c.ref.x) << c.length;
    EXPECT_EQ(s.pld_ref.y, c.ref.y) << c.length;
    EXPECT_EQ(s.pld_ref.z, c.ref.z) << c.length;
  }
}

// The echo shows the name of the file opened, case.pld, not the case.txt that was given.
TEST_F(ProjectFileTest, TypedNameIsEchoedWhenTheFileOpens) {
  ReadResult r = read(PldText{}.text(), true);
  EXPECT_EQ(r.out, "\nReading PLD file: " + dir.file("case.pld") + "\n");
}

// Only two path lines back the count of 10, so the read's result is ignored: the vectors are
// created before any path is read and keep their size. The total is 360 bytes, from four vectors
// of ten 8-byte doubles (x, y, z, wp) and ten 4-byte ids.
TEST_F(ProjectFileTest, PathVectorsAreCreatedInOrderAndCounted) {
  PldText p;
  p.paths_line = "10 0.05";
  read(p.text());
  EXPECT_EQ(st.bytes_allocated, 4 * 8 * 10 + 4 * 10);
  EXPECT_EQ(st.x.lo, 1);
  EXPECT_EQ(st.wp.hi, 10);
}

struct StopCase {
  const char* what;
  std::string text;
  std::string out_head;  // before the file's name
  std::string out_tail;  // after it
  std::string err;
};

const std::string kNotProject =
    " is not a project file: no \"!\" ends a database name of at most 1023 characters,exit\n";
const std::string kPause = "\a\nPress ENTER to continue...";

// Built by a function because one message contains a number that depends on the text.
std::vector<StopCase> stop_cases() {
  PldText many;
  many.paths_line = "1000000 0.05";
  std::string many_text = many.text();
  // The bytes left are counted from just behind the tolerance, so the newline ending that line is
  // included.
  std::string::size_type after = many_text.find("1000000 0.05") + std::string("1000000 0.05").size();
  std::string left = std::to_string(many_text.size() - after);
  return {
      {"empty file", "", "The file ", kNotProject, kPause},
      {"no bang at all", "box.wdb\nline 2\n", "The file ", kNotProject, kPause},
      {"name of 1024 characters", std::string(1024, 'n') + "!\n", "The file ", kNotProject, kPause},
      {"path count beyond the bytes left", many_text, "The project file ",
       " announces 1000000 flow paths, more than its remaining " + left +
           " bytes can hold; it is damaged or truncated,exit\n",
       kPause},
  };
}

TEST_F(ProjectFileTest, FilesThatAreNoProjectFilesStop) {
  for (const StopCase& c : stop_cases()) {
    Console fresh("");
    RunState s;
    fresh.attach(s);
    write_file(dir.file("case.pld"), c.text);
    s.pld_input = dir.file("case");
    // Names the case in failures raised inside expect_stop, which receives no label.
    SCOPED_TRACE(c.what);
    expect_stop([&] { read_project_file(s, false); });
    EXPECT_EQ(fresh.out(), c.out_head + dir.file("case.pld") + c.out_tail) << c.what;
    EXPECT_EQ(fresh.err(), c.err) << c.what;
    // The count is refused before any vector is created, so an absurd number never leads to a huge
    // allocation.
    EXPECT_EQ(s.bytes_allocated, 0) << c.what;
    EXPECT_LE(s.db_path.size(), 1023u) << c.what;
  }
}

TEST_F(ProjectFileTest, NameOfExactly1023CharactersIsKept) {
  PldText p;
  p.db_line = std::string(1023, 'n') + "!";
  ReadResult r = read(p.text());
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(std::string(st.db_path), std::string(1023, 'n'));
  EXPECT_EQ(st.npaths, 2);
}

// A count of 0 passes the check against the bytes left and fails when x, the first vector, is
// created with the range 1 to 0. This report goes to the error stream and has no pause prompt,
// unlike the other stops.
TEST_F(ProjectFileTest, NoPathsIsTheFatalRangeReportForX) {
  PldText p;
  p.paths_line = "0 0.05";
  p.path_lines = {};
  ReadResult r = read(p.text());
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "FATAL Max index(0) < min index(1): x\n");
}

// Even for a typed name nothing is echoed, since the echo waits until the file has been opened.
TEST_F(ProjectFileTest, MissingProjectFileStopsWithThePause) {
  st.pld_input = dir.file("absent.txt");
  expect_stop([&] { read_project_file(st, true); });
  EXPECT_EQ(con.out(), "No PLD file has been found in the directory specified,exit\n");
  EXPECT_EQ(con.err(), kPause);
}

}  // namespace
