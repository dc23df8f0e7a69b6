// What the tools write and read, at their boundary: an earlier table or
// picture survives a damaged input, an output never replaces the report it
// was given, a pipe is read once, memory running out is a message, and the
// keys are named for what they are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// True under the address sanitizer and, despite the name, under the thread sanitizer too.
// __has_feature is called in a nested #if because a preprocessor without it could not parse the
// call.
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

std::string source(const std::string& rel) { return std::string(CFDLINK_SOURCE_DIR) + "/" + rel; }

// The box example translated in dir with a report: box.lb2 and run.json.
void translate_box(const TempDir& dir) {
  for (const char* f : {"box.pld", "box.wdb"}) write_file(dir.file(f), read_file(source("examples/box/") + f));
  RunResult run = run_program(CFDLINK_BINARY, dir.path(),
                              {"--source", "vexa", "--link", "wind", "--report", "run.json", "box.pld"}, nullptr);
  // The two files show that the translation worked; the exit status is not looked at. ASSERT_TRUE
  // returns from the function it stands in, so this helper must return void, and the calling test
  // goes on with its next statement.
  ASSERT_TRUE(file_exists(dir.file("box.lb2"))) << run.out << run.err;
  ASSERT_TRUE(file_exists(dir.file("run.json"))) << run.out << run.err;
}

const std::string kOldTable = "an earlier table\n";
const std::string kOldPicture = "<svg>an earlier picture</svg>\n";

// ---------------------------------------------------------------------------
// Each way an output met a file it must not destroy: the run's status, its
// message, and the bytes of the file afterwards.

struct KeepCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* label;
  const char* program;  // "plot" or "export"
  std::vector<std::string> args;
  const char* kept;  // the file whose bytes must not change
  // 1 where the input is damaged, 2 where the command line is refused.
  int status;
  std::string err;
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.label; }

class ToolKeeps : public testing::TestWithParam<KeepCase> {};

TEST_P(ToolKeeps, TheFileStaysAsItWas) {
  const KeepCase& c = GetParam();
  TempDir dir;
  translate_box(dir);
  write_file(dir.file("t.csv"), kOldTable);
  write_file(dir.file("old.svg"), kOldPicture);
  // Cut short in the middle of path 1 (its line ends as read on every platform).
  write_file(dir.file("bad.lb2"), read_text(dir.file("box.lb2")).substr(0, 300));
#ifndef _WIN32
  // link() needs an existing file, so this must follow translate_box. The result is a second name
  // for the same file, and neither path leads to the other.
  ASSERT_EQ(::link(dir.file("run.json").c_str(), dir.file("hard.json").c_str()), 0);
  fs::create_symlink("run.json", dir.file("soft.json"));
#endif
  const std::string before = read_file(dir.file(c.kept));
  const std::string program = std::string(c.program) == "plot" ? CFDLINK_PLOT_BINARY : CFDLINK_EXPORT_BINARY;
  RunResult r = run_program(program, dir.path(), c.args, nullptr);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(read_file(dir.file(c.kept)), before);
  // No temporary is left beside it.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // Finds .tmp anywhere in a name, so a suffix after it does not hide a leftover. None of the
    // files set up above contains it.
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

const std::string kBadLine =
    "bad.lb2:24: expected entry 19 of 36 of path 1 (\" KEY VALUE\"): the value \"-\" is not a number\n";

std::vector<KeepCase> keep_cases() {
  // A damaged library gives status 1 and the place of the damage; a clash of names gives status 2
  // and the hint to --help. In a clash the output would overwrite a file that the same run reads.
  // The ./run.json case fails if the two names are compared merely as text.
  std::vector<KeepCase> cases{
      KeepCase{"ExportDamagedInputKeepsTheTable",
               "export",
               {"bad.lb2", "-o", "t.csv"},
               "t.csv",
               1,
               "cfdlink-export: " + kBadLine},
      KeepCase{"ExportJsonDamagedInputKeepsTheTable",
               "export",
               {"bad.lb2", "--format", "json", "-o", "t.csv"},
               "t.csv",
               1,
               "cfdlink-export: " + kBadLine},
      KeepCase{"PlotDamagedLibraryKeepsThePicture",
               "plot",
               {"bad.lb2", "-o", "old.svg"},
               "old.svg",
               1,
               "cfdlink-plot: " + kBadLine},
      KeepCase{"PlotRefusesTheReportAsPicture",
               "plot",
               {"box.lb2", "--report", "run.json", "-o", "run.json"},
               "run.json",
               2,
               "cfdlink-plot: the picture 'run.json' would replace the report run.json; name another with -o\n"
               "Try 'cfdlink-plot --help'.\n"},
      KeepCase{"PlotRefusesTheReportByAnotherName",
               "plot",
               {"box.lb2", "--report", "./run.json", "-o", "run.json"},
               "run.json",
               2,
               "cfdlink-plot: the picture 'run.json' would replace the report ./run.json; name another with -o\n"
               "Try 'cfdlink-plot --help'.\n"},
      KeepCase{"ExportRefusesTheReportAsTable",
               "export",
               {"box.lb2", "--report", "run.json", "-o", "run.json"},
               "run.json",
               2,
               "cfdlink-export: the table 'run.json' would replace the report run.json; name another with -o\n"
               "Try 'cfdlink-export --help'.\n"}};
#ifndef _WIN32
  // Resolving the paths still leaves two different names here, so the files' identity has to be
  // compared. The message quotes hard.json, while the bytes watched are those of run.json, which a
  // write through either name would change.
  cases.push_back(
      KeepCase{"PlotRefusesAHardLinkToTheReport",
               "plot",
               {"box.lb2", "--report", "run.json", "-o", "hard.json"},
               "run.json",
               2,
               "cfdlink-plot: the picture 'hard.json' would replace the report run.json; name another with -o\n"
               "Try 'cfdlink-plot --help'.\n"});
  cases.push_back(
      KeepCase{"PlotRefusesALinkToTheReport",
               "plot",
               {"box.lb2", "--report", "soft.json", "-o", "run.json"},
               "run.json",
               2,
               "cfdlink-plot: the picture 'run.json' would replace the report soft.json; name another with -o\n"
               "Try 'cfdlink-plot --help'.\n"});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, ToolKeeps, testing::ValuesIn(keep_cases()),
                         [](const testing::TestParamInfo<KeepCase>& i) { return std::string(i.param.label); });

// ---------------------------------------------------------------------------
// A library that arrives through a pipe or a FIFO is read once and gives the
// table its file gives.

#ifndef _WIN32
TEST(ExportOnce, FromAPipeAndAFifoAsFromTheFile) {
  TempDir dir;
  translate_box(dir);
  write_file(dir.file("box.sta"),
             "Path Min Max Ave\n1 1.000000e-01 2.000000e-01 1.500000e-01\nmin_id min_all\n"
             "1 1.500000e-01\nmax_id max_all\n1 1.500000e-01\naverag_all\n1.500000e-01\n");
  const std::string exporter = shell_quote(CFDLINK_EXPORT_BINARY);
  for (const char* file : {"box.lb2", "box.sta"}) {
    SCOPED_TRACE(file);
    RunResult want = run_program(CFDLINK_EXPORT_BINARY, dir.path(), {file}, nullptr);
    ASSERT_EQ(want.status, 0) << want.err;
    // Two runs that print nothing would also agree, so the comparisons below need a table with
    // some content.
    ASSERT_GT(want.out.size(), 30u);
    // A pipe cannot be rewound, so a second pass over the input would find nothing. If the
    // exporter hangs, timeout ends it with status 124 and the check on the status fails.
    RunResult piped =
        run_shell(dir.path(), std::string("(cat ") + file + " | timeout 60 " + exporter + " /dev/stdin)", nullptr);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, want.out);
    // mkfifo fails when the name exists, so the second round depends on the removal at the end of
    // the loop.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader, so cat runs in the background; in the
    // foreground the exporter would never start. An exporter that opened the FIFO again after cat
    // had finished would wait until timeout ends it. The table goes through -o here and must still
    // equal the one on standard output.
    RunResult fifo =
        run_shell(dir.path(),
                  std::string("((cat ") + file + " > fifo &) ; timeout 60 " + exporter + " fifo -o fifo.csv)", nullptr);
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(fifo.err, "");
    EXPECT_EQ(read_file(dir.file("fifo.csv")), want.out);
    fs::remove(dir.file("fifo"));
  }
  // A damaged library through a pipe is named as from its file.
  RunResult bad =
      run_shell(dir.path(), "(head -c 300 box.lb2 | timeout 60 " + exporter + " /dev/stdin -o t.csv)", nullptr);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "cfdlink-export: /dev/stdin:24: expected entry 19 of 36 of path 1 (\" KEY VALUE\"): the value "
            "\"-\" is not a number\n");
  EXPECT_FALSE(file_exists(dir.file("t.csv")));
  // An endless device is copied only as far as the reader can take it.
  RunResult zeros = run_shell(dir.path(), "timeout 60 " + exporter + " /dev/zero", nullptr);
  // The device has neither an end nor a line break, so the limit on the length of a line is what
  // stops the read.
  EXPECT_EQ(zeros.status, 1);
  EXPECT_EQ(zeros.err,
            "cfdlink-export: /dev/zero:1: the line is longer than 8192 characters; this is not a profile "
            "library\n");
}

// ---------------------------------------------------------------------------
// Memory: a report or a library beyond what the process may have.

// A Vexa wind library of n paths at wind angles 0, 10, ..., 360.
std::string wide_library(int n) {
  std::string t = "Wind profiles created from TALVORN\nwind profiles:\n" + std::to_string(n) + "\n";
  // The path and time lines together are the longest text: 22 + 28 = 50 characters for path 20000,
  // and 60 for a ten-digit number, plus the closing null.
  char line[64];
  for (int p = 1; p <= n; ++p) {
    std::snprintf(line, sizeof line, "%d 37 2 Path_%d\nTime(s) 0.000000-360.000000\n", p, p);
    t += line;
    for (int a = 0; a <= 360; a += 10) {
      // The values rise from -0.300 at 0 to 0.300 at 60 and start again at 70, so each profile
      // holds both signs.
      std::snprintf(line, sizeof line, " %d %.3f\n", a, (a % 70) * 0.01 - 0.3);
      t += line;
    }
  }
  return t + "-999 end library";
}

// A run report naming n paths, with the members a translation writes.
std::string long_report(int n) {
  std::string t = "{\"program\": \"cfdlink\", \"paths\": [";
  // An entry with six-digit numbers takes about 128 characters; 200000 of them make the 25 MB of
  // the memory test.
  char entry[200];
  for (int p = 1; p <= n; ++p) {
    std::snprintf(entry, sizeof entry,
                  "%s{\"number\": %d, \"id\": %d, \"position\": [1.25, -2.5, 3.75], \"located\": true, "
                  "\"block\": 1, \"face\": \"+y\", \"cell\": [3, 8, 2]}",
                  p > 1 ? ",\n" : "\n", p, p);
    t += entry;
  }
  return t + "\n], \"warnings\": [], \"stop\": null, \"exit_status\": 0}\n";
}

struct MemoryCase {
  const char* label;
  std::vector<std::string> args;
  int status;
  std::string err;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.label; }

class ToolMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(ToolMemory, AMessageNotAnAbort) {
  if (kUnderAsan) GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
  const MemoryCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("wide.lb2"), wide_library(20000));
  write_file(dir.file("long.json"), long_report(200000));  // about 25 MB
  write_file(dir.file("one.lb2"), wide_library(1));
  // ulimit -v counts units of 1024 bytes, so 98304 is 96 MiB of address space. The limit is set in
  // a shell of its own, so the test process keeps its memory. exec puts the tool in that shell's
  // place, and the status seen is the tool's own.
  std::string cmd = "ulimit -v 98304 && exec " + shell_quote(CFDLINK_PLOT_BINARY);
  for (const std::string& a : c.args) cmd.append(1, ' ').append(shell_quote(a));
  // Two shells read this text: the second quoting carries the whole command through the outer one,
  // and the inner one then separates the quoted arguments.
  RunResult r = run_shell(dir.path(), "sh -c " + shell_quote(cmd), nullptr);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, c.err);
  // A failed run must leave no picture. The condition on the status lets the successful case write
  // one, without requiring it.
  EXPECT_FALSE(file_exists(dir.file("out.svg")) && c.status != 0);
}

// The cases strain different inputs: a library with too many panels to draw, a report of 25 MB,
// and a report without an end that is refused at its first byte. The second succeeds, since a
// report that does not fit the library brings a message and still gives status 0.
INSTANTIATE_TEST_SUITE_P(
    Limits, ToolMemory,
    testing::Values(MemoryCase{"AllPanelsOfAHugeLibrary",
                               {"wide.lb2", "--max-panels", "0", "-o", "out.svg"},
                               1,
                               "cfdlink-plot: out of memory; --max-panels or --paths draws fewer paths\n"},
                    MemoryCase{"ALongReportIsReadAsAStream",
                               {"one.lb2", "--report", "long.json", "-o", "out.svg"},
                               0,
                               "cfdlink-plot: the report long.json names 200000 paths up to path 200000, one.lb2 holds "
                               "1; is it the report of the "
                               "run that wrote it?\n"},
                    MemoryCase{
                        "AReportOfZeros",
                        {"one.lb2", "--report", "/dev/zero", "-o", "out.svg"},
                        1,
                        "cfdlink-plot: the report /dev/zero is not a JSON file: an unexpected character at byte 1\n"}),
    [](const testing::TestParamInfo<MemoryCase>& i) { return std::string(i.param.label); });
#endif

// ---------------------------------------------------------------------------
// What the keys are: export's key kinds and faces, the PYX report's first key.

TEST(ToolKeys, ExportNamesRelativeAnglesAndFacesFromTheReport) {
  TempDir dir;
  translate_box(dir);
  RunResult csv = run_program(CFDLINK_EXPORT_BINARY, dir.path(), {"box.lb2", "--report", "run.json"}, nullptr);
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.err, "");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < csv.out.size();) {
    std::size_t nl = csv.out.find('\n', at);
    lines.push_back(csv.out.substr(at, nl - at));
    at = nl + 1;
  }
  // One header line and 11 paths of 36 keys make 397 lines. Path p starts at index 1 + (p - 1) *
  // 36: 145 for path 5, 289 for path 9, 361 for path 11.
  ASSERT_EQ(lines.size(), 1u + 11 * 36);
  EXPECT_EQ(lines[0], "path,id,key,key_kind,value,face");
  // Path 1 on +y, path 5 on -x, path 9 on the roof, path 11 on no surface.
  EXPECT_EQ(lines[1].substr(0, 21), "1,1,0,relative-angle,");
  EXPECT_EQ(lines[1].substr(lines[1].rfind(',')), ",+y");
  EXPECT_EQ(lines[1 + 4 * 36].substr(lines[1 + 4 * 36].rfind(',')), ",-x");
  EXPECT_EQ(lines[1 + 8 * 36].substr(lines[1 + 8 * 36].rfind(',')), ",top");
  EXPECT_EQ(lines[1 + 10 * 36].substr(0, 5), "11,11");
  EXPECT_EQ(lines[1 + 10 * 36].back(), ',');

  RunResult json =
      run_program(CFDLINK_EXPORT_BINARY, dir.path(), {"box.lb2", "--format", "json", "--report", "run.json"}, nullptr);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"path\":1,\"id\":1,\"key\":0,\"key_kind\":\"relative-angle\",\"value\":"),
            std::string::npos);
  EXPECT_NE(json.out.find(",\"face\":\"+y\"}"), std::string::npos);
  // 350 is the last of the 36 keys. The missing face is null here and an empty last column in the
  // CSV table.
  EXPECT_NE(json.out.find("{\"path\":11,\"id\":11,\"key\":350,\"key_kind\":\"relative-angle\",\"value\":0,"
                          "\"face\":null}"),
            std::string::npos);
}

TEST(ToolKeys, PyxReportAndTableStartAtTheFirstTime) {
  TempDir dir;
  for (const char* f : {"pyx.pld", "pyx.cdb"}) write_file(dir.file(f), read_file(source("examples/pyx/") + f));
  RunResult run = run_program(CFDLINK_BINARY, dir.path(),
                              {"--source", "pyx", "--link", "contaminant", "--report", "run.json", "pyx.pld"}, nullptr);
  ASSERT_TRUE(file_exists(dir.file("pyx.cfdlb2"))) << run.out << run.err;
  const std::string report = read_file(dir.file("run.json"));
  EXPECT_NE(report.find("\"keys\": {\"unit\": \"s\", \"first\": 2, \"last\": 300}"), std::string::npos) << report;
  // Without a report the table has no face column. Its header "path,id,key,key_kind,value" and the
  // line break take 27 characters, so the first row starts at offset 27; "1,1,2,tim" is path 1, id
  // 1, key 2 and the start of the kind "time".
  RunResult csv = run_program(CFDLINK_EXPORT_BINARY, dir.path(), {"pyx.cfdlb2"}, nullptr);
  ASSERT_EQ(csv.status, 0) << csv.err;
  // Samples are times; each path's last row is its window average at the last time.
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n', 28) + 1).substr(27, 9), "1,1,2,tim");
  EXPECT_NE(csv.out.find(",300,average,"), std::string::npos);
  // The average takes the place of the sample at the last time, so key 300 must not appear with
  // both kinds.
  EXPECT_EQ(csv.out.find(",300,time,"), std::string::npos);
}

}  // namespace
