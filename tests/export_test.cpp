// cfdlink-export: libraries of every layout and a statistics file, as the
// translator writes them, come out as tables whose numbers read back to the
// very values in the file; the command line end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cfdlink_testdata.h"
#include "export_table.h"
#include "harness.h"

namespace {

// Checks the exporter against a second, independent reading of the same files. For each layout a
// project is written, the translator makes its library, small parsers here turn the library's
// lines into rows, and the exporter's CSV and JSON are parsed into rows as well; expect_same then
// compares the two lists, doubles bit for bit. Hand-written files cover the layouts and values
// such runs do not give, with the exact table text expected. The number formatting is tested by
// direct calls, and the command line by status, message and files left behind. One row type serves
// libraries and statistics, so the meaning of its numbers depends on the table.
struct Row {
  long path = 0;
  long long id = 0;
  double key = 0, value = 0;  // statistics: minimum in key, maximum in value
  double third = 0;           // statistics: average
  std::string kind;
  // Compares the doubles by value, so a NaN differs from itself and -0.0 equals 0.0. Checks for
  // the very same number go through same_bits instead.
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  char b[200];
  // 17 significant digits tell any two different doubles apart, so rows that differ in the last
  // bit also print differently. With the kinds used here a row needs fewer than 200 characters;
  // snprintf would cut a longer one short.
  std::snprintf(b, sizeof b, "{%ld %lld %.17g %.17g %.17g %s}", r.path, r.id, r.key, r.value, r.third, r.kind.c_str());
  return os << b;
}

// Tells 0.0 from -0.0 and accepts a NaN that has the same bits, neither of which == would do.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double strict_number(const std::string& s) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // An empty string needs its own test: strtod leaves end at the start, where the closing '\0'
  // would look like a complete read. The failure does not stop the caller; "0.5x" is reported and
  // still returns 0.5.
  if (s.empty() || *end != '\0') ADD_FAILURE() << "not a whole number: '" << s << "'";
  return v;
}

// An empty last field is lost, since getline finds nothing after a final separator: "1,7,0,time,"
// gives four parts, not five. csv_rows reports such a line through its field count.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(line);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A last line without a line end is still delivered, which matters for libraries, as they close
  // with "-999 end library" and nothing after it.
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The entries of a library read straight from its lines: a head line
// "N COUNT 2 Path_ID" starts a path, and every entry line begins with a blank
// (position and key range lines never do).
std::vector<Row> library_entries(const std::string& text) {
  std::vector<Row> rows;
  long path = 0;
  long long id = 0;
  auto lines = lines_of(text);
  // Starts behind the two title lines and the line with the number of paths.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // From "2 1 2 Path_-8" atol takes the leading 2 as the path and stops at the blank; the id is
    // read five characters after the start of "Path_", giving -8.
    if (l.find(" Path_") != std::string::npos) {
      path = std::atol(l.c_str());
      id = std::atoll(l.c_str() + l.find("Path_") + 5);
    } else if (!l.empty() && l[0] == ' ') {
      char* end = nullptr;
      Row r;
      r.path = path;
      r.id = id;
      // The first strtod leaves end just behind the key and the second goes on from there, so " 90
      // -1.000" gives key 90 and value -1. The kind is not in the line; the test fills it in
      // later.
      r.key = std::strtod(l.c_str(), &end);
      r.value = std::strtod(end, nullptr);
      rows.push_back(r);
    }
  }
  return rows;
}

// The path lines of a statistics file, between its head and "min_id min_all".
std::vector<Row> statistics_lines(const std::string& text) {
  std::vector<Row> rows;
  auto lines = lines_of(text);
  // The file gives ids but no path numbers, so the line index serves as one: the first line after
  // the head is path 1. The summary lines from "min_id min_all" on are left out.
  for (std::size_t i = 1; i < lines.size() && lines[i] != "min_id min_all"; ++i) {
    Row r;
    r.path = static_cast<long>(i);
    std::istringstream in(lines[i]);
    // Read as words and converted by strtod, which accepts "nan" and "inf"; extracting a double
    // straight from a stream does not do so reliably.
    std::string id, mn, mx, av;
    in >> id >> mn >> mx >> av;
    r.id = std::atoll(id.c_str());
    r.key = std::strtod(mn.c_str(), nullptr);
    r.value = std::strtod(mx.c_str(), nullptr);
    r.third = std::strtod(av.c_str(), nullptr);
    rows.push_back(r);
  }
  return rows;
}

RunResult run_export(const std::string& dir, const std::vector<std::string>& args) {
  return run_program(CFDLINK_EXPORT_BINARY, dir, args, nullptr);
}

// The rows of an exported CSV table.
std::vector<Row> csv_rows(const std::string& csv, bool statistics) {
  std::vector<Row> rows;
  auto lines = lines_of(csv);
  EXPECT_FALSE(lines.empty());
  // The ASSERT macros return without a value and so cannot be used in this function. It therefore
  // reports with EXPECT and leaves by hand, here for an empty table and below for a line without
  // five fields.
  if (lines.empty()) return rows;
  EXPECT_EQ(lines[0], statistics ? "path,id,minimum,maximum,average" : "path,id,key,key_kind,value");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto f = split(lines[i], ',');
    EXPECT_EQ(f.size(), 5u) << lines[i];
    if (f.size() != 5) continue;
    Row r;
    r.path = std::atol(f[0].c_str());
    r.id = std::atoll(f[1].c_str());
    r.key = strict_number(f[2]);
    // Statistics have three numbers after the id. A library line has the key, then its kind as
    // text, then the value, so third stays 0 on both sides of the comparison.
    if (statistics) {
      r.value = strict_number(f[3]);
      r.third = strict_number(f[4]);
    } else {
      r.kind = f[3];
      r.value = strict_number(f[4]);
    }
    rows.push_back(r);
  }
  return rows;
}

// The rows of an exported JSON table, read by Python's own json module (a
// reader that rounds correctly), each number passed back by repr, which
// reads back to the same double.
std::vector<Row> json_rows(const std::string& dir, const std::string& file, bool statistics) {
  // The script also fails on a missing or an extra member in a row. A null would come out as
  // "None" and be refused by strict_number, so this reader suits tables of finite numbers; the
  // fixtures cover null.
  const std::string script =
      "import json,sys\n"
      "rows=json.load(open(sys.argv[1]))\n"
      "assert isinstance(rows,list)\n"
      "for r in rows:\n"
      "  ks=['path','id','minimum','maximum','average'] if sys.argv[2]=='s' else "
      "['path','id','key','key_kind','value']\n"
      "  assert sorted(r)==sorted(ks), r\n"
      "  print(','.join(repr(r[k]) if not isinstance(r[k],str) else r[k] for k in ks))\n";
  write_file(dir + "/rows.py", script);
  RunResult r = run_shell(dir, "python3 rows.py " + shell_quote(file) + (statistics ? " s" : " l"), nullptr);
  EXPECT_EQ(r.status, 0) << r.err;
  // With a CSV head put in front, the script's output can go through csv_rows and gets the same
  // field and number checks as a real CSV table.
  return csv_rows((statistics ? "path,id,minimum,maximum,average\n" : "path,id,key,key_kind,value\n") + r.out,
                  statistics);
}

void expect_same(const std::vector<Row>& got, const std::vector<Row>& want, const char* kind) {
  // Ends just this function when the counts differ, which keeps the loop from indexing past the
  // shorter list; the calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].path, want[i].path);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_TRUE(same_bits(got[i].key, want[i].key)) << got[i] << " vs " << want[i];
    EXPECT_TRUE(same_bits(got[i].value, want[i].value)) << got[i] << " vs " << want[i];
    EXPECT_TRUE(same_bits(got[i].third, want[i].third)) << got[i] << " vs " << want[i];
    // A null kind means that each wanted row brings its own; otherwise the one given kind must
    // hold for the whole table.
    EXPECT_EQ(got[i].kind, kind != nullptr ? std::string(kind) : want[i].kind);
  }
}

// ---------------------------------------------------------------------------
// Libraries and a statistics file written by the translator itself.

enum class Source { Wdb, CdbSteady, CdbTransient, Pyx };

struct LayoutCase {
  const char* label;
  Source source;
  const char* answers;
  const char* library;  // the file the run writes
  const char* kind;     // key_kind of every row; a PYX path's last row is its window average
};

// Lets GoogleTest print the label instead of the struct's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

// A box with openings on walls and roof and one off every surface, the
// project and its database in dir as case.pld and case.wdb / case.cdb.
void write_project(const TempDir& dir, Source source) {
  td::BuildingSpec want;
  want.nx = 10;
  want.ny = 9;
  want.nz = 6;
  // Five openings and the one off every surface make six paths, the count the statistics check in
  // the test relies on.
  want.nopenings = 5;
  want.off_surface = true;
  want.pyx = source == Source::Pyx;
  const td::Building b = td::make_building(want);
  // Goes into both the project and the database, so the two describe the same reference point.
  const td::Vec3 ref{10.0, -20.0, 0.5};
  td::write_pld(dir.file("case.pld"), td::building_pld(b, ref, want.tolerance, "case"));
  td::VexaHeader h;
  h.ref = ref;
  h.nspecies = 2;
  switch (source) {
    case Source::Wdb: td::write_vexa(dir.file("case.wdb"), td::building_vexa(b, td::VexaKind::Wdb, h)); break;
    case Source::CdbSteady:
      td::write_vexa(dir.file("case.cdb"), td::building_vexa(b, td::VexaKind::CdbSteady, h));
      break;
    case Source::CdbTransient:
      // Just this branch sets the times, with 75 / 12.5 = 6 steps up to the end; the other Vexa
      // databases keep the header's defaults.
      h.time_step = 12.5;
      h.time_end = 75.0;
      td::write_vexa(dir.file("case.cdb"), td::building_vexa(b, td::VexaKind::CdbTransient, h));
      break;
    case Source::Pyx:
      td::write_pyx(dir.file("case.cdb"), td::building_pyx(b, ref, 2, td::pyx_groups(7, 0.0, 0.1)));
      break;
  }
}

class ExportLayout : public testing::TestWithParam<LayoutCase> {};

// The translator's own library is the reference, so the test asks whether the export is faithful,
// not whether the library's values are right.
TEST_P(ExportLayout, RowsCarryTheLibrarysOwnValues) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  write_project(dir, c.source);
  RunResult run = run_binary(dir.path(), {"case"}, c.answers);
  // Existence of the library is the sign that the translation worked. The run's status would not
  // do, since a finished run can also return 1 when the closing pause finds no input.
  ASSERT_TRUE(file_exists(dir.file(c.library))) << run.out << run.err;
  const std::string text = read_file(dir.file(c.library));
  std::vector<Row> want = library_entries(text);
  // Guards against an empty comparison: if the parser recognised no entry lines, two empty lists
  // would otherwise agree.
  ASSERT_GT(want.size(), 10u);
  for (std::size_t i = 0; i < want.size(); ++i) {
    // True for the last row of each path: with rows of paths 1, 1, 1, 2 that is the third and the
    // fourth. In a PYX library this row holds the average and not a point in time.
    const bool closing = i + 1 == want.size() || want[i + 1].path != want[i].path;
    want[i].kind = c.source == Source::Pyx && closing ? "average" : c.kind;
  }

  RunResult csv = run_export(dir.path(), {c.library});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.err, "");
  expect_same(csv_rows(csv.out, false), want, nullptr);

#ifdef _WIN32
  // Leaves the test here, so on Windows the statistics checks further down are not run either.
  GTEST_SKIP() << "the JSON is read back by Python, which Wine cannot start";
#endif
  RunResult json = run_export(dir.path(), {c.library, "--format", "json", "-o", "rows.json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // With -o the table goes to the file, and standard output has to stay empty.
  EXPECT_EQ(json.out, "");
  expect_same(json_rows(dir.path(), "rows.json", false), want, nullptr);

  if (c.source == Source::Pyx) {
    const std::string sta = read_file(dir.file("case.sta"));
    const std::vector<Row> stats = statistics_lines(sta);
    ASSERT_EQ(stats.size(), 6u);
    // The format is given as one word here and as two words above, and in the JSON run below it
    // stands before the file name, so the spellings and orders of the options are exercised as
    // well.
    RunResult s = run_export(dir.path(), {"case.sta", "--format=csv"});
    ASSERT_EQ(s.status, 0) << s.err;
    expect_same(csv_rows(s.out, true), stats, nullptr);
    RunResult sj = run_export(dir.path(), {"--format=json", "case.sta", "-o", "stats.json"});
    ASSERT_EQ(sj.status, 0) << sj.err;
    expect_same(json_rows(dir.path(), "stats.json", true), stats, nullptr);
  }
}

// The first two answers pick the source and the link, as in the driver tests: "3\n2\n" is PYX with
// the contaminant link. The label becomes part of the test name, so it may hold no blanks.
INSTANTIATE_TEST_SUITE_P(Translator, ExportLayout,
                         testing::Values(LayoutCase{"WindDatabase", Source::Wdb, "1\n1\n\n\n\n", "case.lb2",
                                                    "relative-angle"},
                                         LayoutCase{"SteadyContaminant", Source::CdbSteady, "1\n2\n\n\n1\n\n\n",
                                                    "case.cfdlb2", "relative-angle"},
                                         LayoutCase{"TransientContaminant", Source::CdbTransient, "1\n2\n\n\n2\n\n\n",
                                                    "case.cfdlb2", "time"},
                                         LayoutCase{"Pyx", Source::Pyx, "3\n2\n", "case.cfdlb2", "time"}),
                         [](const testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.label); });

// ---------------------------------------------------------------------------
// Small files: the layout no run writes today, values without a number form,
// empty tables.

struct FixtureCase {
  const char* label;
  // The content of the input, not its name; the test stores it as in.txt.
  std::string file;
  std::vector<std::string> args;
  std::string out;
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.label; }

class ExportFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(ExportFixture, ExactTable) {
  const FixtureCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in.txt"), c.file);
  // Libraries and statistics get the same neutral name, so the exporter has to tell them apart by
  // their text.
  std::vector<std::string> args{"in.txt"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = run_export(dir.path(), args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, c.out);
}

// Two paths, the first with two entries and the second with one, a negative id, and no line end
// after the closing line. The table drops padding zeros: "-1.000" is expected as -1 and "12.500"
// as 12.5.
const std::string kKind2 =
    "Wind profiles created from TALVORN\nwind profiles:\n2\n"
    "1 2 2 Path_7\n1.500000 -2.000000 3.250000\nWind angle 0.000000-90.000000\n 0 0.125\n 90 -1.000\n"
    "2 1 2 Path_-8\n0.000000 0.000000 0.000000\nWind angle 0.000000-90.000000\n 270 12.500\n"
    "-999 end library";
// Has CR LF line ends and values that are not plain numbers. In CSV they appear as inf and nan,
// the latter without its sign, while JSON has no such numbers and gets null. 1e-310 lies below the
// normal range of a double and must still come through. The last entry is expected as "average"
// because the title names PYX.
const std::string kOdd =
    "Wind and Species profiles created from PYX TALVORN\r\nwind and species profiles:\r\n1\r\n"
    "1 3 2 Path_3\r\n0.000000 0.000000 0.000000\r\nTime(s) 0.100000-0.300000\r\n"
    " 0.100000 inf\r\n 0.200000 -nan\r\n 0.300000 1.000000e-310\r\n-999 end library";
// No paths at all: the CSV table is then its head line alone and the JSON table is "[]".
const std::string kEmpty = "Wind profiles created from TALVORN\nwind profiles:\n0\n-999 end library";
// Just the two lines after the head become rows. The first path has a minimum of 1e+30 above its
// maximum of -1, and the exporter must pass both on unchanged.
const std::string kStats =
    "Path Min Max Ave\n5 1.000000e+30 -1.000000e+00 0.000000e+00\n6 2.500000e-01 7.500000e-01 "
    "4.950000e-01\nmin_id min_all\n5 0.000000e+00\nmax_id max_all\n6 4.950000e-01\naverag_all\n2.475000e-01\n";
// The summary follows the head at once, so no row is expected, and the "nan" of the overall
// average must not upset the reading.
const std::string kNoPathStats =
    "Path Min Max Ave\nmin_id min_all\n0 1.000000e+30\nmax_id max_all\n0 -1.000000e+00\naverag_all\nnan\n";

// The case with "-o -" expects its table on standard output, so a single dash is not taken as a
// file name.
INSTANTIATE_TEST_SUITE_P(
    Files, ExportFixture,
    testing::Values(
        FixtureCase{"KindTwoCsv",
                    kKind2,
                    {},
                    "path,id,key,key_kind,value\n1,7,0,relative-angle,0.125\n1,7,90,relative-angle,-1\n"
                    "2,-8,270,relative-angle,12.5\n"},
        FixtureCase{"KindTwoJson",
                    kKind2,
                    {"--format", "json"},
                    "[\n{\"path\":1,\"id\":7,\"key\":0,\"key_kind\":\"relative-angle\",\"value\":0.125},\n"
                    "{\"path\":1,\"id\":7,\"key\":90,\"key_kind\":\"relative-angle\",\"value\":-1},\n"
                    "{\"path\":2,\"id\":-8,\"key\":270,\"key_kind\":\"relative-angle\",\"value\":12.5}\n]\n"},
        FixtureCase{"NoNumbersCsv",
                    kOdd,
                    {},
                    "path,id,key,key_kind,value\n1,3,0.1,time,inf\n1,3,0.2,time,nan\n1,3,0.3,average,1e-310\n"},
        FixtureCase{"NoNumbersJson",
                    kOdd,
                    {"--format=json"},
                    "[\n{\"path\":1,\"id\":3,\"key\":0.1,\"key_kind\":\"time\",\"value\":null},\n"
                    "{\"path\":1,\"id\":3,\"key\":0.2,\"key_kind\":\"time\",\"value\":null},\n"
                    "{\"path\":1,\"id\":3,\"key\":0.3,\"key_kind\":\"average\",\"value\":1e-310}\n]\n"},
        FixtureCase{"EmptyCsv", kEmpty, {}, "path,id,key,key_kind,value\n"},
        FixtureCase{"EmptyJson", kEmpty, {"--format", "json"}, "[]\n"},
        FixtureCase{"StatisticsCsv",
                    kStats,
                    {"-o", "-"},
                    "path,id,minimum,maximum,average\n1,5,1e+30,-1,0\n2,6,0.25,0.75,0.495\n"},
        FixtureCase{"StatisticsWithoutPaths", kNoPathStats, {}, "path,id,minimum,maximum,average\n"}),
    [](const testing::TestParamInfo<FixtureCase>& i) { return std::string(i.param.label); });

TEST(ExportNumbers, ShortestTextReadsBackToTheSameDouble) {
  // Includes the smallest subnormal, the smallest normal and the largest double, a negative zero,
  // and 0.30000000000000004, which needs all 17 digits and differs from 0.3 by the last bit.
  const double values[] = {0.1,
                           1.0 / 3.0,
                           -0.0,
                           5e-324,
                           2.2250738585072014e-308,
                           1.7976931348623157e308,
                           0.62,
                           -0.125,
                           1e23,
                           123456789012345678.0,
                           0.30000000000000004,
                           360.0};
  for (double v : values) {
    const std::string s = exporter::shortest(v);
    // Compared by bits, since == would let -0.0 come back as 0.0 unnoticed.
    EXPECT_TRUE(same_bits(std::strtod(s.c_str(), nullptr), v)) << s;
  }
  // Reading back is not enough to be the shortest: 17 digits of 0.1 give 0.10000000000000001,
  // which reads back correctly but is too long. The exact texts below pin this down.
  EXPECT_EQ(exporter::shortest(0.1), "0.1");
  EXPECT_EQ(exporter::shortest(-0.0), "-0");
  EXPECT_EQ(exporter::shortest(360.0), "360");
  EXPECT_EQ(exporter::shortest(0.30000000000000004), "0.30000000000000004");
  EXPECT_EQ(exporter::shortest(1e23), "1e+23");
  EXPECT_EQ(exporter::shortest(-HUGE_VAL), "-inf");
  EXPECT_EQ(exporter::shortest(std::nan("")), "nan");
}

// ---------------------------------------------------------------------------
// The command line.

struct CliCase {
  const char* label;
  std::vector<std::string> args;
  int status;
  // The whole error stream, compared exactly, line end included.
  std::string err;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.label; }

class ExportCli : public testing::TestWithParam<CliCase> {};

TEST_P(ExportCli, StatusAndMessage) {
  const CliCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("lib.lb2"), kKind2);
  // The value "x" stands on the sixth line, which is why the Damaged case expects "bad.lb2:6" in
  // its message.
  write_file(dir.file("bad.lb2"),
             "Wind profiles created from TALVORN\nwind profiles:\n1\n1 1 2 Path_7\nTime(s) "
             "0.000000-0.000000\n 0 x\n-999 end library");
  std::filesystem::create_directory(dir.file("folder"));
  RunResult r = run_export(dir.path(), c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  // A failed run must print no part of a table, and where out.csv was named as output, the file
  // must not exist afterwards.
  if (c.status != 0) {
    EXPECT_EQ(r.out, "");
    // No half table left behind.
    EXPECT_FALSE(file_exists(dir.file("out.csv")));
  }
}

// Ends the messages for a wrong command line, which go with status 2. Errors about the files
// themselves return 1 and come without this hint.
const std::string kTry = "\nTry 'cfdlink-export --help'.\n";

// ReplacesItsInput names the input as "./lib.lb2", so comparing the two names as plain text would
// not notice that they are one file.
INSTANTIATE_TEST_SUITE_P(
    Args, ExportCli,
    testing::Values(
        CliCase{"NoFile", {}, 2, "cfdlink-export: no FILE given" + kTry},
        CliCase{
            "TwoFiles", {"lib.lb2", "lib.lb2"}, 2, "cfdlink-export: only one FILE can be exported at a time" + kTry},
        CliCase{"UnknownFormat",
                {"lib.lb2", "--format", "xml"},
                2,
                "cfdlink-export: --format needs csv, json, energyplus, epjson, modelica or modelica-table, not 'xml'" +
                    kTry},
        CliCase{"FormatWithoutValue",
                {"lib.lb2", "--format"},
                2,
                "cfdlink-export: --format needs csv, json, energyplus, epjson, modelica or modelica-table" + kTry},
        CliCase{"FormatTwice",
                {"lib.lb2", "--format=csv", "--format=json"},
                2,
                "cfdlink-export: --format is given twice" + kTry},
        CliCase{"OutputTwice", {"lib.lb2", "-o", "a", "-o", "b"}, 2, "cfdlink-export: -o is given twice" + kTry},
        CliCase{"UnknownOption", {"lib.lb2", "--polar"}, 2, "cfdlink-export: unknown option '--polar'" + kTry},
        CliCase{"ReplacesItsInput",
                {"lib.lb2", "-o", "./lib.lb2"},
                2,
                "cfdlink-export: the table './lib.lb2' would replace lib.lb2; name another with -o" + kTry},
        CliCase{"Missing", {"none.sta"}, 1, "cfdlink-export: none.sta cannot be opened: No such file or directory\n"},
        CliCase{"Folder",
                {"folder"},
                1,
                "cfdlink-export: folder is a directory, not a profile library or a statistics file\n"},
        CliCase{"Damaged",
                {"bad.lb2", "-o", "out.csv"},
                1,
                "cfdlink-export: bad.lb2:6: expected entry 1 of 1 of path 1 (\" KEY VALUE\"): the value \"x\" is "
                "not a number\n"},
        CliCase{"Unwritable",
                {"lib.lb2", "-o", "nowhere/out.csv"},
                1,
                "cfdlink-export: nowhere/out.csv cannot be written: No such file or directory\n"},
        CliCase{"Written", {"lib.lb2", "-o", "t.csv"}, 0, ""}),
    [](const testing::TestParamInfo<CliCase>& i) { return std::string(i.param.label); });

// Shares its name with the parameterised fixture without a clash, because those tests are
// registered under "Args/ExportCli".
TEST(ExportCli, HelpVersionAndAFullDisk) {
  TempDir dir;
  // No file x exists here, so --help has to take effect before the input is opened.
  RunResult h = run_export(dir.path(), {"x", "--help"});
  EXPECT_EQ(h.status, 0);
  // rfind with start position 0 can match at the very beginning or nowhere, so this tests how the
  // text starts and leaves the rest of the help open. The version check below works in the same
  // way.
  EXPECT_EQ(h.out.rfind("Usage: cfdlink-export FILE [--format csv|json] [-o OUT] [--report REPORT]\n", 0), 0u);
  RunResult v = run_export(dir.path(), {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("cfdlink-export ", 0), 0u);
  write_file(dir.file("lib.lb2"), kKind2);
  // On Linux every write to this device fails for lack of space; systems without it pass over this
  // part. So short a table can sit in a buffer until it is flushed or closed, so an error at that
  // point must be reported too.
  if (file_exists("/dev/full")) {
    RunResult f = run_export(dir.path(), {"lib.lb2", "-o", "/dev/full"});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "cfdlink-export: /dev/full cannot be written: No space left on device\n");
  }
}

}  // namespace
