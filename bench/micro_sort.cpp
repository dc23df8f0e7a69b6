// Ordering one path's profile: the tournament-tree selection order against
// the plain quadratic selection sort it reproduces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "reference.h"
#include "selection_sort.h"

namespace {

// Keys as a transient database brings them (shape 0: ascending times, a few
// swapped), as wind angles drawn with many ties (shape 1), or as a wind
// profile relative to a face: distinct angles in two ascending runs (shape 2).
std::vector<double> make_keys(std::size_t n, int shape) {
  std::mt19937_64 rng(1);
  std::vector<double> k(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (shape) {
      case 0: k[i] = static_cast<double>(i) * 0.5; break;
      case 1: k[i] = static_cast<double>(rng() % 36) * 10.0; break;
      default: k[i] = static_cast<double>((i + n / 2) % n) * 360.0 / static_cast<double>(n); break;
    }
  }
  if (shape == 0) {
    for (std::size_t i = 0; i + 1 < n; i += 97) std::swap(k[i], k[i + 1]);
  }
  return k;
}

void BM_SelectionOrder(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<double> keys0 = make_keys(static_cast<std::size_t>(n), static_cast<int>(state.range(1)));
  std::vector<double> keys, values(keys0.size());
  std::vector<std::int32_t> tree(selection_tree_entries(n));
  for (auto _ : state) {
    state.PauseTiming();
    keys = keys0;
    state.ResumeTiming();
    sort_like_selection(keys.data(), values.data(), n, tree.data());
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SelectionOrder)->ArgsProduct({{36, 1000, 20000}, {0, 1, 2}});

void BM_PlainSelectionSort(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<double> keys0 = make_keys(n, static_cast<int>(state.range(1)));
  std::vector<double> keys, values(n);
  for (auto _ : state) {
    state.PauseTiming();
    keys = keys0;
    state.ResumeTiming();
    reference::selection_sort(keys.data(), values.data(), n);
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_PlainSelectionSort)->ArgsProduct({{36, 1000, 20000}, {0, 1, 2}});

}  // namespace
