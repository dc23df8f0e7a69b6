// Faults injected on purpose, for the tests. Each kind of fault point (a
// request for memory, a read of the database, a step that writes an output)
// has a countdown that a test arms with n: the n-th point of that kind passed
// from then on fails, once, the way the system would have failed there, and
// the countdown is spent. Unarmed, a fault point costs one relaxed load and a
// branch; nothing in the program arms it, only a test in the same process.
#pragma once

#include <atomic>
#include <cstdint>

namespace fault_countdown {

enum Kind { kAllocation, kRead, kWrite, kKinds };

struct Countdown {
  std::atomic<std::int64_t> left{0};  // fault points to pass before the one that fails; 0 unarmed
  std::atomic<std::int64_t> armed{0};
  std::atomic<const char*> fired{nullptr};  // the point that failed
};

inline Countdown countdowns[kKinds];

// The n-th fault point of kind k from now on fails (n >= 1); 0 disarms.
inline void arm(Kind k, std::int64_t n) {
  Countdown& c = countdowns[k];
  c.fired.store(nullptr);
  c.armed.store(n);
  c.left.store(n);
}

// Where the armed fault struck, or null when the run never came to it.
inline const char* fired(Kind k) { return countdowns[k].fired.load(); }

// Fault points of kind k passed since it was armed (up to the one that failed).
inline std::int64_t passed(Kind k) { return countdowns[k].armed.load() - countdowns[k].left.load(); }

inline bool strike(Kind k, const char* where) {
  Countdown& c = countdowns[k];
  std::int64_t n = c.left.load();
  while (n > 0 && !c.left.compare_exchange_weak(n, n - 1)) {
  }
  if (n != 1) return false;
  c.fired.store(where);
  return true;
}

// True when this fault point is to fail; `where` names it for the test.
inline bool fails(Kind k, const char* where) {
  if (countdowns[k].left.load(std::memory_order_relaxed) == 0) [[likely]]
    return false;
  return strike(k, where);
}

}  // namespace fault_countdown
