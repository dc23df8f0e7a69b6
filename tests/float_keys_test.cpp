// The key counting and catch-up against the one-addition-at-a-time loops
// they replace: hand-picked edges, then many random progressions.
#include "float_keys.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMin = std::numeric_limits<float>::min();
constexpr float kDenorm = std::numeric_limits<float>::denorm_min();
constexpr float kMax = std::numeric_limits<float>::max();

// The loops as the record reader ran them before.
float_keys::Count literal_count(float start, float end, float step) {
  float_keys::Count c;
  if (!(end >= start)) return c;
  float cur = start;
  do {
    float next = float_keys::add(cur, step);
    if (!(next > cur)) {
      c.stalled = true;
      return c;
    }
    cur = next;
    ++c.keys;
  } while (cur <= end);
  return c;
}

float_keys::CatchUp literal_catch_up(float cur, float step, float target) {
  if (target == cur) return {cur, true};
  if (!std::isnan(target)) {
    for (;;) {
      float next = float_keys::add(cur, step);
      if (!(next > cur)) break;
      cur = next;
      if (cur == target) return {cur, true};
      if (cur > target) break;
    }
  }
  return {cur, false};
}

std::string show(float a, float b, float c) {
  char text[160];
  std::snprintf(text, sizeof text, "%a, %a, %a", static_cast<double>(a), static_cast<double>(b),
                static_cast<double>(c));
  return text;
}

void expect_count_as_literal(float start, float end, float step) {
  SCOPED_TRACE("count(" + show(start, end, step) + ")");
  const float_keys::Count want = literal_count(start, end, step);
  const float_keys::Count got = float_keys::count(start, end, step);
  EXPECT_EQ(got.keys, want.keys);
  EXPECT_EQ(got.stalled, want.stalled);
}

void expect_catch_up_as_literal(float cur, float step, float target) {
  SCOPED_TRACE("catch_up(" + show(cur, step, target) + ")");
  const float_keys::CatchUp want = literal_catch_up(cur, step, target);
  const float_keys::CatchUp got = float_keys::catch_up(cur, step, target);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.key), std::bit_cast<std::uint32_t>(want.key));
  EXPECT_EQ(got.met, want.met);
}

TEST(FloatKeys, CountsWhatTheLiteralLoopCounts) {
  struct Row {
    float start, end, step;
    std::int64_t keys;  // -1: only as the literal loop
    bool stalled;
  };
  const Row rows[] = {
      {0.0f, 315.0f, 45.0f, 8, false},
      {0.0f, 350.0f, 10.0f, 36, false},
      {1.0f, 20000.0f, 1.0f, 20000, false},
      {5.0f, 5.0f, 1.0f, 1, false},
      {5.0f, 4.0f, 1.0f, 0, false},        // end below start
      {0.0f, 1e9f, 1.0f, 16777216, true},  // 2^24 + 1 rounds back to 2^24
      {0.0f, kInf, 1.0f, 16777216, true},
      {0.0f, 1.0f, 0.1f, -1, false},  // rounding drifts the keys
      {0.0f, 100.0f, 0.1f, -1, false},
      {0.0f, 1e6f, 0.1f, -1, true},        // 0.1 falls below half a place
      {-100.0f, 100.0f, 0.3f, -1, false},  // through zero, every binade
      {-1.0f, 0.0f, 1.0f, 2, false},       // -1 + 1 is +0, still not past 0
      {-0.0f, 0.0f, 1.0f, 1, false},
      {0.0f, 0.0f, 0.0f, 0, true},
      {0.0f, 10.0f, -1.0f, 0, true},
      {0.0f, 10.0f, kNaN, 0, true},
      {kNaN, 10.0f, 1.0f, 0, false},
      {0.0f, kNaN, 1.0f, 0, false},
      {0.0f, 10.0f, kInf, 1, false},
      {0.0f, kInf, kInf, 1, true},  // inf + inf stays inf
      {-kInf, 10.0f, 1.0f, 0, true},
      {-kInf, 10.0f, kInf, 0, true},          // -inf + inf is not a number
      {kMax, kInf, kMax, 1, true},            // overflows to inf, then stalls
      {0.0f, kMin, kDenorm, 8388609, false},  // every subnormal, then past the smallest normal
      {-kMin, kMin, kDenorm, 16777217, false},
      {0.0f, 1.0f, kDenorm, -1, true},
      {16777216.0f, 16777300.0f, 1.0f, 0, true},    // stalls on the first addition
      {16777216.0f, 16777300.0f, 3.0f, -1, false},  // 3 rounds to 4 on a grid of 2
      {8388608.0f, 16777300.0f, 1.5f, -1, true},    // ties to even: 1.5 alternates 1 and 2, then 2
      {8388607.0f, 3e7f, 2.5f, -1, true},
      {-16777216.0f, -8388608.0f, 1.5f, -1, false},
      {-16777216.0f, 16777216.0f, 0.75f, -1, true},
      {1e30f, kInf, 1e24f, -1, true},
  };
  for (const Row& r : rows) {
    expect_count_as_literal(r.start, r.end, r.step);
    if (r.keys >= 0) {
      SCOPED_TRACE("known count(" + show(r.start, r.end, r.step) + ")");
      const float_keys::Count got = float_keys::count(r.start, r.end, r.step);
      EXPECT_EQ(got.keys, r.keys);
      EXPECT_EQ(got.stalled, r.stalled);
    }
  }
}

TEST(FloatKeys, CatchesUpAsTheLiteralLoop) {
  struct Row {
    float cur, step, target;
  };
  const Row rows[] = {
      {0.0f, 45.0f, 90.0f},      {0.0f, 45.0f, 91.0f},      {90.0f, 45.0f, 90.0f},    {90.0f, 45.0f, 0.0f},
      {90.0f, -1.0f, 0.0f},      {0.0f, 45.0f, kNaN},       {kNaN, 45.0f, 90.0f},     {0.0f, 1.0f, 16777216.0f},
      {0.0f, 1.0f, 16777217.0f}, {0.0f, 1.0f, 3e7f},        {0.0f, 1.0f, kInf},       {0.0f, kInf, kInf},
      {0.0f, 0.1f, 1.0f},        {0.0f, 0.1f, 0.70000005f}, {-5.0f, 0.25f, 0.0f},     {-5.0f, 0.25f, -0.0f},
      {-kInf, 1.0f, 0.0f},       {0.0f, kDenorm, kMin},     {8388607.0f, 1.5f, 9e6f}, {-16777216.0f, 1.5f, -1.0f},
      {0.0f, 0.0f, 1.0f},
  };
  for (const Row& r : rows) expect_catch_up_as_literal(r.cur, r.step, r.target);
  // Ten additions of 0.1 make 1.00000012: the loop passes 1 without meeting it.
  const float_keys::CatchUp up = float_keys::catch_up(0.0f, 0.1f, 1.0f);
  EXPECT_FALSE(up.met);
  EXPECT_EQ(up.key, 1.00000012f);
}

// Random progressions: starts over every binade of either sign, at and near
// binade edges, zero and subnormal; steps near the start's last place (ties at odd
// and even multiples of half a place) or anywhere; ends a few thousand keys
// away, a place either side.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : g_(seed) {}
  std::uint32_t bits() { return static_cast<std::uint32_t>(g_()); }
  std::uint32_t below(std::uint32_t n) { return bits() % n; }
  double unit() { return static_cast<double>(bits()) / 4294967296.0; }

  float start() {
    switch (below(8)) {
      case 0: return 0.0f;
      case 1: return std::bit_cast<float>(bits() & 0x807fffffu);                     // subnormal
      case 2: return std::bit_cast<float>(bits());                                   // anything, inf and NaN too
      case 3: return sign() * std::ldexp(1.0f, static_cast<int>(below(200)) - 120);  // binade edge
      case 4: {  // a few places either side of an edge
        float v = sign() * std::ldexp(1.0f, static_cast<int>(below(200)) - 120);
        float toward = below(2) == 0 ? -kInf : kInf;
        for (std::uint32_t k = below(3000); k > 0; --k) v = std::nextafter(v, toward);
        return v;
      }
      default: return sign() * static_cast<float>(std::ldexp(1.0 + unit(), static_cast<int>(below(200)) - 120));
    }
  }

  float step(float start) {
    double place = start == 0.0f || !std::isfinite(start) ? std::ldexp(1.0, static_cast<int>(below(60)) - 30)
                                                          : std::fabs(static_cast<double>(start)) * 0x1p-23;
    switch (below(8)) {
      case 0: return static_cast<float>(place * (1 + below(8)));
      case 1: return static_cast<float>(place * (below(16) + 0.5));  // ties
      case 2: return static_cast<float>(place * (0.3 + 5000.0 * unit()));
      case 3: return static_cast<float>(place * 0.5 * (1.0 + unit() * 0x1p-10));
      case 4: return std::bit_cast<float>(bits());
      case 5: return static_cast<float>(std::fabs(static_cast<double>(start)) / (1 + below(3000)));
      default: return static_cast<float>(place * std::ldexp(1.0 + unit(), static_cast<int>(below(30))));
    }
  }

  float near(float v) {
    switch (below(4)) {
      case 0: return std::nextafter(v, -kInf);
      case 1: return std::nextafter(v, kInf);
      default: return v;
    }
  }

 private:
  float sign() { return below(3) == 0 ? -1.0f : 1.0f; }
  std::mt19937 g_;
};

TEST(FloatKeys, RandomProgressionsMatchTheLiteralLoops) {
  Draw draw(20261221u);
  for (int i = 0; i < 20000; ++i) {
    const float start = draw.start();
    const float step = draw.step(start);
    const std::uint32_t n = draw.below(draw.below(4) == 0 ? 50 : 3000);
    // The key n additions on as the loop gets there, else as the exact sum.
    float key = start;
    for (std::uint32_t k = 0; k < n && std::isfinite(key); ++k) {
      float next = float_keys::add(key, step);
      if (!(next > key)) break;
      key = next;
    }
    const float end = draw.below(2) == 0
                          ? draw.near(key)
                          : static_cast<float>(static_cast<double>(start) + n * static_cast<double>(step));
    if (std::isinf(end) && std::isfinite(start) && step < 1e30f) continue;  // the literal loop would walk for long
    expect_count_as_literal(start, end, step);
    expect_catch_up_as_literal(start, step, draw.near(key));
    expect_catch_up_as_literal(start, step, end);
    if (::testing::Test::HasFailure()) break;  // one case tells the story
  }
}

}  // namespace
