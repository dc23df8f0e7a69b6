#include "read_ahead.h"

#include <algorithm>

namespace {
// Runs less than a page apart are asked for as one.
constexpr std::uint64_t kGap = 4096;
// How far ahead of the gather the records are asked for, in bytes; at least
// the next record is.
constexpr std::uint64_t kWindow = 16 << 20;
// A file found in memory is looked at again this many bytes further on.
constexpr std::uint64_t kLookAgain = 16 << 20;
}  // namespace

void ReadAhead::merge(std::vector<db_map::Run>& runs, db_map::Run r) {
  if (!runs.empty() && r.from <= runs.back().to + kGap) {
    if (r.to > runs.back().to) runs.back().to = r.to;
    return;
  }
  runs.push_back(r);
}

void ReadAhead::plan_done() {
  const std::uint64_t page = db_map::page_size();
  covered_ = 0;
  for (const db_map::Run& r : runs_) covered_ += r.to - r.from + page;
}

void ReadAhead::add_record(std::uint64_t pos) {
  for (const db_map::Run& r : runs_) merge(batch_, db_map::Run{pos + r.from, pos + r.to});
}

void ReadAhead::ahead(DbInput& in, const Section& cells) {
  if (runs_.empty()) return;
  // A section read for the gather holds the bytes asked for before, which
  // the values of a new plan may lie beyond.
  if (reads_) {
    in.need(cells, runs_.front().from, runs_.back().to);
    in.read_cells(runs_.front().from, runs_.back().to);
  }
  const std::uint64_t pos = cells.pos();
  const std::uint64_t stride = last_ != 0 && pos > last_ ? pos - last_ : 0;
  last_ = pos;
  // Dense records are read front to back by the gather. Asked for, their
  // pages would come in small pieces; read in order, the system reads them
  // ahead in large ones while the gather works.
  if (dense(stride != 0 ? stride : cells.size())) {
    if (!reads_ && pos >= look_at_) {
      look_at_ = pos + kLookAgain;
      if (!in.cached(cells, 0, std::max<std::uint64_t>(cells.size(), kLookAgain))) {
        in.read_cells(runs_.front().from, runs_.back().to);
        reads_ = true;
      }
    }
    return;
  }
  batch_.clear();
  if (stride == 0 || next_ <= pos || (next_ - pos) % stride != 0) {
    // Not foreseen: this record's pages first.
    add_record(pos);
    next_ = pos + (stride != 0 ? stride : 1);
  }
  // Half a window at a time, so that small records make few requests.
  if (stride != 0 && next_ - pos < kWindow / 2 + stride) {
    while (next_ - pos < kWindow + stride) {
      add_record(next_);
      next_ += stride;
    }
  }
  if (!batch_.empty()) in.will_need(cells, batch_.data(), batch_.size());
}
