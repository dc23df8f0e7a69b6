#include <cmath>
#include <memory>

#include "cfdlink_testdata.h"

namespace td {

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Per grid column: the nearest box, the direction the column looks at it
// from (the outward normal it faces, 0 = +y, 90 = +x) and the distance.
struct Columns {
  Grid grid;
  int nx = 0, ny = 0, nz = 0;
  std::vector<double> psi, dist, top;  // per column
  std::vector<char> over;              // column inside a footprint
  std::vector<double> zc;              // per layer: cell centre height above the ground
  double ground = 0;

  explicit Columns(const Building& b) : grid(b.grid) {
    nx = grid.x.cells();
    ny = grid.y.cells();
    nz = grid.z.cells();
    ground = grid.z.faces.front();
    std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    psi.assign(n, 0.0);
    dist.assign(n, 1e30);
    top.assign(n, 1.0);
    over.assign(n, 0);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        double x = grid.x.center(grid.x.first_cell() + i), y = grid.y.center(grid.y.first_cell() + j);
        std::size_t c = static_cast<std::size_t>(i) * static_cast<std::size_t>(ny) + static_cast<std::size_t>(j);
        for (const Block& blk : b.blocks) {
          double xl = grid.x.face(blk.lo[0]), xh = grid.x.face(blk.hi[0]);
          double yl = grid.y.face(blk.lo[1]), yh = grid.y.face(blk.hi[1]);
          double ox = x < xl ? x - xl : x > xh ? x - xh : 0.0;
          double oy = y < yl ? y - yl : y > yh ? y - yh : 0.0;
          double d = std::hypot(ox, oy);
          if (d < dist[c]) {
            dist[c] = d;
            top[c] = std::max(grid.z.face(blk.hi[2]) - ground, 1e-9);
            over[c] = d == 0.0;
            double a = std::atan2(ox, oy) / kDeg;
            psi[c] = a < 0 ? a + 360.0 : a;
          }
        }
      }
    zc.resize(static_cast<std::size_t>(nz));
    for (int k = 0; k < nz; ++k) zc[static_cast<std::size_t>(k)] = grid.z.center(grid.z.first_cell() + k) - ground;
  }

  // Column and layer of a cell, or false outside the grid.
  bool at(int i, int j, int k, std::size_t& c, std::size_t& kz) const {
    int pi = i - grid.x.first_cell(), pj = j - grid.y.first_cell(), pk = k - grid.z.first_cell();
    if (pi < 0 || pi >= nx || pj < 0 || pj >= ny || pk < 0 || pk >= nz) return false;
    c = static_cast<std::size_t>(pi) * static_cast<std::size_t>(ny) + static_cast<std::size_t>(pj);
    kz = static_cast<std::size_t>(pk);
    return true;
  }
};

// Small reproducible jitter in [-1, 1].
double jitter(std::uint64_t seed, int r, int i, int j, int k, int s) {
  std::uint64_t h = seed * 0x9E3779B97F4A7C15ull;
  for (std::uint64_t v : {std::uint64_t(std::uint32_t(r)), std::uint64_t(std::uint32_t(i)), std::uint64_t(std::uint32_t(j)),
                          std::uint64_t(std::uint32_t(k)), std::uint64_t(std::uint32_t(s))}) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// Wall pressure coefficient by the wind angle relative to the wall's normal.
double wall_cp(double rel_deg) {
  double a = rel_deg * kDeg;
  return -0.25 + 0.6 * std::cos(a) + 0.3 * std::cos(2 * a);
}

}  // namespace

Field pressure_field(const Building& b, std::vector<double> angles, std::uint64_t seed) {
  auto cols = std::make_shared<const Columns>(b);
  auto keys = std::make_shared<const std::vector<double>>(std::move(angles));
  return [cols, keys, seed](int r, int i, int j, int k, int) -> double {
    std::size_t c, kz;
    if (!cols->at(i, j, k, c, kz)) return 0.0;
    double theta = r >= 0 && static_cast<std::size_t>(r) < keys->size() ? (*keys)[static_cast<std::size_t>(r)] : 0.0;
    double h = cols->top[c], z = cols->zc[kz];
    double v;
    if (cols->over[c]) {
      // Roof suction, strongest for oblique winds, fading above the roof.
      if (z < h) return 0.0;
      v = (-0.55 - 0.15 * std::fabs(std::sin(2 * theta * kDeg))) * std::exp(-(z - h) / (0.5 * h));
    } else {
      double hf = z < h ? std::pow(std::max(z, 1e-3) / h, 0.28) : std::exp(-(z - h) / h);
      v = wall_cp(theta - cols->psi[c]) * hf * std::exp(-cols->dist[c] / h);
    }
    return v + 0.01 * jitter(seed, r, i, j, k, 1);
  };
}

Field concentration_field(const Building& b, std::vector<double> keys, bool keys_are_times, std::uint64_t seed) {
  auto cols = std::make_shared<const Columns>(b);
  double last = 1.0;
  for (double t : keys) last = std::max(last, std::fabs(t));
  auto k2 = std::make_shared<const std::vector<double>>(std::move(keys));
  return [cols, k2, keys_are_times, last, seed](int r, int i, int j, int k, int s) -> double {
    std::size_t c, kz;
    if (!cols->at(i, j, k, c, kz)) return 0.0;
    double key = r >= 0 && static_cast<std::size_t>(r) < k2->size() ? (*k2)[static_cast<std::size_t>(r)] : 0.0;
    double h = cols->top[c], z = cols->zc[kz];
    if (cols->over[c] && z < h) return 0.0;
    double strength = 1e-3 / s;  // species 1 strongest
    double near = std::exp(-cols->dist[c] / h) * std::exp(-z / (1.5 * h));
    double level;
    if (keys_are_times) {
      // Released at time 0: rises, peaks at tau, decays; later species slower.
      double tau = last / (3.0 + s);
      double t = std::max(key, 0.0) / tau;
      level = strength * near * t * std::exp(1.0 - t);
    } else {
      // Highest on the side the wind blows towards.
      level = strength * near * (0.55 + 0.45 * std::cos((key + 180.0 - cols->psi[c]) * kDeg));
    }
    return level * (1.0 + 0.02 * jitter(seed, r, i, j, k, s));
  };
}

}  // namespace td
