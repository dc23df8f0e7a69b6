#include "vexa_records.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Heap.h"
#include "cell_gather.h"
#include "checked.h"
#include "float_keys.h"
#include "locator.h"

namespace vexa {

namespace {

// After the marker and the key: two doubles, three words, the seven grid
// ints and nblocks.
constexpr std::int64_t kRecordHead = 60;
// The smallest record a file can end with: marker, float key and the head
// (the end marker is never needed).
constexpr std::int64_t kSmallestRecord = 1 + 4 + kRecordHead;
// Tables up to this many rows are made as announced; beyond, they grow.
constexpr std::int64_t kUpFrontRows = 64;

std::int64_t not_below_zero(std::int64_t v) { return v < 0 ? 0 : v; }

// Counts and byte sizes of one record, from its ints.
struct Shape {
  std::int32_t i_lo = 0, i_hi = 0, j_lo = 0, j_hi = 0, k_hi = 0, nblocks = 0;
  std::int64_t nx = 0, ny = 0, nz = 0;  // face values along x, y, z
  std::int64_t ni = 0, nj = 0, nk = 0;  // cells along x, y, z
  std::int64_t cells = 0;
  std::int64_t tail = 0;  // bytes of block rows, faces and cells
  bool sized = false;     // false: the sizes do not fit in 64 bits
};

Shape shape_of(const std::int32_t grid[7], std::int32_t nblocks, std::int64_t cell_bytes) {
  Shape s;
  s.i_lo = grid[1];
  s.i_hi = grid[2];
  s.j_lo = grid[3];
  s.j_hi = grid[4];
  s.k_hi = grid[6];
  s.nblocks = nblocks;
  s.nx = not_below_zero(std::int64_t{s.i_hi} - s.i_lo + 4);
  s.ny = not_below_zero(std::int64_t{s.j_hi} - s.j_lo + 4);
  s.nz = not_below_zero(std::int64_t{s.k_hi} + 1);
  s.ni = not_below_zero(std::int64_t{s.i_hi} - s.i_lo + 3);
  s.nj = not_below_zero(std::int64_t{s.j_hi} - s.j_lo + 3);
  s.nk = not_below_zero(std::int64_t{s.k_hi});
  std::int64_t plane = 0, cell_total = 0;
  bool ok = checked::mul(s.ni, s.nj, plane) && checked::mul(plane, s.nk, s.cells) &&
            checked::mul(s.cells, cell_bytes, cell_total);
  // Each face count is below 2^33 and nblocks below 2^31: these cannot overflow.
  std::int64_t rest = 8 * (s.nx + s.ny + s.nz) + 28 * not_below_zero(nblocks);
  s.sized = ok && checked::add(cell_total, rest, s.tail);
  return s;
}

bool same_grid(const Shape& a, const Shape& b) {
  return a.i_lo == b.i_lo && a.i_hi == b.i_hi && a.j_lo == b.j_lo && a.j_hi == b.j_hi && a.k_hi == b.k_hi;
}

// A later record that would not fit the arrays made for the first one.
bool exceeds(const Shape& s, const Shape& first) {
  return s.i_lo < first.i_lo || s.i_hi > first.i_hi || s.j_lo < first.j_lo || s.j_hi > first.j_hi ||
         s.k_hi > first.k_hi || s.nblocks > first.nblocks;
}

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

[[noreturn]] void truncated(RunState& st, std::int32_t record) {
  stop_file(st, StopCode::kDatabaseTruncated,
            "The database %s is truncated: record %d ends before all its values,exit\n", st.db_path.c_str(), record);
}

// Reading ends once the running key passes the header's last key: a record
// whose key is already past it before then is damaged, not the last one.
void beyond_last(RunState& st, const RecordKind& kind, std::int32_t record) {
  if (!(st.step_key > st.angle_end)) return;
  if (kind.time_key) {
    stop_file(st, StopCode::kKeyBeyondLast,
              "The database %s is damaged: record %d has the time %.9g, beyond the last time %.9g of its "
              "header,exit\n",
              st.db_path.c_str(), record, st.rec_time, st.time_end);
  }
  stop_file(st, StopCode::kKeyBeyondLast,
            "The database %s is damaged: record %d has the wind angle %.9g, beyond the last angle %.9g of its "
            "header,exit\n",
            st.db_path.c_str(), record, static_cast<double>(st.step_key), static_cast<double>(st.angle_end));
}

// The running key moves up by the step until it meets the record's key.
void catch_up(RunState& st, const RecordKind& kind, std::int32_t record) {
  if (st.step_key == st.angle_cur) return;
  const float from = st.angle_cur;
  const float_keys::CatchUp up = float_keys::catch_up(st.angle_cur, st.angle_step, st.step_key);
  st.angle_cur = up.key;
  if (up.met) return;
  if (kind.time_key) {
    stop_file(st, StopCode::kKeyOffStep,
              "The database %s cannot be read: record %d has the time %.9g, which the output interval of its "
              "header does not reach from %.9g,exit\n",
              st.db_path.c_str(), record, st.rec_time, static_cast<double>(from));
  }
  stop_file(st, StopCode::kKeyOffStep,
            "The database %s cannot be read: record %d has the wind angle %.9g, which the angle step of its "
            "header does not reach from %.9g,exit\n",
            st.db_path.c_str(), record, static_cast<double>(st.step_key), static_cast<double>(from));
}

// Row `row` of cp and windz must exist. The tables grow at once to the rows
// the header announced, else geometrically, but never beyond the records
// that the rest of the file could hold at the size of the record before.
void ensure_row(RunState& st, DbInput& in, long row, std::int64_t record_bytes, std::int64_t announced) {
  if (row <= st.cp.rhi) return;
  std::int64_t more = st.cp.rhi < kUpFrontRows ? kUpFrontRows : st.cp.rhi;
  if (announced - row > more) more = announced - row;
  std::int64_t left = in.remaining();
  if (left >= 0 && left / record_bytes < more) more = left / record_bytes;
  long want = row + static_cast<long>(more);
  grow_matrix_rows(st, st.cp, want, "cp");
  grow_matrix_rows(st, st.windz, want, "windz");
}

// 0, or the first block whose bounds name a face outside the face arrays,
// which the first record sized: a later, smaller record keeps the faces it
// does not restate, and its blocks may lie on them. The sampler reads faces
// lo - 1, lo and hi of every axis.
std::int32_t first_block_outside(const RunState& st, std::int32_t nblocks) {
  auto inside = [](std::int64_t lo, std::int64_t hi, const RVec<double>& f) {
    return lo - 1 >= f.lo && lo <= f.hi && hi >= f.lo && hi <= f.hi;
  };
  for (std::int32_t b = 1; b <= nblocks; ++b) {
    RRow<std::int32_t> r = st.ibl[b];
    if (!inside(r[1], r[2], st.xf) || !inside(r[3], r[4], st.yf) || !inside(r[5], r[6], st.zf)) return b;
  }
  return 0;
}

}  // namespace

float add_float(float a, float b) { return float_keys::add(a, b); }

void read_header(RunState& st, DbInput& in, void* dst, std::size_t n) {
  if (!in.read(dst, n))
    stop_file(st, StopCode::kDatabaseTruncated, "The database %s is truncated: it ends inside its header,exit\n",
              st.db_path.c_str());
}

void read_reference_point(RunState& st, DbInput& in, const char* lead) {
  unsigned char b[24];
  read_header(st, in, b, sizeof b);
  st.cfd_ref.x = DbInput::decode<double>(b);
  st.cfd_ref.y = DbInput::decode<double>(b + 8);
  st.cfd_ref.z = DbInput::decode<double>(b + 16);
  std::fputs(lead, st.out);
  std::fprintf(st.out, "The coordinates of the reference point: X=%lf; Y=%lf; Z=%lf\n", st.cfd_ref.x, st.cfd_ref.y,
               st.cfd_ref.z);
  pause_for_enter(st);
  for (long n = 1; n <= st.npaths; ++n) {
    st.x[n] += st.cfd_ref.x;
    st.y[n] += st.cfd_ref.y;
    st.z[n] += st.cfd_ref.z;
  }
}

std::int64_t count_float_keys(RunState& st, float start, float end, float step, bool times) {
  const float_keys::Count keys = float_keys::count(start, end, step);
  // A running key that stops moving would never pass end; this also stops a
  // step that is zero, negative or not a number.
  if (keys.stalled) {
    if (times) {
      stop_file(st, StopCode::kStepStalls,
                "The database %s cannot be read: its output interval %.9g never takes the running time from "
                "%.9g past the last time %.9g,exit\n",
                st.db_path.c_str(), st.time_step, static_cast<double>(start), st.time_end);
    }
    stop_file(st, StopCode::kStepStalls,
              "The database %s cannot be read: its angle step %.9g never takes the wind angle from %.9g past "
              "the last angle %.9g,exit\n",
              st.db_path.c_str(), static_cast<double>(step), static_cast<double>(start), static_cast<double>(end));
  }
  return keys.keys;
}

void create_tables(RunState& st, DbInput& in, std::int64_t nsteps) {
  long rows = 1;
  std::int64_t left = in.remaining();
  if (nsteps <= kUpFrontRows && (left < 0 || left / kSmallestRecord >= nsteps)) rows = static_cast<long>(nsteps);
  st.cp = alc_matrix<double>(st, 1, rows, 1, st.npaths, "cp");
  // A transient contaminant database keys every path's entry of a record by
  // the record's time: windz keeps it once, in a column of its own.
  const long key_columns = st.db_kind == 0 && st.link_kind == '2' && st.npaths >= 1 ? 1 : st.npaths;
  st.windz = alc_matrix<double>(st, 1, rows, 1, key_columns, "windz");
}

namespace {

// What the record loop carries from one record to the next.
struct RecordLoop {
  explicit RecordLoop(const RecordKind& k)
      : cell_bytes(k.values_per_cell * 8 + 4), value_offset((k.chosen - 1) * 8), key_bytes(k.time_key ? 8 : 4) {}

  const std::int64_t cell_bytes;
  const std::int64_t value_offset;
  const std::int64_t key_bytes;
  Shape first, prev;
  std::int64_t prev_bytes = kSmallestRecord;
};

// The marker and the key of the next record, which the running key must
// reach; its number.
std::int32_t read_key(RunState& st, DbInput& in, const RecordKind& kind) {
  if (in.get_byte() == EOF) {
    if (in.failed()) {
      stop_file(st, StopCode::kDatabaseUnreadable, "The database %s cannot be read (%s),exit\n", st.db_path.c_str(),
                std::strerror(in.error()));
    }
    stop_at_end(st, kind.announced);
  }
  if (st.step == std::numeric_limits<std::int32_t>::max()) {
    stop_file(st, StopCode::kTooManyRecords, "The database %s holds more records than can be counted,exit\n",
              st.db_path.c_str());
  }
  const std::int32_t record = st.step + 1;
  ++st.records_read;

  if (kind.time_key) {
    if (!in.get(st.rec_time)) truncated(st, record);
    st.step_key = float_keys::nearest(st.rec_time);
  } else {
    if (!in.get(st.step_key)) truncated(st, record);
    st.record_angles.push_back(st.step_key);
  }
  beyond_last(st, kind, record);
  catch_up(st, kind, record);
  st.step = record;
  return record;
}

// The record's doubles, grid and block count; its shape, which must fit the
// arrays of the first record and the rest of the file.
Shape read_head(RunState& st, DbInput& in, const RecordLoop& loop, std::int32_t record) {
  Section head;
  if (!in.section(kRecordHead, head)) truncated(st, record);
  st.rec_d1 = head.get<double>(0);
  st.rec_d2 = head.get<double>(8);
  std::int32_t grid[7];
  for (int c = 0; c < 7; ++c) grid[c] = head.get<std::int32_t>(28 + 4 * static_cast<std::uint64_t>(c));
  const std::int32_t nblocks = head.get<std::int32_t>(56);
  st.i_lo = grid[1];
  st.i_hi = grid[2];
  st.j_lo = grid[3];
  st.j_hi = grid[4];
  st.k_lo = grid[5];
  st.k_hi = grid[6];
  st.nblocks = nblocks;

  const Shape s = shape_of(grid, nblocks, loop.cell_bytes);
  if (record > 1 && exceeds(s, loop.first)) {
    stop_file(st, StopCode::kGridGrows,
              "The database %s cannot be read: record %d describes a larger grid or more blocks than the first "
              "record,exit\n",
              st.db_path.c_str(), record);
  }
  const std::int64_t left = in.remaining();
  if (!s.sized || (left >= 0 && s.tail > left)) truncated(st, record);
  return s;
}

// The block rows into ibl; `changed` is raised where one differs.
void read_blocks(RunState& st, DbInput& in, const Shape& s, std::int32_t record, bool& changed) {
  if (record == 1) st.ibl = alc_matrix<std::int32_t>(st, 1, s.nblocks, 0, 6, "ibl");
  long b = 1;
  bool ok = in.items(static_cast<std::uint64_t>(not_below_zero(s.nblocks)), 28, 0, 28, [&](const unsigned char* p) {
    RRow<std::int32_t> row = st.ibl[b++];
    for (int c = 0; c <= 6; ++c) {
      std::int32_t v = DbInput::decode<std::int32_t>(p + 4 * c);
      if (v != row[c]) changed = true;
      row[c] = v;
    }
  });
  if (!ok) truncated(st, record);
}

// The face values into xf, yf and zf; `changed` is raised where one differs.
void read_faces(RunState& st, DbInput& in, const Shape& s, std::int32_t record, bool& changed) {
  if (record == 1) {
    st.xf = alc_vector<double>(st, s.i_lo - 2L, s.i_hi + 1L, "xf");
    st.yf = alc_vector<double>(st, s.j_lo - 2L, s.j_hi + 1L, "yf");
    st.zf = alc_vector<double>(st, 1, s.k_hi + 1L, "zf");
  }
  auto faces = [&](const RVec<double>& v, long lo, std::int64_t n) {
    long i = lo;
    return in.items(static_cast<std::uint64_t>(n), 8, 0, 8, [&](const unsigned char* p) {
      double f = DbInput::decode<double>(p);
      if (bits_of(f) != bits_of(v[i])) changed = true;
      v[i++] = f;
    });
  };
  if (!faces(st.xf, s.i_lo - 2L, s.nx) || !faces(st.yf, s.j_lo - 2L, s.ny) || !faces(st.zf, 1, s.nz)) {
    truncated(st, record);
  }
}

// The cell arrays, sized by the first record.
void make_cell_arrays(RunState& st, const CellGather& cells, const Shape& s) {
  const long i0 = s.i_lo - 1L, i1 = s.i_hi + 1L, j0 = s.j_lo - 1L, j1 = s.j_hi + 1L, k1 = s.k_hi + 1L;
  cells.size_cube(st, i0, i1, j0, j1, 2, k1);
  st.icell = alc_cube_ranges<std::int32_t>(st, i0, i1, j0, j1, 2, k1, "icell");
}

// The cells, k fastest, the chosen double of each; the gather keeps them
// where they lie or puts them into p.
void read_cells(RunState& st, CellGather& cells, const RecordLoop& loop, const Shape& s, std::int32_t record) {
  CellItems items;
  items.n = static_cast<std::uint64_t>(s.cells);
  items.stride = loop.cell_bytes;
  items.field = loop.value_offset;
  items.i0 = s.i_lo - 1L, items.i1 = s.i_hi + 1L;
  items.j0 = s.j_lo - 1L, items.j1 = s.j_hi + 1L;
  items.k0 = 2, items.k1 = s.k_hi + 1L;
  items.order = CellCursor::Order::KFastest;
  if (!cells.take_record(st, items, same_grid(s, loop.first))) truncated(st, record);
}

}  // namespace

void read_records(RunState& st, DbInput& in, const RecordKind& kind, std::int32_t max_records) {
  RecordLoop loop(kind);
  CellGather cells(in);
  forget_geometry(st);

  for (;;) {
    const std::int32_t record = read_key(st, in, kind);
    ensure_row(st, in, record, loop.prev_bytes, kind.announced);
    const Shape s = read_head(st, in, loop, record);
    bool changed = record == 1 || !same_grid(s, loop.prev) || s.nblocks != loop.prev.nblocks;
    read_blocks(st, in, s, record, changed);
    read_faces(st, in, s, record, changed);
    if (record == 1) {
      make_cell_arrays(st, cells, s);
      loop.first = s;
    }
    if (std::int32_t bad = first_block_outside(st, s.nblocks)) {
      stop_file(st, StopCode::kDatabaseDamaged,
                "The database %s is damaged: block %d of record %d lies outside the grid faces,exit\n",
                st.db_path.c_str(), bad, record);
    }
    if (changed) forget_geometry(st);
    read_cells(st, cells, loop, s, record);
    in.get_byte();  // the record end marker, not needed

    if (record == 1) std::fputs("\nSearching wind pressure/species level in RUV file\n", st.out);
    locate_and_sample(st, cells, st.link_kind);

    loop.prev = s;
    loop.prev_bytes = 1 + loop.key_bytes + kRecordHead + s.tail + 1;
    st.angle_cur = add_float(st.angle_cur, st.angle_step);
    if (!(st.angle_cur <= st.angle_end)) return;
    if (max_records > 0 && st.step >= max_records) return;
  }
}

}  // namespace vexa
