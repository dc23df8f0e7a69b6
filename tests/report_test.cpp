// The reporter: message composition and its 143-character cut, severities,
// queries, the three destinations, error counting and the reduced source name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"
#include "expect_stop.h"
#include "harness.h"
#include "report.h"

namespace {

// Checks report_msg through a captured console and, where a test opens one, a temporary log
// stream. A test sets the switches in the run state, calls report, then compares the returned
// number, both console streams and the log text. The report helper turns a stop into a flag, so
// calls that end the run are checked like those that return. Each test has its own fixture, so
// counts and modes start afresh; within one test they carry over from call to call.
struct ReportFixture : ::testing::Test {
  Console con{""};
  RunState st;
  std::FILE* log = nullptr;

  ReportFixture() { con.attach(st); }

  void open_log() {
    log = temp_stream();
    st.log_file = log;  // closed with the run state
  }

  // Reads back the same stream the reporter writes to, hence the flush before the rewind. Without
  // an open log the result is empty.
  std::string log_text() {
    if (log == nullptr) return "";
    std::fflush(log);
    std::rewind(log);
    std::string s;
    int c;
    while ((c = std::fgetc(log)) != EOF) s += static_cast<char>(c);
    // Leaves the stream at its end, so that a later report adds to the log.
    std::fseek(log, 0, SEEK_END);
    return s;
  }

  // report_msg, telling whether it ended the run.
  int report(int severity, const char* source, int location, std::initializer_list<const char*> pieces, bool* stopped) {
    // Stays -100 when the call stops, because the assignment is then never reached; no test here
    // expects that number.
    int result = -100;
    const auto stop = stop_of([&] { result = report_msg(st, severity, source, location, pieces); });
    *stopped = stop.has_value();
    if (stop) {
      EXPECT_EQ(stop->status, 1);
    }
    return result;
  }
};

struct ComposeCase {
  const char* what;
  std::vector<std::string> pieces;  // the closing empty piece is added
  std::string message;              // what follows "NOTE"
};

// GoogleTest finds this by argument lookup and names a failing case by its text.
void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.what; }

// These strings must stand above the table: it copies them during start-up, and objects in one
// source file are initialised in the order they are defined.
const std::string k100(100, 'a');
const std::string k42(42, 'b');

// The space after the severity counts towards the 143 characters: 1 + 100 + 42 just fits. With
// three pieces of 100, the first is kept whole, the second gives 42 and the third nothing.
const ComposeCase kComposeCases[] = {
    {"pieces joined", {"abc", "def"}, " abcdef\n"},
    {"empty first piece", {""}, " \n"},
    {"pieces after an empty one are dropped", {"abc", "", "def"}, " abc\n"},
    {"142 characters fit", {k100, k42}, " " + k100 + k42 + "\n"},
    {"143 characters are cut to 142", {k100, k42 + "c"}, " " + k100 + k42 + "\n"},
    {"far beyond the cut", {k100, k100, k100}, " " + k100 + std::string(42, 'a') + "\n"},
};

class ComposeTest : public ReportFixture, public ::testing::WithParamInterface<ComposeCase> {};

TEST_P(ComposeTest, MessageLine) {
  const ComposeCase& c = GetParam();
  std::vector<const char*> p;
  // The pointers borrow from the case's strings, which outlive the call.
  for (const auto& s : c.pieces) p.push_back(s.c_str());
  p.push_back("");
  bool stopped = false;
  int result = 0;
  // The pieces list is fixed-size at each call site; dispatch on its length.
  switch (p.size()) {
    // One to three pieces and the closing empty one give sizes 2 to 4; a longer case in the table
    // needs a branch of its own.
    case 2: result = report(kNote, "note.cpp", 1, {p[0], p[1]}, &stopped); break;
    case 3: result = report(kNote, "note.cpp", 1, {p[0], p[1], p[2]}, &stopped); break;
    case 4: result = report(kNote, "note.cpp", 1, {p[0], p[1], p[2], p[3]}, &stopped); break;
    default: FAIL() << "unexpected piece count";
  }
  EXPECT_FALSE(stopped) << c.what;
  EXPECT_EQ(result, 0) << c.what;
  EXPECT_EQ(con.err(), "NOTE" + c.message) << c.what;
  EXPECT_EQ(con.out(), "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Report, ComposeTest, ::testing::ValuesIn(kComposeCases), case_name<ComposeCase>);

using ReportTest = ReportFixture;

TEST_F(ReportTest, SeverityNamesAndFatalEnd) {
  struct Case {
    int severity;
    std::string err;
    bool stops;
  };
  const Case cases[] = {{0, "NOTE m\n", false},
                        {1, "WARNING m\n", false},
                        {2, "ERROR m\n", false},
                        {3, "FATAL m\n", true},
                        {7, "FATAL m\n", true}};
  for (const Case& c : cases) {
    // A new console for each severity, so that the error stream holds that report's line alone.
    Console fresh("");
    fresh.attach(st);
    bool stopped = false;
    report(c.severity, "x.cpp", 3, {"m", ""}, &stopped);
    EXPECT_EQ(stopped, c.stops) << c.severity;
    EXPECT_EQ(fresh.err(), c.err) << c.severity;
    EXPECT_EQ(fresh.out(), "") << c.severity;
  }
  // The last fresh console is gone by now, so the run state goes back to the fixture's.
  con.attach(st);
}

// The returned number is the running count. Either switch is enough, and both feed the same count:
// 1 under the first, 2 under the second.
TEST_F(ReportTest, ErrorsAreCountedOnlyWhileASwitchIsOn) {
  bool stopped = false;
  EXPECT_EQ(report(kError, "x.cpp", 1, {"e", ""}, &stopped), 0);
  EXPECT_EQ(st.error_count, 0);

  st.count_errors_a = 1;
  EXPECT_EQ(report(kError, "x.cpp", 1, {"e", ""}, &stopped), 1);
  st.count_errors_a = 0;
  st.count_errors_b = 1;
  EXPECT_EQ(report(kError, "x.cpp", 1, {"e", ""}, &stopped), 2);
  EXPECT_EQ(report(kWarning, "x.cpp", 1, {"w", ""}, &stopped), 2);  // only ERROR counts
  EXPECT_EQ(report(kNote, "x.cpp", 1, {"n", ""}, &stopped), 2);
  report(9, "x.cpp", 1, {"f", ""}, &stopped);  // taken as FATAL, not counted
  EXPECT_TRUE(stopped);
  EXPECT_EQ(st.error_count, 2);
}

// -1 returns the count and leaves it; -2 and -9 clear it and return 0. The pieces are written
// nowhere.
TEST_F(ReportTest, NegativeSeveritiesAreQueries) {
  st.error_count = 4;
  bool stopped = false;
  EXPECT_EQ(report(-1, "x.cpp", 1, {"ignored", ""}, &stopped), 4);
  EXPECT_EQ(st.error_count, 4);
  EXPECT_EQ(report(-2, "x.cpp", 1, {"ignored", ""}, &stopped), 0);
  EXPECT_EQ(st.error_count, 0);
  st.error_count = 3;
  EXPECT_EQ(report(-9, "x.cpp", 1, {"ignored", ""}, &stopped), 0);
  EXPECT_EQ(st.error_count, 0);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(con.err(), "");
  EXPECT_EQ(con.out(), "");
}

// The mode is not set here, so this rests on the run state's starting value. Only the log carries
// the location, on a line before the message.
TEST_F(ReportTest, ModeOneWritesTheErrorStreamAndTheLog) {
  open_log();
  bool stopped = false;
  report(kWarning, "/src/Source/locator.cpp", 42, {"abc", "def", ""}, &stopped);
  EXPECT_EQ(con.err(), "WARNING abcdef\n");
  EXPECT_EQ(log_text(), "WARNING  (file locator, line 42)\n abcdef\n");
}

// A fatal report still ends the run although the console shows nothing.
TEST_F(ReportTest, ModeZeroWritesOnlyTheLog) {
  st.msg_mode = 0;
  bool stopped = false;
  report(kNote, "a.cpp", 5, {"quiet", ""}, &stopped);  // no log open: nothing at all
  EXPECT_FALSE(stopped);
  open_log();
  report(kFatal, "a.cpp", 6, {"end", ""}, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(con.err(), "");
  EXPECT_EQ(log_text(), "FATAL  (file a, line 6)\n end\n");
}

TEST_F(ReportTest, ModeTwoEndsAtTheFirstReportWritingNothing) {
  st.msg_mode = 2;
  open_log();
  bool stopped = false;
  report(kNote, "a.cpp", 5, {"n", ""}, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(con.err(), "");
  EXPECT_EQ(con.out(), "");
  EXPECT_EQ(log_text(), "");
}

// In this mode even -1 can clear the count: 9 is returned and kept, while 10 is the first to come
// back as 0.
TEST_F(ReportTest, ModeTwoQueryResetsACountOfTenOrMore) {
  st.msg_mode = 2;
  bool stopped = false;
  st.error_count = 9;
  EXPECT_EQ(report(-1, "a.cpp", 1, {""}, &stopped), 9);
  EXPECT_EQ(st.error_count, 9);
  st.error_count = 10;
  EXPECT_EQ(report(-1, "a.cpp", 1, {""}, &stopped), 0);
  EXPECT_EQ(st.error_count, 0);
  EXPECT_FALSE(stopped);
}

struct SourceCase {
  const char* what;  // the caller's source file name
  std::string shown;
  // Stays '#' when the name holds neither slash nor backslash; otherwise it becomes the separator
  // the name was split at.
  char sep_after;  // path_sep starts as '#'
  std::string out;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

// The name loses its directory or drive and everything from its last dot, so ".hidden" leaves
// nothing. At most 31 characters are kept: three runs of ten and one more letter fit, and a 32nd
// is dropped with a message on standard output. In "a/b\\c.d.cpp" the split is at the slash, so
// the backslash stays in the name.
const SourceCase kSourceCases[] = {
    {"C:\\work\\Source\\Heap.cpp", "Heap", '\\', ""},
    {"/home/u/cfdlink/Source/Heap.cpp", "Heap", '/', ""},
    {"Heap", "Heap", '#', ""},
    {"d:Heap.cpp", "Heap", '#', ""},
    {"a/b\\c.d.cpp", "b\\c.d", '/', ""},
    {"dir.x/plain", "plain", '/', ""},
    {"src/.hidden", "", '/', ""},
    {"src/abcdefghijabcdefghijabcdefghija.cpp", "abcdefghijabcdefghijabcdefghija", '/', ""},
    {"src/abcdefghijabcdefghijabcdefghijab.cpp", "abcdefghijabcdefghijabcdefghija", '/',
     "PathSplit: file name overrun"},
    {"abcdefghijabcdefghijabcdefghijabcdefghij", "abcdefghijabcdefghijabcdefghija", '#',
     "PathSplit: file name overrun"},
};

class SourceNameTest : public ReportFixture, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceNameTest, LocationLine) {
  const SourceCase& c = GetParam();
  open_log();
  // A character that is no separator, so that any change made by the report shows.
  st.path_sep = '#';
  bool stopped = false;
  report(kNote, c.what, 219, {"m", ""}, &stopped);
  EXPECT_EQ(log_text(), "NOTE  (file " + c.shown + ", line 219)\n m\n") << c.what;
  EXPECT_EQ(st.path_sep, c.sep_after) << c.what;
  // The overrun message does not replace the report: the log and the error stream still get their
  // lines.
  EXPECT_EQ(con.out(), c.out) << c.what;
  EXPECT_EQ(con.err(), "NOTE m\n") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Report, SourceNameTest, ::testing::ValuesIn(kSourceCases), case_name<SourceCase>);

}  // namespace
