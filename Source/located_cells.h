// The cells of the located paths taken from a record that lies in the mapped
// database, in the order they lie there: the record is read front to back,
// so its pages can be released as the reading passes them and the memory
// fetches run ahead, however the paths are numbered.
#pragma once

#include <cstdint>

#include "db_input.h"
#include "read_ahead.h"
#include "run_state.h"

class LocatedCells {
 public:
  // Call whenever the located faces or the record's layout may have changed.
  void forget() { valid_ = false; }

  // The value of every located path i at [i - 1]: the double at the offset
  // st.cells gives for its cell from `cells`, the record's cells starting at
  // file position `pos`. Null when there are no paths. Locates first when the
  // geometry is not known.
  const double* take(RunState& st, DbInput& in, const unsigned char* cells, std::uint64_t pos);

 private:
  struct CellRef {
    std::int64_t offset;  // of the value from `cells`
    std::int32_t path;
  };
  void plan(RunState& st);

  RVec<CellRef> refs_;
  RVec<double> values_;
  ReadAhead ahead_;
  long n_ = 0;
  bool valid_ = false;
};
