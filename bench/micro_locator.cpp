// Locating openings on a district of blocks and sampling them per record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

#include "Heap.h"
#include "cell_gather.h"
#include "locator.h"

namespace {

// A 100 x 100 x 80 Vexa grid with unit faces, `nblocks` box buildings in rows,
// and `npaths` openings on their walls and roofs (one in a hundred off them).
std::unique_ptr<RunState> district(int nblocks, int npaths) {
  auto st = std::make_unique<RunState>();
  st->out = std::fopen("/dev/null", "w");
  st->source_kind = '1';
  st->tolerance = 0.01;
  st->npaths = npaths;
  st->x = alc_vector<double>(*st, 1, npaths, "x");
  st->y = alc_vector<double>(*st, 1, npaths, "y");
  st->z = alc_vector<double>(*st, 1, npaths, "z");
  st->wp = alc_vector<double>(*st, 1, npaths, "wp");
  st->cp = alc_matrix<double>(*st, 1, 1, 1, npaths, "cp");
  st->windz = alc_matrix<double>(*st, 1, 1, 1, npaths, "windz");
  st->xf = alc_vector<double>(*st, -1, 101, "xf");
  st->yf = alc_vector<double>(*st, -1, 101, "yf");
  st->zf = alc_vector<double>(*st, 1, 81, "zf");
  // Face k lies at k in x and y but at k - 1 in z, so z face 1 is the ground and face 81 the top
  // at 80.
  for (long k = -1; k <= 101; ++k) st->xf[k] = st->yf[k] = static_cast<double>(k);
  for (long k = 1; k <= 81; ++k) st->zf[k] = static_cast<double>(k - 1);
  st->p = alc_cube<double>(*st, 0, 101, 0, 101, 2, 81, "p");
  // The count is the product of the cube's three extents and must change with them.
  for (long n = 0; n < 102L * 102 * 80; ++n) st->p.data[n] = static_cast<double>(n % 977) * 0.01;

  // A fixed seed gives the same district on every run, which keeps timings comparable.
  std::mt19937_64 rng(11);
  st->nblocks = nblocks;
  st->ibl = alc_matrix<std::int32_t>(*st, 1, nblocks, 0, 6, "ibl");
  // Smallest square layout that holds all blocks: 30 blocks give 6 columns at pitch 16, 500 give
  // 23 at pitch 4, 5000 give 71 at pitch 1.
  int cols = 1;
  while (cols * cols < nblocks) ++cols;
  const int pitch = 96 / cols;
  for (int b = 0; b < nblocks; ++b) {
    int ci = b % cols, cj = b / cols;
    auto row = st->ibl[b + 1];
    row[1] = 2 + ci * pitch;
    // Bounds are inclusive cell indices. Pitch 16 fills cells 2 to 16 and leaves cell 17 as a gap;
    // pitch 1 gives one-cell blocks that touch.
    row[2] = row[1] + (pitch > 2 ? pitch - 2 : 0);
    row[3] = 2 + cj * pitch;
    row[4] = row[3] + (pitch > 2 ? pitch - 2 : 0);
    row[5] = 2;
    row[6] = 4 + static_cast<std::int32_t>(rng() % 60);
  }
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (long i = 1; i <= npaths; ++i) {
    auto row = st->ibl[1 + static_cast<long>(rng() % static_cast<unsigned>(nblocks))];
    // Cell k lies between faces k - 1 and k, so a block over cells 2 to 16 spans faces 1 to 16.
    double xl = st->xf[row[1] - 1], xh = st->xf[row[2]], yl = st->yf[row[3] - 1], yh = st->yf[row[4]];
    double zl = st->zf[row[5] - 1], zh = st->zf[row[6]];
    double x = xl + u(rng) * (xh - xl), y = yl + u(rng) * (yh - yl), z = zl + u(rng) * (zh - zl);
    // Moves the random point inside the block onto one of four walls or the roof, never the floor.
    switch (rng() % 5) {
      case 0: y = yh; break;
      case 1: y = yl; break;
      case 2: x = xl; break;
      case 3: x = xh; break;
      default: z = zh; break;
    }
    if (i % 100 == 0) z = 85.0;  // above everything
    st->x[i] = x;
    st->y[i] = y;
    st->z[i] = z;
  }
  // Record 1 is the only row that cp and windz have here.
  st->step = 1;
  st->step_key = 90.0f;
  return st;
}

void BM_LocateNewGeometry(benchmark::State& state) {
  auto st = district(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  CellGather cells;  // the cells are in p
  for (auto _ : state) {
    // Dropping the located faces makes each pass search again; the cost of dropping them is timed
    // too.
    forget_geometry(*st);
    locate_and_sample(*st, cells, '1');
  }
  std::fclose(st->out);
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_LocateNewGeometry)
    ->Args({30, 1000})
    ->Args({500, 50000})
    ->Args({5000, 50000})
    ->Unit(benchmark::kMillisecond);

void BM_SampleKnownGeometry(benchmark::State& state) {
  auto st = district(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  CellGather cells;  // the cells are in p
  // Locates the openings before timing starts, so the loop measures sampling with the faces
  // already known.
  locate_and_sample(*st, cells, '1');
  for (auto _ : state) locate_and_sample(*st, cells, '1');
  std::fclose(st->out);
  // Counts openings, not passes, so the rates of different district sizes can be compared.
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_SampleKnownGeometry)->Args({30, 1000})->Args({500, 50000})->Unit(benchmark::kMillisecond);

}  // namespace
