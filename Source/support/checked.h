// Sizes taken on trust from a file: products and sums in 64 bits that say
// when they leave the range, instead of wrapping.
#pragma once

#include <limits>

namespace checked {

// a * b into out; false when it does not fit in T.
template <class T>
constexpr bool mul(T a, T b, T& out) {
  return !__builtin_mul_overflow(a, b, &out);
}

// a + b into out; false when it does not fit in T.
template <class T>
constexpr bool add(T a, T b, T& out) {
  return !__builtin_add_overflow(a, b, &out);
}

// For sizes (never below zero): a * b, or the largest T once the product
// leaves the range. A saturated size can only be refused by a later comparison.
template <class T>
constexpr T mul_sat(T a, T b) {
  T out{};
  return mul(a, b, out) ? out : std::numeric_limits<T>::max();
}

template <class T>
constexpr T add_sat(T a, T b) {
  T out{};
  return add(a, b, out) ? out : std::numeric_limits<T>::max();
}

}  // namespace checked
