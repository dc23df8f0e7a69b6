// Read-ahead for a gather of a few values from each of many records of equal
// layout in a mapped database. On a database the system does not hold in
// memory yet, every page the gather touches would be read when touched, one
// at a time; asked for ahead, the pages of the coming records are read
// together and while the records before are sampled. Pages close together
// are asked for as one run; pages already in memory are not asked for.
// Records that the gather reads through for the most part are not asked
// for: while the file is not in memory, the input is told to read them
// rather than map them (DbInput::read_cells). A part of the gather of the
// cells (CellGather), which alone calls it.
#pragma once

#include <cstdint>
#include <vector>

#include "db_input.h"
#include "db_map.h"

class ReadAhead {
 public:
  // The values' offsets in a record changed: call plan() again.
  void forget() {
    runs_.clear();
    next_ = 0;
    last_ = 0;
    covered_ = 0;
  }

  // The offsets (ascending) of the n values a record is gathered from, each
  // a double; offset_of(k) gives the k-th.
  template <class OffsetOf>
  void plan(long n, OffsetOf offset_of) {
    forget();
    for (long k = 0; k < n; ++k) {
      const std::uint64_t at = static_cast<std::uint64_t>(offset_of(k));
      merge(runs_, db_map::Run{at, at + 8});
    }
    plan_done();
  }

  // Whether the gather reads most of a record of `bytes` bytes: its values'
  // pages make a quarter of them or more. Such records are not asked for.
  bool dense(std::uint64_t bytes) const { return 4 * covered_ >= bytes; }

  // Before the gather of the record whose offsets count from the start of
  // `cells`, a section of `in`: asks for its pages unless that was done, and
  // for those of the records that follow at the spacing seen so far, up to a
  // window ahead.
  void ahead(DbInput& in, const Section& cells);

 private:
  static void merge(std::vector<db_map::Run>& runs, db_map::Run r);
  void plan_done();
  void add_record(std::uint64_t pos);

  std::vector<db_map::Run> runs_;   // from the record's offsets, merged
  std::vector<db_map::Run> batch_;  // file positions of one request
  std::uint64_t last_ = 0;          // pos of the record before, 0 for none
  std::uint64_t next_ = 0;          // pos of the first record not asked for
  std::uint64_t covered_ = 0;       // bytes of the pages the runs touch, at most
  // Dense records: whether the input was told to read them, and where the
  // file is looked at next (a look is a few system calls, and records may
  // be a few kilobytes).
  bool reads_ = false;
  std::uint64_t look_at_ = 0;
};
