// The plausibility warnings: each sign of a project that does not fit its
// database on a small grid, and a fitting project that gets none.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Heap.h"
#include "db_kinds.h"
#include "harness.h"
#include "plausibility.h"

namespace {

// Cell ranges count from 1 and include both ends, while faces count from 0: cells 3 to 5 reach
// from face 2 to face 5, which is x 2..5 on this grid.
struct Blk {
  long i1, i2, j1, j2, k1, k2;  // Vexa cells, as the block table states them
};
// Coordinates in the grid's frame. The warnings print them in the project's frame, with the
// reference point subtracted.
struct Pt {
  double x, y, z;
};

// A Vexa snapshot: x and y faces 0..10 at their index, z faces 0..4 at
// their index and a thin top layer (face 5 at 4.25); cells over the whole
// grid in p.
struct Scene {
  Scene(const std::vector<Blk>& blocks, const std::vector<Pt>& paths, double tol) : con("") {
    con.attach(st);
    st.source_kind = '1';
    st.tolerance = tol;
    st.npaths = static_cast<std::int32_t>(paths.size());
    if (!paths.empty()) {
      st.x = alc_vector<double>(st, 1, st.npaths, "x");
      st.y = alc_vector<double>(st, 1, st.npaths, "y");
      st.z = alc_vector<double>(st, 1, st.npaths, "z");
      st.id = alc_vector<std::int32_t>(st, 1, st.npaths, "id");
      for (long i = 1; i <= st.npaths; ++i) {
        st.x[i] = paths[static_cast<std::size_t>(i - 1)].x;
        st.y[i] = paths[static_cast<std::size_t>(i - 1)].y;
        st.z[i] = paths[static_cast<std::size_t>(i - 1)].z;
        st.id[i] = static_cast<std::int32_t>(100 + i);
      }
    }
    st.xf = alc_vector<double>(st, 0, 10, "xf");
    st.yf = alc_vector<double>(st, 0, 10, "yf");
    st.zf = alc_vector<double>(st, 0, 5, "zf");
    for (long k = 0; k <= 10; ++k) st.xf[k] = st.yf[k] = static_cast<double>(k);
    for (long k = 0; k <= 4; ++k) st.zf[k] = static_cast<double>(k);
    st.zf[5] = 4.25;
    st.p = alc_cube<double>(st, 1, 10, 1, 10, 1, 5, "p");
    st.nblocks = static_cast<std::int32_t>(blocks.size());
    if (!blocks.empty()) {
      st.ibl = alc_matrix<std::int32_t>(st, 1, st.nblocks, 0, 6, "ibl");
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Blk& k = blocks[b];
        const long v[7] = {0, k.i1, k.i2, k.j1, k.j2, k.k1, k.k2};
        for (int c = 1; c <= 6; ++c) st.ibl[static_cast<long>(b) + 1][c] = static_cast<std::int32_t>(v[c]);
      }
    }
  }
  RunState st;
  Console con;
};

// Block 1: x 2..5, y 2..5, z 0..3. Block 2 beside it on the high-x side:
// x 5..8, the face x = 5 shared.
const Blk kBox = {3, 5, 3, 5, 1, 3};
// Starts at cell 6, right after the last x cell of kBox, with the same y and z ranges, so the
// whole face between them is common to both.
const Blk kBeside = {6, 8, 3, 5, 1, 3};
// y = 5.0 is exactly the upper y face of kBox, with x and z inside its extent, so the opening is
// located even with a tolerance of 0.
const Pt kOnWall = {3.5, 5.0, 1.5};  // face 1 of block 1
const Pt kOnRoof = {3.5, 3.5, 3.0};  // face 5
const Pt kNowhere = {0.5, 0.5, 0.5};

// A project and the warnings it must give. The codes are compared as a whole, so their number and
// order matter; the openings and the first text are compared only as far as a row states them.
struct Case {
  // Becomes part of the GoogleTest name, so it must be unique and consist of letters and digits.
  const char* name;
  std::vector<Blk> blocks;
  std::vector<Pt> paths;
  double tol;
  Point3 pld_ref, cfd_ref;
  std::vector<std::string> codes;
  // An inner empty list demands a warning that names no opening, while an empty outer list leaves
  // the openings unchecked.
  std::vector<std::vector<std::int32_t>> paths_of;  // per warning
  std::string first_text;                           // of the first warning, when given
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Plausibility : public testing::TestWithParam<Case> {};

TEST_P(Plausibility, Warnings) {
  const Case& c = GetParam();
  Scene s(c.blocks, c.paths, c.tol);
  // The reference points are not part of Scene and must be set before the warnings are computed,
  // which compare the two and use them for printed positions.
  s.st.pld_ref = c.pld_ref;
  s.st.cfd_ref = c.cfd_ref;
  const auto w = plausibility_warnings(s.st);
  std::vector<std::string> codes;
  for (const auto& x : w) codes.push_back(x.code);
  EXPECT_EQ(codes, c.codes);
  for (std::size_t k = 0; k < w.size() && k < c.paths_of.size(); ++k) EXPECT_EQ(w[k].paths, c.paths_of[k]) << k;
  if (!c.first_text.empty() && !w.empty()) {
    EXPECT_EQ(w.front().text, c.first_text);
  }
  // Each warning has to stay on a single line.
  for (const auto& x : w) EXPECT_EQ(x.text.find('\n'), std::string::npos);
}

using V = std::vector<std::string>;
using P = std::vector<std::vector<std::int32_t>>;
// Given as both reference points where they should agree. Being nonzero, it shows in printed
// positions: kOnWall at (3.5, 5, 1.5) becomes (-96.5, -195, 1.5).
const Point3 kRef{100, 200, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, Plausibility,
    testing::Values(
        Case{"FittingProject", {kBox}, {kOnWall, kOnRoof}, 0.01, kRef, kRef, {}, {}, ""},
        // Text and doubles agree; only a real difference counts.
        Case{"PointsAlike", {kBox}, {kOnWall}, 0.01, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.30000000000000004}, {}, {}, ""},
        Case{"AnotherProjectsDatabase",
             {kBox},
             {kOnWall},
             0.01,
             kRef,
             {107.375, 200, 0},
             {kPlausibilityReferencePoints},
             {{}},
             "The project's reference point (100, 200, 0) and the database's (107.375, 200, 0) differ: the database "
             "may belong to another project"},
        Case{"NegativeTolerance",
             {kBox},
             {kOnWall},
             -1,
             kRef,
             kRef,
             {kPlausibilityToleranceNegative, kPlausibilityNoneLocated},
             {{}, {}},
             "The tolerance -1 is negative: no opening can be located on any face"},
        Case{"ToleranceNotANumber",
             {kBox},
             {kOnWall},
             std::nan(""),
             kRef,
             kRef,
             {kPlausibilityToleranceNegative, kPlausibilityNoneLocated},
             {},
             "The tolerance nan is not a number: no "
             "opening can be located on any face"},
        Case{"ZeroTolerance", {kBox}, {kOnWall}, 0, kRef, kRef, {kPlausibilityToleranceZero}, {{}}, ""},
        Case{"HugeTolerance",
             {kBox},
             {kOnWall},
             1000,
             kRef,
             kRef,
             {kPlausibilityToleranceAboveCell},
             {{}},
             "The tolerance 1000 is larger than the smallest cell of the grid (0.25 along z): an opening may be put "
             "on a face it does not lie on"},
        // Just below the thin top cell is still fine; just above is not.
        Case{"ToleranceOfTheSmallestCell", {kBox}, {kOnWall}, 0.25, kRef, kRef, {}, {}, ""},
        Case{"ToleranceAboveTheSmallestCell",
             {kBox},
             {kOnWall},
             0.2500001,
             kRef,
             kRef,
             {kPlausibilityToleranceAboveCell},
             {{}},
             ""},
        Case{"TwoGroupsShareTheirPositions",
             {kBox},
             {kOnWall, kOnRoof, kOnWall, kNowhere, kOnRoof, kOnWall},
             0.01,
             kRef,
             kRef,
             {kPlausibilitySharedPosition, kPlausibilitySharedPosition},
             {{1, 3, 6}, {2, 5}},
             "Openings 1 (id 101), 3 (id 103) and 6 (id 106) share the position (-96.5, -195, 1.5) in the project's "
             "frame"},
        Case{"OnAFaceSharedByTwoBlocks",
             {kBox, kBeside},
             {{5.0, 3.5, 1.5}, {8.0, 3.5, 1.5}},
             0.01,
             kRef,
             kRef,
             {kPlausibilitySharedFace},
             {{1}},
             "Opening 1 (id 101) lies on face 4 of block 1 and on a face of block 2: on a face shared by two blocks "
             "the value sampled outside one lies inside the other"},
        Case{"NothingLocated",
             {kBox},
             {kNowhere, {9, 9, 1}},
             0.01,
             kRef,
             kRef,
             {kPlausibilityNoneLocated},
             {{}},
             "No opening is located on a building surface: check the reference points, the tolerance and that the "
             "database belongs to this project"},
        Case{"NoBlocks", {}, {kOnWall}, 0.01, kRef, kRef, {kPlausibilityNoneLocated}, {{}}, ""},
        Case{"NoPaths", {kBox}, {}, 0.01, kRef, kRef, {}, {}, ""}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The source kind decides which reference point is the origin: '1' takes the database's (x = 4)
// and '3' the project's (x = 1). All coordinates differ, so a mix-up would show.
TEST(PlausibilityFrame, TheOriginTheReaderAdded) {
  Scene s({kBox}, {kOnWall}, 0.01);
  s.st.pld_ref = {1, 2, 3};
  s.st.cfd_ref = {4, 5, 6};
  EXPECT_EQ(project_frame_origin(s.st).x, 4);
  s.st.source_kind = '3';
  EXPECT_EQ(project_frame_origin(s.st).x, 1);
  double w = 0;
  // The starting values differ from the expected results, so both outputs must really be written.
  // Axes count from 0, making z axis 2, and 0.25 is exact in binary, so plain equality is enough.
  int axis = -1;
  ASSERT_TRUE(smallest_cell(s.st, w, axis));
  EXPECT_EQ(w, 0.25);
  EXPECT_EQ(axis, 2);
}

}  // namespace
