// An opening on no building surface, as the run report and cfdlink-inspect
// describe it: both built programs on the same files name the same nearest
// face, the same distance and the same hint.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cfdlink_testdata.h"
#include "scenes.h"
#include "test_files.h"

namespace {

struct Said {
  std::string face;      // "-y"
  std::string distance;  // %.6g
  std::string hint;
};

std::string g6(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string unescape(const std::string& json) {
  std::string out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\\' && i + 1 < json.size()) ++i;
    out += json[i];
  }
  return out;
}

// The report's entry for path `number`, which must be unlocated.
Said from_report(const std::string& report, int number) {
  const std::regex entry("\\{\"number\": " + std::to_string(number) +
                         ", [^\\n]*\"located\": false, \"nearest\": \\{\"block\": \\d+, \"face\": \"([^\"]+)\", "
                         "\"distance\": ([^}]+)\\}, \"hint\": \"((?:[^\"\\\\]|\\\\.)*)\"\\}");
  std::smatch m;
  if (!std::regex_search(report, m, entry)) return {};
  return {m[1], g6(std::stod(m[2])), unescape(m[3])};
}

// cfdlink-inspect's paragraph for path `number`.
Said from_inspect(const std::string& out, int number) {
  const std::string head = "\nPath " + std::to_string(number) + " (";
  const std::size_t at = out.find(head);
  if (at == std::string::npos) return {};
  const std::string para = out.substr(at, out.find("\n\n", at + 1) - at);
  std::smatch m;
  Said s;
  if (std::regex_search(para, m, std::regex("  nearest: face \\d \\(([^)]+)\\) of block \\d+, ([^ ]+) away:"))) {
    s.face = m[1];
    s.distance = m[2];
  }
  if (std::regex_search(para, m, std::regex("  hint: ([^\\n]*)"))) s.hint = m[1];
  return s;
}

struct Case {
  const char* name;
  td::Vec3 at;  // the opening, in the project frame (reference point 0 0 0)
  const char* face;
  const char* distance;
  const char* hint;
};

// The small box: x and y 1..3, z 0..2 in a grid of x and y 0..4, z 0..3, on
// the ground, so its bottom has no cell below it.
const Case kCases[] = {
    // Beyond the box's low y edge, off the -y plane: the extent test has no
    // tolerance, so only a move helps.
    {"OffTheSideOfAWall",
     {2.0, 0.5, 2.5},
     "-y",
     "0.707107",
     "move it to x=2 y=1 z=2 in the project frame (its path line would read \"9 2 1 2\"): cfdlink then locates "
     "it on face 2 (-y) of block 1"},
    // Beyond the edge between -y and the roof, equally far from both: the
    // face whose plane is nearer is named, as inspect always did.
    {"TieBeyondAnEdge",
     {2.0, 0.3, 2.5},
     "top",
     "0.860233",
     "move it to x=2 y=1.02 z=2 in the project frame (its path line would read \"9 2 1.02 2\"): cfdlink then "
     "locates it on face 5 (top) of block 1"},
    // Just beyond the tolerance in front of +x.
    {"JustBeyondTheTolerance",
     {3.0125, 2.0, 1.0},
     "+x",
     "0.0125",
     "move it to x=3 y=2 z=1 in the project frame (its path line would read \"9 3 2 1\"), or raise the "
     "tolerance to at least 0.013 (it is 0.01): either way cfdlink then locates it on face 4 (+x) of block 1"},
    // Under the box, on the plane of its bottom, which touches the grid's
    // edge: the hint names the nearest face that is sampled.
    {"BlockAtTheGridsEdge",
     {2.0, 1.5, 0.0},
     "bottom",
     "0",
     "block 1 touches the edge of the grid at face 6: cfdlink samples no cell there; the nearest face it "
     "samples is face 2 (-y) of block 1, 0.5 away: move it to x=2 y=1 z=0 in the project frame (its path line "
     "would read \"9 2 1 0\"): cfdlink then locates it on face 2 (-y) of block 1"},
};

class Unlocated : public ::testing::TestWithParam<Case> {};

TEST_P(Unlocated, ReportAndInspectAgree) {
  const Case& c = GetParam();
  TempDir dir;
  td::Pld pld = scenes::small_box_pld("case.wdb");
  td::PldPath off;
  off.id = 9;
  off.x = c.at[0];
  off.y = c.at[1];
  off.z = c.at[2];
  pld.paths.push_back(off);
  td::write_pld(dir.file("case.pld"), pld);
  td::write_vexa(dir.file("case.wdb"), scenes::wind_db(scenes::small_box(false, {}), 0, 350, 10));

  const RunResult run = run_program(CFDLINK_BINARY, dir.path(), {"--report", "r.json", "case"}, nullptr);
  ASSERT_EQ(run.status, 3) << run.out << run.err;
  const Said report = from_report(read_text(dir.file("r.json")), 6);
  const RunResult inspect = run_program(CFDLINK_INSPECT_BINARY, dir.path(), {"case"}, nullptr);
  ASSERT_EQ(inspect.status, 3) << inspect.out << inspect.err;
  const Said shown = from_inspect(inspect.out, 6);

  EXPECT_EQ(report.face, c.face);
  EXPECT_EQ(report.distance, c.distance);
  EXPECT_EQ(report.hint, c.hint);
  EXPECT_EQ(shown.face, report.face);
  EXPECT_EQ(shown.distance, report.distance);
  EXPECT_EQ(shown.hint, report.hint);
}

INSTANTIATE_TEST_SUITE_P(Openings, Unlocated, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The shipped example's path 11 lies off every surface on purpose.
TEST(UnlocatedExample, BoxPath11) {
  TempDir dir;
  for (const char* f : {"box.pld", "box.wdb"}) {
    write_file(dir.file(f), read_file(std::string(CFDLINK_SOURCE_DIR) + "/examples/box/" + f));
  }
  const RunResult run =
      run_program(CFDLINK_BINARY, dir.path(), {"--link", "wind", "--report", "r.json", "box"}, nullptr);
  ASSERT_EQ(run.status, 3) << run.err;
  const RunResult inspect = run_program(CFDLINK_INSPECT_BINARY, dir.path(), {"box", "--kind", "wdb"}, nullptr);
  ASSERT_EQ(inspect.status, 3) << inspect.err;
  const Said report = from_report(read_text(dir.file("r.json")), 11);
  const Said shown = from_inspect(inspect.out, 11);
  EXPECT_EQ(report.face, "-y");
  EXPECT_EQ(report.distance, "2.12132");
  EXPECT_EQ(report.hint,
            "move it to x=-14 y=-8 z=0.5 in the project frame (its path line would read \"11 -14 -8 0.5\"): "
            "cfdlink then locates it on face 2 (-y) of block 1");
  EXPECT_EQ(shown.face, report.face);
  EXPECT_EQ(shown.distance, report.distance);
  EXPECT_EQ(shown.hint, report.hint);
}

// A run counts as unlocated an opening that one record left on no surface,
// though the blocks of the last record hold it: the report says so instead
// of diagnosing a face it is on.
TEST(UnlocatedInAnEarlierRecord, ReportNamesTheFaceOfTheLastRecord) {
  TempDir dir;
  td::Pld pld = scenes::small_box_pld("case.wdb");
  td::write_pld(dir.file("case.pld"), pld);
  td::VexaDb db = scenes::wind_db(scenes::small_box(false, {}), 0, 20, 10);
  db.tweak = [](int record, td::VexaRecord& r) {
    if (record == 0) r.rows[0][2] = 2;  // one cell shorter along x: the +x wall at x = 2
  };
  td::write_vexa(dir.file("case.wdb"), db);
  const RunResult run = run_program(CFDLINK_BINARY, dir.path(), {"--report", "r.json", "case"}, nullptr);
  ASSERT_EQ(run.status, 3) << run.out << run.err;
  const std::string report = read_text(dir.file("r.json"));
  const Said s = from_report(report, 4);
  EXPECT_EQ(s.face, "+x") << report;
  EXPECT_EQ(s.distance, "0");
  EXPECT_EQ(s.hint,
            "cfdlink locates it on face 4 (+x) of block 1 in the last record read; the blocks of an earlier record "
            "leave it on no building surface");
}

}  // namespace
