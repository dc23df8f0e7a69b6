// Locating flow paths on block faces and sampling the cell outside the face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Heap.h"
#include "cell_gather.h"
#include "harness.h"
#include "locator.h"
#include "reference.h"

namespace {

struct Blk {
  long i1, i2, j1, j2, k1, k2;
};

struct Pt {
  double x, y, z;
};

// The value of cell (i, j, k) tells which cell was sampled.
double cell_id(long i, long j, long k) {
  return 10000.0 * static_cast<double>(i) + 100.0 * static_cast<double>(j) + static_cast<double>(k);
}

// A snapshot as the readers leave it.
//  Vexa: cells 1..8 on each axis; xf, yf over -1..9 with face k at k; zf over
//  1..9 with face k at k - 1 (ground at z = 0); p over 0..9, 0..9, 2..9.
//  PYX: faces 0..9 on each axis at k; p over 1..9 on each axis.
class Scene {
 public:
  explicit Scene(int npaths, bool pyx = false, long p_ilo = -1000) : con_("") {
    con_.attach(st);
    st.source_kind = pyx ? '3' : '1';
    st.tolerance = 0.01;
    st.npaths = npaths;
    st.x = alc_vector<double>(st, 1, npaths, "x");
    st.y = alc_vector<double>(st, 1, npaths, "y");
    st.z = alc_vector<double>(st, 1, npaths, "z");
    st.wp = alc_vector<double>(st, 1, npaths, "wp");
    st.cp = alc_matrix<double>(st, 1, 8, 1, npaths, "cp");
    st.windz = alc_matrix<double>(st, 1, 8, 1, npaths, "windz");
    long flo = pyx ? 0 : -1;
    st.xf = alc_vector<double>(st, flo, 9, "xf");
    st.yf = alc_vector<double>(st, flo, 9, "yf");
    st.zf = alc_vector<double>(st, pyx ? 0 : 1, 9, "zf");
    for (long k = flo; k <= 9; ++k) st.xf[k] = st.yf[k] = static_cast<double>(k);
    for (long k = st.zf.lo; k <= 9; ++k) st.zf[k] = pyx ? static_cast<double>(k) : static_cast<double>(k - 1);
    long plo = pyx ? 1 : 0;
    if (p_ilo != -1000) plo = p_ilo;
    st.p = alc_cube<double>(st, plo, 9, pyx ? 1 : 0, 9, pyx ? 1 : 2, 9, "p");
    for (long i = st.p.ilo; i <= st.p.ihi; ++i)
      for (long j = st.p.jlo; j <= st.p.jhi; ++j)
        for (long k = st.p.klo; k <= st.p.khi; ++k) st.p(i, j, k) = cell_id(i, j, k);
  }

  void blocks(const std::vector<Blk>& list) {
    st.nblocks = static_cast<std::int32_t>(list.size());
    if (list.empty()) return;
    st.ibl = alc_matrix<std::int32_t>(st, 1, st.nblocks, 0, 6, "ibl");
    if (st.source_kind == '3') st.xbl = alc_matrix<double>(st, 1, st.nblocks, 0, 6, "xbl");
    for (std::size_t b = 0; b < list.size(); ++b) {
      const Blk& k = list[b];
      long j = static_cast<long>(b) + 1;
      const long v[7] = {0, k.i1, k.i2, k.j1, k.j2, k.k1, k.k2};
      for (int c = 1; c <= 6; ++c) st.ibl[j][c] = static_cast<std::int32_t>(v[c]);
      if (st.source_kind == '3') {
        // The block's own coordinates default to its grid faces.
        auto face = [](const RVec<double>& f, long at) { return at >= f.lo && at <= f.hi ? f[at] : 0.0; };
        st.xbl[j][1] = face(st.xf, k.i1);
        st.xbl[j][2] = face(st.xf, k.i2);
        st.xbl[j][3] = face(st.yf, k.j1);
        st.xbl[j][4] = face(st.yf, k.j2);
        st.xbl[j][5] = face(st.zf, k.k1);
        st.xbl[j][6] = face(st.zf, k.k2);
      }
    }
    forget_geometry(st);
  }

  void path(long i, Pt p) {
    st.x[i] = p.x;
    st.y[i] = p.y;
    st.z[i] = p.z;
  }

  void record(int step, float key, char link = '1') {
    st.step = step;
    st.step_key = key;
    locate_and_sample(st, cells, link);
  }

  std::string out() const { return con_.out(); }

  RunState st;
  CellGather cells;  // in p, unless a test gives it a record image

 private:
  Console con_;
};

std::string unmatched(long i) { return "\nPath " + std::to_string(i) + " is not on a building surface, exit\n"; }

const Blk kBox = {3, 5, 3, 5, 2, 4};  // x 2..5, y 2..5, z 0..3; its underside lies on the ground layer
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One path, one record, key 0 on the wind link: the stored key names the
// face (0 face 1 or roof, 180 face 2, 90 face 3, 270 face 4) and the value
// the sampled cell.
struct SampleCase {
  const char* name;
  std::vector<Blk> blocks;
  Pt at;
  double tolerance;
  bool located;
  double value;  // when located
  double key;    // when located
  std::function<void(Scene&)> tweak = nullptr;
  long p_ilo = -1000;
};

TEST(Locator, SamplerCases) {
  const double beyond = 5.25 + std::ldexp(1.0, -40);
  const SampleCase cases[] = {
      {"distance exactly the tolerance is on the plane", {kBox}, {3.5, 5.25, 1.5}, 0.25, true, cell_id(4, 6, 3), 0},
      {"a hair beyond the tolerance is off the plane", {kBox}, {3.5, beyond, 1.5}, 0.25, false, 0, 0},
      {"inside the block: no face plane within the tolerance", {kBox}, {3.5, 3.5, 1.5}, 0.01, false, 0, 0},
      {"shared edge of high y and low x: face 1", {kBox}, {2, 5, 1.5}, 0.01, true, cell_id(3, 6, 3), 0},
      {"coordinate on a grid face counts to the cell below", {kBox}, {4, 5, 2}, 0.01, true, cell_id(4, 6, 3), 0},
      {"near face 2 but outside its extent: block abandoned, face 5 never tried",
       {kBox},
       {4, 2.005, 3.005},
       0.01,
       false,
       0,
       0},
      {"... and the next block is tried",
       {kBox, {3, 5, 1, 2, 2, 5}},
       {4, 2.005, 3.005},
       0.01,
       true,
       cell_id(4, 3, 5),
       0},
      {"on faces of two blocks: the lower-numbered wins (its face 4)",
       {kBox, {6, 8, 3, 5, 2, 4}},
       {5, 3.5, 1.5},
       0.01,
       true,
       cell_id(6, 4, 3),
       270},
      {"the same blocks numbered the other way (face 3)",
       {{6, 8, 3, 5, 2, 4}, kBox},
       {5, 3.5, 1.5},
       0.01,
       true,
       cell_id(5, 4, 3),
       90},
      {"roof", {kBox}, {3.5, 3.5, 3}, 0.01, true, cell_id(4, 4, 5), 0},
      {"underside on the ground: its cell is outside p, no match", {kBox}, {3.5, 3.5, 0}, 0.01, false, 0, 0},
      {"sampled cell outside p: no match", {{1, 2, 3, 6, 2, 4}}, {0, 5, 1.5}, 0.01, false, 0, 0, nullptr, 1},
      {"sampled cell outside p: the next block is tried",
       {{1, 2, 3, 6, 2, 4}, {1, 3, 1, 5, 2, 4}},
       {0, 5, 1.5},
       0.01,
       true,
       cell_id(1, 6, 3),
       0,
       nullptr,
       1},
      {"block bounds outside the face vectors: block skipped",
       {{-1, 2, 3, 5, 2, 4}, kBox},
       {3.5, 5, 1.5},
       0.01,
       true,
       cell_id(4, 6, 3),
       0},
      {"high bound beyond the face vector: block skipped", {{3, 10, 3, 5, 2, 4}}, {3.5, 5, 1.5}, 0.01, false, 0, 0},
      {"NaN tolerance: nothing is on a plane", {kBox}, {3.5, 5, 1.5}, kNaN, false, 0, 0},
      {"infinite tolerance: the first face with its extent", {kBox}, {3.5, 3.5, 1.5}, kInf, true, cell_id(4, 6, 3), 0},
      {"NaN coordinate", {kBox}, {kNaN, 5, 1.5}, 0.01, false, 0, 0},
      {"infinite coordinate", {kBox}, {3.5, kInf, 1.5}, 0.01, false, 0, 0},
      {"NaN face coordinate fails the extent",
       {kBox},
       {3.5, 5, 1.5},
       0.01,
       false,
       0,
       0,
       [](Scene& s) { s.st.xf[5] = kNaN; }},
      // Faces that do not ascend and a block whose low y bound is above its
      // high one: the search starts above the high bound and stays there
      // instead of running off the face vector.
      {"search never passes the block's high index",
       {{3, 5, 5, 3, 2, 4}},
       {2, 2.5, 1.5},
       0.01,
       true,
       cell_id(2, 5, 3),
       90,
       [](Scene& s) {
         s.st.yf[4] = 2;
         for (long k = 5; k <= 9; ++k) s.st.yf[k] = 0;
       }},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(1, false, c.p_ilo);
    s.blocks(c.blocks);
    if (c.tweak) c.tweak(s);
    s.st.tolerance = c.tolerance;
    s.path(1, c.at);
    s.st.cp[1][1] = -7.0;  // an unmatched path leaves value and sample alone
    s.st.wp[1] = -8.0;
    s.record(1, 0.0f);
    if (c.located) {
      EXPECT_EQ(s.st.cp[1][1], c.value);
      EXPECT_EQ(s.st.wp[1], c.value);
      EXPECT_EQ(s.st.windz[1][1], c.key);
      EXPECT_EQ(s.out(), "");
    } else {
      EXPECT_EQ(s.st.cp[1][1], -7.0);
      EXPECT_EQ(s.st.wp[1], -8.0);
      EXPECT_EQ(s.st.windz[1][1], 0.0);
      EXPECT_EQ(s.out(), unmatched(1));
    }
  }
}

// Stored keys by face, key, database kind and link.
TEST(Locator, KeyRules) {
  struct Case {
    const char* name;
    Pt at;  // on kBox: face 2 (180), face 4 (90), roof (0), or on nothing
    int db_kind;
    char link;
    std::vector<float> keys;
    std::vector<double> stored;
  };
  const Pt face2 = {3.5, 2, 1.5}, face4 = {5, 3.5, 1.5}, roof = {3.5, 3.5, 3}, nowhere = {9, 9, 9};
  const Case cases[] = {
      {"worked example, face 2", face2, 0, '1', {0, 90, 180, 270, 360}, {180, 270, 0, 90, 360}},
      {"face 4", face4, 0, '1', {0, 90, 45, 360}, {270, 0, 315, 360}},
      {"roof: unchanged, negative moved up once", roof, 0, '1', {30, -30, -400, 360}, {30, 330, -40, 360}},
      {"key as a float, difference as a double", face4, 0, '1', {90.1f}, {static_cast<double>(90.1f) - 90.0}},
      {"steady contaminant (kind 1)", face2, 1, '2', {0, 90, 360}, {180, 270, 360}},
      {"any other kind counts as angles", face2, 7, '2', {0, 90}, {180, 270}},
      {"transient: time keys unchanged, even negative", face2, 0, '2', {-30, 12.5f, 360}, {-30, 12.5, 360}},
      {"unmatched, wind database: key unchanged", nowhere, 0, '1', {-30, 360}, {-30, 360}},
      {"unmatched, kind 1: wrap rules, no face angle", nowhere, 1, '2', {-30, 360, 400, 90}, {330, 360, 400, 90}},
      {"unmatched, transient", nowhere, 0, '2', {-30}, {-30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(1);
    s.blocks({kBox});
    s.st.db_kind = c.db_kind;
    s.path(1, c.at);
    std::string want_out;
    for (std::size_t r = 0; r < c.keys.size(); ++r) {
      s.record(static_cast<int>(r) + 1, c.keys[r], c.link);
      EXPECT_EQ(s.st.windz[static_cast<long>(r) + 1][1], c.stored[r]) << "record " << r + 1;
      if (c.at.x == nowhere.x) want_out += unmatched(1);
    }
    EXPECT_EQ(s.out(), want_out);
  }
}

TEST(Locator, NoBlocksReportsEveryPathEveryRecord) {
  Scene s(2);
  s.blocks({});
  s.path(1, {3.5, 5, 1.5});
  s.path(2, {2, 2, 2});
  s.record(1, 0.0f);
  s.record(2, 10.0f);
  EXPECT_EQ(s.out(), unmatched(1) + unmatched(2) + unmatched(1) + unmatched(2));
  EXPECT_EQ(s.st.windz[2][2], 10.0);
}

// In a PYX snapshot the plane values are the block's own coordinates, the
// extents and the cell search the grid faces, and the low side has no shift.
TEST(Locator, PyxSnapshot) {
  struct Case {
    const char* name;
    Pt at;
    bool located;
    double value, key;
  };
  const Case cases[] = {
      {"on the own high-y plane", {3.5, 5.5, 1.5}, true, cell_id(4, 6, 2), 0},
      {"on the own plane, outside the grid faces' extent", {6, 5.5, 1.5}, false, 0, 0},
      {"on the grid face, off the own plane", {3.5, 5, 1.5}, false, 0, 0},
      {"low y: the cell at the face index itself", {3.5, 2, 1.5}, true, cell_id(4, 2, 2), 180},
      {"low x", {2, 3.5, 1.5}, true, cell_id(2, 4, 2), 90},
      {"underside at face 0: its cell is outside p", {3.5, 3.5, 0}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(1, true);
    s.blocks({{2, 5, 2, 5, 0, 3}});
    s.st.xbl[1][4] = 5.5;
    s.path(1, c.at);
    s.record(1, 0.0f);
    if (c.located) {
      EXPECT_EQ(s.st.cp[1][1], c.value);
      EXPECT_EQ(s.st.windz[1][1], c.key);
      EXPECT_EQ(s.out(), "");
    } else {
      EXPECT_EQ(s.out(), unmatched(1));
    }
  }
}

// ---- randomized scenes against a literal reading of the rules ----

// Blocks scattered over a grid of half-unit faces, some overlapping, some at
// the edge of p, some with bounds outside the faces; paths on and near faces,
// edges and corners, a tolerance away and a hair beyond it.
void random_scene(Scene& s, std::mt19937_64& rng, int nblocks, double tol) {
  const bool pyx = s.st.source_kind == '3';
  for (long k = s.st.xf.lo; k <= s.st.xf.hi; ++k) s.st.xf[k] = 0.5 * static_cast<double>(k);
  for (long k = s.st.yf.lo; k <= s.st.yf.hi; ++k) s.st.yf[k] = 0.5 * static_cast<double>(k);
  for (long k = s.st.zf.lo; k <= s.st.zf.hi; ++k) s.st.zf[k] = 0.5 * static_cast<double>(k);
  auto span = [&](long lo, long hi) {
    long a = lo + static_cast<long>(rng() % static_cast<unsigned>(hi - lo + 1));
    long b = a + static_cast<long>(rng() % 4);
    if (rng() % 50 == 0) b = a - 1;  // reversed bounds
    if (rng() % 60 == 0) b = 10;     // beyond the faces
    return std::pair<long, long>(a, b);
  };
  std::vector<Blk> list;
  for (int b = 0; b < nblocks; ++b) {
    auto [i1, i2] = span(0, 8);
    auto [j1, j2] = span(0, 8);
    auto [k1, k2] = span(pyx ? 0 : 2, 8);
    list.push_back({i1, i2, j1, j2, k1, k2});
  }
  s.blocks(list);
  if (pyx) {
    // Own coordinates: mostly the grid faces, sometimes a little off them.
    for (long j = 1; j <= s.st.nblocks; ++j) {
      for (int c = 1; c <= 6; ++c) {
        long b = s.st.ibl[j][c];
        const RVec<double>& f = c <= 2 ? s.st.xf : c <= 4 ? s.st.yf : s.st.zf;
        double v = (b >= f.lo && b <= f.hi) ? f[b] : 1.0;
        if (rng() % 4 == 0) v += 0.25 * static_cast<double>(static_cast<int>(rng() % 3) - 1);
        s.st.xbl[j][c] = v;
      }
    }
  }
  s.st.tolerance = tol;
  const double offsets[] = {0.0, tol, -tol, std::nextafter(tol, 1.0), -std::nextafter(tol, 1.0), 2 * tol, 0.25};
  auto face_of = [&](int axis, int col) {
    const RVec<double>& f = axis == 0 ? s.st.xf : axis == 1 ? s.st.yf : s.st.zf;
    long b = s.st.ibl[1 + static_cast<long>(rng() % static_cast<unsigned>(s.st.nblocks))][col];
    return b >= f.lo && b <= f.hi ? f[b] : 0.0;
  };
  for (long i = 1; i <= s.st.npaths; ++i) {
    double c[3];
    if (i % 2 == 0) {
      // On or near a face plane of some block, the other two coordinates at
      // that block's faces, between them, or just beyond.
      for (int a = 0; a < 3; ++a) {
        double v = face_of(a, 1 + 2 * a + static_cast<int>(rng() % 2));
        switch (rng() % 5) {
          case 0: break;
          case 1: v += offsets[rng() % 7]; break;
          case 2: v -= offsets[rng() % 7]; break;
          default: v += 0.5 * static_cast<double>(rng() % 4) - 0.25; break;
        }
        c[a] = v;
      }
      s.path(i, {c[0], c[1], c[2]});
      continue;
    }
    // Snap each coordinate to a face, a face plus an offset, or a random spot.
    for (int a = 0; a < 3; ++a) {
      long k = static_cast<long>(rng() % 20) - 1;
      double v = 0.5 * static_cast<double>(k);
      switch (rng() % 4) {
        case 0: break;
        case 1: v += offsets[rng() % 7]; break;
        case 2: v += 0.25; break;
        default: v = static_cast<double>(rng() % 10000) / 1000.0 - 0.5; break;
      }
      c[a] = v;
    }
    s.path(i, {c[0], c[1], c[2]});
  }
}

TEST(Locator, IndexedLocateEqualsLiteralRules) {
  std::mt19937_64 rng(4242);
  const double tols[] = {0.0, 0.01, 0.25, 0.5};
  int located = 0;
  for (int scene = 0; scene < 160; ++scene) {
    const bool pyx = scene % 2 == 1;
    const int nblocks = 1 + static_cast<int>(rng() % 80);
    Scene s(400, pyx);
    random_scene(s, rng, nblocks, tols[scene % 4]);
    s.record(1, 0.0f);
    for (long i = 1; i <= s.st.npaths; ++i) {
      const reference::Location r = reference::locate(s.st, s.st.x[i], s.st.y[i], s.st.z[i]);
      const PathLocation got = path_location(s.st, i);
      ASSERT_EQ(got.block, r.block) << "scene " << scene << " path " << i;
      if (r.block == 0) continue;
      ++located;
      ASSERT_EQ(got.face, r.face) << "scene " << scene << " path " << i;
      ASSERT_EQ(s.st.cp[1][i], cell_id(r.ix, r.iy, r.iz)) << "scene " << scene << " path " << i;
    }
  }
  EXPECT_GT(located, 5000);  // the scenes do put many paths on faces
}

// Geometry located once and reused gives what locating every record gives,
// also when a later record moves the blocks.
TEST(Locator, CachedGeometryEqualsLocatingAfresh) {
  for (int nblocks : {3, 60}) {
    SCOPED_TRACE(nblocks);
    std::mt19937_64 rng_a(99), rng_b(99);
    Scene cached(300), fresh(300);
    random_scene(cached, rng_a, nblocks, 0.25);
    random_scene(fresh, rng_b, nblocks, 0.25);
    for (int rec = 1; rec <= 6; ++rec) {
      if (rec == 4) {  // the blocks change; the reader says so
        for (Scene* s : {&cached, &fresh}) {
          for (long j = 1; j <= s->st.nblocks; ++j) s->st.ibl[j][5] = 2;
          forget_geometry(s->st);
        }
      }
      forget_geometry(fresh.st);
      for (Scene* s : {&cached, &fresh}) {
        for (long i = s->st.p.ilo; i <= s->st.p.ihi; ++i)  // new cell values every record
          for (long j = s->st.p.jlo; j <= s->st.p.jhi; ++j)
            for (long k = s->st.p.klo; k <= s->st.p.khi; ++k) s->st.p(i, j, k) = cell_id(i, j, k) * rec;
        s->record(rec, static_cast<float>(rec * 45));
      }
      for (long i = 1; i <= 300; ++i) {
        ASSERT_EQ(cached.st.cp[rec][i], fresh.st.cp[rec][i]) << rec << " " << i;
        ASSERT_EQ(cached.st.windz[rec][i], fresh.st.windz[rec][i]) << rec << " " << i;
        ASSERT_EQ(cached.st.wp[i], fresh.st.wp[i]);
      }
    }
    EXPECT_EQ(cached.out(), fresh.out());
  }
}

// Cells taken straight from a record image (12 bytes per cell, a value and
// a flag, k fastest) give what the cube gives.
TEST(Locator, MappedCellsEqualTheCube) {
  std::mt19937_64 rng(5);
  Scene s(500);
  random_scene(s, rng, 40, 0.25);
  s.record(1, 30.0f);
  const RCube<double>& p = s.st.p;
  const long ni = p.ihi - p.ilo + 1, nj = p.jhi - p.jlo + 1, nk = p.khi - p.klo + 1;
  std::vector<unsigned char> image(static_cast<std::size_t>(7 + ni * nj * nk * 12), 0xAB);
  for (long i = p.ilo; i <= p.ihi; ++i)
    for (long j = p.jlo; j <= p.jhi; ++j)
      for (long k = p.klo; k <= p.khi; ++k) {
        double v = p(i, j, k);
        std::memcpy(image.data() + 7 + (((i - p.ilo) * nj + (j - p.jlo)) * nk + (k - p.klo)) * 12, &v, 8);
      }
  Section record(image.data(), image.size());
  CellPlace view;
  view.offset = 7;
  view.ilo = p.ilo;
  view.jlo = p.jlo;
  view.klo = p.klo;
  view.sk = 12;
  view.sj = nk * 12;
  view.si = nj * nk * 12;
  s.cells.view(s.st, record, view);
  double* cube = s.st.p.data;
  s.st.p.data = nullptr;  // mapped: the cube holds no data, only its ranges
  forget_geometry(s.st);
  s.record(2, 30.0f);
  s.st.p.data = cube;
  for (long i = 1; i <= s.st.npaths; ++i) {
    ASSERT_EQ(s.st.cp[2][i], s.st.cp[1][i]) << i;
    ASSERT_EQ(s.st.windz[2][i], s.st.windz[1][i]) << i;
  }
}

// A record beyond the rows the reader counted is kept: the tables grow.
TEST(Locator, RecordBeyondTheTablesGrowsThem) {
  Scene s(1);
  s.blocks({kBox});
  s.path(1, {3.5, 5, 1.5});
  s.record(1, 10.0f);
  s.record(9, 20.0f);
  EXPECT_EQ(s.st.cp.rhi, 9);
  EXPECT_EQ(s.st.windz.rhi, 9);
  EXPECT_EQ(s.st.windz[9][1], 20.0);
  EXPECT_EQ(s.st.windz[1][1], 10.0);
  EXPECT_EQ(s.st.cp[9][1], cell_id(4, 6, 3));
  EXPECT_EQ(s.st.cp[5][1], 0.0);
}

}  // namespace
