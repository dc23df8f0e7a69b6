#include "locator.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "Heap.h"
#include "block_faces.h"

// The locator's state from one record to the next.
struct LocatorCache {
  LocatedPaths paths;  // once a record has been located
  bool geometry_known = false;
  RVec<unsigned char> work;             // the block index, reused while large enough
  RVec<faces::BlockFaces> block_faces;  // each block's faces while paths are located
  RVec<unsigned char> block_usable;
};

void LocatorCacheFree::operator()(LocatorCache* c) const { delete c; }

namespace {

LocatorCache& cache(RunState& st) {
  if (!st.locator) st.locator.reset(new LocatorCache);
  return *st.locator;
}

using faces::block_faces;
using faces::BlockFaces;

// Below this many blocks a plain scan is as fast as the index.
constexpr std::int32_t kIndexMinBlocks = 8;

// The first index from lo on whose face coordinate is not below c: the cell
// holding c, a coordinate on a face counting to the cell below it. Never runs
// past hi, so faces that do not ascend (or a low bound above the high one)
// cannot carry it out of the vector.
inline long search(const RVec<double>& f, long lo, long hi, double c) {
  long k = lo;
  while (k < hi && c > f[k]) ++k;
  return k;
}

// Block j as the rules try it: the first face whose plane test passes, then
// that face's extent (exact, inclusive), then the sampled cell, which must lie
// in p. Any failure leaves the block unmatched.
bool match_faces(const RunState& st, const BlockFaces& bf, long j, long s, double px, double py, double pz, double tol,
                 PathLocation& loc) {
  const int face = faces::deciding_face(bf, px, py, pz, tol);
  if (face == 0) return false;

  const bool in_x = faces::within(px, bf.xlo, bf.xhi);
  const bool in_y = faces::within(py, bf.ylo, bf.yhi);
  const bool in_z = faces::within(pz, bf.zlo, bf.zhi);
  long ix = 0, iy = 0, iz = 0;
  switch (face) {
    case 1:
    case 2:
      if (!(in_x && in_z)) return false;
      ix = search(st.xf, bf.b[1], bf.b[2], px);
      iy = face == 1 ? bf.b[4] + 1 : bf.b[3] - s;
      iz = search(st.zf, bf.b[5], bf.b[6], pz);
      break;
    case 3:
    case 4:
      if (!(in_y && in_z)) return false;
      ix = face == 3 ? bf.b[1] - s : bf.b[2] + 1;
      iy = search(st.yf, bf.b[3], bf.b[4], py);
      iz = search(st.zf, bf.b[5], bf.b[6], pz);
      break;
    default:
      if (!(in_x && in_y)) return false;
      ix = search(st.xf, bf.b[1], bf.b[2], px);
      iy = search(st.yf, bf.b[3], bf.b[4], py);
      iz = face == 5 ? bf.b[6] + 1 : bf.b[5] - s;
      break;
  }
  if (!st.p.contains(ix, iy, iz)) return false;
  loc.block = static_cast<int>(j);
  loc.face = face;
  loc.ix = ix;
  loc.iy = iy;
  loc.iz = iz;
  loc.face_angle = faces::kFaceAngle[face];
  return true;
}

bool match_block(const RunState& st, long j, long s, bool pyx, double px, double py, double pz, double tol,
                 PathLocation& loc) {
  BlockFaces bf;
  return block_faces(st, j, s, pyx, bf) && match_faces(st, bf, j, s, px, py, pz, tol, loc);
}

// The faces of blocks 1..n, made once for all the paths of a geometry: each
// block is tried by many paths. None where there are too many blocks to keep.
struct KnownFaces {
  const BlockFaces* faces = nullptr;      // block j at [j - 1]
  const unsigned char* usable = nullptr;  // block_faces' answer for block j at [j - 1]

  bool match(const RunState& st, long j, long s, bool pyx, double px, double py, double pz, double tol,
             PathLocation& loc) const {
    if (faces == nullptr) return match_block(st, j, s, pyx, px, py, pz, tol, loc);
    return usable[j - 1] != 0 && match_faces(st, faces[j - 1], j, s, px, py, pz, tol, loc);
  }
};

// Blocks kept so, at most: 160 bytes each.
constexpr std::int32_t kKnownFacesMost = 8192;

PathLocation locate_by_scan(const RunState& st, const KnownFaces& known, long s, bool pyx, double px, double py,
                            double pz, double tol) {
  PathLocation loc{};
  for (long j = 1; j <= st.nblocks; ++j) {
    if (known.match(st, j, s, pyx, px, py, pz, tol, loc)) return loc;
  }
  return PathLocation{};
}

// ---- block index ----
//
// A uniform grid of bins over the blocks' boxes; each bin lists, in ascending
// order, the blocks whose box reaches into it. A block's box holds every point
// the block can match: its grid faces and plane values on each axis, widened
// by more than the tolerance can reach. A path is tried, with the rules above,
// only on the blocks of its own bin; the lowest-numbered block that matches
// anywhere is in that list, and every block before it in the list fails as it
// would in a full scan, so the result is the scan's.

struct BlockIndex {
  bool usable = false;
  double lo[3] = {0, 0, 0};
  double inv[3] = {0, 0, 0};
  long n[3] = {1, 1, 1};
  const std::int64_t* start = nullptr;  // nbins + 1
  const std::int32_t* entries = nullptr;
};

// Bin of coordinate c on one axis; monotonic in c, so a box's bins cover the
// bins of every point inside it.
inline long bin_of(double c, double lo, double inv, long n) {
  double t = (c - lo) * inv;
  if (!(t > 0.0)) return 0;
  if (t >= static_cast<double>(n)) return n - 1;
  return static_cast<long>(t);
}

unsigned char* work_bytes(RunState& st, std::uint64_t bytes, std::uint64_t keep) {
  RVec<unsigned char>& work = cache(st).work;
  std::uint64_t have = work.data != nullptr ? static_cast<std::uint64_t>(work.size()) : 0;
  if (have < bytes) {
    std::uint64_t want = bytes > 2 * have ? bytes : 2 * have;
    RVec<unsigned char> fresh = alc_vector<unsigned char>(st, 0, static_cast<long>(want - 1), "locate_index");
    if (keep > 0) std::memcpy(fresh.data, work.data, keep);
    work = fresh;
  }
  return work.data;
}

// Where the boxes of the blocks that can match lie, together.
struct BoxBounds {
  std::uint64_t nvalid = 0;  // blocks with a box
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};

// The box of each of the nb blocks (lo x, y, z, hi x, y, z at box + 6 (j - 1));
// a block that can never match gets none. False where a box is not finite:
// such a block would have to be in every bin.
bool box_blocks(RunState& st, long s, bool pyx, std::uint64_t nb, double* box, BoxBounds& u) {
  const double tol = st.tolerance;
  for (std::uint64_t j = 1; j <= nb; ++j) {
    double* bx = box + (j - 1) * 6;
    BlockFaces bf;
    if (!block_faces(st, static_cast<long>(j), s, pyx, bf)) {
      bx[0] = 1.0;
      bx[3] = 0.0;  // lo above hi: not in the index
      continue;
    }
    const double v[3][4] = {{bf.xlo, bf.xhi, bf.plane[3], bf.plane[4]},
                            {bf.ylo, bf.yhi, bf.plane[1], bf.plane[2]},
                            {bf.zlo, bf.zhi, bf.plane[5], bf.plane[6]}};
    for (int a = 0; a < 3; ++a) {
      double lo = v[a][0], hi = v[a][0];
      for (int q = 0; q < 4; ++q) {
        if (!std::isfinite(v[a][q])) return false;
        lo = v[a][q] < lo ? v[a][q] : lo;
        hi = v[a][q] > hi ? v[a][q] : hi;
      }
      // A passing plane test means |c - v| <= 2 tol in exact arithmetic; the
      // relative term covers the rounding of these sums many times over.
      double m = 2.0 * tol + (std::fabs(lo) + std::fabs(hi) + tol) * 1e-12 + 1e-300;
      bx[a] = lo - m;
      bx[a + 3] = hi + m;
      if (!std::isfinite(bx[a]) || !std::isfinite(bx[a + 3])) return false;
      if (u.nvalid == 0 || bx[a] < u.lo[a]) u.lo[a] = bx[a];
      if (u.nvalid == 0 || bx[a + 3] > u.hi[a]) u.hi[a] = bx[a + 3];
    }
    ++u.nvalid;
  }
  return true;
}

// The bins: about two blocks to a bin, coarser until the blocks' entries fit
// their cap. Sets ix's grid and each block's bin range (lo x, y, z, hi x, y,
// z at range + 6 (j - 1)); the number of bins and of entries. False where the
// boxes' extent is not finite.
bool size_bins(BlockIndex& ix, const BoxBounds& u, std::uint64_t nb, const double* box, std::int32_t* range,
               std::uint64_t& nbins, std::uint64_t& total) {
  double ext[3];
  for (int a = 0; a < 3; ++a) {
    ext[a] = u.hi[a] - u.lo[a];
    if (!std::isfinite(ext[a])) return false;
  }
  const double target = 2.0 * static_cast<double>(u.nvalid > 0 ? u.nvalid : 1);
  const std::uint64_t entry_cap = 16 * u.nvalid + 4096;
  double h = std::cbrt(ext[0] > 0 ? ext[0] : 1.0) * std::cbrt(ext[1] > 0 ? ext[1] : 1.0) *
             std::cbrt(ext[2] > 0 ? ext[2] : 1.0) / std::cbrt(target);
  for (;;) {
    bool all_one = true;
    for (int a = 0; a < 3; ++a) {
      double q = ext[a] / h;
      ix.n[a] = q >= 1024.0 ? 1024 : (q > 1.0 ? static_cast<long>(std::ceil(q)) : 1);
      ix.lo[a] = u.lo[a];
      ix.inv[a] = ext[a] > 0.0 ? static_cast<double>(ix.n[a]) / ext[a] : 0.0;
      if (!std::isfinite(ix.inv[a])) {
        ix.n[a] = 1;
        ix.inv[a] = 0.0;
      }
      all_one = all_one && ix.n[a] == 1;
    }
    nbins = static_cast<std::uint64_t>(ix.n[0] * ix.n[1] * ix.n[2]);
    bool fits = nbins <= static_cast<std::uint64_t>(4.0 * target) + 64;
    total = 0;
    for (std::uint64_t j = 0; fits && j < nb; ++j) {
      const double* bx = box + j * 6;
      std::int32_t* r = range + j * 6;
      if (!(bx[0] <= bx[3])) {
        r[0] = 1;
        r[3] = 0;
        continue;
      }
      std::uint64_t cells = 1;
      for (int a = 0; a < 3; ++a) {
        r[a] = static_cast<std::int32_t>(bin_of(bx[a], ix.lo[a], ix.inv[a], ix.n[a]));
        r[a + 3] = static_cast<std::int32_t>(bin_of(bx[a + 3], ix.lo[a], ix.inv[a], ix.n[a]));
        cells *= static_cast<std::uint64_t>(r[a + 3] - r[a] + 1);
      }
      total += cells;
      fits = total <= entry_cap;
    }
    if (fits || all_one) return true;
    h *= 2.0;
  }
}

// Each bin's blocks, ascending, from their bin ranges: bin b's at
// entries[start[b]] up to entries[start[b + 1]].
void fill_bins(const BlockIndex& ix, std::uint64_t nb, const std::int32_t* range, std::uint64_t nbins,
               std::int64_t* start, std::int32_t* entries) {
  std::memset(start, 0, (nbins + 1) * sizeof(std::int64_t));
  auto each_bin = [&](const std::int32_t* r, auto&& fn) {
    for (long bz = r[2]; bz <= r[5]; ++bz)
      for (long by = r[1]; by <= r[4]; ++by)
        for (long bx = r[0]; bx <= r[3]; ++bx) fn(static_cast<std::uint64_t>((bz * ix.n[1] + by) * ix.n[0] + bx));
  };
  for (std::uint64_t j = 0; j < nb; ++j) {
    const std::int32_t* r = range + j * 6;
    if (r[0] > r[3]) continue;
    each_bin(r, [&](std::uint64_t b) { ++start[b + 1]; });
  }
  for (std::uint64_t b = 0; b < nbins; ++b) start[b + 1] += start[b];
  for (std::uint64_t j = 0; j < nb; ++j) {
    const std::int32_t* r = range + j * 6;
    if (r[0] > r[3]) continue;
    each_bin(r, [&](std::uint64_t b) { entries[start[b]++] = static_cast<std::int32_t>(j + 1); });
  }
  for (std::uint64_t b = nbins; b > 0; --b) start[b] = start[b - 1];
  start[0] = 0;
}

// The index lies in the cache's work bytes: the boxes, the bin ranges, the
// bins' starts and their entries.
BlockIndex build_index(RunState& st, long s, bool pyx) {
  BlockIndex ix;
  const double tol = st.tolerance;
  if (!(std::isfinite(tol) && tol >= 0.0)) return ix;
  const std::uint64_t nb = static_cast<std::uint64_t>(st.nblocks);

  const std::uint64_t box_bytes = nb * 6 * sizeof(double);
  const std::uint64_t range_bytes = nb * 6 * sizeof(std::int32_t);
  unsigned char* work = work_bytes(st, box_bytes + range_bytes, 0);
  BoxBounds u;
  if (!box_blocks(st, s, pyx, nb, reinterpret_cast<double*>(work), u)) return ix;
  std::uint64_t nbins = 1, total = 0;
  if (!size_bins(ix, u, nb, reinterpret_cast<double*>(work), reinterpret_cast<std::int32_t*>(work + box_bytes), nbins,
                 total)) {
    return ix;
  }

  const std::uint64_t head = box_bytes + range_bytes;
  const std::uint64_t start_bytes = (nbins + 1) * sizeof(std::int64_t);
  work = work_bytes(st, head + start_bytes + (total > 0 ? total : 1) * sizeof(std::int32_t), head);
  auto* start = reinterpret_cast<std::int64_t*>(work + head);
  auto* entries = reinterpret_cast<std::int32_t*>(work + head + start_bytes);
  fill_bins(ix, nb, reinterpret_cast<const std::int32_t*>(work + box_bytes), nbins, start, entries);
  ix.start = start;
  ix.entries = entries;
  ix.usable = true;
  return ix;
}

PathLocation locate_by_index(const RunState& st, const BlockIndex& ix, const KnownFaces& known, long s, bool pyx,
                             double px, double py, double pz) {
  const double c[3] = {px, py, pz};
  long b[3];
  for (int a = 0; a < 3; ++a) b[a] = bin_of(c[a], ix.lo[a], ix.inv[a], ix.n[a]);
  const std::uint64_t bin = static_cast<std::uint64_t>((b[2] * ix.n[1] + b[1]) * ix.n[0] + b[0]);
  PathLocation loc{};
  for (std::int64_t e = ix.start[bin]; e < ix.start[bin + 1]; ++e) {
    if (known.match(st, ix.entries[e], s, pyx, px, py, pz, st.tolerance, loc)) return loc;
  }
  return PathLocation{};
}

void locate_all(RunState& st) {
  LocatorCache& c = cache(st);
  LocatedPaths& at = c.paths;
  if (!at.located.exists()) at.located = alc_vector<PathLocation>(st, 1, st.npaths, "located");
  const bool pyx = faces::pyx_rules(st);
  const long s = faces::low_shift(st);
  BlockIndex ix;
  if (st.nblocks >= kIndexMinBlocks) ix = build_index(st, s, pyx);
  KnownFaces known;
  if (st.nblocks > 0 && st.nblocks <= kKnownFacesMost && st.npaths > 1) {
    if (!c.block_faces.exists() || c.block_faces.hi < st.nblocks) {
      c.block_faces = alc_vector<BlockFaces>(st, 1, st.nblocks, "block_faces");
      c.block_usable = alc_vector<unsigned char>(st, 1, st.nblocks, "block_usable");
    }
    for (long j = 1; j <= st.nblocks; ++j) {
      c.block_usable[j] = block_faces(st, j, s, pyx, c.block_faces[j]) ? 1 : 0;
    }
    known.faces = &c.block_faces[1];
    known.usable = &c.block_usable[1];
  }
  for (long i = 1; i <= st.npaths; ++i) {
    const double px = st.x[i], py = st.y[i], pz = st.z[i];
    const bool finite = std::isfinite(px) && std::isfinite(py) && std::isfinite(pz);
    at.located[i] = (ix.usable && finite) ? locate_by_index(st, ix, known, s, pyx, px, py, pz)
                                          : locate_by_scan(st, known, s, pyx, px, py, pz, st.tolerance);
  }
  if (!at.faces.exists()) at.faces = alc_vector<unsigned char>(st, 1, st.npaths, "path_faces");
  at.unlocated.clear();
  for (long i = 1; i <= st.npaths; ++i) {
    at.faces[i] = static_cast<unsigned char>(at.located[i].face);
    if (at.located[i].block == 0) at.unlocated.push_back(i);
  }
  st.paths_located = static_cast<std::int32_t>(st.npaths - static_cast<long>(at.unlocated.size()));
  ++at.geometry;
  c.geometry_known = true;
}

}  // namespace

void locate_paths(RunState& st) {
  if (!st.locator || !st.locator->geometry_known) locate_all(st);
}

const LocatedPaths& located_paths(RunState& st) {
  locate_paths(st);
  return st.locator->paths;
}

void forget_geometry(RunState& st) {
  if (st.locator) st.locator->geometry_known = false;
}

bool locations_known(const RunState& st) { return st.locator && st.locator->paths.located.exists(); }

PathLocation path_location(const RunState& st, long path) {
  if (!locations_known(st)) return {};
  const RVec<PathLocation>& located = st.locator->paths.located;
  if (path < located.lo || path > located.hi) return {};
  return located[path];
}

PathLocation locate_point(const RunState& st, double px, double py, double pz, double tolerance) {
  return locate_by_scan(st, KnownFaces{}, faces::low_shift(st), faces::pyx_rules(st), px, py, pz, tolerance);
}
