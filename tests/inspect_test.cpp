// cfdlink-inspect on scenes of the test-data writer: the faces it reports are
// the translator's, the diagnosis of an opening on no surface names the right
// face and numbers, bad files give the readers' own refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Heap.h"
#include "block_faces.h"
#include "cfdlink_testdata.h"
#include "cfdlink_version.h"
#include "driver.h"
#include "harness.h"
#include "inspect.h"
#include "locate_diag.h"
#include "locator.h"

namespace {

RunResult inspect_run(const std::string& cwd, const std::vector<std::string>& args) {
  return run_program(CFDLINK_INSPECT_BINARY, cwd, args, nullptr);
}

// One CSV record per line; a quoted field may hold commas and doubled quotes.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
    } else {
      field += c;
    }
  }
  return rows;
}

// The translator itself, in-process, so that its located faces can be read.
struct Translation {
  std::unique_ptr<Console> con;
  std::unique_ptr<RunState> st;
  int status = -1;
};

std::unique_ptr<Translation> translate(const std::string& project, const std::string& answers) {
  auto t = std::make_unique<Translation>();
  t->con = std::make_unique<Console>(answers);
  t->st = std::make_unique<RunState>();
  t->con->attach(*t->st);
  t->status = run_whole(*t->st, {project});
  return t;
}

// ---- every located opening: the translator's face ----

enum class Road { Wdb, CdbSteady, CdbTransient, Pyx };

struct RoadCase {
  const char* name;
  Road road;
  int species;
  double stretch;
  const char* answers;  // the translator's dialogue
};

class SameFaceAsTheTranslator : public ::testing::TestWithParam<RoadCase> {};

TEST_P(SameFaceAsTheTranslator, ForEveryOpening) {
  const RoadCase& rc = GetParam();
  const bool pyx = rc.road == Road::Pyx;
  td::BuildingSpec want;
  want.nx = 24;
  want.ny = 20;
  want.nz = 8;
  want.stretch = rc.stretch;
  want.nboxes = 3;
  want.nopenings = 30;
  want.off_surface = true;
  want.pyx = pyx;
  want.seed = 11;
  const td::Building b = td::make_building(want);
  const td::Vec3 ref{10.0, -5.0, 2.0};

  TempDir dir;
  const std::string db_name = rc.road == Road::Wdb ? "case.wdb" : "case.cdb";
  td::write_pld(dir.file("case.pld"), td::building_pld(b, ref, want.tolerance, db_name));
  td::Field field;
  if (pyx) {
    td::PyxDb db = td::building_pyx(b, ref, 2, td::pyx_groups(4, 0.0, 5.0));
    field = db.scene.field;
    td::write_pyx(dir.file(db_name), db);
  } else {
    td::VexaHeader h;
    h.ref = ref;
    h.angle_start = 0;
    h.angle_end = 30;
    h.angle_step = 10;
    h.nspecies = 3;
    h.time_step = 10;
    h.time_end = 40;
    td::VexaKind kind = rc.road == Road::Wdb         ? td::VexaKind::Wdb
                        : rc.road == Road::CdbSteady ? td::VexaKind::CdbSteady
                                                     : td::VexaKind::CdbTransient;
    td::VexaDb db = td::building_vexa(b, kind, h);
    field = db.scene.field;
    td::write_vexa(dir.file(db_name), db);
  }

  std::vector<std::string> args = {"case.pld", "--csv"};
  if (rc.species != 0) args.insert(args.end(), {"--species", std::to_string(rc.species)});
  RunResult r = inspect_run(dir.path(), args);
  ASSERT_EQ(r.status, 3) << r.err;  // the opening off every surface
  EXPECT_EQ(r.err, "");
  auto rows = parse_csv(r.out);
  ASSERT_EQ(rows.size(), b.openings.size() + 1);

  auto t = translate(dir.file("case.pld"), rc.answers);
  ASSERT_EQ(t->status, 1);
  ASSERT_TRUE(locations_known(*t->st));

  int located = 0;
  const std::vector<td::PldPath> written = td::pld_paths(b, ref);
  for (std::size_t n = 0; n < b.openings.size(); ++n) {
    const td::Opening& o = b.openings[n];
    const std::vector<std::string>& row = rows[n + 1];
    ASSERT_EQ(row.size(), 25u);
    // Its line and its coordinates as the project file holds them.
    EXPECT_EQ(row[18], std::to_string(15 + n));
    EXPECT_EQ(std::stod(row[19]), written[n].x);
    EXPECT_EQ(std::stod(row[20]), written[n].y);
    EXPECT_EQ(std::stod(row[21]), written[n].z);
    SCOPED_TRACE("opening " + std::to_string(o.id));
    const PathLocation l = path_location(*t->st, static_cast<long>(n) + 1);
    const td::FaceHit hit = td::find_face(b.grid, b.blocks, want.tolerance, o.pos, pyx);
    EXPECT_EQ(row[1], std::to_string(o.id));
    if (l.block == 0) {
      EXPECT_EQ(hit.block, 0);
      EXPECT_EQ(row[5], "no");
      EXPECT_NE(row[17], "");
      continue;
    }
    ++located;
    EXPECT_EQ(row[5], "yes");
    EXPECT_EQ(row[6], std::to_string(l.block));
    EXPECT_EQ(row[7], std::to_string(l.face));
    EXPECT_EQ(row[8], faces::direction(l.face));
    EXPECT_EQ(row[10], std::to_string(l.ix));
    EXPECT_EQ(row[11], std::to_string(l.iy));
    EXPECT_EQ(row[12], std::to_string(l.iz));
    EXPECT_EQ(hit.block, l.block);
    EXPECT_EQ(hit.face, l.face);
    EXPECT_EQ(o.block, l.block);
    EXPECT_EQ(o.face, l.face);
    // Its plane lies within the tolerance, and the value is the first
    // record's at the sampled cell.
    EXPECT_LE(std::fabs(std::stod(row[9])), want.tolerance);
    const int species = rc.species != 0 ? rc.species : 1;
    EXPECT_EQ(std::stod(row[13]),
              field(0, static_cast<int>(l.ix), static_cast<int>(l.iy), static_cast<int>(l.iz), species));
  }
  EXPECT_EQ(located, want.nopenings);
  // The opening off every surface comes last.
  EXPECT_EQ(rows.back()[5], "no");
}

INSTANTIATE_TEST_SUITE_P(Roads, SameFaceAsTheTranslator,
                         ::testing::Values(RoadCase{"Wdb", Road::Wdb, 0, 1.0, "1\n1\n\n\n\n\n"},
                                           RoadCase{"WdbStretched", Road::Wdb, 0, 1.3, "1\n1\n\n\n\n\n"},
                                           RoadCase{"CdbSteadySpecies2", Road::CdbSteady, 2, 1.0, "1\n2\n\n2\n\n\n"},
                                           RoadCase{"CdbTransient", Road::CdbTransient, 0, 1.2, "1\n2\n\n1\n\n\n"},
                                           RoadCase{"Pyx", Road::Pyx, 0, 1.0, "3\n2\n"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the diagnosis of openings on no surface ----
//
// One block on a grid of 1 m cells: x and y faces 0..10, z faces 0..10 (index
// 1..11). The block covers cells 3..6, 3..6, 2..5: x 2 to 6, y 2 to 6, z 0 to 4,
// standing on the lowest cell layer. Tolerance 0.01, reference point 0.

td::Scene one_block(bool pyx) {
  td::Scene s;
  s.blocks = {td::Block::cells(3, 6, 3, 6, 2, 5)};
  if (pyx) s.blocks[0].own = std::array<double, 6>{2.0, 6.05, 2.0, 6.0, 0.0, 4.0};  // x high 6.05 in its own terms
  s.field = [](int record, int i, int j, int k, int) { return record + (i * 10000 + j * 100 + k) / 1e6; };
  return s;
}

struct Off {
  const char* name;
  td::Vec3 at;
  bool pyx;
  std::string nearest;  // the text lines of its diagnosis, after the "Path ..." line
  std::string csv;      // its CSV row from "no," on
};

class OffSurface : public ::testing::TestWithParam<Off> {};

TEST_P(OffSurface, NamesTheNearestFaceAndTheMiss) {
  const Off& c = GetParam();
  TempDir dir;
  td::Pld pld;
  pld.db_name = "case.wdb";
  pld.paths = {{7, 2.0, 4.5, 1.5, "", {}},  // on face 3 (-x): located
               {8, c.at[0], c.at[1], c.at[2], "", {}}};
  const std::string db = c.pyx ? "case.cdb" : "case.wdb";
  td::write_pld(dir.file("case.pld"), pld);
  if (c.pyx) {
    td::PyxDb p;
    p.scene = one_block(true);
    p.groups = td::pyx_groups(2, 0.0, 10.0);
    td::write_pyx(dir.file(db), p);
  } else {
    td::VexaDb v;
    v.header.angle_end = 20;
    v.scene = one_block(false);
    td::write_vexa(dir.file(db), v);
  }

  RunResult r = inspect_run(dir.path(), {"case.pld"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "");
  const std::string head = "\nPath 2 (id 8) is on no building surface\n";
  std::size_t at = r.out.find(head);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + head.size()), c.nearest);

  RunResult csv = inspect_run(dir.path(), {"case.pld", "--csv"});
  EXPECT_EQ(csv.status, 3);
  auto rows = parse_csv(csv.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][5], "yes");
  std::string tail;
  for (std::size_t f = 5; f < rows[2].size(); ++f) tail += (f > 5 ? "|" : "") + rows[2][f];
  EXPECT_EQ(tail, c.csv);
}

INSTANTIATE_TEST_SUITE_P(
    Openings, OffSurface,
    ::testing::Values(
        // On the plane of the +y wall, 0.2 past the block's corner along x:
        // moved back onto the corner, where face 1 is tried before face 4.
        Off{"JustOffAWall",
            {6.2, 6.0, 1.5},
            false,
            "  line: 16 of case.pld: \"8 6.2 6 1.5\"\n"
            "  at: x=6.2 y=6 z=1.5 in the project frame\n"
            "  nearest: face 1 (+y) of block 1, 0.2 away: on its plane, outside its extent by 0.2 along x\n"
            "  why: it lies 0.2 outside block 1 along x (x = 6.2, the face ends at 6): no tolerance locates it there\n"
            "  hint: move it to x=6 y=6 z=1.5 in the project frame (its path line would read \"8 6 6 1.5\"): cfdlink "
            "then "
            "locates it on face 1 (+y) of block 1\n",
            "no|1|1|+y|0|||||0.20000000000000018|0|0|move it to x=6 y=6 z=1.5 in the project frame (its path line "
            "would "
            "read \"8 6 6 1.5\"): cfdlink then locates it on face 1 (+y) of block 1|16|6.2|6|1.5|6|6|1.5"},
        // In front of the +x wall, just beyond the tolerance 0.01.
        Off{"JustBeyondTheTolerance",
            {6.0125, 4.5, 1.5},
            false,
            "  line: 16 of case.pld: \"8 6.0125 4.5 1.5\"\n"
            "  at: x=6.0125 y=4.5 z=1.5 in the project frame\n"
            "  nearest: face 4 (+x) of block 1, 0.0125 away: 0.0125 off its plane (outside the block), within its "
            "extent\n"
            "  hint: move it to x=6 y=4.5 z=1.5 in the project frame (its path line would read \"8 6 4.5 1.5\"), or "
            "raise "
            "the tolerance to at least 0.013 (it is 0.01): either way cfdlink then locates it on face 4 (+x) of "
            "block 1\n",
            "no|1|4|+x|0.012500000000000178|||||0|0|0|move it to x=6 y=4.5 z=1.5 in the project frame (its path line "
            "would "
            "read \"8 6 4.5 1.5\"), or raise the tolerance to at least 0.013 (it is 0.01): either way cfdlink then "
            "locates it on face 4 (+x) of block 1|16|6.0125|4.5|1.5|6|4.5|1.5"},
        // Nearest to the roof, but the -y wall's plane passes first and its
        // extent fails: the block is rejected before the roof is tried. The
        // correction steps clear of the -y wall's plane.
        Off{"DecidedByAnEarlierFace",
            {4.0, 2.005, 4.005},
            false,
            "  line: 16 of case.pld: \"8 4 2.005 4.005\"\n"
            "  at: x=4 y=2.005 z=4.005 in the project frame\n"
            "  nearest: face 5 (top) of block 1, 0.005 away: 0.005 off its plane (outside the block), within its "
            "extent\n"
            "  why: face 2 (-y) of block 1 is tried first: the opening is within the tolerance of its plane (0.005 "
            "inside the block) but outside that face by 0.005 along z, so block 1 is rejected before face 5 is "
            "tried\n"
            "  hint: move it to x=4 y=2.02 z=4.005 in the project frame (its path line would read \"8 4 2.02 4.005\"), "
            "more than the tolerance 0.01 away from the plane of face 2: cfdlink then locates it on face 5 (top) of "
            "block 1\n",
            "no|1|5|top|0.004999999999999893|||||0|0|0|move it to x=4 y=2.02 z=4.005 in the project frame (its path "
            "line "
            "would read \"8 4 2.02 4.005\"), more than the tolerance 0.01 away from the plane of face 2: cfdlink "
            "then locates it on face 5 (top) of block 1|16|4|2.005|4.005|4|2.02|4.005"},
        // Under the block, which stands on the lowest cell layer: no cell
        // below, so the hint names the nearest face that is sampled.
        Off{"CellBeyondTheGrid",
            {4.5, 4.5, 0.0},
            false,
            "  line: 16 of case.pld: \"8 4.5 4.5 0\"\n"
            "  at: x=4.5 y=4.5 z=0 in the project frame\n"
            "  nearest: face 6 (bottom) of block 1, 0 away: on its plane, within its extent\n"
            "  why: the cell just outside face 6 (bottom) of block 1 lies beyond the grid's cells\n"
            "  hint: block 1 touches the edge of the grid at face 6: cfdlink samples no cell there; the nearest "
            "face it samples is face 1 (+y) of block 1, 1.5 away: move it to x=4.5 y=6 z=0 in the project frame "
            "(its path line would read \"8 4.5 6 0\"): cfdlink then locates it on face 1 (+y) of block 1\n",
            "no|1|6|bottom|0|||||0|0|0|block 1 touches the edge of the grid at face 6: cfdlink samples no cell "
            "there; the nearest face it samples is face 1 (+y) of block 1, 1.5 away: move it to x=4.5 y=6 z=0 in "
            "the project frame (its path line would read \"8 4.5 6 0\"): cfdlink then locates it on face 1 (+y) "
            "of block 1|16|4.5|4.5|0|4.5|6|0"},
        // PYX: on the plane of the block's own x high (6.05), but the extent is
        // that of the grid faces: y 6.03 lies beyond the face at y 6. On the
        // edge y = 6 the +y face would decide first: the correction stays
        // clear of it.
        Off{"PyxOwnPlaneGridExtent",
            {6.05, 6.03, 1.5},
            true,
            "  line: 16 of case.pld: \"8 6.05 6.03 1.5\"\n"
            "  at: x=6.05 y=6.03 z=1.5 in the project frame\n"
            "  nearest: face 4 (+x) of block 1, 0.03 away: on its plane, outside its extent by 0.03 along y\n"
            "  why: it lies 0.03 outside block 1 along y (y = 6.03, the face ends at 6): no tolerance locates it "
            "there\n"
            "  hint: move it to x=6.05 y=5.98 z=1.5 in the project frame (its path line would read \"8 6.05 5.98 "
            "1.5\"): "
            "cfdlink then locates it on face 4 (+x) of block 1\n",
            "no|1|4|+x|0|||||0|0.03000000000000025|0|move it to x=6.05 y=5.98 z=1.5 in the project frame (its path "
            "line "
            "would read \"8 6.05 5.98 1.5\"): cfdlink then locates it on face 4 (+x) of block 1|16|6.05|6.03|1.5|"
            "6.05|5.98|1.5"}),
    [](const auto& p) { return std::string(p.param.name); });

// The diagnosis never contradicts the locator: over points scattered around
// the faces and edges of touching and nested blocks, a located point passes
// both tests of its face, and for a point on no surface whose nearest face
// passes both tests, another face decides that block and fails its extent.
// (The value cells reach well past every block, so no cell is missing.)
TEST(InspectDiagnosis, AgreesWithTheLocator) {
  for (char source : {'1', '3'}) {
    SCOPED_TRACE(source);
    Console con("");
    RunState st;
    con.attach(st);
    st.source_kind = source;
    st.tolerance = 0.01;
    st.xf = alc_vector<double>(st, -1, 21, "xf");
    st.yf = alc_vector<double>(st, -1, 21, "yf");
    st.zf = alc_vector<double>(st, -1, 21, "zf");
    for (long k = -1; k <= 21; ++k) st.xf[k] = st.yf[k] = st.zf[k] = static_cast<double>(k);
    st.p = alc_cube<double>(st, -1, 21, -1, 21, -1, 21, "p");
    const long boxes[][6] = {{4, 8, 4, 8, 4, 8}, {9, 12, 4, 8, 4, 6}, {5, 7, 5, 7, 9, 11}, {14, 16, 14, 16, 2, 3}};
    st.nblocks = 4;
    st.ibl = alc_matrix<std::int32_t>(st, 1, 4, 0, 6, "ibl");
    st.xbl = alc_matrix<double>(st, 1, 4, 0, 6, "xbl");
    const long s = source == '3' ? 0 : 1;
    for (long j = 1; j <= 4; ++j) {
      for (int c = 1; c <= 6; ++c) {
        st.ibl[j][c] = static_cast<std::int32_t>(boxes[j - 1][c - 1]);
        // The PYX block's own planes stand a little off the grid faces.
        const long face = boxes[j - 1][c - 1] - (c % 2 == 1 ? s : 0);
        st.xbl[j][c] = static_cast<double>(face) + (c == 2 ? 0.006 : 0.0);
      }
    }
    const double steps[] = {-0.3, -0.0100001, -0.01, -0.005, 0.0, 0.005, 0.01, 0.0100001, 0.3};
    const double bases[] = {3, 4, 6, 8, 9, 11, 12, 14, 16};
    std::mt19937 rng(5);
    int located = 0, decided_elsewhere = 0;
    for (int n = 0; n < 20000; ++n) {
      double c[3];
      for (double& v : c) v = bases[rng() % 9] + steps[rng() % 9] + (rng() % 3 == 0 ? 0.5 : 0.0);
      const PathLocation l = locate_point(st, c[0], c[1], c[2], st.tolerance);
      if (l.block != 0) {
        ++located;
        FaceGeometry g;
        ASSERT_TRUE(face_geometry(st, l.block, l.face, c[0], c[1], c[2], g));
        EXPECT_TRUE(g.on_plane && g.in_extent) << c[0] << " " << c[1] << " " << c[2];
        continue;
      }
      const Diagnosis d = diagnose_point(st, c[0], c[1], c[2]);
      ASSERT_TRUE(d.any_face);
      if (d.nearest.on_plane && d.nearest.in_extent) {
        ++decided_elsewhere;
        EXPECT_NE(d.decider, d.nearest.face) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_FALSE(d.decided.in_extent) << c[0] << " " << c[1] << " " << c[2];
      }
    }
    EXPECT_GT(located, 200) << decided_elsewhere;
    EXPECT_GT(decided_elsewhere, 10) << located;
  }
}

// The tolerance proposed locates the opening with the locator's own rules.
TEST(InspectTolerance, RoundsUpToTwoDigits) {
  struct Case {
    double d;
    const char* text;
  } cases[] = {{0.0125, "0.013"},
               {0.012499999999999734, "0.013"},
               {0.013, "0.013"},
               {1.5, "1.5"},
               {0.20000000000000018, "0.21"},
               {3.0, "3"},
               {0.01, "0.01"},
               {123.0, "130"},
               {0.0100000001, "0.011"},
               {7e-12, "7.0e-12"}};
  for (const Case& c : cases) {
    EXPECT_EQ(tolerance_at_least(c.d), c.text) << c.d;
    EXPECT_GE(std::stod(tolerance_at_least(c.d)), c.d);
  }
}

// ---- summary, exit statuses, bad files ----

// A box on a small grid with three openings on it and, optionally, one off it.
struct BoxProject {
  TempDir dir;
  td::VexaDb wdb;

  explicit BoxProject(bool off_surface, int records = 3) {
    td::Pld pld;
    pld.db_name = "box.wdb";
    pld.ref = {1, 2, 3};
    pld.paths = {{1, 2.0, 4.5, 1.5, "", {}}, {2, 4.5, 6.0, 3.5, "", {}}, {3, 3.0, 3.0, 4.0, "", {}}};
    if (off_surface) pld.paths.push_back({4, 9.0, 9.0, 9.0, "", {}});
    td::write_pld(dir.file("box.pld"), pld);
    wdb.header.angle_end = static_cast<float>(10 * (records - 1));
    wdb.scene = one_block(false);
  }
  std::string wdb_bytes() const { return td::vexa_bytes(wdb); }
  void write_wdb() const { write_file(dir.file("box.wdb"), wdb_bytes()); }
};

TEST(InspectSummary, WholeReportOfAWindDatabase) {
  // The database frame is the project frame moved by the database's point.
  TempDir dir;
  td::Pld pld;
  pld.db_name = "box.wdb";
  pld.paths = {{1, 2.0, 4.5, 1.5, "", {}}, {4, 9.0, 9.0, 9.0, "", {}}};
  td::write_pld(dir.file("box.pld"), pld);
  td::VexaDb wdb;
  wdb.header.ref = {100, 200, 0};
  wdb.header.angle_end = 20;
  wdb.scene = one_block(false);
  wdb.scene.grid.x = td::Axis::regular(10, 1.0, 100.0, 0);
  wdb.scene.grid.y = td::Axis::regular(10, 1.0, 200.0, 0);
  td::write_vexa(dir.file("box.wdb"), wdb);

  RunResult r = inspect_run(dir.path(), {"box"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Project   box.pld: 2 openings, tolerance 0.01, reference point 0 0 0\n"
            "  line 1           database name \"box.wdb\" (before the \"!\")\n"
            "  line 5           reference point 0 0 0\n"
            "  line 11          section length 0 (the section's 1 lines follow)\n"
            "  line 13          2 flow paths, tolerance 0.01\n"
            "  lines 15 and 16  flow paths 1 to 2\n"
            "Database  box.wdb: Vexa wind database (WDB)\n"
            "  reference point  X=100 Y=200 Z=0\n"
            "  keys             wind angles 0 to 20, step 10 (3 announced)\n"
            "  records          3 records read, wind angles 0 to 20\n"
            "  grid             i 2..9, j 2..9, k 1..10; cells i 1..10, j 1..10, k 2..11: 10 x 10 x 10 = 1000\n"
            "  extent           x 100 to 110, y 200 to 210, z 0 to 10\n"
            "  blocks           1\n"
            "  species          none: wind pressures\n"
            "  warning          The project's reference point (0, 0, 0) and the database's (100, 200, 0) differ: "
            "the database may belong to another project [reference-points-differ]\n"
            "\n"
            "Openings (coordinates in the project frame, as the project file holds them; values of the first "
            "record, wind angle 0)\n"
            "path  id  line  x    y    z  block  face  distance  cell      value\n"
            "   1   1    15  2  4.5  1.5      1  3 -x         0  2,5,3  0.020503\n"
            "   2   4    16  9    9    9      -  -            -  -             -\n"
            "\n"
            "2 openings: 1 located, 1 on no building surface\n"
            "\n"
            "Path 2 (id 4) is on no building surface\n"
            "  line: 16 of box.pld: \"4 9 9 9\"\n"
            "  at: x=9 y=9 z=9 in the project frame\n"
            "  nearest: face 1 (+y) of block 1, 6.55744 away: 3 off its plane (outside the block), outside its extent "
            "by 3 along x "
            "and 5 along z\n"
            "  why: it lies 3 outside block 1 along x (x = 9, the face ends at 6), and 5 outside block 1 along z "
            "(z = 9, the face ends at 4); it is also 3 off the face's plane: no tolerance locates it there\n"
            "  hint: move it to x=6 y=6 z=4 in the project frame (its path line would read \"4 6 6 4\"): cfdlink then "
            "locates it on face 1 (+y) of block 1\n");
}

TEST(InspectExit, StatusesAndMessages) {
  BoxProject all(false);
  all.write_wdb();
  BoxProject some(true);
  some.write_wdb();
  std::filesystem::create_directory(all.dir.file("folder.wdb"));
  struct Case {
    const char* name;
    const BoxProject* p;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"AllLocated", &all, {"box.pld"}, 0, ""},
      {"ExtensionReplaced", &all, {"box.txt"}, 0, ""},
      {"DbNamed", &all, {"box", "--db", "box.wdb"}, 0, ""},
      {"KindGiven", &all, {"box", "--kind=wdb"}, 0, ""},
      {"SomeNotLocated", &some, {"box.pld"}, 3, ""},
      {"SomeNotLocatedCsv", &some, {"box.pld", "--csv"}, 3, ""},
      {"NoProject", &all, {}, 2, "cfdlink-inspect: no PROJECT given\nTry 'cfdlink-inspect --help'.\n"},
      {"TwoProjects",
       &all,
       {"a", "b"},
       2,
       "cfdlink-inspect: only one PROJECT can be inspected at a time\nTry 'cfdlink-inspect --help'.\n"},
      {"UnknownOption",
       &all,
       {"box", "--tolerance"},
       2,
       "cfdlink-inspect: unknown option '--tolerance'\nTry 'cfdlink-inspect --help'.\n"},
      {"BadKind",
       &all,
       {"box", "--kind", "ruv"},
       2,
       "cfdlink-inspect: --kind needs wdb, cdb or pyx, not 'ruv'\nTry 'cfdlink-inspect --help'.\n"},
      {"KindMissing",
       &all,
       {"box", "--kind"},
       2,
       "cfdlink-inspect: --kind needs wdb, cdb or pyx\nTry 'cfdlink-inspect --help'.\n"},
      {"BadSpecies",
       &all,
       {"box", "--species", "0"},
       2,
       "cfdlink-inspect: --species needs a whole number of 1 or more, not '0'\nTry 'cfdlink-inspect --help'.\n"},
      {"SpeciesOfAWindDatabase",
       &all,
       {"box", "--species", "2"},
       2,
       "cfdlink-inspect: --species applies to a Vexa contaminant database; a wind database holds pressures "
       "only\nTry 'cfdlink-inspect --help'.\n"},
      {"DbOfUnknownKind",
       &all,
       {"box", "--db", "box.dat"},
       2,
       "cfdlink-inspect: the kind of box.dat cannot be told from its name; give --kind wdb, cdb or pyx\nTry "
       "'cfdlink-inspect --help'.\n"},
      {"ProjectMissing",
       &all,
       {"nothing.pld"},
       1,
       "cfdlink-inspect: the project file nothing.pld cannot be opened: No such file or directory\n"},
      {"DbMissing",
       &all,
       {"box", "--kind", "cdb"},
       1,
       "cfdlink-inspect: the database box.cdb cannot be opened: No such file or directory\n"},
      {"DbIsAFolder", &all, {"box", "--db", "folder.wdb"}, 1, "cfdlink-inspect: the database folder.wdb is a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = inspect_run(c.p->dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(InspectExit, HelpAndVersion) {
  TempDir dir;
  RunResult h = inspect_run(dir.path(), {"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out.rfind("Usage: cfdlink-inspect PROJECT", 0), 0u);
  EXPECT_EQ(h.err, "");
  RunResult v = inspect_run(dir.path(), {"box.pld", "--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("cfdlink-inspect ") + CFDLINK_VERSION + "\n");
}

// What the translator prints for a stop, without its ",exit" and the pauses.
std::string translator_refusal(const std::string& dir, const std::string& answers) {
  RunResult t = run_binary(dir, {"box.pld"}, answers);
  std::size_t end = t.out.rfind(",exit\n");
  if (end == std::string::npos) end = t.out.rfind(", exit\n");
  if (end == std::string::npos) return "(no refusal)";
  std::size_t start = t.out.rfind('\n', end - 1);
  return t.out.substr(start + 1, end - start - 1);
}

TEST(InspectBadFiles, TheReadersOwnRefusals) {
  BoxProject p(false, 4);
  const std::string whole = p.wdb_bytes();
  const std::uint64_t header = td::vexa_header_size(td::VexaKind::Wdb);
  const std::uint64_t record = (whole.size() - header) / 4;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    int status;
    std::string err;  // exact, with "@" for the translator's own refusal
    bool rows;        // the rows of the first record are shown all the same
  } cases[] = {
      {"CutInRecord1", whole.substr(0, header + record / 2), {"box.pld"}, 1, "cfdlink-inspect: @\n", false},
      {"CutInRecord3",
       whole.substr(0, header + 2 * record + 10),
       {"box.pld"},
       1,
       "cfdlink-inspect: reading on, cfdlink would stop: @\n",
       true},
      {"CutInRecord3ButFirstOnly", whole.substr(0, header + 2 * record + 10), {"box.pld", "--first"}, 0, "", true},
      {"EndsAfterRecord2",
       whole.substr(0, header + 2 * record),
       {"box.pld"},
       1,
       "cfdlink-inspect: reading on, cfdlink would stop: the database box.wdb ends after record 2, before the "
       "record of key 20 that its header announces (cfdlink writes no library; its dialogue ends there "
       "without a message)\n",
       true},
      {"HeaderOnly",
       whole.substr(0, header),
       {"box.pld"},
       1,
       "cfdlink-inspect: the database box.wdb holds no record: it ends after its header (cfdlink writes no "
       "library; its dialogue ends there without a message)\n",
       false},
      {"CutInHeader", whole.substr(0, 30), {"box.pld"}, 1, "cfdlink-inspect: @\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(p.dir.file("box.wdb"), c.bytes);
    RunResult r = inspect_run(p.dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    std::string want = c.err;
    std::size_t at = want.find('@');
    if (at != std::string::npos) want.replace(at, 1, translator_refusal(p.dir.path(), "1\n1\n\n\n\n"));
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(r.out.find("\nOpenings (") != std::string::npos, c.rows) << r.out;
  }
}

TEST(InspectBadFiles, PyxLengthMismatchAndKinds) {
  TempDir dir;
  td::Pld pld;
  pld.db_name = "box.cdb";
  pld.paths = {{1, 2.0, 4.5, 1.5, "", {}}};
  td::write_pld(dir.file("box.pld"), pld);
  const std::string refusal = "Error reading CDB file created by PYX: bytes not matched";
  struct Case {
    const char* name;
    td::PyxRec rec;
    int index;
    std::string err;
    bool rows;
  } cases[] = {
      // Right after the species prompt, which ends without a line end.
      {"Record3", td::PyxRec::R3, 0, "cfdlink-inspect: " + refusal + "\n", false},
      // Inside the first group: the header's geometry is known all the same.
      {"FirstGroup", td::PyxRec::T3, 0, "cfdlink-inspect: " + refusal + "\n", true},
      {"SecondGroup", td::PyxRec::T2, 1, "cfdlink-inspect: reading on, cfdlink would stop: " + refusal + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    td::PyxDb db;
    db.scene = one_block(false);
    db.groups = td::pyx_groups(3, 0.0, 10.0);
    db.frame = [&c](td::PyxRec rec, int index, td::PyxFrame& f) {
      if (rec == c.rec && index == c.index) f.lead += 4;
    };
    td::write_pyx(dir.file("box.cdb"), db);
    // Told by its first bytes and read as PYX.
    RunResult r = inspect_run(dir.path(), {"box.pld"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("\nOpenings (") != std::string::npos, c.rows) << r.out;
    EXPECT_NE(run_binary(dir.path(), {"box.pld"}, "3\n2\n").out.find(refusal + ", exit\n"), std::string::npos);
    // The first group alone is sound when only the second is damaged.
    EXPECT_EQ(inspect_run(dir.path(), {"box.pld", "--first"}).status, c.index == 1 ? 0 : 1);
  }

  // Read as a Vexa CDB on request: that reader's refusal, and what the file looks like.
  RunResult v = inspect_run(dir.path(), {"box.pld", "--kind", "cdb"});
  EXPECT_EQ(v.status, 1);
  EXPECT_NE(v.err.find("; the file starts like a PYX stream (--kind pyx)\n"), std::string::npos) << v.err;
  EXPECT_EQ(v.err.rfind("cfdlink-inspect: The database box.cdb ", 0), 0u) << v.err;
}

TEST(InspectBadFiles, SpeciesBeyondTheChoice) {
  TempDir dir;
  td::Pld pld;
  pld.db_name = "box.cdb";
  pld.paths = {{1, 2.0, 4.5, 1.5, "", {}}};
  td::write_pld(dir.file("box.pld"), pld);
  td::VexaDb db;
  db.kind = td::VexaKind::CdbSteady;
  db.header.nspecies = 7;
  db.header.angle_end = 0;
  db.scene = one_block(false);
  td::write_vexa(dir.file("box.cdb"), db);
  RunResult ok = inspect_run(dir.path(), {"box", "--species", "5"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("  species          7 per cell; species 5 sampled\n"), std::string::npos) << ok.out;
  RunResult r = inspect_run(dir.path(), {"box", "--species", "6"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "cfdlink-inspect: --species 6 cannot be chosen: the database box.cdb holds 7 species, of which cfdlink "
            "accepts 1 to 5\nTry 'cfdlink-inspect --help'.\n");
}

// The project file reader's stops, in the translator's own words: a file
// condition from its text, a FATAL report from the support code's.
TEST(InspectBadFiles, ProjectFileStops) {
  BoxProject p(false);
  p.write_wdb();
  td::Pld none;
  none.db_name = "box.wdb";
  struct Case {
    const char* name;
    std::string pld;
    std::string err;  // "@": the translator's own refusal
    std::string out;  // the project as read
  } cases[] = {
      {"NoDatabaseName", "no database name ends here\n", "cfdlink-inspect: @\n",
       "Project   box.pld as read\n"
       "  layout           no \"!\" ends a database name within the first 1023 characters: this is not a project "
       "file\n"},
      {"NoPaths", td::pld_text(none), "cfdlink-inspect: FATAL Max index(0) < min index(1): x\n",
       "Project   box.pld as read\n"
       "  line 1           database name \"box.wdb\" (before the \"!\")\n"
       "  line 5           reference point 0 0 0\n"
       "  line 11          section length 0 (the section's 1 lines follow)\n"
       "  line 13          0 flow paths, tolerance 0.01\n"
       "  layout           the number of flow paths and the tolerance are read on line 13, which holds \"0 0.01\" (a "
       "count and a number, like the path count and tolerance); the count read is 0, and cfdlink stops on it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(p.dir.file("box.pld"), c.pld);
    RunResult r = inspect_run(p.dir.path(), {"box.pld"});
    EXPECT_EQ(r.status, 1);
    std::string want = c.err;
    if (std::size_t at = want.find('@'); at != std::string::npos) {
      want.replace(at, 1, translator_refusal(p.dir.path(), "1\n1\n"));
    }
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(r.out, c.out);
  }
  // The translator's report of the empty path list is the same line.
  EXPECT_NE(run_binary(p.dir.path(), {"box.pld"}, "").err.find("FATAL Max index(0) < min index(1): x\n"),
            std::string::npos);
}

// Rows describe the first record; a later record with other blocks is noted.
TEST(InspectSummary, BlocksThatChangeBetweenRecords) {
  BoxProject p(false);
  p.wdb.tweak = [](int record, td::VexaRecord& r) {
    if (record == 2) r.rows[0][4] += 1;  // the block's y high face moves from 6 to 7
  };
  p.write_wdb();
  RunResult r = inspect_run(p.dir.path(), {"box.pld"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  note             the blocks change between records: in the last record 1 path lies "
                       "elsewhere (2); the rows describe the first record\n"),
            std::string::npos)
      << r.out;
}

// Without a kind, the .wdb beside the project is read and the .cdb named.
TEST(InspectSummary, BothDatabasesBeside) {
  BoxProject p(false);
  p.write_wdb();
  td::PyxDb db;
  db.scene = one_block(false);
  db.groups = td::pyx_groups(2, 0.0, 10.0);
  td::write_pyx(p.dir.file("box.cdb"), db);
  RunResult r = inspect_run(p.dir.path(), {"box.pld"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Database  box.wdb: Vexa wind database (WDB)\n"), std::string::npos);
  EXPECT_NE(r.out.find("  note             box.cdb lies beside it too; --kind pyx reads that one\n"), std::string::npos)
      << r.out;
  // On the PYX road the openings move by the project's reference point
  // (1, 2, 3 here), and off the block.
  RunResult x = inspect_run(p.dir.path(), {"box.pld", "--kind", "pyx"});
  EXPECT_EQ(x.status, 3) << x.err;
  RunResult xc = inspect_run(p.dir.path(), {"box.pld", "--kind", "pyx", "--csv"});
  auto rows = parse_csv(xc.out);
  ASSERT_GE(rows.size(), 2u) << xc.out;
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 2, rows[1].begin() + 6),
            (std::vector<std::string>{"3", "6.5", "4.5", "no"}));
  EXPECT_NE(x.out.find("  records          2 time groups read, times 10 to 20 s, last sequence number 2\n"),
            std::string::npos)
      << x.out;
}

// ---- the project's own terms, the layout as read, plausibility, the picture ----

// The shipped example in a folder of its own, its project file as lines.
struct Example {
  TempDir dir;
  std::vector<std::string> lines;
  Example() {
    for (const char* f : {"box.pld", "box.wdb"}) {
      write_file(dir.file(f), read_file(std::string(CFDLINK_SOURCE_DIR) + "/examples/box/" + f));
    }
    std::string text = read_file(dir.file("box.pld"));
    for (std::size_t a = 0; a < text.size();) {
      std::size_t nl = text.find('\n', a);
      lines.push_back(text.substr(a, nl - a));
      a = nl == std::string::npos ? text.size() : nl + 1;
    }
  }
  void write(const std::vector<std::string>& l) const {
    std::string t;
    for (const auto& x : l) t += x + "\n";
    write_file(dir.file("box.pld"), t);
  }
};

// Opening 3 of the example stands on the -y wall (line 17); moved 0.4 off
// it. The hint names its line and gives the corrected coordinates in the
// project frame (the database frame is moved by 10, 5, 0); the line written
// as the hint says is located.
TEST(InspectProjectTerms, OpeningMovedOffAWall) {
  Example e;
  ASSERT_EQ(e.lines[16], "3 -13.75 -8 1.5");
  ASSERT_EQ(e.lines[24], "11 -15.5 -9.5 0.5");  // the example's own opening off every surface
  std::vector<std::string> moved = e.lines;
  moved[16] = "3 -13.75 -8.4 1.5";
  moved.erase(moved.begin() + 24);
  moved[12] = "10 0.01";
  e.write(moved);
  RunResult r = inspect_run(e.dir.path(), {"box.pld", "--kind", "wdb"});
  EXPECT_EQ(r.status, 3) << r.err;
  const std::string head = "\nPath 3 (id 3) is on no building surface\n";
  const std::size_t at = r.out.find(head);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(
      r.out.substr(at + head.size()),
      "  line: 17 of box.pld: \"3 -13.75 -8.4 1.5\"\n"
      "  at: x=-13.75 y=-8.4 z=1.5 in the project frame\n"
      "  nearest: face 2 (-y) of block 1, 0.4 away: 0.4 off its plane (outside the block), within its extent\n"
      "  hint: move it to x=-13.75 y=-8 z=1.5 in the project frame (its path line would read \"3 -13.75 -8 1.5\"), "
      "or raise the tolerance to at least 0.41 (it is 0.01): either way cfdlink then locates it on face 2 "
      "(-y) of block 1\n");

  // Both corrections, applied as offered, locate every opening.
  std::vector<std::string> fixed = moved;
  fixed[16] = "3 -13.75 -8 1.5";
  e.write(fixed);
  EXPECT_EQ(inspect_run(e.dir.path(), {"box.pld", "--kind", "wdb"}).status, 0);
  std::vector<std::string> tolerant = moved;
  tolerant[12] = "10 0.41";
  e.write(tolerant);
  EXPECT_EQ(inspect_run(e.dir.path(), {"box.pld", "--kind", "wdb"}).status, 0);
}

// Off by one line each way: the fields stand a line off, cfdlink stops on
// the count it reads, and the tool names the lines and the slip.
TEST(InspectProjectTerms, ProjectReadOffByOneLine) {
  Example e;
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int status;
    std::vector<std::string> said;
  };
  std::vector<std::string> gained = e.lines, lost = e.lines;
  gained.insert(gained.begin() + 2, "! a comment line added");
  lost.erase(lost.begin() + 2);
  const Case cases[] = {
      // The count is read from a title line: cfdlink stops (FATAL ... x).
      {"Gained",
       gained,
       1,
       {"  line 5           reference point: no number\n",
        "  layout           the reference point X Y Z is read on line 5, which holds \"reference point X Y Z\"",
        "  layout           most likely the file gained a line: with one of lines 2 to 5 removed, every field "
        "stands where cfdlink reads it\n"}},
      // The count and the tolerance are read from the first path line:
      // cfdlink would translate one path with a tolerance of -13.375.
      {"Lost",
       lost,
       3,
       {"  line 6           reference point: no number\n", "  line 14          1 flow path, tolerance -13.375\n",
        "  layout           the reference point X Y Z is read on line 6, which holds \"building airflow model\"",
        "  layout           most likely the file lost a line (a deleted blank or comment line): with a line added "
        "before one of lines 2 to 4, every field stands where cfdlink reads it\n",
        "[tolerance-negative]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.write(c.lines);
    RunResult r = inspect_run(e.dir.path(), {"box.pld", "--kind", "wdb"});
    EXPECT_EQ(r.status, c.status);
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      const std::size_t found = r.out.find(s, at);
      EXPECT_NE(found, std::string::npos) << s << "\nin:\n" << r.out;
      if (found != std::string::npos) at = found;
    }
  }
}

// Numbers in the project file are read by cfdlink's own conversions: "0e"
// is one number to fscanf (a bare exponent mark is taken with it), so the
// reference point is three numbers, as the translator reads it.
TEST(InspectProjectTerms, ReadsTheNumbersCfdlinkReads) {
  TempDir dir;
  td::Pld pld;
  pld.db_name = "box.wdb";
  pld.paths = {{1, 2.0, 4.5, 1.5, "", {}}};
  td::write_pld(dir.file("box.pld"), pld);
  std::string text = read_file(dir.file("box.pld"));
  std::size_t at = 0;
  for (int line = 1; line < 5; ++line) at = text.find('\n', at) + 1;
  text.replace(at, text.find('\n', at) - at, "0e 0 0");
  write_file(dir.file("box.pld"), text);
  td::VexaDb wdb;
  wdb.header.angle_end = 20;
  wdb.scene = one_block(false);
  td::write_vexa(dir.file("box.wdb"), wdb);

  RunResult r = inspect_run(dir.path(), {"box"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  line 5           reference point 0 0 0\n"), std::string::npos) << r.out;
}

// A building of the test-data writer with its project, the database's
// reference point and the project's tolerance as given.
struct Scene {
  TempDir dir;
  td::Building b;
  Scene(const td::Vec3& project_ref, const td::Vec3& db_ref, double tolerance, int nopenings = 6,
        bool off_surface = true, int nboxes = 2) {
    td::BuildingSpec want;
    want.nx = 30;
    want.ny = 24;
    want.nz = 8;
    want.nboxes = nboxes;
    want.nopenings = nopenings;
    want.off_surface = off_surface;
    want.seed = 5;
    b = td::make_building(want);
    td::Pld pld = td::building_pld(b, project_ref, tolerance, "case.wdb");
    pld.ref = project_ref;
    td::write_pld(dir.file("case.pld"), pld);
    td::VexaHeader h;
    h.ref = db_ref;
    h.angle_end = 10;
    td::write_vexa(dir.file("case.wdb"), td::building_vexa(b, td::VexaKind::Wdb, h));
  }
};

TEST(InspectPlausibility, AnotherProjectsDatabaseAndOddTolerances) {
  struct Case {
    const char* name;
    td::Vec3 project_ref, db_ref;
    double tolerance;
    int status;
    std::vector<std::string> warnings;  // in order
  };
  const td::Vec3 ref{50, 20, 0};
  const Case cases[] = {
      {"Fitting", ref, ref, 0.01, 3, {}},
      // The project's coordinates are those of another database: moved by
      // the other point, no opening lands on a face.
      {"AnotherProjectsDatabase",
       ref,
       {57.375, 27.375, 0.25},
       0.01,
       3,
       {"The project's reference point (50, 20, 0) and the database's (57.375, 27.375, 0.25) differ: the database may "
        "belong to another project [reference-points-differ]",
        "[no-path-located]"}},
      {"NegativeTolerance",
       ref,
       ref,
       -1,
       3,
       {"The tolerance -1 is negative: no opening can be located on any face [tolerance-negative]",
        "[no-path-located]"}},
      {"ZeroTolerance", ref, ref, 0, 3, {"The tolerance is 0: only an opening exactly on a face's plane is located"}},
      // Every plane passes, so the first face of each block decides it and
      // the opening off every surface stays off.
      {"HugeTolerance",
       ref,
       ref,
       1000,
       3,
       {"The tolerance 1000 is larger than the smallest cell of the grid (1 along x): an opening may be put on a "
        "face it does not lie on [tolerance-above-smallest-cell]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(c.project_ref, c.db_ref, c.tolerance);
    RunResult r = inspect_run(s.dir.path(), {"case.pld"});
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> got;
    for (std::size_t a = r.out.find("  warning          "); a != std::string::npos;
         a = r.out.find("  warning          ", a + 1)) {
      got.push_back(r.out.substr(a + 19, r.out.find('\n', a) - a - 19));
    }
    ASSERT_EQ(got.size(), c.warnings.size()) << r.out;
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NE(got[k].find(c.warnings[k]), std::string::npos) << got[k];
  }
}

// The picture's geometry, read back with Python's XML parser: every view's
// world transform, every block's rectangle against its face coordinates,
// every located marker on its face's plane within its face, labels that
// never overlap, and all of it inside its panel.
const char kSvgCheck[] = R"PY(
import json, re, sys
import xml.etree.ElementTree as ET
want = json.load(open(sys.argv[2]))
root = ET.parse(sys.argv[1]).getroot()
ns = '{http://www.w3.org/2000/svg}'
axes = {'x': 0, 'y': 1, 'z': 2}
bad = []
for name in ['script', 'image', 'foreignObject', 'use', 'style', 'a']:
    if root.iter(ns + name) and list(root.iter(ns + name)):
        bad.append('element ' + name)
views = [g for g in root.iter(ns + 'g') if g.get('class') == 'view']
if [v.get('id') for v in views] != ['plan', 'elevation-xz', 'elevation-yz']:
    bad.append('views %r' % [v.get('id') for v in views])
for v in views:
    h, u = axes[v.get('data-across')], axes[v.get('data-up')]
    depth = 3 - h - u
    panel = [r for r in v.iter(ns + 'rect') if r.get('class') == 'panel'][0]
    px0, py0 = float(panel.get('x')), float(panel.get('y'))
    px1, py1 = px0 + float(panel.get('width')), py0 + float(panel.get('height'))
    world = [g for g in v.iter(ns + 'g') if g.get('class') == 'world'][0]
    m = re.fullmatch(r'matrix\((\S+) 0 0 (\S+) (\S+) (\S+)\)', world.get('transform'))
    s, t, tx, ty = (float(x) for x in m.groups())
    if not (s > 0 and t == -s):
        bad.append('%s: transform %s' % (v.get('id'), world.get('transform')))
    page = lambda wx, wy: (tx + s * wx, ty - s * wy)
    inside = lambda p: px0 - 1e-6 <= p[0] <= px1 + 1e-6 and py0 - 1e-6 <= p[1] <= py1 + 1e-6
    rects = {int(r.get('data-block')): r for r in world.iter(ns + 'rect') if r.get('class') == 'block'}
    if sorted(rects) != list(range(1, len(want['blocks']) + 1)):
        bad.append('%s: blocks %r' % (v.get('id'), sorted(rects)))
    for j, r in rects.items():
        lo, hi = want['blocks'][j - 1]['lo'], want['blocks'][j - 1]['hi']
        x, y, w, hh = (float(r.get(k)) for k in ('x', 'y', 'width', 'height'))
        if (x, y, x + w, y + hh) != (lo[h], lo[u], hi[h], hi[u]):
            bad.append('%s: block %d spans %r, its faces %r' % (v.get('id'), j, (x, y, x + w, y + hh), (lo[h], lo[u], hi[h], hi[u])))
        if not (inside(page(x, y)) and inside(page(x + w, y + hh))):
            bad.append('%s: block %d outside the panel' % (v.get('id'), j))
    marks = [c for c in world.iter(ns + 'circle') if 'opening' in c.get('class', '')]
    if len(marks) != want['openings']:
        bad.append('%s: %d markers for %d openings' % (v.get('id'), len(marks), want['openings']))
    for c in marks:
        cx, cy = float(c.get('cx')), float(c.get('cy'))
        if not inside(page(cx, cy)):
            bad.append('%s: marker of path %s outside the panel' % (v.get('id'), c.get('data-path')))
        if c.get('class') != 'opening located':
            continue
        j, f = int(c.get('data-block')), int(c.get('data-face'))
        lo, hi = want['blocks'][j - 1]['lo'], want['blocks'][j - 1]['hi']
        a = [None, 1, 1, 0, 0, 2, 2][f]
        plane = (hi if f in (1, 4, 5) else lo)[a]
        p = {h: cx, u: cy}
        if a == depth:
            continue  # the face is seen face-on: no edge to lie on
        if p[a] != plane:
            bad.append('%s: path %s at %r, not on the plane %r of face %d' % (v.get('id'), c.get('data-path'), p[a], plane, f))
        o = u if a == h else h
        if not (lo[o] <= p[o] <= hi[o]):
            bad.append('%s: path %s beyond its face along %s' % (v.get('id'), c.get('data-path'), 'xyz'[o]))
    boxes = []
    for l in v.iter(ns + 'text'):
        if l.get('class') != 'label':
            continue
        x, y = float(l.get('x')), float(l.get('y'))
        boxes.append((x, y - 9, x + 5.4 * len(l.text), y))
    for i in range(len(boxes)):
        for k in range(i):
            a, b = boxes[i], boxes[k]
            if a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]:
                bad.append('%s: labels overlap' % v.get('id'))
                break
    print('%s labels %d markers %d' % (v.get('id'), len(boxes), len(marks)))
print('\n'.join(bad) if bad else 'ok')
)PY";

std::string check_picture(const Scene& s, const std::string& svg) {
  std::string blocks;
  for (const td::Block& b : s.b.blocks) {
    const auto c = b.coords(s.b.grid);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%s{\"lo\": [%.17g, %.17g, %.17g], \"hi\": [%.17g, %.17g, %.17g]}",
                  blocks.empty() ? "" : ", ", c[0], c[2], c[4], c[1], c[3], c[5]);
    blocks += buf;
  }
  write_file(s.dir.file("want.json"),
             "{\"blocks\": [" + blocks + "], \"openings\": " + std::to_string(s.b.openings.size()) + "}");
  write_file(s.dir.file("check.py"), kSvgCheck);
  RunResult r = run_shell(s.dir.path(), "python3 check.py " + shell_quote(svg) + " want.json", nullptr);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(InspectPicture, BlocksAndOpeningsWhereTheLocatorPutsThem) {
#ifdef _WIN32
  GTEST_SKIP() << "the picture is checked by Python, which Wine cannot start";
#endif
  Scene s({0, 0, 0}, {0, 0, 0}, 0.01, 12, true, 3);
  // Off their planes by less than the tolerance: the markers still sit on
  // the faces, where the locator puts them.
  {
    td::Pld pld = td::building_pld(s.b, {0, 0, 0}, 0.01, "case.wdb");
    for (auto& p : pld.paths) {
      p.x += 0.004;
      p.y -= 0.004;
      p.z += 0.004;
    }
    td::write_pld(s.dir.file("case.pld"), pld);
  }
  RunResult r = inspect_run(s.dir.path(), {"case.pld", "--svg", "case.svg"});
  EXPECT_EQ(r.status, 3) << r.err;  // the opening off every surface
  EXPECT_EQ(r.err, "");
  const std::string svg = read_file(s.dir.file("case.svg"));
  const std::string out = check_picture(s, "case.svg");
  EXPECT_NE(out.find("\nok\n"), std::string::npos) << out;
  // Every opening labelled with its id when there is room; the one off
  // every surface is drawn with a line to its nearest face.
  EXPECT_NE(out.find("plan labels 13 markers 13\n"), std::string::npos) << out;
  EXPECT_NE(svg.find("<line class=\"miss\" data-path=\"13\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"opening not-located\" data-path=\"13\""), std::string::npos);
}

TEST(InspectPicture, TwoThousandOpeningsKeepTheirMarkersAndThinTheirLabels) {
#ifdef _WIN32
  GTEST_SKIP() << "the picture is checked by Python, which Wine cannot start";
#endif
  Scene s({0, 0, 0}, {0, 0, 0}, 0.01, 2000, false, 4);
  RunResult r = inspect_run(s.dir.path(), {"case.pld", "--svg", "many.svg"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string out = check_picture(s, "many.svg");
  EXPECT_NE(out.find("\nok\n"), std::string::npos) << out;
  EXPECT_NE(out.find("markers 2000\n"), std::string::npos) << out;
  EXPECT_NE(read_file(s.dir.file("many.svg")).find("openings shown</text>"), std::string::npos);
  EXPECT_LT(read_file(s.dir.file("many.svg")).size(), 4u << 20);
}

TEST(InspectPicture, RefusedWithoutAGridAndOnAnUnwritableFile) {
  Scene s({0, 0, 0}, {0, 0, 0}, 0.01);
  RunResult r = inspect_run(s.dir.path(), {"case.pld", "--svg", "nowhere/case.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cfdlink-inspect: nowhere/case.svg cannot be written: No such file or directory\n");
  write_file(s.dir.file("case.wdb"), "");
  RunResult empty = inspect_run(s.dir.path(), {"case.pld", "--svg", "case.svg"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("cfdlink-inspect: no picture written: the first record's grid was not read\n"),
            std::string::npos)
      << empty.err;
  EXPECT_FALSE(file_exists(s.dir.file("case.svg")));
}

// The caption names the files in their own letters: UTF-8 kept, markup
// characters as entities (the one XML escape the tools share).
TEST(InspectPicture, CaptionKeepsTheFilesNames) {
#ifdef _WIN32
  GTEST_SKIP() << "names in UTF-8 on the command line are not passed alike under Wine";
#endif
  Scene s({0, 0, 0}, {0, 0, 0}, 0.01);
  const std::string name = "t\u00FCr & 'hall'";
  write_file(s.dir.file(name + ".pld"), read_file(s.dir.file("case.pld")));
  write_file(s.dir.file(name + ".wdb"), read_file(s.dir.file("case.wdb")));
  RunResult r = inspect_run(s.dir.path(), {name + ".pld", "--svg", "case.svg"});
  ASSERT_TRUE(file_exists(s.dir.file("case.svg"))) << r.err;
  const std::string svg = read_file(s.dir.file("case.svg"));
  EXPECT_NE(svg.find("<title>t\u00FCr &amp; &apos;hall&apos;.pld and t\u00FCr &amp; &apos;hall&apos;.wdb</title>"),
            std::string::npos)
      << svg.substr(0, 400);
}

// A picture never replaces what it is drawn from: --svg naming the project
// file or the database, however spelled or linked, is refused before
// anything is read or written, and both stay as they were.
TEST(InspectPicture, RefusesToReplaceItsInputs) {
  struct Case {
    const char* name;
    std::string svg;
    std::string replaced;  // as the message names it
  };
  Scene s({0, 0, 0}, {0, 0, 0}, 0.01);
  const std::string pld = read_file(s.dir.file("case.pld")), wdb = read_file(s.dir.file("case.wdb"));
  std::error_code ec;
  std::filesystem::create_directory(s.dir.file("sub"));
  std::filesystem::create_symlink("../case.wdb", s.dir.file("sub/link.svg"), ec);
  const bool linked = !ec;
  std::filesystem::create_hard_link(s.dir.file("case.pld"), s.dir.file("hard.svg"), ec);
  const bool hard = !ec;
  std::vector<Case> cases = {
      {"Project", "case.pld", "case.pld"},
      {"Database", "case.wdb", "case.wdb"},
      {"DatabaseSpelledOtherwise", "sub/../case.wdb", "case.wdb"},
  };
  if (linked) cases.push_back({"SymbolicLinkToTheDatabase", "sub/link.svg", "case.wdb"});
  if (hard) cases.push_back({"HardLinkToTheProject", "hard.svg", "case.pld"});
  for (const Case& c : cases) {
    RunResult r = inspect_run(s.dir.path(), {"case", "--svg", c.svg});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "cfdlink-inspect: the picture '" + c.svg + "' would replace " + c.replaced +
                         "; name another with --svg\nTry 'cfdlink-inspect --help'.\n")
        << c.name;
    EXPECT_EQ(read_file(s.dir.file("case.pld")), pld) << c.name;
    EXPECT_EQ(read_file(s.dir.file("case.wdb")), wdb) << c.name;
  }
}

// A picture that cannot be written whole (here the file size limit, as a
// full disk would) leaves the earlier picture and no temporary beside it.
TEST(InspectPicture, CutShortLeavesTheEarlierPicture) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit to set";
#else
  Scene s({0, 0, 0}, {0, 0, 0}, 0.01, 300);
  write_file(s.dir.file("case.svg"), "earlier picture");
  const std::string cmd =
      "trap '' XFSZ; ulimit -f 8; " + shell_quote(CFDLINK_INSPECT_BINARY) + " case --svg case.svg >/dev/null";
  RunResult r = run_shell(s.dir.path(), cmd, nullptr);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cfdlink-inspect: case.svg cannot be written: File too large\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(s.dir.file("case.svg")), "earlier picture");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(s.dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"case.pld", "case.svg", "case.wdb"}));
#endif
}

// What --svg draws: a subset chosen by --paths and --unlocated, the openings
// off every surface drawn after the located ones and larger, and a scale bar
// that says its unit.
TEST(InspectPicture, ChosenOpeningsAndTheOnesOffEverySurfaceOnTop) {
  Scene s({0, 0, 0}, {0, 0, 0}, 0.01, 8);  // and one opening off every surface: 9
  std::set<long> off;
  for (const auto& row : parse_csv(inspect_run(s.dir.path(), {"case", "--csv"}).out)) {
    if (row.size() > 5 && row[5] == "no") off.insert(std::stol(row[0]));
  }
  ASSERT_FALSE(off.empty());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(long)> drawn;
    std::string chosen;  // in the summary line
  };
  const Case cases[] = {
      {"All", {}, [](long) { return true; }, ""},
      {"Unlocated", {"--unlocated"}, [&](long p) { return off.count(p) > 0; }, " of 9 (--unlocated)"},
      {"List",
       {"--paths", "2,5-7,9"},
       [](long p) { return p == 2 || (p >= 5 && p <= 7) || p == 9; },
       " of 9 (--paths 2,5-7,9)"},
      {"UnlocatedOfAList",
       {"--paths", "1-3,9", "--unlocated"},
       [&](long p) { return (p <= 3 || p == 9) && off.count(p) > 0; },
       " of 9 (--paths 1-3,9 --unlocated)"},
  };
  const std::regex circle("<circle class=\"opening (located|not-located)\" data-path=\"(\\d+)\"[^>]* r=\"([^\"]+)\"");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"case", "--svg", "case.svg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = inspect_run(s.dir.path(), args);
    ASSERT_EQ(r.status, 3) << c.name << r.err;
    const std::string svg = read_file(s.dir.file("case.svg"));
    const std::string plan = svg.substr(0, svg.find("id=\"elevation-xz\""));
    std::set<long> shown;
    bool ring_seen = false;
    double dot = 0, ring = 0;
    for (std::sregex_iterator it(plan.begin(), plan.end(), circle), end; it != end; ++it) {
      const bool located = (*it)[1] == "located";
      shown.insert(std::stol((*it)[2]));
      (located ? dot : ring) = std::stod((*it)[3]);
      EXPECT_FALSE(located && ring_seen) << c.name << ": a located marker drawn over a ring";
      ring_seen = ring_seen || !located;
    }
    std::set<long> want;
    for (long p = 1; p <= 9; ++p) {
      if (c.drawn(p)) want.insert(p);
    }
    EXPECT_EQ(shown, want) << c.name;
    if (dot > 0 && ring > 0) {
      EXPECT_GT(ring, dot) << c.name;
    }
    const std::size_t drawn = want.size();
    EXPECT_NE(svg.find("of the first record, " + std::to_string(drawn) + " opening" + (drawn == 1 ? "" : "s") +
                       c.chosen + ": "),
              std::string::npos)
        << c.name;
    EXPECT_TRUE(
        std::regex_search(svg, std::regex("<g class=\"scale\"[^\n]*\n<line[^\n]*\n<text[^>]*>[0-9.e+-]+ m</text>")))
        << c.name;
  }
}

// --paths and --unlocated choose what the picture shows, so they need one,
// and a list must name the project's own paths.
TEST(InspectPicture, ChoiceRefusals) {
  Scene s({0, 0, 0}, {0, 0, 0}, 0.01, 8);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string tail = "\nTry 'cfdlink-inspect --help'.\n";
  const Case cases[] = {
      {{"case", "--paths", "1"}, "cfdlink-inspect: --paths chooses the openings --svg draws; give --svg FILE too"},
      {{"case", "--unlocated"}, "cfdlink-inspect: --unlocated chooses the openings --svg draws; give --svg FILE too"},
      {{"case", "--svg", "case.svg", "--paths", "3-1"},
       "cfdlink-inspect: --paths needs path numbers from 1 and ranges such as 1,5,7-9, not '3-1'"},
      {{"case", "--svg", "case.svg", "--paths", "1", "--paths", "2"}, "cfdlink-inspect: --paths is given twice"},
      {{"case", "--svg", "case.svg", "--paths", "2,10"},
       "cfdlink-inspect: --paths names path 10, but case.pld has 9 openings"},
  };
  for (const Case& c : cases) {
    RunResult r = inspect_run(s.dir.path(), c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err + tail);
    EXPECT_FALSE(file_exists(s.dir.file("case.svg"))) << c.err;
  }
}

}  // namespace
