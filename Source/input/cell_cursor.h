// The cells of a record, in the order its database stores them, put at their
// places in the cube p. Vexa records store k fastest and i slowest, PYX
// levels i fastest and k slowest; the walk is the same.
#pragma once

#include <cstdint>

#include "ranged.h"

class CellCursor {
 public:
  enum class Order { KFastest, IFastest };

  // Cells i0..i1, j0..j1, k0..k1 of p (inside its ranges), in `order`.
  CellCursor(const RCube<double>& p, long i0, long i1, long j0, long j1, long k0, long k1, Order order)
      : data_(p.data) {
    const std::int64_t si = std::int64_t{p.nj} * p.nk, sj = p.nk, sk = 1;
    const std::int64_t ni = i1 - i0 + 1, nj = j1 - j0 + 1, nk = k1 - k0 + 1;
    if (order == Order::KFastest) {
      n_in_ = nk, s_in_ = sk, n_mid_ = nj, s_mid_ = sj, s_out_ = si;
    } else {
      n_in_ = ni, s_in_ = si, n_mid_ = nj, s_mid_ = sj, s_out_ = sk;
    }
    at_ = mid_ = out_ = ((i0 - p.ilo) * std::int64_t{p.nj} + (j0 - p.jlo)) * p.nk + (k0 - p.klo);
  }

  void put(double v) {
    data_[at_] = v;
    if (++c_in_ < n_in_) {
      at_ += s_in_;
      return;
    }
    c_in_ = 0;
    if (++c_mid_ < n_mid_) {
      mid_ += s_mid_;
    } else {
      c_mid_ = 0;
      out_ += s_out_;
      mid_ = out_;
    }
    at_ = mid_;
  }

 private:
  double* data_;
  std::int64_t n_in_ = 0, s_in_ = 0, n_mid_ = 0, s_mid_ = 0, s_out_ = 0;
  std::int64_t c_in_ = 0, c_mid_ = 0;
  std::int64_t at_ = 0, mid_ = 0, out_ = 0;  // element offsets in p
};
