// The console dialogue: the two question loops and the pause, including the
// end of standard input at each of them.
#include <gtest/gtest.h>

#include <string>

#include "case_names.h"
#include "driver.h"
#include "expect_stop.h"
#include "harness.h"

namespace {

// Feeds scripted standard input to the two questions, the pause and the stop routine, then
// compares both captured output streams and the input left unread. A Console holds the script and
// is attached to a RunState before the routine under test runs on that state. The tables drive
// parameterised tests, so a new dialogue case is a new row. The texts below are compared whole,
// and kEndCases copies them during start-up, so they have to stay defined above it.
const std::string kQ1 = "\nCreate wpc link from Vexa/PYX or ruv link from Vexa? Vexa=1; RUV=2; PYX=3:";
const std::string kQ2 = "\nCreate wind pressure link file=1, or ambient contaminant link file=2:";
const std::string kEnded = "\nStandard input has ended before the question was answered,exit\n";
const std::string kPause = "\a\nPress ENTER to continue...";

// What is left of standard input after a step.
std::string rest_of(std::FILE* in) {
  std::string s;
  // An int, since EOF has to stay distinct from the byte 0xFF.
  int c;
  while ((c = std::fgetc(in)) != EOF) s += static_cast<char>(c);
  return s;
}

struct QuestionCase {
  const char* what;
  // A std::string can carry NUL bytes when given a length. The NUL row is 4 bytes long, and its
  // literals are split so that \0 and 1 are not read as the one octal escape \01.
  std::string input;
  char source, link;
  std::string left;
};

void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.what; }

const QuestionCase kQuestionCases[] = {
    {"x, 4 and a newline are dropped before 1", "x4\n1\n2\n", '1', '2', "\n"},
    {"one line 31 answers both", "31", '3', '1', ""},
    {"the newline after the first answer is dropped", "2\n1\nrest", '2', '1', "\nrest"},
    {"blank lines and refused digits", "\n\n0 9\n3\n\n7\n2", '3', '2', ""},
    {"a NUL byte is no answer",
     std::string("\0"
                 "1\0"
                 "2",
                 4),
     '1', '2', ""},
    {"a 1 at the second question after RUV", "2 1", '2', '1', ""},
};

class QuestionTest : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(QuestionTest, Answers) {
  const QuestionCase& c = GetParam();
  Console con(c.input);
  RunState st;
  con.attach(st);
  ask_questions(st);
  EXPECT_EQ(st.source_kind, c.source) << c.what;
  EXPECT_EQ(st.link_kind, c.link) << c.what;
  EXPECT_EQ(con.out(), kQ1 + kQ2) << c.what;  // each question printed once
  EXPECT_EQ(con.err(), "") << c.what;
  // Reading the rest consumes st.in. For "2\n1\nrest" the newline behind the second answer is
  // still there: an answer takes one character, not its line.
  EXPECT_EQ(rest_of(st.in), c.left) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Questions, QuestionTest, ::testing::ValuesIn(kQuestionCases), case_name<QuestionCase>);

struct EndCase {
  const char* what;
  std::string input;
  std::string out;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

// A 3 answers the first question only, so "1\n3\n" runs out of input at the second one, which is
// not printed again.
const EndCase kEndCases[] = {
    {"nothing at all", "", kQ1 + kEnded},
    {"only refused answers", "x4\n\n", kQ1 + kEnded},
    {"end at the second question", "1\n", kQ1 + kQ2 + kEnded},
    {"second question refuses 3", "1\n3\n", kQ1 + kQ2 + kEnded},
};

class QuestionEndTest : public ::testing::TestWithParam<EndCase> {};

// The end of standard input stops the run with a message and no pause.
TEST_P(QuestionEndTest, StopsWithoutPause) {
  const EndCase& c = GetParam();
  Console con(c.input);
  RunState st;
  con.attach(st);
  SCOPED_TRACE(c.what);
  expect_stop([&] { ask_questions(st); });
  EXPECT_EQ(con.out(), c.out) << c.what;
  EXPECT_EQ(con.err(), "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Questions, QuestionEndTest, ::testing::ValuesIn(kEndCases), case_name<EndCase>);

struct PauseCase {
  const char* what;
  std::string input;
  std::string left;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.what; }

// In "\nmore\nnext" the newline is the one character, "more\n" is the line, and "next" stays
// unread.
const PauseCase kPauseCases[] = {
    {"one line is taken", "abc\nnext\n", "next\n"},
    {"a first newline waits for a further line", "\nmore\nnext", "next"},
    {"a lone newline then the end", "\n", ""},
    {"end of input returns at once", "", ""},
    {"end inside the line returns", "abc", ""},
};

class PauseTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseTest, ReadsOneCharacterThenALine) {
  const PauseCase& c = GetParam();
  Console con(c.input);
  RunState st;
  con.attach(st);
  std::fputs("before", st.out);  // standard output is flushed ahead of the pause
  pause_for_enter(st);
  EXPECT_EQ(con.err(), kPause) << c.what;
  EXPECT_EQ(con.out(), "before") << c.what;
  EXPECT_EQ(rest_of(st.in), c.left) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Pause, PauseTest, ::testing::ValuesIn(kPauseCases), case_name<PauseCase>);

TEST(FileStop, MessageThenPauseThenStatusOne) {
  Console con("\n");
  RunState st;
  con.attach(st);
  expect_stop(
      [&] { stop_file(st, StopCode::kDatabaseMissing, "Couldn't find the ruv file specified in pld file,exit\n"); });
  EXPECT_EQ(con.out(), "Couldn't find the ruv file specified in pld file,exit\n");
  EXPECT_EQ(con.err(), kPause);
}

}  // namespace
