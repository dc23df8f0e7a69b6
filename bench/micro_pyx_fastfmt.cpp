// The PYX entry conversions, fast_f6 and fast_e6, against the library's
// to_chars conversions and snprintf, on times and levels of a transient run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "fastfmt.h"
#include "numfmt.h"

namespace {

// Output times (whole and half seconds) and levels over seven decades.
const std::vector<double>& times() {
  static const std::vector<double> v = [] {
    std::vector<double> r(4096);
    // Steps of 3.5 s, from 0 up to 14332.5 at the last entry, so every second value ends in .5.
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
    // The exponent cycles from -7 to -1 and the factor is at most 1, so no level exceeds 0.1. The
    // fixed seed repeats the same table in each run.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = u(rng) * std::pow(10.0, static_cast<int>(i % 7) - 7);
    return r;
  }();
  return v;
}

void BM_Convert(benchmark::State& state, char* (*put)(char*, double), const std::vector<double>& (*of)()) {
  // put may come from either family, so the buffer takes the larger of the two limits.
  char buf[kFastFmtMax > kNumMax ? kFastFmtMax : kNumMax];
  std::size_t i = 0;
  const auto& v = of();
  for (auto _ : state) {
    // The mask wraps the index at the table's 4096 entries; another size needs another mask, and a
    // power of two.
    char* end = put(buf, v[i++ & 4095]);
    benchmark::DoNotOptimize(end);
  }
}

void BM_Printf(benchmark::State& state, const char* format, const std::vector<double>& (*of)()) {
  char buf[kFastFmtMax];
  std::size_t i = 0;
  const auto& v = of();
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, format, v[i++ & 4095]);
    benchmark::DoNotOptimize(n);
  }
}

// A whole entry line " %lf %le\n" as the PYX writer builds it from its parts.
void BM_EntryLine(benchmark::State& state) {
  // Two numbers, two spaces and a newline, with one byte left for the terminator snprintf adds in
  // the twin below.
  char buf[2 * kFastFmtMax + 4];
  std::size_t i = 0;
  for (auto _ : state) {
    char* p = buf;
    *p++ = ' ';
    p = fast_f6(p, times()[i & 4095]);
    *p++ = ' ';
    // Only this second lookup advances i, so time and level come from the same entry.
    p = fast_e6(p, levels()[i++ & 4095]);
    *p++ = '\n';
    benchmark::DoNotOptimize(p);
  }
}

void BM_EntryLinePrintf(benchmark::State& state) {
  char buf[2 * kFastFmtMax + 4];
  std::size_t i = 0;
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, " %lf %le\n", times()[i & 4095], levels()[i & 4095]);
    // Advanced in its own statement, because the order in which call arguments are evaluated is
    // not fixed.
    ++i;
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK_CAPTURE(BM_Convert, fast_f6, fast_f6, times)->Name("fast_f6 times");
BENCHMARK_CAPTURE(BM_Convert, put_f, put_f, times)->Name("put_f times");
BENCHMARK_CAPTURE(BM_Printf, times, "%lf", times)->Name("snprintf %lf times");
BENCHMARK_CAPTURE(BM_Convert, fast_e6, fast_e6, levels)->Name("fast_e6 levels");
BENCHMARK_CAPTURE(BM_Convert, put_e, put_e, levels)->Name("put_e levels");
BENCHMARK_CAPTURE(BM_Printf, levels, "%le", levels)->Name("snprintf %le levels");
BENCHMARK(BM_EntryLine)->Name("entry line, fast");
BENCHMARK(BM_EntryLinePrintf)->Name("entry line, snprintf");

}  // namespace
