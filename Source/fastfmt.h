// Exact fast paths for the two six-digit conversions of the PYX library's
// entry lines, "%f" and "%e": byte for byte what glibc's printf prints in the
// C locale. The rare values they cannot settle cheaply go to printf itself.
#pragma once

#include <cstddef>

// Room one conversion may take (the longest "%f" of a double has 317 characters).
constexpr std::size_t kFastFmtMax = 400;

// Each writes the conversion at p (at most kFastFmtMax bytes, no NUL) and
// returns the end of what it wrote.
char* fast_f6(char* p, double v);  // "%f"
char* fast_e6(char* p, double v);  // "%e"
