// Small text helpers shared by cfdlink-inspect's reading and reporting halves.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "inspect.h"

namespace inspect {

inline const char* const kAxis[3] = {"x", "y", "z"};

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

// "face 3 (-x) of block 2"
inline std::string face_name(int block, int face) {
  return format("face %d (%s) of block %d", face, face_direction(face), block);
}

// "0.2 along x and 0.1 along z"
inline std::string misses(const FaceGeometry& g) {
  std::string text;
  for (int a = 0; a < 3; ++a) {
    if (g.miss[a] == 0.0) continue;
    if (!text.empty()) text += " and ";
    text += g6(std::fabs(g.miss[a])) + " along " + kAxis[a];
  }
  return text;
}

}  // namespace inspect
