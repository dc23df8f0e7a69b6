// The gather of a record's located cells, beside the reader's input: where
// the record's cells lie (a section of the database, or the cube p), the
// order the located cells are read in, and everything the input is asked for
// on their behalf: the pages of the coming records ahead, cell sections read
// rather than mapped, the pages let go as the reading passes them. No one
// else steers the input's pages. A record in the mapped database is read
// front to back, however the paths are numbered, so its pages go as the
// reading passes them and the memory fetches run ahead.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_cursor.h"
#include "db_input.h"
#include "locator.h"
#include "read_ahead.h"
#include "run_state.h"

// Where a record's cells lie in a section of the database: the value of
// cell (i, j, k) is the double at
//   offset + (i - ilo) si + (j - jlo) sj + (k - klo) sk
// of the section.
struct CellPlace {
  std::uint64_t offset = 0;
  long ilo = 0, jlo = 0, klo = 0;
  std::int64_t si = 0, sj = 0, sk = 0;  // byte strides per index step
};

// The cells of a record as the input holds them next: n items of `stride`
// bytes, each cell's value the double at byte `field`, for the cells
// i0..i1, j0..j1, k0..k1 of p in `order`.
struct CellItems {
  std::uint64_t n = 0;
  std::int64_t stride = 0, field = 0;
  long i0 = 0, i1 = 0, j0 = 0, j1 = 0, k0 = 0, k1 = 0;
  CellCursor::Order order = CellCursor::Order::KFastest;
};

class CellGather {
 public:
  // A gather over cells already in memory (p, a record image): no input to steer.
  CellGather() = default;
  explicit CellGather(DbInput& in) : in_(&in) {}
  CellGather(const CellGather&) = delete;
  CellGather& operator=(const CellGather&) = delete;

  // p for records whose cells are i0..i1, j0..j1, k0..k1: with its data where
  // their cells are decoded into it, with its ranges only where they stay
  // where they lie in the input (a mapping).
  void size_cube(RunState& st, long i0, long i1, long j0, long j1, long k0, long k1) const;

  // The next record's cells from the input. A record that covers the whole
  // grid p was sized for (`whole`) stays where it lies in a mapping and is
  // sampled there; any other record goes into p, which first takes the
  // latest whole record left in the mapping, so what a smaller record leaves
  // out keeps its earlier values. False when the database ends first.
  bool take_record(RunState& st, const CellItems& items, bool whole);

  // The record's cells are those of `cells` (a section the reader keeps),
  // laid out as `at`: sampled there until the next record. Where the paths
  // sample most of its cache lines, all of them are asked for at once.
  void view(const RunState& st, const Section& cells, const CellPlace& at);
  // The record's cells are in p (the reader decoded them there), or gone.
  void forget_cells() { in_file_ = false; }
  // Whether the record's cells lie in a section rather than in p.
  bool in_file() const { return in_file_; }

  // The value of every located path i into cp[i] and wp[i] (cp and wp
  // pointing at the entries of path 1), from where the record's cells lie.
  // The entries of paths not located are left as they are.
  void take(RunState& st, const LocatedPaths& at, double* cp, double* wp);

 private:
  struct CellRef {
    std::int64_t offset;  // of the value, in bytes
    std::int32_t path;
  };
  bool mapped() const { return in_ != nullptr && in_->mapped(); }
  void plan(RunState& st, const LocatedPaths& at);
  bool same_layout(const RunState& st) const;

  DbInput* in_ = nullptr;
  // The record's cells when they lie in a section.
  bool in_file_ = false;
  Section cells_;
  CellPlace place_;
  // Mapped only: the latest record that covered the whole grid, where it
  // lies, and whether p holds the current snapshot (after a smaller record).
  Section whole_;
  CellItems whole_items_;
  bool p_current_ = false;

  // The order of the located cells, made for one geometry and one layout.
  RVec<CellRef> refs_;
  std::vector<long> run_ends_;  // cells [end before, end) are read before the input hears of them
  ReadAhead ahead_;
  long n_ = 0;
  bool sparse_ = false;  // the cells lie further apart than a cache line, on average
  bool valid_ = false;
  std::uint64_t geometry_ = 0;  // the locator's geometry the plan was made for
  // The layout the plan was made for: the record's cells, or p's ranges.
  bool plan_in_file_ = false;
  CellPlace plan_place_;
  long p_ilo_ = 0, p_jlo_ = 0, p_klo_ = 0, p_nj_ = 0, p_nk_ = 0;
};

// Locates every path in the current snapshot (once per geometry), gathers
// the located cells from where `cells` says they lie into row `step` of cp
// (and wp), and files the record's key in row `step` of windz: relative to
// each path's face for wind angles. `link` is the link kind; it takes part
// only in the choice of the key kind.
void locate_and_sample(RunState& st, CellGather& cells, char link);
