#include "hints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "block_faces.h"
#include "locator.h"
#include "plausibility.h"

namespace inspect {

std::string project_number(double v) {
  char buf[40];
  for (int digits : {10, 12, 15, 17}) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

Correction correct_onto(const RunState& st, double x, double y, double z, const FaceGeometry& target) {
  Correction c;
  faces::BlockFaces bf;
  if (target.face < 1 || target.face > 6 ||
      !faces::block_faces(st, target.block, faces::low_shift(st), faces::pyx_rules(st), bf)) {
    return c;
  }
  const double from[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(from[a])) return c;
  }
  const int axis = faces::kFaceAxis[target.face];
  const Point3 o = project_frame_origin(st);
  const double origin[3] = {o.x, o.y, o.z};
  const double tol = st.tolerance;

  // Onto the plane and into the face's extent.
  double p[3] = {x, y, z};
  if (!faces::on_plane(p[axis], bf.plane[target.face], tol)) p[axis] = bf.plane[target.face];
  for (int a = 0; a < 3; ++a) {
    if (a != axis) p[a] = std::clamp(p[a], bf.lo(a), bf.hi(a));
  }

  // Try the point as written in the project file; when an earlier face of
  // the block passes its plane test first, step clear of that plane into
  // the face (a little more than the tolerance), and try again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    double back[3];
    for (int a = 0; a < 3; ++a) {
      c.text[a] = project_number(p[a] - origin[a]);
      back[a] = std::strtod(c.text[a].c_str(), nullptr) + origin[a];
    }
    const PathLocation at = locate_point(st, back[0], back[1], back[2], tol);
    if (at.block == target.block && at.face == target.face) {
      c.found = true;
      for (int a = 0; a < 3; ++a) {
        c.db[a] = back[a];
        c.changed[a] = c.text[a] != project_number(from[a] - origin[a]);
      }
      return c;
    }
    const int decider = faces::deciding_face(bf, back[0], back[1], back[2], tol);
    if (decider == 0 || decider == target.face) return c;  // the cell, not the faces, is what fails
    const int d = faces::kFaceAxis[decider];
    const double span = bf.hi(d) - bf.lo(d);
    const double step = std::max(2.0 * std::max(tol, 0.0), 1e-6 * std::max(1.0, std::fabs(bf.plane[decider])));
    if (!(span > 2 * step)) return c;  // no room between the two planes
    // Inward from the deciding plane: toward the block's other side.
    p[d] = bf.plane[decider] - faces::kFaceOutward[decider] * step;
    p[d] = std::clamp(p[d], bf.lo(d), bf.hi(d));
  }
  return c;
}

}  // namespace inspect
