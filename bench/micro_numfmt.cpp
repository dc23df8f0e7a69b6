// The writers' number conversions against snprintf: on the library's
// pressures, levels and times, and on the times and levels of a transient run
// as the PYX entry lines print them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "numfmt.h"

namespace {

using Values = const std::vector<double>& (*)();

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

// Output times (whole and half seconds) and levels over seven decades.
const std::vector<double>& times() {
  static const std::vector<double> v = [] {
    std::vector<double> r(4096);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = 0.5 * static_cast<double>(i * 7);
    return r;
  }();
  return v;
}

const std::vector<double>& levels() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> r(4096);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = u(rng) * std::pow(10.0, static_cast<int>(i % 7) - 7);
    return r;
  }();
  return v;
}

void BM_Fast(benchmark::State& state, char* (*put)(char*, double), Values of) {
  char buf[kNumMax];
  std::size_t i = 0;
  const auto& v = of();
  for (auto _ : state) {
    char* end = put(buf, v[i++ & 4095]);
    benchmark::DoNotOptimize(end);
  }
}

// The format is the scenario's own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void BM_Printf(benchmark::State& state, const char* format, Values of) {
  char buf[kNumMax];
  std::size_t i = 0;
  const auto& v = of();
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, format, v[i++ & 4095]);
    benchmark::DoNotOptimize(n);
  }
}
#pragma GCC diagnostic pop

// A whole entry line " %lf %le\n" as the PYX writer builds it from its parts.
void BM_EntryLine(benchmark::State& state) {
  char buf[2 * kNumMax + 4];
  std::size_t i = 0;
  for (auto _ : state) {
    char* p = buf;
    *p++ = ' ';
    p = put_f(p, times()[i & 4095]);
    *p++ = ' ';
    p = put_e(p, levels()[i++ & 4095]);
    *p++ = '\n';
    benchmark::DoNotOptimize(p);
  }
}

void BM_EntryLinePrintf(benchmark::State& state) {
  char buf[2 * kNumMax + 4];
  std::size_t i = 0;
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, " %lf %le\n", times()[i & 4095], levels()[i & 4095]);
    ++i;
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK_CAPTURE(BM_Fast, f, put_f, values)->Name("put_f");
BENCHMARK_CAPTURE(BM_Printf, f, "%f", values)->Name("snprintf %f");
BENCHMARK_CAPTURE(BM_Fast, e, put_e, values)->Name("put_e");
BENCHMARK_CAPTURE(BM_Printf, le, "%le", values)->Name("snprintf %le");
BENCHMARK_CAPTURE(BM_Fast, f53, put_5_3f, values)->Name("put_5_3f");
BENCHMARK_CAPTURE(BM_Printf, f53, "%5.3lf", values)->Name("snprintf %5.3lf");
BENCHMARK_CAPTURE(BM_Fast, times, put_f, times)->Name("put_f times");
BENCHMARK_CAPTURE(BM_Printf, times, "%lf", times)->Name("snprintf %lf times");
BENCHMARK_CAPTURE(BM_Fast, levels, put_e, levels)->Name("put_e levels");
BENCHMARK_CAPTURE(BM_Printf, levels, "%le", levels)->Name("snprintf %le levels");
BENCHMARK(BM_EntryLine)->Name("entry line, fast");
BENCHMARK(BM_EntryLinePrintf)->Name("entry line, snprintf");

}  // namespace
