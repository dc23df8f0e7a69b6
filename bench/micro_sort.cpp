// Ordering one path's profile: the tournament-tree selection order against
// the plain quadratic selection sort it reproduces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "lib_writer.h"

namespace {

// Keys as a transient database brings them (ascending times, a few repeats)
// or as wind angles (36 distinct values, many ties).
std::vector<double> make_keys(std::size_t n, bool angles) {
  std::mt19937_64 rng(1);
  std::vector<double> k(n);
  for (std::size_t i = 0; i < n; ++i) {
    k[i] = angles ? static_cast<double>(rng() % 36) * 10.0 : static_cast<double>(i) * 0.5;
  }
  if (!angles) {
    for (std::size_t i = 0; i + 1 < n; i += 97) std::swap(k[i], k[i + 1]);
  }
  return k;
}

void BM_SelectionOrder(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<double> keys0 = make_keys(static_cast<std::size_t>(n), state.range(1) != 0);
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
BENCHMARK(BM_SelectionOrder)->ArgsProduct({{36, 1000, 20000}, {0, 1}});

void BM_PlainSelectionSort(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<double> keys0 = make_keys(n, state.range(1) != 0);
  std::vector<double> keys, values(n);
  for (auto _ : state) {
    state.PauseTiming();
    keys = keys0;
    state.ResumeTiming();
    for (std::size_t q = 0; q + 1 < n; ++q) {
      std::size_t m = q;
      for (std::size_t r = q + 1; r < n; ++r) {
        if (keys[r] < keys[m]) m = r;
      }
      std::swap(keys[q], keys[m]);
      std::swap(values[q], values[m]);
    }
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_PlainSelectionSort)->ArgsProduct({{36, 1000, 20000}, {0, 1}});

}  // namespace
