// Faults injected on purpose, for the tests. Each kind of fault point (a
// request for memory, a read of the database, a step that writes an output)
// has a countdown that a test arms with n: the n-th point of that kind passed
// from then on fails the way the system would have failed there, and then
// the countdown is spent, or (persistent) every later point of the kind fails
// as well, as a disk that has gone bad would. Unarmed, a fault point costs one
// relaxed load and a branch; nothing in the program arms it, only a test in
// the same process.
#pragma once

#include <atomic>
#include <cstdint>

namespace fault_countdown {

enum Kind { kAllocation, kRead, kWrite, kKinds };

struct Countdown {
  // Fault points up to the one that fails; 0 unarmed, -1 failing for good.
  std::atomic<std::int64_t> left{0};
  std::atomic<bool> persistent{false};
  std::atomic<const char*> fired{nullptr};  // the first point that failed
};

inline Countdown countdowns[kKinds];

// The n-th fault point of kind k from now on fails (n >= 1), and with
// `persistent` every one after it too; 0 disarms.
inline void arm(Kind k, std::int64_t n, bool persistent = false) {
  Countdown& c = countdowns[k];
  c.left.store(0);
  c.fired.store(nullptr);
  c.persistent.store(persistent);
  c.left.store(n);
}

// Where the armed fault struck, or null when the run never came to it.
inline const char* fired(Kind k) { return countdowns[k].fired.load(); }

inline bool strike(Kind k, const char* where) {
  Countdown& c = countdowns[k];
  std::int64_t n = c.left.load();
  while (n > 0 && !c.left.compare_exchange_weak(n, n == 1 && c.persistent.load() ? -1 : n - 1)) {
  }
  if (n < 0) return true;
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
