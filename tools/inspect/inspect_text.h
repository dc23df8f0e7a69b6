// Small text helpers shared by cfdlink-inspect's reading and reporting halves.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "inspect.h"

namespace inspect {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

inline std::string g6(double v) { return format("%.6g", v); }
inline std::string g10(double v) { return format("%.10g", v); }  // coordinates: map grids need the digits

}  // namespace inspect
