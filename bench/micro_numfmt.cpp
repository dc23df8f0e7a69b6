// The library's number conversions: to_chars-based against snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "numfmt.h"

namespace {

// Values of the kind a library holds: pressures, levels, times.
const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> r(4096);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = u(rng) * (i % 3 == 0 ? 1e-6 : i % 3 == 1 ? 1.0 : 3600.0);
    return r;
  }();
  return v;
}

template <char* (*Put)(char*, double)>
void BM_Fast(benchmark::State& state) {
  char buf[kNumMax];
  std::size_t i = 0;
  const auto& v = values();
  for (auto _ : state) {
    char* end = Put(buf, v[i++ & 4095]);
    benchmark::DoNotOptimize(end);
  }
}

void BM_Printf(benchmark::State& state, const char* format) {
  char buf[kNumMax];
  std::size_t i = 0;
  const auto& v = values();
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, format, v[i++ & 4095]);
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK_TEMPLATE(BM_Fast, put_f)->Name("put_f");
BENCHMARK_CAPTURE(BM_Printf, f, "%f")->Name("snprintf %f");
BENCHMARK_TEMPLATE(BM_Fast, put_e)->Name("put_e");
BENCHMARK_CAPTURE(BM_Printf, le, "%le")->Name("snprintf %le");
BENCHMARK_TEMPLATE(BM_Fast, put_5_3f)->Name("put_5_3f");
BENCHMARK_CAPTURE(BM_Printf, f53, "%5.3lf")->Name("snprintf %5.3lf");

}  // namespace
