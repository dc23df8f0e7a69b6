/*
 * Compares a project's openings, reference point and tolerance with the grid and blocks of its
 * database, and turns each mismatch into a coded sentence. plausibility_warnings runs the checks
 * in a fixed order and appends to one list: the project file's own first, then frame and
 * tolerance, then those that need path coordinates. The run state is only read. Locations are
 * worked out afresh with locate_point, so the openings must already be in the same frame as the
 * block faces.
 */
#include "plausibility.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "block_faces.h"
#include "db_kinds.h"
#include "locator.h"

namespace {

// Numbers in messages: the shortest text that reads back to the value.
std::string num(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The shortest text of a double needs at most 24 characters, so 64 leaves room. to_chars writes
  // no closing zero, hence the length taken from r.ptr.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
std::string point(double x, double y, double z) {
  std::string s = "(";
  s += num(x);
  s += ", ";
  s += num(y);
  s += ", ";
  s += num(z);
  s += ")";
  return s;
}

std::string opening(const RunState& st, long i) {
  std::string s = std::to_string(i);
  s += " (id ";
  // The number is the 1-based index and the id is the project's own, as in "3 (id 12)"; without an
  // id array the id reads 0.
  s += std::to_string(st.id.data != nullptr ? st.id[i] : 0);
  s += ")";
  return s;
}

// Points written as text and points stored as doubles agree to far better
// than this; a real difference between two projects is far larger.
bool differs(double a, double b) {
  // Two NaN count as equal, and NaN against a number as different. Without this line the
  // comparison below would be false in both cases.
  if (std::isnan(a) || std::isnan(b)) return !(std::isnan(a) && std::isnan(b));
  // The bound is absolute up to magnitude 1 and relative above it: near 0.5 a gap must exceed
  // 1e-9, near 2000 it must exceed 2e-6.
  return std::fabs(a - b) > 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

const char kAxisName[3] = {'x', 'y', 'z'};

// The position and location checks index x, y and z without testing them, so this must hold before
// they run.
bool have_paths(const RunState& st) {
  return st.npaths > 0 && st.x.data != nullptr && st.y.data != nullptr && st.z.data != nullptr;
}

// Whether block k has a face in the very plane of the located face (the
// two faces coincide, whatever the tolerance) whose extent holds the point.
bool shares_the_face(const RunState& st, long k, int axis, double plane, double px, double py, double pz) {
  faces::BlockFaces bf;
  if (!faces::block_faces(st, k, faces::low_shift(st), faces::pyx_rules(st), bf)) return false;
  const double c[3] = {px, py, pz};
  for (int f = 1; f <= 6; ++f) {
    if (faces::kFaceAxis[f] != axis) continue;
    // Scaled by the plane's coordinate and independent of the run's tolerance: at plane 50 the two
    // planes may lie 5e-8 apart.
    if (std::fabs(bf.plane[f] - plane) > 1e-9 * std::max(1.0, std::fabs(plane))) continue;
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
      // Only the two axes within the plane are tested. Along the normal the opening may be off the
      // plane by as much as the tolerance allows, which must not rule the block out.
      if (a != axis && !faces::within(c[a], bf.lo(a), bf.hi(a))) inside = false;
    }
    if (inside) return true;
  }
  return false;
}

}  // namespace

// width and axis are written only when a cell is found, so a caller must test the result first.
// Equal widths keep the earlier axis, x before y before z.
bool smallest_cell(const RunState& st, double& width, int& axis) {
  const RVec<double>* v[3] = {&st.xf, &st.yf, &st.zf};
  bool any = false;
  for (int a = 0; a < 3; ++a) {
    const RVec<double>& f = *v[a];
    if (f.data == nullptr) continue;
    for (long k = f.lo + 1; k <= f.hi; ++k) {
      const double w = f[k] - f[k - 1];
      // Written as a negated test so that a NaN width is left out along with zero and negative
      // ones.
      if (!(w > 0.0) || std::isinf(w)) continue;
      if (!any || w < width) {
        width = w;
        axis = a;
        any = true;
      }
    }
  }
  return any;
}

std::vector<PlausibilityWarning> project_file_warnings(const RunState& st) {
  std::vector<PlausibilityWarning> out;
  if (st.beyond_count_line > 0) {
    std::string text = "Line ";
    text += std::to_string(st.count_line);
    text += " of ";
    text += st.pld_path;
    text += " counts ";
    text += std::to_string(st.npaths);
    text += " flow paths, but line ";
    text += std::to_string(st.beyond_count_line);
    text += " after the last of them is a flow path too: the paths beyond the count are not translated";
    out.push_back(PlausibilityWarning{kPlausibilityPathLinesBeyondCount, std::move(text), {}});
  }
  return out;
}

namespace {

using Warnings = std::vector<PlausibilityWarning>;

// The code is kept as a pointer, so it must outlive the warning, as the kPlausibility constants
// do.
void add(Warnings& out, const char* code, std::string text, std::vector<std::int32_t> paths = {}) {
  out.push_back(PlausibilityWarning{code, std::move(text), std::move(paths)});
}

void frame_and_tolerance_warnings(const RunState& st, Warnings& out) {
  if (!st.pld_ref_slip.empty() && db_kinds::frame(st) != db_kinds::Frame::Project) {
    add(out, kPlausibilityReferenceUnreadable, st.pld_ref_slip);
  }

  const Point3& a = st.pld_ref;
  const Point3& b = st.cfd_ref;
  if (differs(a.x, b.x) || differs(a.y, b.y) || differs(a.z, b.z)) {
    add(out, kPlausibilityReferencePoints,
        "The project's reference point " + point(a.x, a.y, a.z) + " and the database's " + point(b.x, b.y, b.z) +
            " differ: the database may belong to another project");
  }

  const double tol = st.tolerance;
  // NaN needs its own test: it is neither below nor equal to 0, nor above a cell width, so it
  // would pass every branch without a warning.
  if (std::isnan(tol) || tol < 0.0) {
    add(out, kPlausibilityToleranceNegative,
        "The tolerance " + num(tol) + " is " + (std::isnan(tol) ? "not a number" : "negative") +
            ": no opening can be located on any face");
  } else if (tol == 0.0) {
    add(out, kPlausibilityToleranceZero,
        "The tolerance is 0: only an opening exactly on a face's plane is located, and a coordinate "
        "written with fewer digits than the grid's misses it");
  } else {
    double width = 0.0;
    int axis = 0;
    // The smallest width is compared strictly: with a smallest cell of 0.25, a tolerance of 0.3
    // warns and 0.25 does not.
    if (smallest_cell(st, width, axis) && tol > width) {
      add(out, kPlausibilityToleranceAboveCell,
          "The tolerance " + num(tol) + " is larger than the smallest cell of the grid (" + num(width) + " along " +
              kAxisName[axis] + "): an opening may be put on a face it does not lie on");
    }
  }
}

// Openings at one position, found by sorting.
void shared_position_warnings(const RunState& st, Warnings& out) {
  const long n = st.npaths;
  std::vector<long> order;
  order.reserve(static_cast<std::size_t>(n));
  for (long i = 1; i <= n; ++i) {
    // A NaN coordinate would break the ordering that the sort relies on, and it equals no other
    // position anyway.
    if (!std::isnan(st.x[i]) && !std::isnan(st.y[i]) && !std::isnan(st.z[i])) order.push_back(i);
  }
  // Positions are compared exactly, with no tolerance; openings a rounding error apart form no
  // group.
  auto key = [&](long i) { return std::make_tuple(st.x[i], st.y[i], st.z[i]); };
  std::stable_sort(order.begin(), order.end(), [&](long l, long r) { return key(l) < key(r); });
  std::vector<std::vector<std::int32_t>> groups;
  // Equal positions are neighbours after the sort. If the order is 2, 5, 3 and the first two
  // coincide, e stops at 2, the group is {2, 5}, and g moves on to 3, which stands alone and gives
  // none.
  for (std::size_t g = 0; g < order.size();) {
    std::size_t e = g + 1;
    while (e < order.size() && key(order[e]) == key(order[g])) ++e;
    if (e - g > 1) {
      std::vector<std::int32_t> group;
      for (std::size_t k = g; k < e; ++k) group.push_back(static_cast<std::int32_t>(order[k]));
      // Ascending numbers make front() the first opening, which the order of the groups and the
      // position in the text depend on.
      std::sort(group.begin(), group.end());
      groups.push_back(std::move(group));
    }
    g = e;
  }
  // In the order of their first opening, as the project file lists them.
  std::sort(groups.begin(), groups.end());
  // The state's coordinates include this origin; it is subtracted below so that the text shows the
  // position as the project has it.
  const Point3 o = project_frame_origin(st);
  for (auto& group : groups) {
    std::string names;
    for (std::size_t k = 0; k < group.size(); ++k) {
      names += k == 0 ? "" : k + 1 == group.size() ? " and " : ", ";
      names += opening(st, group[k]);
    }
    // Copied out beforehand because the call below moves the group away, and its arguments may be
    // evaluated in any order.
    const long i = group.front();
    add(out, kPlausibilitySharedPosition,
        "Openings " + names + " share the position " + point(st.x[i] - o.x, st.y[i] - o.y, st.z[i] - o.z) +
            " in the project's frame",
        std::move(group));
  }
}

// Openings on a face that another block touches too: the cell sampled
// outside the face lies inside the other block. Also the warning that no
// opening is located at all.
void located_warnings(const RunState& st, Warnings& out) {
  bool any_located = false;
  for (long i = 1; i <= st.npaths; ++i) {
    const PathLocation loc = locate_point(st, st.x[i], st.y[i], st.z[i], st.tolerance);
    if (loc.block == 0) continue;
    any_located = true;
    faces::BlockFaces own;
    // An opening whose block gives no faces is not checked for sharing, but it has already counted
    // as located.
    if (!faces::block_faces(st, loc.block, faces::low_shift(st), faces::pyx_rules(st), own)) continue;
    const int axis = faces::kFaceAxis[loc.face];
    for (long k = 1; k <= st.nblocks; ++k) {
      if (k == loc.block || !shares_the_face(st, k, axis, own.plane[loc.face], st.x[i], st.y[i], st.z[i])) continue;
      add(out, kPlausibilitySharedFace,
          "Opening " + opening(st, i) + " lies on face " + std::to_string(loc.face) + " of block " +
              std::to_string(loc.block) + " and on a face of block " + std::to_string(k) +
              ": on a face shared by two blocks the value sampled outside one lies inside the other",
          {static_cast<std::int32_t>(i)});
      // The lowest-numbered other block is named and the search ends, so an opening touching three
      // blocks still gives one warning.
      break;
    }
  }
  if (!any_located) {
    add(out, kPlausibilityNoneLocated,
        "No opening is located on a building surface: check the reference points, the tolerance and that the "
        "database belongs to this project");
  }
}

}  // namespace

std::vector<PlausibilityWarning> plausibility_warnings(const RunState& st) {
  Warnings out = project_file_warnings(st);
  frame_and_tolerance_warnings(st, out);
  // A project without paths leaves here, so it is not told that no opening is located.
  if (!have_paths(st)) return out;
  shared_position_warnings(st, out);
  located_warnings(st, out);
  return out;
}
