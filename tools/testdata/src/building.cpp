/*
 * Builds a synthetic building from a spec: a grid, box-shaped blocks on it and openings on their
 * walls. make_building lays the boxes out itself or takes them from the spec, makes the axes, and
 * then draws random wall points. A drawn point becomes an opening only if find_face leads back to
 * the same block and face and no other block covers it. Faces and blocks count from 1, and block 0
 * marks a point on no surface. One seeded generator supplies every draw, so the order of the draws
 * is part of the result.
 */
#include <cmath>
#include <random>
#include <stdexcept>

#include "cfdlink_testdata.h"

namespace td {

// Blocks are tried in list order and the first hit wins. Faces 1 to 6 stand for high y, low y, low
// x, high x, high z and low z. On an edge where two planes are within tolerance, the lower face
// number is taken.
FaceHit find_face(const Grid& g, const std::vector<Block>& blocks, double tolerance, const Vec3& p, bool pyx) {
  const double px = p[0], py = p[1], pz = p[2];
  for (std::size_t jb = 0; jb < blocks.size(); ++jb) {
    const Block& b = blocks[jb];
    const double xl = g.x.face(b.lo[0]), xh = g.x.face(b.hi[0]);
    const double yl = g.y.face(b.lo[1]), yh = g.y.face(b.hi[1]);
    const double zl = g.z.face(b.lo[2]), zh = g.z.face(b.hi[2]);
    std::array<double, 6> plane{yh, yl, xl, xh, zh, zl};
    if (pyx) {
      std::array<double, 6> c = b.coords(g);
      plane = {c[3], c[2], c[0], c[1], c[5], c[4]};
    }
    const double coord[6] = {py, py, px, px, pz, pz};
    int face = 0;
    for (int f = 0; f < 6 && face == 0; ++f)
      if (std::fabs(coord[f] - plane[static_cast<std::size_t>(f)]) <= tolerance) face = f + 1;
    if (face == 0) continue;
    const bool in_x = xl <= px && px <= xh, in_y = yl <= py && py <= yh, in_z = zl <= pz && pz <= zh;
    // The tolerance applies only across the wall; along it the point must lie within the block's
    // exact extent. That also bounds the search below, which ends at the block's high face at the
    // latest.
    const bool inside = face <= 2 ? in_x && in_z : face <= 4 ? in_y && in_z : in_x && in_y;
    if (!inside) continue;
    // The forward search from the block's low column: Vexa rows hold the first
    // cell, PYX rows the low face.
    auto search = [&](const Axis& ax, int lo, double c) {
      // Cell k lies between faces k-1 and k, so both starts agree inside a cell and differ only on
      // the low face. With faces 0, 2, 4 at indexes 0, 1, 2 and lo = 1, c = 3 gives 2 either way,
      // while c = 2 gives 1 for pyx and 2 otherwise.
      int k = pyx ? lo : lo + 1;
      while (c > ax.face(k)) ++k;
      return k;
    };
    FaceHit h;
    h.block = static_cast<int>(jb) + 1;
    h.face = face;
    // Across the wall, the cell is the one just outside the block: index lo below a low face, hi +
    // 1 above a high one. It may lie off the grid, which make_building checks.
    h.cell[0] = face == 3 ? b.lo[0] : face == 4 ? b.hi[0] + 1 : search(g.x, b.lo[0], px);
    h.cell[1] = face == 2 ? b.lo[1] : face == 1 ? b.hi[1] + 1 : search(g.y, b.lo[1], py);
    h.cell[2] = face == 6 ? b.lo[2] : face == 5 ? b.hi[2] + 1 : search(g.z, b.lo[2], pz);
    return h;
  }
  return {};
}

namespace {

struct Rng {
  std::mt19937_64 gen;
  explicit Rng(std::uint64_t seed) : gen(seed) {}
  // A plain remainder keeps the sequence the same with every standard library, which
  // std::uniform_int_distribution does not promise. For n <= 1 nothing is drawn.
  int below(int n) { return n <= 1 ? 0 : static_cast<int>(gen() % static_cast<std::uint64_t>(n)); }
};

// A coordinate inside cell c of an axis, at an eighth-step fraction, never on a face.
double inside_cell(const Axis& ax, int c, Rng& rng) {
  double lo = ax.face(c - 1), hi = ax.face(c);
  return lo + (hi - lo) * (1 + rng.below(7)) / 8.0;
}

bool cell_in_grid(const Grid& g, const std::array<int, 3>& c) {
  for (int a = 0; a < 3; ++a)
    if (c[static_cast<std::size_t>(a)] < g.axis(a).first_cell() ||
        c[static_cast<std::size_t>(a)] > g.axis(a).last_cell())
      return false;
  return true;
}

// Inside or on another block (within the tolerance): a covered wall.
bool covered(const Grid& g, const std::vector<Block>& blocks, std::size_t own, const Vec3& p, double tol) {
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // An own index of blocks.size() matches no block, so every block is then tested.
    if (b == own) continue;
    bool in = true;
    for (int a = 0; a < 3 && in; ++a) {
      const Axis& ax = g.axis(a);
      double lo = ax.face(blocks[b].lo[static_cast<std::size_t>(a)]) - tol;
      double hi = ax.face(blocks[b].hi[static_cast<std::size_t>(a)]) + tol;
      in = lo <= p[static_cast<std::size_t>(a)] && p[static_cast<std::size_t>(a)] <= hi;
    }
    if (in) return true;
  }
  return false;
}

Axis make_axis(int n, double d, double stretch, int fine_lo, int fine_hi, double origin, int first_face) {
  // A stretch of 1 or less gives even spacing, and the fine range is ignored.
  if (stretch > 1.0) return Axis::stretched(n, d, stretch, fine_lo, fine_hi, origin, first_face);
  return Axis::regular(n, d, origin, first_face);
}

}  // namespace

Building make_building(const BuildingSpec& s) {
  if (s.nx < 3 || s.ny < 3 || s.nz < 2) throw std::invalid_argument("the grid needs at least 3 x 3 x 2 cells");
  Building out;
  // Box footprints and heights in 0-based cell positions.
  struct Lot {
    int x0, x1, y0, y1, h;
  };
  std::vector<Lot> lots;
  if (s.boxes.empty()) {
    if (s.nboxes < 1) throw std::invalid_argument("a building needs at least one box");
    // The lots form a nearly square array, with rows rounded up: 5 boxes give 3 columns and 2
    // rows.
    int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(s.nboxes))));
    int rows = (s.nboxes + cols - 1) / cols;
    int div = s.nboxes > 16 ? 10 : 5;
    int mx = std::max(2, s.nx / div), my = std::max(2, s.ny / div);
    // The margin shrinks to one cell before the layout is given up as too small.
    if ((s.nx - 2 * mx) / cols < 2) mx = 1;
    if ((s.ny - 2 * my) / rows < 2) my = 1;
    int lot_x = (s.nx - 2 * mx) / cols, lot_y = (s.ny - 2 * my) / rows;
    if (lot_x < 2 || lot_y < 2)
      throw std::invalid_argument("the grid is too small for " + std::to_string(s.nboxes) + " boxes");
    // With nx = 40 and 5 boxes, mx is 8, lot_x is 8 and gap_x is 2, so the first box takes cells 9
    // to 14 and the next starts at 17. A lot of two cells still leaves a box one cell wide and a
    // gap of one.
    int gap_x = std::max(1, lot_x / 4), gap_y = std::max(1, lot_y / 4);
    for (int b = 0; b < s.nboxes; ++b) {
      int c = b % cols, r = b / cols;
      Lot l;
      l.x0 = mx + c * lot_x + gap_x / 2;
      l.x1 = l.x0 + (lot_x - gap_x) - 1;
      l.y0 = my + r * lot_y + gap_y / 2;
      l.y1 = l.y0 + (lot_y - gap_y) - 1;
      // Heights between 30 and 60 percent of the grid, varying from box to box.
      double frac = 0.3 + 0.3 * static_cast<double>((b * 7 + static_cast<int>(s.seed % 5)) % 5) / 4.0;
      // For nz = 20 and seed 0, box 1 gets step 7 % 5 = 2, a fraction of 0.45 and 9 layers. The
      // upper bound keeps a free layer above the roof.
      l.h = std::clamp(static_cast<int>(std::lround(frac * s.nz)), 1, s.nz - 1);
      lots.push_back(l);
    }
    int fx0 = lots.front().x0, fx1 = 0, fy0 = lots.front().y0, fy1 = 0, hmax = 0;
    for (const Lot& l : lots) {
      fx0 = std::min(fx0, l.x0);
      fx1 = std::max(fx1, l.x1);
      fy0 = std::min(fy0, l.y0);
      fy1 = std::max(fy1, l.y1);
      hmax = std::max(hmax, l.h);
    }
    out.grid.x = make_axis(s.nx, s.dx, s.stretch, fx0 - 1, fx1 + 1, s.origin[0], s.first_face[0]);
    out.grid.y = make_axis(s.ny, s.dy, s.stretch, fy0 - 1, fy1 + 1, s.origin[1], s.first_face[1]);
    out.grid.z = make_axis(s.nz, s.dz, s.stretch, 0, hmax, s.origin[2], s.first_face[2]);
    for (const Lot& l : lots) {
      Block b;
      b.lo = {s.first_face[0] + l.x0, s.first_face[1] + l.y0, s.first_face[2]};
      // Blocks hold face indexes, so the high side is one past the last cell x1. The height h is
      // already a count and needs no such step.
      b.hi = {s.first_face[0] + l.x1 + 1, s.first_face[1] + l.y1 + 1, s.first_face[2] + l.h};
      out.blocks.push_back(b);
    }
  } else {
    // The fine region of a stretched grid covers every box, in 0-based cell positions.
    std::array<int, 3> lo{s.nx, s.ny, s.nz}, hi{0, 0, 0};
    for (const Block& b : s.boxes)
      for (std::size_t a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], b.lo[a] - s.first_face[a]);
        hi[a] = std::max(hi[a], b.hi[a] - s.first_face[a] - 1);
      }
    out.grid.x = make_axis(s.nx, s.dx, s.stretch, lo[0] - 1, hi[0] + 1, s.origin[0], s.first_face[0]);
    out.grid.y = make_axis(s.ny, s.dy, s.stretch, lo[1] - 1, hi[1] + 1, s.origin[1], s.first_face[1]);
    out.grid.z = make_axis(s.nz, s.dz, s.stretch, 0, hi[2], s.origin[2], s.first_face[2]);
    out.blocks = s.boxes;
  }

  std::vector<int> faces;
  for (int f = 1; f <= 6; ++f)
    if (s.faces & kFaceBit(f)) faces.push_back(f);
  // Explicit requests in s.at override nopenings.
  const int count = s.at.empty() ? s.nopenings : static_cast<int>(s.at.size());
  if (s.at.empty() && s.nopenings > 0 && faces.empty())
    throw std::invalid_argument("no face is chosen for the openings");
  for (const auto& a : s.at)
    if (a[0] < 1 || a[0] > static_cast<int>(out.blocks.size()) || a[1] < 1 || a[1] > 6)
      throw std::invalid_argument("an opening asks for block " + std::to_string(a[0]) + " face " +
                                  std::to_string(a[1]));

  Rng rng(s.seed);
  const Grid& g = out.grid;
  const int nb = static_cast<int>(out.blocks.size());
  std::int64_t id = s.first_id;
  for (int n = 0; n < count; ++n) {
    bool placed = false;
    // A requested face has no fallback, so its opening is placed there or the call throws.
    const std::size_t choices = s.at.empty() ? faces.size() : 1;
    for (std::size_t tryface = 0; tryface < choices && !placed; ++tryface) {
      // Round robin over the boxes, then over the chosen faces; a face with no
      // room left hands the opening on to the next one.
      int b = s.at.empty() ? n % nb : s.at[static_cast<std::size_t>(n)][0] - 1;
      int face = s.at.empty() ? faces[(static_cast<std::size_t>(n / nb) + tryface) % faces.size()]
                              : s.at[static_cast<std::size_t>(n)][1];
      const Block& blk = out.blocks[static_cast<std::size_t>(b)];
      for (int attempt = 0; attempt < 64 && !placed; ++attempt) {
        Vec3 p{};
        int axis = face <= 2 ? 1 : face <= 4 ? 0 : 2;
        bool high = face == 1 || face == 4 || face == 5;
        for (int a = 0; a < 3; ++a) {
          const Axis& ax = g.axis(a);
          if (a == axis) {
            p[static_cast<std::size_t>(a)] =
                ax.face(high ? blk.hi[static_cast<std::size_t>(a)] : blk.lo[static_cast<std::size_t>(a)]);
          } else {
            // The cells along the wall run from lo + 1 to hi, both included.
            int lo = blk.lo[static_cast<std::size_t>(a)] + 1, hi = blk.hi[static_cast<std::size_t>(a)];
            p[static_cast<std::size_t>(a)] = inside_cell(ax, lo + rng.below(hi - lo + 1), rng);
          }
        }
        FaceHit h = find_face(g, out.blocks, s.tolerance, p, s.pyx);
        // Where blocks touch, find_face may name an earlier block; such a point is drawn again.
        if (h.block != b + 1 || h.face != face || !cell_in_grid(g, h.cell)) continue;
        // find_face stops at its first hit, so a later block over the same point shows up only
        // here.
        if (covered(g, out.blocks, static_cast<std::size_t>(b), p, s.tolerance)) continue;
        // The id advances only on placement, which keeps ids consecutive.
        out.openings.push_back({id++, p, b + 1, face, h.cell});
        placed = true;
      }
    }
    if (!placed) throw std::invalid_argument("no place found for opening " + std::to_string(n + 1));
  }

  if (s.off_surface > 0) {
    // Half a cell into the grid's first column and row, at mid height of the
    // lowest cell: clear of every block that keeps a margin.
    Vec3 p{g.x.center(g.x.first_cell()), g.y.center(g.y.first_cell()), g.z.center(g.z.first_cell())};
    if (find_face(g, out.blocks, s.tolerance, p, s.pyx).block != 0 ||
        covered(g, out.blocks, out.blocks.size(), p, s.tolerance))
      throw std::invalid_argument("no place off every surface");
    // All these openings share the one point and differ only in id.
    for (int n = 0; n < s.off_surface; ++n) out.openings.push_back({id++, p, 0, 0, {}});
  }
  return out;
}

// Gives one path per opening, in the same order, as the offset from ref.
std::vector<PldPath> pld_paths(const Building& b, const Vec3& ref) {
  std::vector<PldPath> paths;
  paths.reserve(b.openings.size());
  for (const Opening& o : b.openings) {
    PldPath p;
    p.id = o.id;
    p.x = o.pos[0] - ref[0];
    p.y = o.pos[1] - ref[1];
    p.z = o.pos[2] - ref[2];
    paths.push_back(p);
  }
  return paths;
}

}  // namespace td
