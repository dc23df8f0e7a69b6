// The platform's word on how many CPUs this process may run on: its
// affinity set, narrowed by a cgroup's CPU quota where there is one, never
// the machine's count (a batch task given one CPU gets one). Each platform
// has its own definition (cpus_posix.cpp, cpus_win.cpp).
#pragma once

namespace cpus {

// At least 1.
int usable();

}  // namespace cpus
