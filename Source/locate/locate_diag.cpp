#include "locate_diag.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "block_faces.h"
#include "db_kinds.h"
#include "locator.h"

namespace {

// How far c lies outside [lo, hi]: 0 within, negative below, positive above;
// not a number when the comparison cannot tell (a NaN coordinate or face).
double outside(double c, double lo, double hi) {
  if (faces::within(c, lo, hi)) return 0.0;
  if (c < lo) return c - lo;
  if (c > hi) return c - hi;
  return std::nan("");
}

void fill(const RunState& st, const faces::BlockFaces& bf, long block, int face, const double c[3], FaceGeometry& g) {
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

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string g6(double v) { return format("%.6g", v); }

const char* const kAxis[3] = {"x", "y", "z"};

std::string side_of(double offset) {
  if (offset > 0) return "outside the block";
  if (offset < 0) return "inside the block";
  return "on the plane";
}

// "move it to x=6 y=6 z=1.5 in the project frame (its path line would read "8 6 6 1.5")"
std::string move_text(std::int32_t id, const Correction& fix) {
  return "move it to x=" + fix.text[0] + " y=" + fix.text[1] + " z=" + fix.text[2] +
         " in the project frame (its path line would read \"" + std::to_string(id) + " " + fix.text[0] + " " +
         fix.text[1] + " " + fix.text[2] + "\")";
}

// Whether the locator could sample a cell outside face f of a block: the
// cell's index on the face's axis lies in the grid's cells.
bool outside_cell_in_grid(const RunState& st, const faces::BlockFaces& bf, int f) {
  const long k = faces::outside_cell(bf, f, faces::low_shift(st));
  switch (faces::kFaceAxis[f]) {
    case 0: return k >= st.p.ilo && k <= st.p.ihi;
    case 1: return k >= st.p.jlo && k <= st.p.jhi;
    default: return k >= st.p.klo && k <= st.p.khi;
  }
}

// At most this many faces are tried in turn for one that can be sampled.
constexpr std::size_t kSampledTries = 64;

// The nearest face, by the diagnosis's own order, on which a point near the
// opening is located; false when none of the nearest few can be.
bool nearest_sampled(const RunState& st, double x, double y, double z, FaceGeometry& g, Correction& fix) {
  const long s = faces::low_shift(st);
  const bool pyx = faces::pyx_rules(st);
  std::vector<FaceGeometry> all;
  for (long j = 1; j <= st.nblocks; ++j) {
    faces::BlockFaces bf;
    if (!faces::block_faces(st, j, s, pyx, bf)) continue;
    for (int f = 1; f <= 6; ++f) {
      if (!outside_cell_in_grid(st, bf, f)) continue;
      FaceGeometry one;
      if (face_geometry(st, j, f, x, y, z, one) && !std::isnan(one.gap)) all.push_back(one);
    }
  }
  // Nearest first, then the nearer plane, then the locator's order: only
  // the few that are tried need sorting.
  const auto first = [](const FaceGeometry& a, const FaceGeometry& b) {
    if (a.gap != b.gap) return a.gap < b.gap;
    if (std::fabs(a.offset) != std::fabs(b.offset)) return std::fabs(a.offset) < std::fabs(b.offset);
    return a.block != b.block ? a.block < b.block : a.face < b.face;
  };
  const auto tried = all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(all.size(), kSampledTries));
  std::partial_sort(all.begin(), tried, all.end(), first);
  for (auto it = all.begin(); it != tried; ++it) {
    const FaceGeometry& cand = *it;
    Correction c = correct_onto(st, x, y, z, cand);
    if (c.found) {
      g = cand;
      fix = c;
      return true;
    }
  }
  return false;
}

// The nearest face's cell lies beyond the grid: the hint names the nearest
// face that can be sampled instead.
void edge_of_grid(const RunState& st, std::int32_t id, double x, double y, double z, int block, int face,
                  OpeningDiagnosis& o) {
  o.hint = format("block %d touches the edge of the grid at face %d: cfdlink samples no cell there", block, face);
  o.fix = Correction{};
  if (nearest_sampled(st, x, y, z, o.sampled, o.fix)) {
    o.elsewhere = true;
    o.hint += format("; the nearest face it samples is %s, %s away: %s: cfdlink then locates it on %s",
                     face_of_block(o.sampled.block, o.sampled.face).c_str(), g6(o.sampled.gap).c_str(),
                     move_text(id, o.fix).c_str(), face_of_block(o.sampled.block, o.sampled.face).c_str());
  } else {
    o.hint += ", nor on any face near the opening";
  }
}

}  // namespace

std::string misses(const FaceGeometry& g) {
  std::string text;
  for (int a = 0; a < 3; ++a) {
    if (g.miss[a] == 0.0) continue;
    if (!text.empty()) text += " and ";
    text += g6(std::fabs(g.miss[a])) + " along " + kAxis[a];
  }
  return text;
}

std::string face_of_block(int block, int face) {
  return format("face %d (%s) of block %d", face, faces::direction(face), block);
}

std::string tolerance_at_least(double d) {
  if (!(d > 0.0) || !std::isfinite(d)) return g6(d);
  const int e = static_cast<int>(std::floor(std::log10(d)));
  for (int digits = 2; digits <= 17; ++digits) {
    const int p = e - digits + 1;  // the last digit's place
    const double unit = std::pow(10.0, p);
    double q = std::ceil(d / unit);
    for (int bump = 0; bump < 3; ++bump, q += 1.0) {
      std::string text;
      if (e >= -9 && e <= 15) {
        text = p < 0 ? format("%.*f", -p, q * unit) : format("%.0f", q * unit);
      } else {
        text = format("%.*e", digits - 1, q * unit);
      }
      if (std::strtod(text.c_str(), nullptr) < d) continue;
      // Zeros after the point add nothing: 3.0 is 3, 0.010 is 0.01.
      if (text.find('.') != std::string::npos && text.find('e') == std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
      }
      return text;
    }
  }
  return format("%.17g", d);
}

namespace {

// An opening on no face, and the face it lies nearest.
struct Unlocated {
  std::int32_t id;
  double x, y, z;
  const FaceGeometry& n;  // the nearest face
  std::string nearest;    // its name
  std::string onto;       // where the hint's correction puts the opening
};

// Off the side of the nearest face: it has to move, by this much along each axis.
void beside_the_face(const RunState& st, const Unlocated& u, OpeningDiagnosis& o) {
  const FaceGeometry& n = u.n;
  const double c[3] = {u.x, u.y, u.z};
  const Point3 origin = project_frame_origin(st);
  const double shift[3] = {origin.x, origin.y, origin.z};
  std::string moves;
  for (int a = 0; a < 3; ++a) {
    if (n.miss[a] == 0.0) continue;
    moves += moves.empty() ? "it lies " : ", and ";
    moves += format("%s outside block %d along %s (%s = %s, the face ends at %s)", g6(std::fabs(n.miss[a])).c_str(),
                    n.block, kAxis[a], kAxis[a], project_number(c[a] - shift[a]).c_str(),
                    project_number((n.miss[a] < 0 ? n.low[a] : n.high[a]) - shift[a]).c_str());
  }
  if (!n.on_plane) moves += format("; it is also %s off the face's plane", g6(std::fabs(n.offset)).c_str());
  o.why.push_back(moves + ": no tolerance locates it there");
  o.hint = o.fix.found ? move_text(u.id, o.fix) + ": " + u.onto
                       : "no point of " + u.nearest + " near it is located there by cfdlink; check its coordinates";
}

// Within the nearest face: only the distance to its plane keeps it off. Tries
// the tolerance proposed with the locator's own rules.
void off_the_plane(const RunState& st, const Unlocated& u, OpeningDiagnosis& o) {
  const FaceGeometry& n = u.n;
  const std::string t = tolerance_at_least(std::fabs(n.offset));
  const double tv = std::strtod(t.c_str(), nullptr);
  const PathLocation at = locate_point(st, u.x, u.y, u.z, tv);
  const std::string move =
      o.fix.found ? move_text(u.id, o.fix) : format("move it %s onto the plane", g6(std::fabs(n.offset)).c_str());
  if (at.block == n.block && at.face == n.face) {
    o.hint = format("%s, or raise the tolerance to at least %s (it is %s): either way %s", move.c_str(), t.c_str(),
                    g6(st.tolerance).c_str(), u.onto.c_str());
  } else if (at.block != 0) {
    o.hint = format("a tolerance of %s would locate it, but on %s; %s instead%s", t.c_str(),
                    face_of_block(at.block, at.face).c_str(), move.c_str(), o.fix.found ? (": " + u.onto).c_str() : "");
  } else {
    o.hint = format(
        "even a tolerance of %s would not locate it there, as another face of block %d would then "
        "decide first; %s%s",
        t.c_str(), n.block, move.c_str(), o.fix.found ? (": " + u.onto).c_str() : "");
  }
}

// On the nearest face's plane and within it, but face e of the block is tried
// first and rejects the block.
void decided_elsewhere(const RunState& st, const Unlocated& u, const FaceGeometry& e, OpeningDiagnosis& o) {
  const FaceGeometry& n = u.n;
  std::string why =
      format("%s is tried first: the opening is within the tolerance of its plane (%s %s)",
             face_of_block(e.block, e.face).c_str(), g6(std::fabs(e.offset)).c_str(), side_of(e.offset).c_str());
  if (!e.in_extent) {
    o.why.push_back(why + format(" but outside that face by %s, so block %d is rejected before face %d is tried",
                                 misses(e).c_str(), e.block, n.face));
    o.hint = o.fix.found ? format("%s, more than the tolerance %s away from the plane of face %d: %s",
                                  move_text(u.id, o.fix).c_str(), g6(st.tolerance).c_str(), e.face, u.onto.c_str())
                         : format(
                               "to locate it on face %d, move it more than the tolerance %s away from the "
                               "plane of face %d",
                               n.face, g6(st.tolerance).c_str(), e.face);
  } else {
    o.why.push_back(why + ", and the cell just outside that face lies beyond the grid's cells");
    edge_of_grid(st, u.id, u.x, u.y, u.z, e.block, e.face, o);
  }
}

}  // namespace

OpeningDiagnosis diagnose_opening(const RunState& st, std::int32_t id, double x, double y, double z) {
  OpeningDiagnosis o;
  o.diag = diagnose_point(st, x, y, z);
  const Diagnosis& d = o.diag;
  if (!d.any_face) {
    o.hint = st.nblocks <= 0 ? "the database has no building blocks: no opening can be located in it"
                             : "no block of the database has its faces inside the grid: no opening can be "
                               "located in it";
    return o;
  }
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
    o.hint = "its coordinates are not all finite numbers: check its line in the project file";
    return o;
  }
  // A run counts an opening that some record left on no surface; the blocks
  // of this record may well hold it.
  if (const PathLocation at = locate_point(st, x, y, z, st.tolerance); at.block != 0) {
    face_geometry(st, at.block, at.face, x, y, z, o.diag.nearest);
    o.hint = "cfdlink locates it on " + face_of_block(at.block, at.face) +
             " in the last record read; the blocks of an earlier record leave it on no building surface";
    return o;
  }
  const FaceGeometry& n = d.nearest;
  const std::string nearest = face_of_block(n.block, n.face);
  const Unlocated u{id, x, y, z, n, nearest, "cfdlink then locates it on " + nearest};

  // A face whose outside cell lies beyond the grid is never sampled, however
  // the opening moves on it.
  faces::BlockFaces nbf;
  if (faces::block_faces(st, n.block, faces::low_shift(st), faces::pyx_rules(st), nbf) &&
      !outside_cell_in_grid(st, nbf, n.face)) {
    o.why.push_back(format("the cell just outside %s lies beyond the grid's cells", nearest.c_str()));
    edge_of_grid(st, id, x, y, z, n.block, n.face, o);
    return o;
  }
  o.fix = correct_onto(st, x, y, z, n);

  if (!n.in_extent) {
    beside_the_face(st, u, o);
  } else if (!n.on_plane) {
    off_the_plane(st, u, o);
  } else if (d.decider != 0 && d.decider != n.face) {
    decided_elsewhere(st, u, d.decided, o);
  } else {
    // Both tests of its deciding face pass: the cell to sample is the obstacle.
    o.why.push_back(format("the cell just outside %s lies beyond the grid's cells", nearest.c_str()));
    edge_of_grid(st, id, x, y, z, n.block, n.face, o);
  }
  return o;
}
