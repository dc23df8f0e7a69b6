#ifndef _WIN32
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpus.h"

namespace cpus {

namespace {

int affinity_count() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// The first line of a small file, or "".
std::string first_line(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return "";
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  return got ? std::string(line) : std::string();
}

// The cgroup path a line of /proc/self/cgroup gives for `controller`
// ("" for the unified hierarchy of cgroup v2, else a name in the list).
bool cgroup_path(const std::string& line, const char* controller, std::string& path) {
  const std::size_t a = line.find(':');
  const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
  if (b == std::string::npos) return false;
  const std::string list = line.substr(a + 1, b - a - 1);
  bool match = *controller == '\0' ? list.empty() : false;
  for (std::size_t from = 0; !match && from <= list.size();) {
    std::size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    match = list.compare(from, comma - from, controller) == 0 && std::strlen(controller) == comma - from;
    from = comma + 1;
  }
  if (!match) return false;
  path = line.substr(b + 1);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (path.empty() || path[0] != '/') path = "/" + path;
  return true;
}

// The quota over `period` as whole CPUs, rounded up; 0 for none.
int quota_cpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long n = (quota + period - 1) / period;
  return n > 4096 ? 4096 : static_cast<int>(n);
}

// The CPUs a cgroup's CPU quota allows (cpu.max of cgroup v2, or
// cpu.cfs_quota_us over cpu.cfs_period_us of v1), the tightest of the
// process's cgroup and those above it; 0 when there is no quota.
int quota_count() {
#ifdef __linux__
  std::FILE* f = std::fopen("/proc/self/cgroup", "r");
  if (f == nullptr) return 0;
  std::string v2, v1;
  bool have_v2 = false, have_v1 = false;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    const std::string line = buf;
    if (!have_v2) have_v2 = cgroup_path(line, "", v2);
    if (!have_v1) have_v1 = cgroup_path(line, "cpu", v1);
  }
  std::fclose(f);
  int most = 0;
  auto tighter = [&most](int n) {
    if (n > 0 && (most == 0 || n < most)) most = n;
  };
  auto walk_up = [](std::string& dir) {
    if (dir == "/") return false;
    const std::size_t slash = dir.rfind('/');
    dir = slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
    return true;
  };
  auto under = [](const char* root, const std::string& dir, const char* file) {
    return std::string(root) + (dir == "/" ? "" : dir) + "/" + file;
  };
  if (have_v2) {
    std::string dir = v2;
    do {
      long long quota = 0, period = 0;
      const std::string line = first_line(under("/sys/fs/cgroup", dir, "cpu.max").c_str());
      if (std::sscanf(line.c_str(), "%lld %lld", &quota, &period) == 2) tighter(quota_cpus(quota, period));
    } while (walk_up(dir));
  }
  if (have_v1) {
    std::string dir = v1;
    do {
      auto number = [&](const char* file) {
        return std::atoll(first_line(under("/sys/fs/cgroup/cpu", dir, file).c_str()).c_str());
      };
      tighter(quota_cpus(number("cpu.cfs_quota_us"), number("cpu.cfs_period_us")));
    } while (walk_up(dir));
  }
  return most;
#else
  return 0;
#endif
}

}  // namespace

int usable() {
  const int n = affinity_count();
  const int quota = quota_count();
  return quota > 0 && quota < n ? quota : n;
}

}  // namespace cpus
#endif
