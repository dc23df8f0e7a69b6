#include "float_keys.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace float_keys {

float add(float a, float b) {
  volatile float sum = a + b;
  return sum;
}

float nearest(double v) {
  // FLT_MAX plus half its last place: from here on the nearest float is infinite.
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  if (v >= kRoundsToInfinity) return std::numeric_limits<float>::infinity();
  if (v <= -kRoundsToInfinity) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

namespace {

// A stretch [lo, top) of floats that lie on one grid of spacing ulp: a
// positive binade [2^e, 2^(e+1)), a negative one [-2^(e+1), -2^e), or the
// subnormals with the smallest normal binade on either side of zero. An
// addition whose grid-rounded sum stays below top rounds exactly as on that
// grid, the round-to-even tie going by the parity of the sum's multiple of ulp.
struct Stretch {
  double ulp;
  double top;
};

Stretch stretch_of(float v) {
  constexpr double kTiny = 0x1p-149;
  if (v >= 0.0f) {
    if (v < FLT_MIN) return {kTiny, FLT_MIN};
    int e = std::ilogb(v);
    return {std::ldexp(1.0, e - 23), std::ldexp(1.0, e + 1)};
  }
  float a = -v;
  if (a <= FLT_MIN) return {kTiny, 0.0};
  int e = std::ilogb(a);
  if (a == std::ldexp(1.0f, e)) --e;  // -2^e belongs to the finer grid above it
  return {std::ldexp(1.0, e - 23), -std::ldexp(1.0, e)};
}

// Adds step to cur while cur is at most limit (or below it when not
// inclusive), counting the additions, until the sum no longer moves.
//
// Within a stretch, every addition that ends inside it adds the same grid
// multiple, except that a sum halfway between two grid points rounds to the
// even one: after one such addition the running key is even and stays so. So
// once two additions in a row have stayed in the stretch, the second one's
// increment repeats until the stretch or the limit ends, and those additions
// are taken at once; the others one by one.
struct Walk {
  float cur;
  std::int64_t steps = 0;
  bool stalled = false;
};

Walk walk(float cur, float step, float limit, bool inclusive) {
  Walk w{cur};
  auto more = [&](float v) { return inclusive ? v <= limit : v < limit; };
  int inside = 0;  // additions in a row that stayed in their stretch
  double inc = 0.0;
  Stretch s{0.0, 0.0};
  while (more(w.cur)) {
    if (inside >= 2) {
      // Grid units: keys c + i * d for i = 0 .. n - 1 must still pass `more`,
      // and every sum up to c + n * d must stay below the top.
      const double c = w.cur / s.ulp;
      const double d = inc / s.ulp;
      const double top = s.top / s.ulp;
      double last = std::fmin(std::fmax(static_cast<double>(limit) / s.ulp, -0x1p40), 0x1p40);
      last = inclusive ? std::floor(last) : std::ceil(last) - 1.0;
      const auto by_top = static_cast<std::int64_t>((top - 1.0 - c) / d);
      const auto by_limit = static_cast<std::int64_t>(std::floor((last - c) / d)) + 1;
      const std::int64_t n = by_top < by_limit ? by_top : by_limit;
      if (n > 0) {
        w.cur = static_cast<float>(w.cur + static_cast<double>(n) * inc);
        w.steps += n;
      }
      inside = 0;
      continue;
    }
    const float next = add(w.cur, step);
    if (!(next > w.cur)) {
      w.stalled = true;
      break;
    }
    if (std::isfinite(w.cur) && std::isfinite(next)) {
      const Stretch here = stretch_of(w.cur);
      if (next < here.top) {
        ++inside;
        s = here;
        inc = static_cast<double>(next) - static_cast<double>(w.cur);
      } else {
        inside = 0;
      }
    } else {
      inside = 0;
    }
    w.cur = next;
    ++w.steps;
  }
  return w;
}

}  // namespace

Count count(float start, float end, float step) {
  if (!(end >= start)) return {};
  Walk w = walk(start, step, end, true);
  return {w.steps, w.stalled};
}

CatchUp catch_up(float cur, float step, float target) {
  if (cur == target) return {cur, true};
  if (std::isnan(target)) return {cur, false};
  if (cur > target) {
    const float next = add(cur, step);
    return {next > cur ? next : cur, false};
  }
  Walk w = walk(cur, step, target, false);
  return {w.cur, w.cur == target};
}

}  // namespace float_keys
