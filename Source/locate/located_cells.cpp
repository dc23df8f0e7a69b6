#include "located_cells.h"

#include <algorithm>
#include <cstring>

#include "Heap.h"

namespace {
// Cells fetched ahead of the one being read.
constexpr long kAhead = 16;
// The input hears how far the reading got after each run of cells that
// spans at most this many bytes: once for the cells of a small record, after
// nearly every cell of a sparse gather, so that pages go as soon as before.
constexpr std::int64_t kTellSpan = 16 << 10;
}  // namespace

void LocatedCells::take(RunState& st, const RVec<PathLocation>& located, double* cp, double* wp) {
  if (st.npaths < 1) return;
  if (!valid_ || !same_layout(st)) plan(st, located);
  if (const Section* file = st.cells.file) {
    ahead_.ahead(*file);
    const unsigned char* cells = file->data();
    const CellRef* refs = refs_.data;
    // Cells closer than a cache line on average come with the lines before
    // them: nothing to fetch ahead.
    const long fetched = sparse_ ? n_ - kAhead : 0;  // from here on, nothing ahead to fetch
    long k = 0;
    for (const long end : run_ends_) {
      for (; k < end; ++k) {
        if (k < fetched) __builtin_prefetch(cells + refs[k + kAhead].offset);
        double v;
        std::memcpy(&v, cells + refs[k].offset, sizeof v);
        cp[refs[k].path - 1] = v;
        wp[refs[k].path - 1] = v;
      }
      file->reached(static_cast<std::uint64_t>(refs[k - 1].offset));
    }
  } else {
    const unsigned char* cube = reinterpret_cast<const unsigned char*>(st.p.data);
    for (long k = 0; k < n_; ++k) {
      const CellRef& r = refs_[k];
      double v;
      std::memcpy(&v, cube + r.offset, sizeof v);
      cp[r.path - 1] = v;
      wp[r.path - 1] = v;
    }
  }
}

bool LocatedCells::same_layout(const RunState& st) const {
  const CellPlace& c = st.cells;
  if ((c.file != nullptr) != in_file_) return false;
  if (in_file_) {
    return c.offset == place_.offset && c.ilo == place_.ilo && c.jlo == place_.jlo && c.klo == place_.klo &&
           c.si == place_.si && c.sj == place_.sj && c.sk == place_.sk;
  }
  return st.p.ilo == p_ilo_ && st.p.jlo == p_jlo_ && st.p.klo == p_klo_ && st.p.nj == p_nj_ && st.p.nk == p_nk_;
}

void LocatedCells::plan(RunState& st, const RVec<PathLocation>& located) {
  if (!refs_.exists()) refs_ = alc_vector<CellRef>(st, 0, st.npaths - 1L, "cell_order");
  const CellPlace& c = st.cells;
  const RCube<double>& p = st.p;
  in_file_ = c.file != nullptr;
  place_ = c;
  p_ilo_ = p.ilo;
  p_jlo_ = p.jlo;
  p_klo_ = p.klo;
  p_nj_ = p.nj;
  p_nk_ = p.nk;
  n_ = 0;
  for (long i = 1; i <= st.npaths; ++i) {
    const PathLocation& loc = located[i];
    if (loc.block == 0) continue;
    std::int64_t off = 0;
    if (in_file_) {
      off = static_cast<std::int64_t>(c.offset) + (loc.ix - c.ilo) * c.si + (loc.iy - c.jlo) * c.sj +
            (loc.iz - c.klo) * c.sk;
    } else {
      off = (((loc.ix - p.ilo) * p.nj + (loc.iy - p.jlo)) * p.nk + (loc.iz - p.klo)) *
            static_cast<std::int64_t>(sizeof(double));
    }
    refs_[n_++] = CellRef{off, static_cast<std::int32_t>(i)};
  }
  std::sort(refs_.data, refs_.data + n_, [](const CellRef& a, const CellRef& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.path < b.path;
  });
  sparse_ = n_ > 0 && refs_[n_ - 1].offset - refs_[0].offset > 64 * static_cast<std::int64_t>(n_);
  run_ends_.clear();
  for (long k = 0; k < n_; ++k) {
    const bool last = k + 1 == n_;
    const std::int64_t start = run_ends_.empty() ? refs_[0].offset : refs_[run_ends_.back()].offset;
    if (last || refs_[k + 1].offset - start > kTellSpan) run_ends_.push_back(k + 1);
  }
  ahead_.plan(n_, [&](long k) { return refs_[k].offset; });
  valid_ = true;
}
