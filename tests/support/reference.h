// Plain readings of two rules the translator implements in faster ways: the
// tests, fuzz targets and benchmarks compare against these.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "run_state.h"

namespace reference {

// The quadratic selection sort whose exchanges the profile order reproduces:
// for each position q, the first smallest key among q..n-1 (by <, so NaNs are
// passed over) is swapped into q, its value along.
inline void selection_sort(double* keys, double* values, std::size_t n) {
  for (std::size_t q = 0; q + 1 < n; ++q) {
    std::size_t m = q;
    for (std::size_t r = q + 1; r < n; ++r) {
      if (keys[r] < keys[m]) m = r;
    }
    std::swap(keys[q], keys[m]);
    std::swap(values[q], values[m]);
  }
}

inline void selection_sort(std::vector<double>& keys, std::vector<double>& values) {
  selection_sort(keys.data(), values.data(), keys.size());
}

// Where a point is located on the blocks of a grid snapshot. block 0: nowhere.
struct Location {
  int block = 0, face = 0;
  long ix = 0, iy = 0, iz = 0;  // the cell sampled
  double angle = 0.0;           // outward normal of the face
};

// The locating rules, block by block and face by face: the first block whose
// bounds lie inside the face arrays, its first face (1 high y, 2 low y, 3 low
// x, 4 high x, 5 roof, 6 underside) whose plane is within the tolerance, the
// exact extent test of that face (a failure abandons the block), the forward
// cell search bounded by the block's high index, and a sampled cell outside
// the value cube never matching. PYX blocks test their own planes.
inline Location locate(const RunState& st, double x, double y, double z) {
  const bool pyx = st.source_kind == '3';
  const long s = pyx ? 0 : 1;
  static const double kAngle[7] = {0, 0, 180, 270, 90, 0, 0};
  auto inside = [](const RVec<double>& f, long k) { return k >= f.lo && k <= f.hi; };
  auto search = [](const RVec<double>& f, long k, long hi, double c) {
    while (k < hi && c > f[k]) ++k;
    return k;
  };
  for (long j = 1; j <= st.nblocks; ++j) {
    long b[7];
    for (int c = 1; c <= 6; ++c) b[c] = st.ibl[j][c];
    if (!inside(st.xf, b[1] - s) || !inside(st.xf, b[2]) || !inside(st.yf, b[3] - s) || !inside(st.yf, b[4]) ||
        !inside(st.zf, b[5] - s) || !inside(st.zf, b[6])) {
      continue;
    }
    const double xl = st.xf[b[1] - s], xh = st.xf[b[2]], yl = st.yf[b[3] - s], yh = st.yf[b[4]];
    const double zl = st.zf[b[5] - s], zh = st.zf[b[6]];
    double plane[7] = {0, yh, yl, xl, xh, zh, zl};
    if (pyx) {
      plane[1] = st.xbl[j][4];
      plane[2] = st.xbl[j][3];
      plane[3] = st.xbl[j][1];
      plane[4] = st.xbl[j][2];
      plane[5] = st.xbl[j][6];
      plane[6] = st.xbl[j][5];
    }
    const double c[7] = {0, y, y, x, x, z, z};
    int face = 0;
    for (int f = 1; f <= 6 && face == 0; ++f) {
      if (std::fabs(c[f] - plane[f]) <= st.tolerance) face = f;
    }
    if (face == 0) continue;
    const bool ex = xl <= x && x <= xh, ey = yl <= y && y <= yh, ez = zl <= z && z <= zh;
    const bool ok = (face <= 2) ? (ex && ez) : (face <= 4) ? (ey && ez) : (ex && ey);
    if (!ok) continue;
    Location r;
    r.block = static_cast<int>(j);
    r.face = face;
    r.angle = kAngle[face];
    r.ix = face == 3 ? b[1] - s : face == 4 ? b[2] + 1 : search(st.xf, b[1], b[2], x);
    r.iy = face == 1 ? b[4] + 1 : face == 2 ? b[3] - s : search(st.yf, b[3], b[4], y);
    r.iz = face == 5 ? b[6] + 1 : face == 6 ? b[5] - s : search(st.zf, b[5], b[6], z);
    if (!st.p.contains(r.ix, r.iy, r.iz)) continue;
    return r;
  }
  return Location{};
}

}  // namespace reference
