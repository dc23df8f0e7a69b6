// Whole runs of the built binary: standard output, error stream and status,
// each case also with empty standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "case_names.h"
#include "harness.h"
#include "pld_text.h"

namespace {

namespace fs = std::filesystem;

// Walks one table of cases through the built binary. Each entry holds a function that fills a
// temporary folder, the arguments, the typed input and the texts expected, and two parameterised
// tests use it, one feeding the input and one feeding none. Expected texts are joined from the
// message constants that come first, in the order the program prints them. The table's runs all
// stop early, at a missing file, a refused library, a bad project or an unanswered question.
// Separate tests at the end check what the table cannot express: the content of an older library
// and the full list of files left behind.
const std::string kQ1 = "\nCreate wpc link from Vexa/PYX or ruv link from Vexa? Vexa=1; RUV=2; PYX=3:";
const std::string kQ2 = "\nCreate wind pressure link file=1, or ambient contaminant link file=2:";
// Expected on standard output with no kPause on the error stream, unlike the other refusals.
// check_files also looks for this text at the end of out_empty to recognise a run that stopped at
// a question.
const std::string kEnded = "\nStandard input has ended before the question was answered,exit\n";
// Belongs to the error stream, as kPrompt does, so the cases list it under err. The two streams
// are compared separately, and their order relative to each other is not checked.
const std::string kPause = "\a\nPress ENTER to continue...";
const std::string kPrompt = "Enter PLD file name:  ";
const std::string kNoPld = "No PLD file has been found in the directory specified,exit\n";
const std::string kNoVexaDb = "Couldn't find the ruv file specified in pld file,exit\n";
const std::string kNoPyxDb = "Can not create wdb/cdb file from wpc_pyx(),exit\n";
const std::string kFatalX = "FATAL Max index(0) < min index(1): x\n";

// Expected just where the name was typed at the prompt; a project named on the command line opens
// without this line.
std::string reading(const std::string& path) { return "\nReading PLD file: " + path + "\n"; }

// The reason in brackets is the system's text for opening a directory as a file, so a case using
// this must have its setup put a folder at the library's path.
std::string no_library(const std::string& path) {
  return "The library file " + path + " cannot be created (Is a directory),exit\n";
}

using Setup = std::function<void(const std::string& root)>;

// Creates the parent folders first, so names such as "dir/case.pld" or the five-folder kName300
// work. Folders that exist already are no error.
void put(const std::string& root, const std::string& name, const std::string& bytes) {
  fs::create_directories(fs::path(root + "/" + name).parent_path());
  write_file(root + "/" + name, bytes);
}

void mkdir(const std::string& root, const std::string& name) { fs::create_directories(root + "/" + name); }

// The name is captured by value because the setup runs long after the table entry was built.
Setup project(const std::string& name) {
  return [name](const std::string& root) { put(root, name, PldText{}.text()); };
}

Setup project_and(const std::string& name, std::vector<std::string> files, std::vector<std::string> dirs = {}) {
  return [=](const std::string& root) {
    put(root, name, PldText{}.text());
    // These bytes are no real database. A case may use them to make a file exist, but has to stop
    // before the database is read.
    for (const auto& f : files) put(root, f, "not read by these tests");
    for (const auto& d : dirs) mkdir(root, d);
  };
}

Setup no_paths(const std::string& name) {
  return [name](const std::string& root) {
    PldText p;
    // Changed together with path_lines, so that the count of 0 agrees with the empty list.
    p.paths_line = "0 0.01";
    p.path_lines = {};
    put(root, name, p.text());
  };
}

struct RunCase {
  const char* what;
  Setup setup;
  std::vector<std::string> args;
  std::string input;
  std::string out, err;                   // with the input
  std::string out_empty, err_empty;       // with empty standard input
  std::vector<std::string> present = {};  // after the run with input
  std::vector<std::string> absent = {};   // after either run
  bool reaches_reader = false;            // out is then only known up to the reader
};

// GoogleTest finds this by argument type and prints the case's label; without it a failure would
// show the struct as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }

const std::string kName143(143, 'a');
// Names once ended at 143 characters: 300 in five folders (a folder's own name stays within 255).
const std::string kName300 = [] {
  // Each turn adds 58 letters and a slash, so five turns give 295 characters. The last part is
  // then 300 - 295 - 4 = 1 letter, which makes 296, and ".pld" brings the file name to 300. A
  // sixth folder would make the unsigned subtraction wrap round.
  std::string n;
  for (int i = 0; i < 5; ++i) n += std::string(58, static_cast<char>('p' + i)) + "/";
  return n + std::string(300 - n.size() - 4, 'c');
}();

// The strings used here must stay defined above the table, since objects at namespace scope are
// initialised in order of definition. Input lines are used up in turn: a typed name first, if no
// argument names the project, then the answers. For example "1\n2\n" picks Vexa and the
// contaminant link, and with just case.wdb in place that has to end in kNoVexaDb.
const RunCase kRunCases[] = {
    {"missing project file, named", [](const std::string&) {}, {"nothing.pld"}, "\n", kNoPld, kPause, kNoPld, kPause},
    {"missing project file, typed",
     [](const std::string&) {},
     {},
     "nothing.txt\n",
     kNoPld,
     kPrompt + kPause,
     kNoPld,
     kPrompt + kPause},
    {"no paths, named", no_paths("case.pld"), {"case.pld"}, "1\n1\n", "", kFatalX, "", kFatalX},
    {"no paths, typed",
     no_paths("case.pld"),
     {},
     "case\n",
     reading("case.pld"),
     kPrompt + kFatalX,
     kNoPld,
     kPrompt + kPause},
    {"named: no prompt and no reading line",
     project("case.pld"),
     {"case.pld"},
     "1\n1\n",
     kQ1 + kQ2 + kNoVexaDb,
     kPause,
     kQ1 + kEnded,
     "",
     {},
     {"case.lb2"}},
    {"typed case.txt opens case.pld",
     project_and("case.pld", {"case.txt"}),
     {},
     "case.txt\n1\n1\n",
     reading("case.pld") + kQ1 + kQ2 + kNoVexaDb,
     kPrompt + kPause,
     kNoPld,
     kPrompt + kPause},
    {"typed name with its line end missing",
     project("case.pld"),
     {},
     "case",
     reading("case.pld") + kQ1 + kEnded,
     kPrompt,
     kNoPld,
     kPrompt + kPause},
    {"a typed name of 300 characters is read whole",
     project(kName300 + ".pld"),
     {},
     kName300 + "\n31\n",
     reading(kName300 + ".pld") + kQ1 + kQ2 + kNoPyxDb,
     kPrompt + kPause,
     kNoPld,
     kPrompt + kPause},
    {"missing wind database",
     project("case.pld"),
     {"case"},
     "1\n1\n",
     kQ1 + kQ2 + kNoVexaDb,
     kPause,
     kQ1 + kEnded,
     "",
     {},
     {"case.lb2"}},
    {"missing contaminant database",
     project_and("case.pld", {"case.wdb"}),
     {"case"},
     "1\n2\n",
     kQ1 + kQ2 + kNoVexaDb,
     kPause,
     kQ1 + kEnded,
     "",
     {},
     {"case.cfdlb2"}},
    {"missing PYX database, link 1",
     project_and("case.pld", {"case.cdb"}),
     {"case"},
     "3\n1\n",
     kQ1 + kQ2 + kNoPyxDb,
     kPause,
     kQ1 + kEnded,
     "",
     {},
     {"case.lb2"}},
    {"missing PYX database, link 2",
     project_and("case.pld", {"case.wdb"}),
     {"case"},
     "3\n2\n",
     kQ1 + kQ2 + kNoPyxDb,
     kPause,
     kQ1 + kEnded,
     "",
     {},
     {"case.cfdlb2"}},
    {"one line 31 answers both questions",
     project("case.pld"),
     {"case"},
     "31",
     kQ1 + kQ2 + kNoPyxDb,
     kPause,
     kQ1 + kEnded,
     ""},
    {"a folder in place of the database",
     project_and("case.pld", {}, {"case.wdb"}),
     {"case"},
     "1\n1\n",
     kQ1 + kQ2 + kNoVexaDb,
     kPause,
     kQ1 + kEnded,
     "",
     {},
     {"case.lb2"}},
    {"the database beside dir/case, not the one here",
     project_and("dir/case.pld", {"case.wdb", "case.cdb"}),
     {"dir/case"},
     "1\n1\n",
     kQ1 + kQ2 + kNoVexaDb,
     kPause,
     kQ1 + kEnded,
     "",
     {},
     {"case.lb2", "dir/case.lb2"}},
    {"library that cannot be created, Vexa road",
     project_and("case.pld", {"case.wdb"}, {"case.lb2"}),
     {"case"},
     "1\n1\n",
     kQ1 + kQ2 + no_library("case.lb2"),
     kPause,
     kQ1 + kEnded,
     ""},
    {"library that cannot be created, PYX road",
     project_and("dir/case.pld", {"dir/case.cdb"}, {"dir/case.cfdlb2"}),
     {"dir/case.pld"},
     "3\n2\n",
     kQ1 + kQ2 + no_library("dir/case.cfdlb2"),
     kPause,
     kQ1 + kEnded,
     ""},
    {"a missing database is reported before the library",
     project_and("case.pld", {}, {"case.lb2"}),
     {"case"},
     "1\n1\n",
     kQ1 + kQ2 + kNoVexaDb,
     kPause,
     kQ1 + kEnded,
     ""},
    {"command-line name of 300 characters is taken",
     project(kName300 + ".pld"),
     {kName300},
     "1\n1\n",
     kQ1 + kQ2 + kNoVexaDb,
     kPause,
     kQ1 + kEnded,
     ""},
    {"command-line name of 143 characters is taken",
     project(kName143 + ".pld"),
     {kName143},
     "1\n1\n",
     kQ1 + kQ2 + kNoVexaDb,
     kPause,
     kQ1 + kEnded,
     ""},
    {"project file ending before its first bang",
     [](const std::string& root) { put(root, "case.pld", "box.wdb\n"); },
     {"case"},
     "\n",
     "The file case.pld is not a project file: no \"!\" ends a database name of at most 1023 characters,exit\n",
     kPause,
     "The file case.pld is not a project file: no \"!\" ends a database name of at most 1023 characters,exit\n",
     kPause},
    // A folder in place of the library: the database is found in dir and the
    // refusal names the library there (a stopped run leaves no library behind).
    {"dir/case names every file in dir, wind",
     project_and("dir/case.pld", {"dir/case.wdb"}, {"dir/case.lb2"}),
     {"dir/case"},
     "1\n1\n\n\n",
     kQ1 + kQ2 + no_library("dir/case.lb2"),
     kPause,
     kQ1 + kEnded,
     "",
     {},
     {"case.lb2"}},
    {"dir/case names every file in dir, contaminant",
     project_and("dir/case.pld", {"dir/case.cdb"}, {"dir/case.cfdlb2"}),
     {"dir/case.txt"},
     "1\n2\n\n\n",
     kQ1 + kQ2 + no_library("dir/case.cfdlb2"),
     kPause,
     kQ1 + kEnded,
     "",
     {},
     {"case.cfdlb2", "dir/case.lb2"}},
    {"dir/case typed, PYX contaminant",
     project_and("dir/case.pld", {"dir/case.cdb"}, {"dir/case.cfdlb2"}),
     {},
     "dir/case\n3\n2\n",
     reading("dir/case.pld") + kQ1 + kQ2 + no_library("dir/case.cfdlb2"),
     kPrompt + kPause,
     kNoPld,
     kPrompt + kPause,
     {},
     {"case.cfdlb2"}},
};

class RunTest : public ::testing::TestWithParam<RunCase> {};

// Files in absent must be missing after either run. Files in present are required after a run with
// input; without input they must be missing if the run stopped at a question, and for other
// endings they are not checked.
void check_files(const RunCase& c, const std::string& root, bool with_input) {
  for (const auto& f : c.absent) EXPECT_FALSE(file_exists(root + "/" + f)) << c.what << ": " << f;
  for (const auto& f : c.present) {
    if (with_input) {
      EXPECT_TRUE(file_exists(root + "/" + f)) << c.what << ": " << f;
    } else if (c.out_empty.ends_with(kEnded)) {
      EXPECT_FALSE(file_exists(root + "/" + f)) << c.what << ": " << f;
    }
  }
}

TEST_P(RunTest, WithInput) {
  const RunCase& c = GetParam();
  TempDir dir;
  c.setup(dir.path());
  RunResult r = run_binary(dir.path(), c.args, c.input);
  // Status 1 says little by itself: examples_test.cpp expects it after a successful translation
  // too, when the closing pause finds no more answers. The text comparisons tell the endings
  // apart.
  EXPECT_EQ(r.status, 1) << c.what;
  if (c.reaches_reader) {
    EXPECT_TRUE(r.out.starts_with(c.out)) << c.what << "\n" << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.what << "\n" << r.err;
  } else {
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  check_files(c, dir.path(), true);
}

TEST_P(RunTest, WithEmptyInput) {
  const RunCase& c = GetParam();
  TempDir dir;
  c.setup(dir.path());
  // A named project gets as far as the first question and stops with kEnded. A run that prompts
  // for the name gets none, so it ends in kNoPld even where the setup did write case.pld.
  RunResult r = run_binary_no_input(dir.path(), c.args);
  EXPECT_EQ(r.status, 1) << c.what;
  EXPECT_EQ(r.out, c.out_empty) << c.what;
  EXPECT_EQ(r.err, c.err_empty) << c.what;
  check_files(c, dir.path(), false);
}

// GoogleTest needs test names that are unique within an instantiation and free of blanks, hence a
// naming function instead of the plain labels.
INSTANTIATE_TEST_SUITE_P(Driver, RunTest, ::testing::ValuesIn(kRunCases), case_name<RunCase>);

// A missing database leaves the library of an earlier run as it was.
TEST(DriverFiles, MissingDatabaseKeepsAnEarlierLibrary) {
  // Both answer pairs choose link 1, whose library is case.lb2, once from Vexa and once from PYX.
  for (const char* answers : {"1\n1\n", "3\n1\n"}) {
    TempDir dir;
    put(dir.path(), "case.pld", PldText{}.text());
    // Opening the library for writing before looking for the database would empty this file, and
    // the comparison below would show it.
    put(dir.path(), "case.lb2", "library of an earlier run\n");
    RunResult r = run_binary(dir.path(), {"case"}, answers);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("case.lb2")), "library of an earlier run\n") << answers;
  }
}

// Source 2 writes nothing in this build; it says so and stops with the pause.
TEST(DriverRuv, StopsWithAMessageAndCreatesNoFile) {
  for (bool with_input : {false, true}) {
    TempDir dir;
    put(dir.path(), "case.pld", PldText{}.text());
    // With the database in place, the stop cannot be the one for a missing database.
    put(dir.path(), "case.wdb", "x");
    RunResult r = with_input ? run_binary(dir.path(), {"case"}, "2\n1\n") : run_binary_no_input(dir.path(), {"case"});
    EXPECT_EQ(r.status, 1);
    if (!with_input) {
      EXPECT_EQ(r.out, kQ1 + kEnded);
      // The run ended at the first question, so the message and file checks below do not apply to
      // it.
      continue;
    }
    if (r.out.find("write_wpc: not built yet") != std::string::npos) {
      // Skipping leaves the whole test, but the pass without input comes first in the loop and has
      // been checked by then.
      GTEST_SKIP() << "the WPC writer is not in this build yet";
    }
    EXPECT_EQ(r.out, kQ1 + kQ2 + "This build writes no RUV output (WPC output is switched off),exit\n");
    EXPECT_EQ(r.err, kPause);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared
    // with the full list. The full list catches a stray file of whatever name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"case.pld", "case.wdb"}));
  }
}

}  // namespace
