// The bytes of the JSON and CSV texts the programs write, against files kept
// in tests/golden: the run report of the two shipped examples, and the tables
// cfdlink-export makes of their libraries and statistics file with faces
// from those reports, and the files it writes of them for EnergyPlus and
// Modelica. Numbers are in their shortest round-trip text (0, not
// 0.0; 9.641298e-05, not 0.00009641298), whatever writes the JSON. Line ends
// are compared as read back as text (CR LF on Windows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfdlink_version.h"
#include "test_files.h"

namespace {

std::string golden(const std::string& name) {
  std::string text = read_file(std::string(CFDLINK_SOURCE_DIR) + "/tests/golden/" + name);
  const std::string mark = "@CFDLINK_VERSION@";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), CFDLINK_VERSION);
  }
  return text;
}

struct Export {
  std::vector<std::string> args;
  const char* golden;
  const char* err = "";  // what it says on the error stream
};

struct GoldenCase {
  const char* label;
  const char* example;  // under examples/
  std::vector<const char*> files;
  std::vector<std::string> run;  // cfdlink's arguments, writing run.json
  const char* report;            // the golden report
  std::vector<Export> exports;
};

const char kLeftOut[] =
    "cfdlink-export: warning: path 11 (id 11) is left out: the run located it on no building surface, so its profile "
    "means nothing\n";

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.label; }

class TextGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(TextGolden, ReportAndTablesAreByteForByteTheKeptOnes) {
  const GoldenCase& c = GetParam();
  TempDir dir;
  for (const char* f : c.files) {
    write_file(dir.file(f), read_file(std::string(CFDLINK_SOURCE_DIR) + "/examples/" + c.example + "/" + f));
  }
  RunResult run = run_program(CFDLINK_BINARY, dir.path(), c.run, nullptr);
  ASSERT_TRUE(file_exists(dir.file("run.json"))) << run.out << run.err;
  EXPECT_EQ(read_text(dir.file("run.json")), golden(c.report));
  for (const Export& e : c.exports) {
    SCOPED_TRACE(e.golden);
    std::vector<std::string> args = e.args;
    args.insert(args.end(), {"-o", "table.out"});
    RunResult r = run_program(CFDLINK_EXPORT_BINARY, dir.path(), args, nullptr);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, e.err);
    EXPECT_EQ(read_text(dir.file("table.out")), golden(e.golden));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TextGolden,
    testing::Values(
        // A wind library with a path on no surface (its face empty, or null).
        GoldenCase{
            "Box",
            "box",
            {"box.pld", "box.wdb"},
            {"--link", "wind", "--threads", "3", "--report", "run.json", "box.pld"},
            "box.report.json",
            {{{"box.lb2", "--report", "run.json"}, "box.lb2.csv"},
             {{"box.lb2", "--format", "json", "--report", "run.json"}, "box.lb2.json"},
             {{"box.lb2", "--format", "energyplus", "--report", "run.json", "--north", "30", "--node-height", "10"},
              "box.idf",
              kLeftOut},
             {{"box.lb2", "--format", "epjson", "--report", "run.json", "--north", "30", "--node-height", "10"},
              "box.epJSON",
              kLeftOut},
             {{"box.lb2", "--format", "modelica", "--report", "run.json", "--north", "30"}, "box.mo", kLeftOut}}},
        // Time keys, closing averages, small numbers, and the statistics file.
        GoldenCase{"Pyx",
                   "pyx",
                   {"pyx.pld", "pyx.cdb"},
                   {"--threads=3", "--report", "run.json", "pyx.pld"},
                   "pyx.report.json",
                   {{{"pyx.cfdlb2", "--format=json"}, "pyx.cfdlb2.json"},
                    {{"pyx.sta", "--report", "run.json"}, "pyx.sta.csv"},
                    {{"pyx.sta", "--format", "json", "--report", "run.json"}, "pyx.sta.json"},
                    {{"pyx.cfdlb2", "--format", "modelica-table", "--report", "run.json"}, "pyx.txt"}}}),
    [](const testing::TestParamInfo<GoldenCase>& i) { return std::string(i.param.label); });

}  // namespace
