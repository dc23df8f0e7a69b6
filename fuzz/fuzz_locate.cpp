// The sampler on snapshots built straight from the bytes: face vectors that
// need not ascend, block bounds anywhere (outside the faces and the cells
// included), tolerances of every kind, paths on, near and far from faces,
// NaN and infinities. Besides surviving, the sampler must agree with the plain
// reading of the rules in the tests' reference.h: with eight blocks or more it
// answers through its block index.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Heap.h"
#include "cell_gather.h"
#include "locator.h"
#include "reference.h"
#include "run_state.h"

namespace {

// The bytes as a stream of small values; zeros once they run out.
class Bytes {
 public:
  Bytes(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  std::uint8_t u8() { return pos_ < n_ ? p_[pos_++] : 0; }
  int below(int n) { return u8() % n; }
  double f64() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(u8()) << (8 * i);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  float f32() {
    std::uint32_t bits = static_cast<std::uint32_t>(i32());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::int32_t i32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

constexpr double kNaN = __builtin_nan("");
constexpr double kInf = __builtin_inf();

const double kTolerances[8] = {0.01, 0.0, 0.5, 1e-9, 1e300, kNaN, kInf, -1.0};
const double kOffsets[8] = {0.0, 0.01, -0.01, 0.005, -0.005, 1e-12, 0.5, -2.0};
const float kKeys[8] = {0.0f, 90.0f, 180.0f, 270.0f, 360.0f, -45.0f, 22.5f, 1e30f};

struct Axis {
  long lo = 0, hi = 0;  // face indices
};

RVec<double> make_faces(RunState& st, Bytes& b, Axis& a, const char* tag) {
  a.lo = b.below(7) - 3;
  a.hi = a.lo + b.below(9);
  RVec<double> f = alc_vector<double>(st, a.lo, a.hi, tag);
  const int mode = b.below(4);
  const double origin = static_cast<double>(b.below(5)) - 2.0;
  for (long k = a.lo; k <= a.hi; ++k) {
    switch (mode) {
      case 0: f[k] = origin + static_cast<double>(k - a.lo); break;          // regular, ascending
      case 1: f[k] = origin + 0.5 * static_cast<double>(b.below(8)); break;  // in any order, repeats
      case 2: f[k] = origin - static_cast<double>(k - a.lo); break;          // descending
      default: f[k] = b.below(4) == 0 ? b.f64() : origin + static_cast<double>(k - a.lo); break;  // some raw
    }
  }
  return f;
}

// A block bound: mostly a face index near the axis, sometimes anything.
std::int32_t bound(Bytes& b, const Axis& a) {
  if (b.below(16) == 0) return b.i32();
  return static_cast<std::int32_t>(a.lo - 2 + b.below(static_cast<int>(a.hi - a.lo) + 5));
}

// A path coordinate: on a face (give or take a little), between faces, or raw.
double coordinate(Bytes& b, const RVec<double>& f) {
  const int mode = b.below(8);
  const long k = f.lo + b.below(static_cast<int>(f.hi - f.lo) + 1);
  if (mode < 5) return f[k] + kOffsets[mode == 0 ? 0 : b.below(8)];
  if (mode < 7) return 0.5 * (f[k] + f[k < f.hi ? k + 1 : k]);
  return b.f64();
}

bool has(const RVec<double>& v, long k) { return k >= v.lo && k <= v.hi; }

// A record at 360 closes on the one at 0 only when a record at 0 came
// before it; else it keeps its own direction.
double wrap(double w, float key, bool zero_read) {
  if (w < 0.0) w += 360.0;
  if (key == 360.0f && zero_read) w = 360.0;
  return w;
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

[[noreturn]] void disagree(long path, const char* what, double got, double want) {
  std::fprintf(stderr, "fuzz_locate: path %ld: %s is %.17g, the rules give %.17g\n", path, what, got, want);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* null_out = std::fopen("/dev/null", "w");
  Bytes b(data, size);
  const std::uint8_t ctl = b.u8();

  RunState st;
  st.out = null_out;
  st.err = null_out;
  st.source_kind = (ctl & 1) != 0 ? '3' : '1';
  st.db_kind = (ctl >> 1) & 1;
  const char link = (ctl & 4) != 0 ? '1' : '2';
  st.tolerance = kTolerances[(ctl >> 3) & 7];
  st.step = 1;
  st.step_key = (ctl & 0x40) != 0 ? b.f32() : kKeys[b.below(8)];

  Axis ax, ay, az;
  st.xf = make_faces(st, b, ax, "xf");
  st.yf = make_faces(st, b, ay, "yf");
  st.zf = make_faces(st, b, az, "zf");
  // Cells lie between faces: one index above the lowest face up to the highest.
  st.p = alc_cube<double>(st, ax.lo + 1, ax.hi + 1, ay.lo + 1, ay.hi + 1, az.lo + 1, az.hi + 1, "p");
  for (long i = st.p.ilo; i <= st.p.ihi; ++i)
    for (long j = st.p.jlo; j <= st.p.jhi; ++j)
      for (long k = st.p.klo; k <= st.p.khi; ++k)
        st.p(i, j, k) =
            10000.0 * static_cast<double>(i) + 100.0 * static_cast<double>(j) + static_cast<double>(k) + 0.5;
  // The highest cell has no face above it: make it unreachable by shrinking the cube's view.
  st.p.ihi = ax.hi;
  st.p.jhi = ay.hi;
  st.p.khi = az.hi;

  st.nblocks = b.below(24);
  if (st.nblocks > 0) {
    st.ibl = alc_matrix<std::int32_t>(st, 1, st.nblocks, 0, 6, "ibl");
    st.xbl = alc_matrix<double>(st, 1, st.nblocks, 0, 6, "xbl");
    for (long j = 1; j <= st.nblocks; ++j) {
      const Axis* axes[3] = {&ax, &ay, &az};
      const RVec<double>* faces[3] = {&st.xf, &st.yf, &st.zf};
      for (int a = 0; a < 3; ++a) {
        st.ibl[j][1 + 2 * a] = bound(b, *axes[a]);
        st.ibl[j][2 + 2 * a] = bound(b, *axes[a]);
        for (int e = 0; e < 2; ++e) {
          long k = st.ibl[j][1 + 2 * a + e];
          const RVec<double>& f = *faces[a];
          st.xbl[j][1 + 2 * a + e] = b.below(8) == 0 ? b.f64() : has(f, k) ? f[k] : 0.0;
        }
      }
    }
  }

  st.npaths = 1 + b.below(16);
  st.x = alc_vector<double>(st, 1, st.npaths, "x");
  st.y = alc_vector<double>(st, 1, st.npaths, "y");
  st.z = alc_vector<double>(st, 1, st.npaths, "z");
  st.wp = alc_vector<double>(st, 1, st.npaths, "wp");
  for (long i = 1; i <= st.npaths; ++i) {
    st.x[i] = coordinate(b, st.xf);
    st.y[i] = coordinate(b, st.yf);
    st.z[i] = coordinate(b, st.zf);
  }
  st.cp = alc_matrix<double>(st, 1, 1, 1, st.npaths, "cp");
  st.windz = alc_matrix<double>(st, 1, 1, 1, st.npaths, "windz");

  // Twice: the second record reuses the located faces with another key.
  CellGather cells;  // the cells are in p
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) st.step_key = kKeys[b.below(8)];
    const bool zero_read = st.zero_key_read;
    try {
      locate_and_sample(st, cells, link);
    } catch (const RunStop&) {
      std::fprintf(stderr, "fuzz_locate: the sampler stopped the run\n");
      std::abort();
    }
    const bool angle_keys = st.db_kind != 0 || link == '1';
    for (long i = 1; i <= st.npaths; ++i) {
      const reference::Location f = reference::locate(st, st.x[i], st.y[i], st.z[i]);
      const double key = static_cast<double>(st.step_key);
      double want_cp = pass == 0 ? 0.0 : st.cp[1][i];
      double want_key = st.db_kind != 0 ? wrap(key, st.step_key, zero_read) : key;
      if (f.block != 0) {
        want_cp = st.p(f.ix, f.iy, f.iz);
        want_key = angle_keys ? wrap(key - f.angle, st.step_key, zero_read) : key;
        if (!same(st.wp[i], want_cp)) disagree(i, "wp", st.wp[i], want_cp);
      }
      if (!same(st.cp[1][i], want_cp)) disagree(i, "cp", st.cp[1][i], want_cp);
      if (!same(st.windz[1][i], want_key)) disagree(i, "windz", st.windz[1][i], want_key);
    }
  }
  return 0;
}
