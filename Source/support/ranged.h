// Index-ranged array views. Each view keeps the pointer to the start of its
// zero-filled data block and subtracts the low index on access, so no pointer
// ever points before its allocation.
#pragma once

#include <cstdint>

template <class T>
struct RVec {
  T* data = nullptr;
  long lo = 0;
  long hi = -1;

  T& operator[](long i) const { return data[i - lo]; }
  bool exists() const { return data != nullptr; }
  long size() const { return hi - lo + 1; }
};

template <class T>
struct RRow {
  T* row;
  long clo;
  T& operator[](long c) const { return row[c - clo]; }
};

template <class T>
struct RMat {
  T* data = nullptr;
  long rlo = 0, rhi = -1, clo = 0, chi = -1;
  long nc = 0;

  RRow<T> operator[](long r) const { return RRow<T>{data + (r - rlo) * nc, clo}; }
  T& at(long r, long c) const { return data[(r - rlo) * nc + (c - clo)]; }
  bool exists() const { return data != nullptr; }
};

template <class T>
struct RCube {
  T* data = nullptr;
  long ilo = 0, ihi = -1, jlo = 0, jhi = -1, klo = 0, khi = -1;
  long nj = 0, nk = 0;

  T& operator()(long i, long j, long k) const { return data[((i - ilo) * nj + (j - jlo)) * nk + (k - klo)]; }
  bool contains(long i, long j, long k) const {
    return i >= ilo && i <= ihi && j >= jlo && j <= jhi && k >= klo && k <= khi;
  }
  bool exists() const { return data != nullptr; }
};
