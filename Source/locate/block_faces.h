// The faces of a block as the locator tries them: their grid faces, plane
// values, axes and orientations. Shared by the locator and its diagnosis, so
// that what the diagnosis reports is what the locator decides.
#pragma once

#include <cmath>
#include <cstdint>

#include "db_kinds.h"
#include "run_state.h"

namespace faces {

// Each face's outward direction as reports and tools name it.
constexpr const char* kFaceName[7] = {"?", "+y", "-y", "-x", "+x", "top", "bottom"};
inline const char* direction(int face) { return face >= 1 && face <= 6 ? kFaceName[face] : kFaceName[0]; }

// Orientation of each face's outward normal (+y 0, +x 90, -y 180, -x 270).
constexpr double kFaceAngle[7] = {0.0, 0.0, 180.0, 270.0, 90.0, 0.0, 0.0};
// Axis of each face's plane test: 0 x, 1 y, 2 z.
constexpr int kFaceAxis[7] = {-1, 1, 1, 0, 0, 2, 2};
// +1 for a face on the high side of its axis, -1 for one on the low side.
constexpr int kFaceOutward[7] = {0, 1, -1, -1, 1, 1, -1};

inline bool has(const RVec<double>& v, long k) { return v.data != nullptr && k >= v.lo && k <= v.hi; }

template <class T>
bool has_row(const RMat<T>& m, long j) {
  return m.data != nullptr && j >= m.rlo && j <= m.rhi && m.clo <= 1 && m.chi >= 6;
}

// The bound rule of the run's kind: the low-side shift of the block bounds,
// and whether blocks carry their own coordinates.
inline long low_shift(const RunState& st) { return db_kinds::low_shift(st); }
inline bool pyx_rules(const RunState& st) { return db_kinds::block_coords(st); }

// The plane test and the extent test, exactly as the locator makes them.
inline bool on_plane(double c, double v, double tol) { return std::fabs(c - v) <= tol; }
inline bool within(double c, double lo, double hi) { return lo <= c && c <= hi; }

// The six grid faces of block j and its six plane values (indexed by face
// 1..6).
struct BlockFaces {
  long b[7];  // ibl[j][1..6]
  double xlo, xhi, ylo, yhi, zlo, zhi;
  double plane[7];

  double lo(int axis) const { return axis == 0 ? xlo : axis == 1 ? ylo : zlo; }
  double hi(int axis) const { return axis == 0 ? xhi : axis == 1 ? yhi : zhi; }
};

// False when the block's bounds point outside the face vectors: such a block
// is never a match.
inline bool block_faces(const RunState& st, long j, long s, bool pyx, BlockFaces& bf) {
  if (!has_row(st.ibl, j)) return false;
  if (pyx && !has_row(st.xbl, j)) return false;
  auto row = st.ibl[j];
  for (int c = 1; c <= 6; ++c) bf.b[c] = row[c];
  if (!has(st.xf, bf.b[1] - s) || !has(st.xf, bf.b[2]) || !has(st.yf, bf.b[3] - s) || !has(st.yf, bf.b[4]) ||
      !has(st.zf, bf.b[5] - s) || !has(st.zf, bf.b[6])) {
    return false;
  }
  bf.xlo = st.xf[bf.b[1] - s];
  bf.xhi = st.xf[bf.b[2]];
  bf.ylo = st.yf[bf.b[3] - s];
  bf.yhi = st.yf[bf.b[4]];
  bf.zlo = st.zf[bf.b[5] - s];
  bf.zhi = st.zf[bf.b[6]];
  if (pyx) {
    auto own = st.xbl[j];
    bf.plane[1] = own[4];
    bf.plane[2] = own[3];
    bf.plane[3] = own[1];
    bf.plane[4] = own[2];
    bf.plane[5] = own[6];
    bf.plane[6] = own[5];
  } else {
    bf.plane[1] = bf.yhi;
    bf.plane[2] = bf.ylo;
    bf.plane[3] = bf.xlo;
    bf.plane[4] = bf.xhi;
    bf.plane[5] = bf.zhi;
    bf.plane[6] = bf.zlo;
  }
  bf.plane[0] = 0.0;
  return true;
}

// The cell the locator samples outside face f, on the face's own axis (its
// index along x, y or z): the face can be sampled only where it lies in the
// grid's cells.
inline long outside_cell(const BlockFaces& bf, int f, long s) {
  switch (f) {
    case 1: return bf.b[4] + 1;
    case 2: return bf.b[3] - s;
    case 3: return bf.b[1] - s;
    case 4: return bf.b[2] + 1;
    case 5: return bf.b[6] + 1;
    default: return bf.b[5] - s;
  }
}

// The first face, 1 to 6, whose plane test passes: the one that decides the
// block. 0 when none passes.
inline int deciding_face(const BlockFaces& bf, double px, double py, double pz, double tol) {
  const double coord[7] = {0.0, py, py, px, px, pz, pz};
  for (int f = 1; f <= 6; ++f) {
    if (on_plane(coord[f], bf.plane[f], tol)) return f;
  }
  return 0;
}

}  // namespace faces
