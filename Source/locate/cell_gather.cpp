#include "cell_gather.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Heap.h"
#include "block_faces.h"

namespace {
// Cells fetched ahead of the one being read.
constexpr long kAhead = 16;
// The input hears how far the reading got after each run of cells that
// spans at most this many bytes: once for the cells of a small record, after
// nearly every cell of a sparse gather, so that pages go as soon as before.
constexpr std::int64_t kTellSpan = 16 << 10;

// The cells of a record, from `cells` (the items of `r`), into p.
void decode_cells(const RCube<double>& p, const CellItems& r, const Section& cells) {
  CellCursor cur(p, r.i0, r.i1, r.j0, r.j1, r.k0, r.k1, r.order);
  cells.each(static_cast<std::size_t>(r.stride), static_cast<std::size_t>(r.field),
             [&](const unsigned char* v) { cur.put(DbInput::decode<double>(v)); });
}
}  // namespace

void CellGather::size_cube(RunState& st, long i0, long i1, long j0, long j1, long k0, long k1) const {
  st.p = mapped() ? alc_cube_ranges<double>(st, i0, i1, j0, j1, k0, k1, "p")
                  : alc_cube<double>(st, i0, i1, j0, j1, k0, k1, "p");
}

bool CellGather::take_record(RunState& st, const CellItems& r, bool whole) {
  if (mapped() && whole) {
    if (!in_->cells_section(r.n * static_cast<std::uint64_t>(r.stride), cells_)) return false;
    whole_ = cells_;
    whole_items_ = r;
    p_current_ = false;
    in_file_ = true;
    place_.offset = static_cast<std::uint64_t>(r.field);
    place_.ilo = r.i0;
    place_.jlo = r.j0;
    place_.klo = r.k0;
    place_.sk = r.stride;
    place_.sj = r.stride * std::max<std::int64_t>(0, r.k1 - r.k0 + 1L);
    place_.si = place_.sj * std::max<std::int64_t>(0, r.j1 - r.j0 + 1L);
    return true;
  }
  // A smaller record in a mapped file leaves the cells beyond its ranges as
  // the records before left them: from here p holds the snapshot.
  if (mapped()) {
    if (!st.p.exists()) st.p = alc_cube<double>(st, st.p.ilo, st.p.ihi, st.p.jlo, st.p.jhi, st.p.klo, st.p.khi, "p");
    if (!p_current_) {
      in_->need(whole_, 0, whole_.size());
      decode_cells(st.p, whole_items_, whole_);
    }
    p_current_ = true;
  }
  CellCursor cur(st.p, r.i0, r.i1, r.j0, r.j1, r.k0, r.k1, r.order);
  const bool ok = in_->items(r.n, static_cast<std::uint64_t>(r.stride), static_cast<std::uint64_t>(r.field), 8,
                             [&](const unsigned char* v) { cur.put(DbInput::decode<double>(v)); });
  if (!ok) return false;
  in_file_ = false;
  return true;
}

void CellGather::view(const RunState& st, const Section& cells, const CellPlace& at) {
  // Where the paths sample most of the record's lines, ask for all of them
  // at once rather than one cell after the other.
  if (static_cast<std::int64_t>(cells.size() / 64) <= 4 * static_cast<std::int64_t>(st.npaths)) {
    for (std::uint64_t off = 0; off < cells.size(); off += 64) __builtin_prefetch(cells.data() + off);
  }
  cells_ = cells;
  place_ = at;
  in_file_ = true;
}

void CellGather::take(RunState& st, const LocatedPaths& at, double* cp, double* wp) {
  if (st.npaths < 1) return;
  if (!valid_ || geometry_ != at.geometry || !same_layout(st)) plan(st, at);
  if (in_file_) {
    if (in_ != nullptr) ahead_.ahead(*in_, cells_);
    const unsigned char* cells = cells_.data();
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
      // The bytes before this cell are not read again for this record.
      if (in_ != nullptr) in_->passed(cells_.pos() + static_cast<std::uint64_t>(refs[k - 1].offset));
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

bool CellGather::same_layout(const RunState& st) const {
  if (in_file_ != plan_in_file_) return false;
  if (in_file_) {
    const CellPlace& c = place_;
    const CellPlace& q = plan_place_;
    return c.offset == q.offset && c.ilo == q.ilo && c.jlo == q.jlo && c.klo == q.klo && c.si == q.si && c.sj == q.sj &&
           c.sk == q.sk;
  }
  return st.p.ilo == p_ilo_ && st.p.jlo == p_jlo_ && st.p.klo == p_klo_ && st.p.nj == p_nj_ && st.p.nk == p_nk_;
}

void CellGather::plan(RunState& st, const LocatedPaths& at) {
  if (!refs_.exists()) refs_ = alc_vector<CellRef>(st, 0, st.npaths - 1L, "cell_order");
  const CellPlace& c = place_;
  const RCube<double>& p = st.p;
  plan_in_file_ = in_file_;
  plan_place_ = c;
  p_ilo_ = p.ilo;
  p_jlo_ = p.jlo;
  p_klo_ = p.klo;
  p_nj_ = p.nj;
  p_nk_ = p.nk;
  n_ = 0;
  for (long i = 1; i <= st.npaths; ++i) {
    const PathLocation& loc = at.located[i];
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
  geometry_ = at.geometry;
  valid_ = true;
}

namespace {

// The two wrap rules of angle keys. A record at 360 goes to 360 on every
// face only where a record at 0 has given that face's relative 0 already.
inline double wrap(double w, float key, bool zero_read) {
  if (w < 0.0) w += 360.0;
  if (key == 360.0f && zero_read) w = 360.0;
  return w;
}

void check_tables(RunState& st, const CellGather& cells) {
  if (!st.cp.exists() || !st.windz.exists() || st.step < st.cp.rlo || st.step < st.windz.rlo || st.cp.clo > 1 ||
      st.cp.chi < st.npaths || st.windz.clo > 1 || (st.windz.chi < st.npaths && st.windz.chi != 1)) {
    stop_file(st, StopCode::kInconsistent, "The profile tables have no row for this record,exit\n");
  }
  // A record beyond the counted rows is kept: the tables grow.
  if (st.step > st.cp.rhi) grow_matrix_rows(st, st.cp, st.step, "cp");
  if (st.step > st.windz.rhi) grow_matrix_rows(st, st.windz, st.step, "windz");
  if (!cells.in_file() && !st.p.exists())
    stop_file(st, StopCode::kInconsistent, "The record holds no cell values,exit\n");
}

}  // namespace

void locate_and_sample(RunState& st, CellGather& cells, char link) {
  check_tables(st, cells);
  const LocatedPaths& at = located_paths(st);
  if (st.npaths < 1) return;
  double* cp = &st.cp[st.step][1];
  double* windz = &st.windz[st.step][1];
  cells.take(st, at, cp, &st.wp[1]);

  const float key = st.step_key;
  const double k = static_cast<double>(key);
  const long n = st.npaths;
  const bool zero_read = st.zero_key_read;
  const bool by_face = st.db_kind != 0 || link == '1';
  if (by_face) {
    // Relative to the face found; a path on no face (face 0) has the angle 0
    // here and is put right below where that differs.
    const unsigned char* face = &at.faces[1];
    for (long i = 0; i < n; ++i) windz[i] = wrap(k - faces::kFaceAngle[face[i]], key, zero_read);
    if (key == 0.0f) st.zero_key_read = true;
  } else {
    // Every path's key is the record's time: a table of one column holds it once.
    const long columns = st.windz.chi >= n ? n : 1;
    for (long i = 0; i < columns; ++i) windz[i] = k;
  }
  for (long i : at.unlocated) {
    if (tell_unmatched(st, i)) std::fprintf(st.out, "\nPath %ld is not on a building surface, exit\n", i);
    if (by_face) windz[i - 1] = st.db_kind != 0 ? wrap(k, key, zero_read) : k;
  }
}
