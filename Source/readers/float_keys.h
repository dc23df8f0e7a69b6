// The running key of a Vexa database (a wind angle or an output time) moves
// by one 4-byte float addition per record. Counting the keys of a header and
// catching the running key up to a record's key would take up to some 2^25
// such additions; these functions give the same results as the one-addition-
// at-a-time loop, binade by binade.
#pragma once

#include <cstdint>

namespace float_keys {

// a + b rounded to a 4-byte float and stored as one, whatever the compiler's
// evaluation method.
float add(float a, float b);

// The 4-byte float nearest to v (an infinity beyond the float range): a
// double key as the running key compares it.
float nearest(double v);

struct Count {
  std::int64_t keys = 0;  // additions made before the running key passed end
  bool stalled = false;   // the running key stopped moving at or below end
};

// The keys start, start + step, ... that do not exceed end, each sum rounded to
// a float: the number of additions until the running key passes end. None when
// end is below start or either is not a number.
Count count(float start, float end, float step);

struct CatchUp {
  float key = 0.0f;  // where the running key stopped
  bool met = false;  // it stopped on the target
};

// Moves the running key cur up by step until it equals target; it stops early
// where it would pass target or no longer move, and never moves for a target
// that is not a number. A cur above target still takes one step.
CatchUp catch_up(float cur, float step, float target);

}  // namespace float_keys
