#include "located_cells.h"

#include <algorithm>

#include "Heap.h"
#include "locator.h"

namespace {
// Cells fetched ahead of the one being read.
constexpr long kAhead = 16;
}  // namespace

const double* LocatedCells::take(RunState& st, DbInput& in, const unsigned char* cells, std::uint64_t pos) {
  if (st.npaths < 1) return nullptr;
  if (!st.geometry_known) valid_ = false;
  locate_paths(st);
  if (!valid_) plan(st);
  ahead_.ahead(in, pos);
  for (long k = 0; k < n_; ++k) {
    if (k + kAhead < n_) __builtin_prefetch(cells + refs_[k + kAhead].offset);
    const CellRef& r = refs_[k];
    values_[r.path - 1] = DbInput::decode<double>(cells + r.offset);
    in.release_before(pos + static_cast<std::uint64_t>(r.offset));
  }
  return values_.data;
}

void LocatedCells::plan(RunState& st) {
  if (!refs_.exists()) {
    refs_ = alc_vector<CellRef>(st, 0, st.npaths - 1L, "cell_order");
    values_ = alc_vector<double>(st, 0, st.npaths - 1L, "cell_values");
  }
  const CellView& cv = st.cells;
  n_ = 0;
  for (long i = 1; i <= st.npaths; ++i) {
    const PathLocation& loc = st.located[i];
    if (loc.block == 0) continue;
    std::int64_t off = (loc.ix - cv.ilo) * cv.si + (loc.iy - cv.jlo) * cv.sj + (loc.iz - cv.klo) * cv.sk;
    refs_[n_++] = CellRef{off, static_cast<std::int32_t>(i)};
  }
  std::sort(refs_.data, refs_.data + n_, [](const CellRef& a, const CellRef& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.path < b.path;
  });
  ahead_.plan(n_, [&](long k) { return refs_[k].offset; });
  valid_ = true;
}
