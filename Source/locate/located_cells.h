// The cells of the located paths taken from the current record in the order
// they lie there: a record in the mapped database is read front to back, so
// its pages go as the reading passes them and the memory fetches run ahead,
// however the paths are numbered.
#pragma once

#include <cstdint>
#include <vector>

#include "locator.h"
#include "read_ahead.h"
#include "run_state.h"

class LocatedCells {
 public:
  // Call whenever the located faces may have changed.
  void forget() { valid_ = false; }

  // The value of every located path i into cp[i] and wp[i] (cp and wp
  // pointing at the entries of path 1), from where st.cells says the cells
  // lie. The entries of paths not located are left as they are.
  void take(RunState& st, const RVec<PathLocation>& located, double* cp, double* wp);

 private:
  struct CellRef {
    std::int64_t offset;  // of the value, in bytes
    std::int32_t path;
  };
  void plan(RunState& st, const RVec<PathLocation>& located);
  bool same_layout(const RunState& st) const;

  RVec<CellRef> refs_;
  std::vector<long> run_ends_;  // cells [end before, end) are read before the input hears of them
  ReadAhead ahead_;
  long n_ = 0;
  bool sparse_ = false;  // the cells lie further apart than a cache line, on average
  bool valid_ = false;
  // The layout the plan was made for: the record's cells, or p's ranges.
  bool in_file_ = false;
  CellPlace place_;
  long p_ilo_ = 0, p_jlo_ = 0, p_klo_ = 0, p_nj_ = 0, p_nk_ = 0;
};
