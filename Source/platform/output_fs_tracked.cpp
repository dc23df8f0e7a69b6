// The table of named temporaries that the signal handlers of both systems
// remove: lock-free, so a handler may walk it.
#include <atomic>

#include "output_fs.h"

namespace output_fs {

namespace {

constexpr int kSlots = 16;
std::atomic<const char*> tracked[kSlots];

}  // namespace

int track(const char* name) {
  for (int i = 0; i < kSlots; ++i) {
    const char* none = nullptr;
    if (tracked[i].compare_exchange_strong(none, name)) return i;
  }
  return -1;
}

void untrack(int slot) {
  if (slot >= 0 && slot < kSlots) tracked[slot].store(nullptr);
}

void remove_tracked(void (*remove)(const char* name)) {
  for (auto& slot : tracked) {
    const char* name = slot.load();
    if (name != nullptr) remove(name);
  }
}

}  // namespace output_fs
