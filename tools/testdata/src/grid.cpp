#include <cmath>
#include <stdexcept>

#include "cfdlink_testdata.h"

namespace td {

double Axis::face(int index) const {
  if (faces.empty()) return 0.0;
  int n = static_cast<int>(faces.size());
  int pos = index - first_face;
  if (pos >= 0 && pos < n) return faces[static_cast<std::size_t>(pos)];
  double step = n > 1 ? (pos < 0 ? faces[1] - faces[0] : faces.back() - faces[faces.size() - 2]) : 1.0;
  return pos < 0 ? faces[0] + pos * step : faces.back() + (pos - (n - 1)) * step;
}

Axis Axis::regular(int ncells, double size, double origin, int first_face) {
  if (ncells < 1) throw std::invalid_argument("an axis needs at least one cell");
  Axis a;
  a.first_face = first_face;
  a.faces.resize(static_cast<std::size_t>(ncells) + 1);
  // Multiples of the size, not running sums: regular faces stay exact.
  for (int i = 0; i <= ncells; ++i) a.faces[static_cast<std::size_t>(i)] = origin + i * size;
  return a;
}

Axis Axis::stretched(int ncells, double smallest, double ratio, int fine_lo, int fine_hi, double origin,
                     int first_face) {
  if (ncells < 1) throw std::invalid_argument("an axis needs at least one cell");
  Axis a;
  a.first_face = first_face;
  a.faces.resize(static_cast<std::size_t>(ncells) + 1);
  a.faces[0] = origin;
  for (int c = 0; c < ncells; ++c) {
    // Cells fine_lo to fine_hi, counted from 0, get the smallest width; the others grow by ratio
    // per cell of distance. With smallest 1, ratio 2 and fine_lo 2, cell 0 is 4 wide.
    int away = c < fine_lo ? fine_lo - c : c > fine_hi ? c - fine_hi : 0;
    a.faces[static_cast<std::size_t>(c) + 1] = a.faces[static_cast<std::size_t>(c)] + smallest * std::pow(ratio, away);
  }
  return a;
}

// Cell i lies between faces i - 1 and i, so cells 3 to 5 give lo 2 and hi 5; vexa_row adds the 1
// back.
Block Block::cells(int i0, int i1, int j0, int j1, int k0, int k1) {
  Block b;
  b.lo = {i0 - 1, j0 - 1, k0 - 1};
  b.hi = {i1, j1, k1};
  return b;
}

std::array<std::int32_t, 7> Block::vexa_row() const {
  return {col0, lo[0] + 1, hi[0], lo[1] + 1, hi[1], lo[2] + 1, hi[2]};
}

std::array<std::int32_t, 6> Block::pyx_row() const { return {lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]}; }

std::array<double, 6> Block::coords(const Grid& g) const {
  if (own) return *own;
  return {g.x.face(lo[0]), g.x.face(hi[0]), g.y.face(lo[1]), g.y.face(hi[1]), g.z.face(lo[2]), g.z.face(hi[2])};
}

double face_angle(int face) {
  switch (face) {
    case 2: return 180.0;
    case 3: return 270.0;
    case 4: return 90.0;
    default: return 0.0;
  }
}

}  // namespace td
