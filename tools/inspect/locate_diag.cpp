#include "locate_diag.h"

#include <cmath>

#include "block_faces.h"

namespace {

// How far c lies outside [lo, hi]: 0 within, negative below, positive above;
// not a number when the comparison cannot tell (a NaN coordinate or face).
double outside(double c, double lo, double hi) {
  if (faces::within(c, lo, hi)) return 0.0;
  if (c < lo) return c - lo;
  if (c > hi) return c - hi;
  return std::nan("");
}

void fill(const RunState& st, const faces::BlockFaces& bf, long block, int face, const double c[3],
          FaceGeometry& g) {
  const int axis = faces::kFaceAxis[face];
  g = FaceGeometry{};
  g.block = static_cast<int>(block);
  g.face = face;
  g.offset = faces::kFaceOutward[face] * (c[axis] - bf.plane[face]) + 0.0;  // no -0 on the plane
  g.on_plane = faces::on_plane(c[axis], bf.plane[face], st.tolerance);
  g.in_extent = true;
  double sum = g.offset * g.offset;
  g.low[axis] = g.high[axis] = bf.plane[face];
  for (int a = 0; a < 3; ++a) {
    if (a == axis) continue;
    g.low[a] = bf.lo(a);
    g.high[a] = bf.hi(a);
    g.in_extent = g.in_extent && faces::within(c[a], bf.lo(a), bf.hi(a));
    g.miss[a] = outside(c[a], bf.lo(a), bf.hi(a));
    sum += g.miss[a] * g.miss[a];
  }
  g.gap = std::sqrt(sum);
}

// Nearer than the best so far. Faces that meet at an edge are equally near a
// point beyond the edge; then the face whose plane lies nearer wins (the
// opening is most likely meant for it), and after that the locator's order.
bool nearer(const FaceGeometry& g, const FaceGeometry& best) {
  if (std::isnan(best.gap)) return !std::isnan(g.gap);
  const double eps = 1e-12 * (1.0 + best.gap);
  if (g.gap < best.gap - eps) return true;
  return g.gap <= best.gap + eps && std::fabs(g.offset) < std::fabs(best.offset);
}

}  // namespace

bool face_geometry(const RunState& st, long block, int face, double px, double py, double pz, FaceGeometry& g) {
  faces::BlockFaces bf;
  if (face < 1 || face > 6) return false;
  if (!faces::block_faces(st, block, faces::low_shift(st), faces::pyx_rules(st), bf)) return false;
  const double c[3] = {px, py, pz};
  fill(st, bf, block, face, c, g);
  return true;
}

Diagnosis diagnose_point(const RunState& st, double px, double py, double pz) {
  Diagnosis d;
  const double c[3] = {px, py, pz};
  const long s = faces::low_shift(st);
  const bool pyx = faces::pyx_rules(st);
  faces::BlockFaces nearest_faces{};
  for (long j = 1; j <= st.nblocks; ++j) {
    faces::BlockFaces bf;
    if (!faces::block_faces(st, j, s, pyx, bf)) continue;
    for (int f = 1; f <= 6; ++f) {
      FaceGeometry g;
      fill(st, bf, j, f, c, g);
      if (!d.any_face || nearer(g, d.nearest)) {
        d.nearest = g;
        nearest_faces = bf;
        d.any_face = true;
      }
    }
  }
  if (!d.any_face) return d;
  d.decider = faces::deciding_face(nearest_faces, px, py, pz, st.tolerance);
  if (d.decider != 0) fill(st, nearest_faces, d.nearest.block, d.decider, c, d.decided);
  return d;
}
