#include <cmath>
#include <memory>

#include "cfdlink_testdata.h"

namespace td {

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Per grid column: the nearest box, the outward direction the column lies in
// from it (0 = +y, 90 = +x) and the distance; per box and layer the height
// factors. Everything a cell value needs is a table look-up, so that the
// benchmark-sized databases are written at disk speed.
struct Columns {
  Grid grid;
  int nx = 0, ny = 0, nz = 0;
  std::vector<double> psi, near;           // per column: direction, exp(-distance / height)
  std::vector<int> box;                    // per column: nearest box
  std::vector<char> over;                  // per column: inside that box's footprint
  std::vector<double> wall, roof, inside;  // per box x layer
  std::vector<double> plume;               // per box x layer: decay with height

  explicit Columns(const Building& b) : grid(b.grid) {
    nx = grid.x.cells();
    ny = grid.y.cells();
    nz = grid.z.cells();
    const double ground = grid.z.faces.front();
    const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    psi.assign(n, 0.0);
    near.assign(n, 0.0);
    box.assign(n, 0);
    over.assign(n, 0);
    std::vector<double> dist(n, 1e300);
    std::vector<double> height(b.blocks.size());
    for (std::size_t q = 0; q < b.blocks.size(); ++q)
      height[q] = std::max(grid.z.face(b.blocks[q].hi[2]) - ground, 1e-6);
    for (int i = 0; i < nx; ++i) {
      const double x = grid.x.center(grid.x.first_cell() + i);
      for (int j = 0; j < ny; ++j) {
        const double y = grid.y.center(grid.y.first_cell() + j);
        const std::size_t c = col(i, j);
        for (std::size_t q = 0; q < b.blocks.size(); ++q) {
          const Block& blk = b.blocks[q];
          const double xl = grid.x.face(blk.lo[0]), xh = grid.x.face(blk.hi[0]);
          const double yl = grid.y.face(blk.lo[1]), yh = grid.y.face(blk.hi[1]);
          const double ox = x < xl ? x - xl : x > xh ? x - xh : 0.0;
          const double oy = y < yl ? y - yl : y > yh ? y - yh : 0.0;
          const double d = std::hypot(ox, oy);
          if (d < dist[c]) {
            dist[c] = d;
            box[c] = static_cast<int>(q);
            over[c] = d == 0.0;
            const double a = std::atan2(ox, oy) / kDeg;
            psi[c] = a < 0 ? a + 360.0 : a;
            near[c] = std::exp(-d / height[q]);
          }
        }
      }
    }
    const std::size_t nb = b.blocks.size() ? b.blocks.size() : 1;
    wall.assign(nb * static_cast<std::size_t>(nz), 0.0);
    roof.assign(wall.size(), 0.0);
    inside.assign(wall.size(), 0.0);
    plume.assign(wall.size(), 0.0);
    for (std::size_t q = 0; q < b.blocks.size(); ++q) {
      const double h = height[q];
      for (int k = 0; k < nz; ++k) {
        const double z = grid.z.center(grid.z.first_cell() + k) - ground;
        const std::size_t t = q * static_cast<std::size_t>(nz) + static_cast<std::size_t>(k);
        wall[t] = z < h ? std::pow(std::max(z, 1e-3 * h) / h, 0.28) : std::exp(-(z - h) / h);
        roof[t] = z < h ? 0.0 : std::exp(-(z - h) / (0.5 * h));
        inside[t] = z < h ? 1.0 : 0.0;
        plume[t] = std::exp(-std::max(z, 0.0) / (1.5 * h));
      }
    }
  }

  std::size_t col(int i, int j) const {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(ny) + static_cast<std::size_t>(j);
  }

  // Column and box-layer table index of a cell, or false outside the grid.
  bool at(int i, int j, int k, std::size_t& c, std::size_t& t) const {
    const int pi = i - grid.x.first_cell(), pj = j - grid.y.first_cell(), pk = k - grid.z.first_cell();
    if (pi < 0 || pi >= nx || pj < 0 || pj >= ny || pk < 0 || pk >= nz) return false;
    c = col(pi, pj);
    t = static_cast<std::size_t>(box[c]) * static_cast<std::size_t>(nz) + static_cast<std::size_t>(pk);
    return true;
  }
};

// Small reproducible jitter in [-1, 1).
double jitter(std::uint64_t seed, int r, int i, int j, int k, int s) {
  std::uint64_t h = seed * 0x9E3779B97F4A7C15ull;
  const std::uint32_t parts[5] = {std::uint32_t(r), std::uint32_t(i), std::uint32_t(j), std::uint32_t(k),
                                  std::uint32_t(s)};
  for (std::uint32_t v : parts) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// Wall pressure coefficient by the wind angle relative to the wall's normal:
// about +0.65 facing the wind, -0.55 side-on and in the wake.
double wall_cp(double rel_deg) {
  const double a = rel_deg * kDeg;
  return -0.25 + 0.6 * std::cos(a) + 0.3 * std::cos(2 * a);
}

// One record's per-column factor, computed when the record changes.
struct RecordCache {
  int record = -1;
  std::vector<double> col;
  double roof = 0;
};

double key_of(const std::vector<double>& keys, int r) {
  return r >= 0 && static_cast<std::size_t>(r) < keys.size() ? keys[static_cast<std::size_t>(r)] : 0.0;
}

}  // namespace

Field pressure_field(const Building& b, std::vector<double> angles, std::uint64_t seed) {
  auto cols = std::make_shared<const Columns>(b);
  auto keys = std::make_shared<const std::vector<double>>(std::move(angles));
  auto cache = std::make_shared<RecordCache>();
  return [cols, keys, cache, seed](int r, int i, int j, int k, int) -> double {
    std::size_t c, t;
    if (!cols->at(i, j, k, c, t)) return 0.0;
    if (cache->record != r) {
      const double theta = key_of(*keys, r);
      cache->col.resize(cols->psi.size());
      for (std::size_t q = 0; q < cols->psi.size(); ++q) cache->col[q] = wall_cp(theta - cols->psi[q]) * cols->near[q];
      // Roof suction, strongest for oblique winds.
      cache->roof = -0.55 - 0.15 * std::fabs(std::sin(2 * theta * kDeg));
      cache->record = r;
    }
    double v;
    if (cols->over[c]) {
      if (cols->inside[t] != 0.0) return 0.0;
      v = cache->roof * cols->roof[t];
    } else {
      v = cache->col[c] * cols->wall[t];
    }
    return v + 0.01 * jitter(seed, r, i, j, k, 1);
  };
}

Field concentration_field(const Building& b, std::vector<double> keys, bool keys_are_times, std::uint64_t seed) {
  auto cols = std::make_shared<const Columns>(b);
  double last = 1.0;
  for (double t : keys) last = std::max(last, std::fabs(t));
  auto k2 = std::make_shared<const std::vector<double>>(std::move(keys));
  auto cache = std::make_shared<RecordCache>();
  return [cols, k2, cache, keys_are_times, last, seed](int r, int i, int j, int k, int s) -> double {
    std::size_t c, t;
    if (!cols->at(i, j, k, c, t)) return 0.0;
    if (cols->over[c] && cols->inside[t] != 0.0) return 0.0;
    const double key = key_of(*k2, r);
    const double strength = 1e-3 / s;  // species 1 strongest
    double shape;
    if (keys_are_times) {
      // Released at time 0: rises, peaks at tau, decays; later species slower.
      if (cache->record != r) {
        cache->col.clear();
        cache->record = r;
      }
      const std::size_t si = static_cast<std::size_t>(s < 1 ? 0 : s);
      if (cache->col.size() <= si) {
        const std::size_t from = cache->col.size();
        cache->col.resize(si + 1);
        for (std::size_t q = from; q <= si; ++q) {
          const double tau = last / (3.0 + static_cast<double>(q));
          const double x = std::max(key, 0.0) / tau;
          cache->col[q] = x * std::exp(1.0 - x);
        }
      }
      shape = cache->col[si];
    } else {
      // Highest on the side the wind blows towards.
      if (cache->record != r) {
        cache->col.resize(cols->psi.size());
        for (std::size_t q = 0; q < cols->psi.size(); ++q)
          cache->col[q] = 0.55 + 0.45 * std::cos((key + 180.0 - cols->psi[q]) * kDeg);
        cache->record = r;
      }
      shape = cache->col[c];
    }
    const double level = strength * shape * cols->near[c] * cols->plume[t];
    return level * (1.0 + 0.02 * jitter(seed, r, i, j, k, s));
  };
}

}  // namespace td
