#include "pyx_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Heap.h"
#include "cell_gather.h"
#include "checked.h"
#include "db_input.h"
#include "locator.h"
#include "pyx_samples.h"

namespace {

constexpr const char* kNotMatched = "Error reading CDB file created by PYX: bytes not matched, exit\n";

// Framed size of a record: the payload between its two 4-byte lengths.
constexpr std::int64_t kFrame = 8;

// The framing of every record of the stream: a leading length, the payload,
// a trailing length (never compared). A leading length other than the
// payload's, or a stream that ends inside a record, stops the run with the
// one message the stream has for both.
class Frames {
 public:
  Frames(RunState& st, DbInput& in) : st_(st), in_(in) {}

  [[noreturn]] void not_matched() { stop_file(st_, StopCode::kRecordLengthMismatch, "%s", kNotMatched); }

  // The next record, whose payload must be `bytes` long. A short payload is
  // copied here and lasts until the next short one; a long one, or one asked
  // to last, is the input's section and lasts until its next section (so the
  // last levels record stays).
  Section record(std::int64_t bytes) {
    lead(bytes);
    return payload(bytes);
  }
  // The same in two steps, or after the caller has read the leading length.
  void lead(std::int64_t bytes) { same(int32(), bytes); }
  void same(std::int32_t lead, std::int64_t bytes) {
    if (lead != bytes) not_matched();
  }
  Section payload(std::int64_t bytes, bool lasting = false) {
    Section s;
    if (!lasting && bytes <= static_cast<std::int64_t>(sizeof small_)) {
      if (!in_.read(small_, static_cast<std::size_t>(bytes))) not_matched();
      s = Section(small_, static_cast<std::uint64_t>(bytes));
    } else if (!in_.section(static_cast<std::uint64_t>(bytes), s)) {
      not_matched();
    }
    (void)int32();
    return s;
  }

  // Stops when the stream cannot hold `need` more bytes; a stream of unknown size passes.
  void must_hold(std::int64_t need) {
    if (!in_.at_least(static_cast<std::uint64_t>(need < 0 ? 0 : need))) not_matched();
  }

 private:
  std::int32_t int32() {
    std::int32_t v = 0;
    if (!in_.get(v)) not_matched();
    return v;
  }

  RunState& st_;
  DbInput& in_;
  unsigned char small_[48];
};

// Cell ranges of the stream's grid: lo .. hi + 1, a lower bound of 0 read as 1.
struct Grid {
  std::int64_t i_first = 0, i_last = 0, j_first = 0, j_last = 0, k_first = 0, k_last = 0;
  std::int64_t ni = 0, nj = 0, nk = 0;
  std::int64_t per_cell = 1;      // doubles in each cell of a levels record
  std::int64_t levels_bytes = 0;  // of a levels record
};

std::int64_t first_index(std::int32_t lo) { return lo == 0 ? 1 : lo; }

// Record 1: the stream's reference point. The paths are given relative to
// the project's own reference point, which is shown.
void read_reference(RunState& st, Frames& fr) {
  const Section r = fr.record(24);
  st.cfd_ref.x = r.get<double>(0);
  st.cfd_ref.y = r.get<double>(8);
  st.cfd_ref.z = r.get<double>(16);
  std::fprintf(st.out, "\nThe coordinates of the reference point: X=%lf; Y=%lf; Z=%lf\n", st.pld_ref.x, st.pld_ref.y,
               st.pld_ref.z);
  for (long m = 1; m <= st.npaths; ++m) {
    st.x[m] += st.pld_ref.x;
    st.y[m] += st.pld_ref.y;
    st.z[m] += st.pld_ref.z;
  }
}

// Record 2: species and times. The first species is always taken; the
// prompt stays for the user's orientation.
void read_times(RunState& st, Frames& fr) {
  const Section r = fr.record(28);
  st.db_kind = 0;
  st.nspecies = r.get<std::int32_t>(0);
  st.time_step = r.get<double>(4);
  st.time_start = r.get<double>(12);
  st.time_end = r.get<double>(20);
  std::fprintf(st.out, "\nThe number of species locations is: %d\n", st.nspecies);
  if (st.idle_prompts()) std::fprintf(st.out, "\nChoose index of species to generate WPPC file (1~%d):", st.nspecies);
}

// Record 3: grid ranges and block count.
void read_ranges(RunState& st, Frames& fr) {
  const Section r = fr.record(28);
  st.i_lo = r.get<std::int32_t>(0);
  st.i_hi = r.get<std::int32_t>(4);
  st.j_lo = r.get<std::int32_t>(8);
  st.j_hi = r.get<std::int32_t>(12);
  st.k_lo = r.get<std::int32_t>(16);
  st.k_hi = r.get<std::int32_t>(20);
  st.nblocks = r.get<std::int32_t>(24);
}

// Records 4: each block's coordinates and index bounds, 48 and 24 bytes.
// The one-row tables of the samples come with them.
void read_blocks(RunState& st, Frames& fr) {
  if (st.nblocks >= 1) fr.must_hold(checked::mul_sat<std::int64_t>(st.nblocks, 48 + 24 + 2 * kFrame));
  st.xbl = alc_matrix<double>(st, 1, st.nblocks, 0, 6, "xbl");
  st.ibl = alc_matrix<std::int32_t>(st, 1, st.nblocks, 0, 6, "ibl");
  st.cp = alc_matrix<double>(st, 1, 1, 1, st.npaths, "cp");
  st.windz = alc_matrix<double>(st, 1, 1, 1, st.npaths, "windz");
  for (long b = 1; b <= st.nblocks; ++b) {
    const Section own = fr.record(48);
    for (int c = 1; c <= 6; ++c) st.xbl[b][c] = own.get<double>(8 * static_cast<std::uint64_t>(c - 1));
    const Section bounds = fr.record(24);
    for (int c = 1; c <= 6; ++c) st.ibl[b][c] = bounds.get<std::int32_t>(4 * static_cast<std::uint64_t>(c - 1));
  }
}

// Records 5 to 7: the faces along x, y and z. The cube's range checks come
// first; its data waits for the first levels record, whose length and
// presence then bound it.
Grid read_faces(RunState& st, Frames& fr) {
  Grid g;
  g.i_first = first_index(st.i_lo), g.i_last = static_cast<std::int64_t>(st.i_hi) + 1;
  g.j_first = first_index(st.j_lo), g.j_last = static_cast<std::int64_t>(st.j_hi) + 1;
  g.k_first = first_index(st.k_lo), g.k_last = static_cast<std::int64_t>(st.k_hi) + 1;
  g.ni = g.i_last - g.i_first + 1, g.nj = g.j_last - g.j_first + 1, g.nk = g.k_last - g.k_first + 1;
  if (g.ni <= 0 || g.nj <= 0 || g.nk <= 0) {
    alc_cube_ranges<double>(st, g.i_first, g.i_last, g.j_first, g.j_last, g.k_first, g.k_last, "p");
  }
  st.p = cube_ranges<double>(g.i_first, g.i_last, g.j_first, g.j_last, g.k_first, g.k_last);

  // All three must be there before their vectors are sized by them.
  fr.must_hold(checked::add_sat(checked::add_sat(8 * (g.ni + 1), 8 * (g.nj + 1)), 8 * (g.nk + 1) + 3 * kFrame));
  st.xf = alc_vector<double>(st, g.i_first - 1, g.i_last, "xf");
  st.yf = alc_vector<double>(st, g.j_first - 1, g.j_last, "yf");
  st.zf = alc_vector<double>(st, g.k_first - 1, g.k_last, "zf");
  for (const RVec<double>* f : {&st.xf, &st.yf, &st.zf}) {
    const Section r = fr.record(8 * static_cast<std::int64_t>(f->size()));
    long n = f->lo;
    r.each(8, 0, [&](const unsigned char* v) { (*f)[n++] = DbInput::decode<double>(v); });
  }

  g.per_cell = st.nspecies > 1 ? st.nspecies : 1;
  using checked::mul_sat;
  g.levels_bytes = mul_sat(mul_sat(mul_sat(mul_sat<std::int64_t>(8, g.per_cell), g.ni), g.nj), g.nk);
  return g;
}

// The levels of a record into p: the first double of every cell, i fastest
// and k slowest, as the stream stores them.
void decode_levels(RunState& st, const Section& levels, const Grid& g) {
  CellCursor cur(st.p, g.i_first, g.i_last, g.j_first, g.j_last, g.k_first, g.k_last, CellCursor::Order::IFastest);
  levels.each(static_cast<std::size_t>(8 * g.per_cell), 0,
              [&](const unsigned char* v) { cur.put(DbInput::decode<double>(v)); });
}

// The time list, a node per group, carved from its own pool.
class Times {
 public:
  explicit Times(RunState& st) : pool_(pool_new(st, 20000, "block-size")) {}
  SampleNode* add(RunState& st) {
    auto* node = static_cast<SampleNode*>(pool_alloc(st, pool_, sizeof(SampleNode), "pyx-time"));
    node->next = nullptr;
    if (tail_ == nullptr) {
      st.time_list = node;
    } else {
      tail_->next = node;
    }
    tail_ = node;
    return node;
  }
  // The list starts again at its last node, as the path lists do at a
  // sequence number of 1: every level keeps the time of its own group.
  void restart(RunState& st) { st.time_list = tail_; }

 private:
  PoolBlock* pool_;
  SampleNode* tail_ = nullptr;
};

// One time group: T1 the time, T2 the levels, T3 the sequence number; the
// levels are sampled where they lie. False at the end of the stream, which
// shows only here: a length of 0, a 0xFF byte, or no bytes left.
bool read_group(RunState& st, DbInput& in, Frames& fr, const Grid& g, Times& times, CellGather& cells,
                Section& levels) {
  unsigned char marker[4];
  bool ended = false;
  for (unsigned char& b : marker) {
    int c = in.get_byte();
    // A read that failed is no end: the groups after it would be lost.
    if (c == EOF && in.failed()) {
      stop_file(st, StopCode::kDatabaseUnreadable, "The database %s cannot be read (%s),exit\n", st.db_path.c_str(),
                std::strerror(in.error()));
    }
    if (c == EOF || c == 0xFF) {
      ended = true;
      c = 0;
    }
    b = static_cast<unsigned char>(c);
  }
  const std::int32_t lead = DbInput::decode<std::int32_t>(marker);
  if (ended || lead == 0) return false;

  SampleNode* node = times.add(st);
  fr.same(lead, 8);
  st.rec_time = fr.payload(8).get<double>(0);

  // A wrong length stops before the cells are read (and p is made), with
  // the same message reading them first would give.
  fr.lead(g.levels_bytes);
  fr.must_hold(g.levels_bytes);
  if (!st.p.exists()) st.p = alc_cube<double>(st, g.i_first, g.i_last, g.j_first, g.j_last, g.k_first, g.k_last, "p");
  levels = fr.payload(g.levels_bytes, true);
  CellPlace at;
  at.ilo = g.i_first;
  at.jlo = g.j_first;
  at.klo = g.k_first;
  at.si = 8 * g.per_cell;
  at.sj = at.si * g.ni;
  at.sk = at.sj * g.nj;
  cells.view(st, levels, at);

  st.ntimes = fr.record(4).get<std::int32_t>(0);
  node->value = st.rec_time;
  node->seq = st.ntimes;
  st.step_key = static_cast<float>(st.rec_time);
  st.step = 1;
  locate_and_sample(st, cells, st.link_kind);
  ++st.records_read;
  cells.forget_cells();
  return true;
}

}  // namespace

void read_pyx_cdb(RunState& st, std::int32_t max_records) {
  PyxSamples& samples = *st.pyx_samples;
  samples.start_reading(st);
  std::fprintf(st.out, "\nReading CDB file created by PYX: %s\n", st.db_path.c_str());

  DbInput in(st.db_file, st.map_threshold);
  Frames fr(st, in);
  read_reference(st, fr);
  read_times(st, fr);
  read_ranges(st, fr);
  read_blocks(st, fr);
  const Grid g = read_faces(st, fr);

  Times times(st);
  std::fputs("\nSearching wind pressure/species level in RUV file\n", st.out);
  // The blocks and faces are those of the header for every group.
  forget_geometry(st);
  CellGather cells(in);
  Section levels;  // the latest levels record
  for (std::int32_t groups = 0; read_group(st, in, fr, g, times, cells, levels);) {
    // Each path's samples since the last sequence number 1.
    if (st.ntimes == 1) {
      samples.restart(st);
      times.restart(st);
    }
    samples.add_row(st, &st.cp[1][1]);
    if (max_records > 0 && ++groups >= max_records) break;
  }
  samples.flush(st);
  // p ends with the last group's levels.
  if (levels.data() != nullptr) decode_levels(st, levels, g);
}
