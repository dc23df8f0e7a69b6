#include "pyx_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Heap.h"
#include "db_input.h"
#include "locator.h"
#include "pyx_samples.h"

namespace {

constexpr const char* kNotMatched = "Error reading CDB file created by PYX: bytes not matched, exit\n";

// Framed size of a record: the payload between its two 4-byte lengths.
constexpr std::int64_t kFrame = 8;

// a * b, or INT64_MAX once the product leaves the range; every size here is
// compared with a 4-byte length, so a saturated value can only mismatch.
std::int64_t mul_sat(std::int64_t a, std::int64_t b) {
  if (a <= 0 || b <= 0) return a == 0 || b == 0 ? 0 : INT64_MAX;
  if (a > INT64_MAX / b) return INT64_MAX;
  return a * b;
}

std::int64_t add_sat(std::int64_t a, std::int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

// The stream ending inside a record is reported like a length that does not match.
class Records {
 public:
  Records(RunState& st, DbInput& in) : st_(st), in_(in) {}

  void bytes(void* dst, std::size_t n) {
    if (!in_.read(dst, n)) stop_file(st_, "%s", kNotMatched);
  }
  std::int32_t int32() {
    std::int32_t v = 0;
    if (!in_.get(v)) stop_file(st_, "%s", kNotMatched);
    return v;
  }
  double real() {
    double v = 0.0;
    if (!in_.get(v)) stop_file(st_, "%s", kNotMatched);
    return v;
  }
  // The trailing length is part of the record but never compared.
  void trailer() { (void)int32(); }

  // Stops when the stream cannot hold `need` more bytes; a stream of unknown size passes.
  void must_hold(std::int64_t need) {
    if (!in_.at_least(static_cast<std::uint64_t>(need < 0 ? 0 : need))) stop_file(st_, "%s", kNotMatched);
  }

 private:
  RunState& st_;
  DbInput& in_;
};

std::int64_t first_index(std::int32_t lo) { return lo == 0 ? 1 : lo; }

// Faces lo..hi, one double each, in one record.
void read_faces(RunState& st, Records& rec, const RVec<double>& f) {
  std::int32_t len = rec.int32();
  for (long n = f.lo; n <= f.hi; ++n) f[n] = rec.real();
  check_record_length(st, len, 8 * static_cast<std::int64_t>(f.size()));
  rec.trailer();
}

// Decodes a levels record lying in memory: the first of every cell's
// `per_cell` doubles into p, k outermost and i innermost, as the stream stores them.
void decode_levels(RunState& st, const unsigned char* v, std::int64_t per_cell) {
  const RCube<double>& p = st.p;
  const std::int64_t ni = p.ihi - p.ilo + 1, nj = p.nj, nk = p.nk;
  const std::int64_t cell_bytes = 8 * per_cell, plane = nj * nk;
  for (std::int64_t k = 0; k < nk; ++k) {
    for (std::int64_t j = 0; j < nj; ++j) {
      double* row = p.data + j * nk + k;
      const unsigned char* from = v + ((k * nj + j) * ni) * cell_bytes;
      for (std::int64_t i = 0; i < ni; ++i) row[i * plane] = DbInput::decode<double>(from + i * cell_bytes);
    }
  }
}

// The same through the stream, in chunks of whole doubles.
void read_levels(RunState& st, DbInput& in, std::int64_t per_cell, std::int64_t bytes) {
  const RCube<double>& p = st.p;
  const std::int64_t ni = p.ihi - p.ilo + 1, nj = p.nj, nk = p.nk;
  unsigned char buf[1 << 16];
  std::int64_t done = 0;  // doubles taken so far
  const std::int64_t total = bytes / 8;
  while (done < total) {
    std::int64_t n = total - done;
    if (n > static_cast<std::int64_t>(sizeof buf / 8)) n = sizeof buf / 8;
    if (!in.read(buf, static_cast<std::size_t>(n) * 8)) stop_file(st, "%s", kNotMatched);
    for (std::int64_t q = 0; q < n; ++q) {
      const std::int64_t d = done + q;
      if (d % per_cell != 0) continue;
      const std::int64_t cell = d / per_cell;
      const std::int64_t i = cell % ni, j = cell / ni % nj, k = cell / ni / nj;
      p.data[(i * nj + j) * nk + k] = DbInput::decode<double>(buf + q * 8);
    }
    done += n;
  }
}

}  // namespace

void check_record_length(RunState& st, std::int64_t got, std::int64_t expected) {
  if (got != expected) stop_file(st, "%s", kNotMatched);
}

void read_pyx_cdb(RunState& st, std::int32_t max_records) {
  PyxSamples& samples = *st.pyx_samples;
  samples.start_reading(st);
  std::fprintf(st.out, "\nReading CDB file created by PYX: %s\n", st.db_path.c_str());

  DbInput in(st.db_file);
  Records rec(st, in);

  // Record 1: the stream's reference point.
  std::int32_t len = rec.int32();
  st.cfd_ref.x = rec.real();
  st.cfd_ref.y = rec.real();
  st.cfd_ref.z = rec.real();
  check_record_length(st, len, 24);
  rec.trailer();

  // The paths are given relative to the project's reference point.
  std::fprintf(st.out, "\nThe coordinates of the reference point: X=%lf; Y=%lf; Z=%lf\n", st.pld_ref.x,
               st.pld_ref.y, st.pld_ref.z);
  for (long m = 1; m <= st.npaths; ++m) {
    st.x[m] += st.pld_ref.x;
    st.y[m] += st.pld_ref.y;
    st.z[m] += st.pld_ref.z;
  }

  // Record 2: species and times.
  len = rec.int32();
  st.db_kind = 0;
  st.nspecies = rec.int32();
  st.time_step = rec.real();
  st.time_start = rec.real();
  st.time_end = rec.real();
  check_record_length(st, len, 28);
  rec.trailer();

  // The first species is always taken; the prompt stays for the user's orientation.
  std::fprintf(st.out, "\nThe number of species locations is: %d\n", st.nspecies);
  if (st.idle_prompts) std::fprintf(st.out, "\nChoose index of species to generate WPPC file (1~%d):", st.nspecies);

  // Record 3: grid ranges and block count.
  len = rec.int32();
  st.i_lo = rec.int32();
  st.i_hi = rec.int32();
  st.j_lo = rec.int32();
  st.j_hi = rec.int32();
  st.k_lo = rec.int32();
  st.k_hi = rec.int32();
  st.nblocks = rec.int32();
  check_record_length(st, len, 28);
  rec.trailer();

  // Each block brings two records of 48 and 24 payload bytes.
  if (st.nblocks >= 1) rec.must_hold(mul_sat(st.nblocks, 48 + 24 + 2 * kFrame));
  st.xbl = alc_matrix<double>(st, 1, st.nblocks, 0, 6, "xbl");
  st.ibl = alc_matrix<std::int32_t>(st, 1, st.nblocks, 0, 6, "ibl");
  st.cp = alc_matrix<double>(st, 1, 1, 1, st.npaths, "cp");
  st.windz = alc_matrix<double>(st, 1, 1, 1, st.npaths, "windz");

  for (long b = 1; b <= st.nblocks; ++b) {
    len = rec.int32();
    for (int c = 1; c <= 6; ++c) st.xbl[b][c] = rec.real();
    check_record_length(st, len, 48);
    rec.trailer();
    len = rec.int32();
    for (int c = 1; c <= 6; ++c) st.ibl[b][c] = rec.int32();
    check_record_length(st, len, 24);
    rec.trailer();
  }

  const std::int64_t i_first = first_index(st.i_lo), i_last = static_cast<std::int64_t>(st.i_hi) + 1;
  const std::int64_t j_first = first_index(st.j_lo), j_last = static_cast<std::int64_t>(st.j_hi) + 1;
  const std::int64_t k_first = first_index(st.k_lo), k_last = static_cast<std::int64_t>(st.k_hi) + 1;
  const std::int64_t ni = i_last - i_first + 1, nj = j_last - j_first + 1, nk = k_last - k_first + 1;

  // The cube's range checks come first; its data waits for the first levels
  // record, whose length and presence then bound it.
  if (ni <= 0 || nj <= 0 || nk <= 0) {
    alc_cube<double>(st, i_first, i_last, j_first, j_last, k_first, k_last, "p", false);
  }
  st.p = RCube<double>{};
  st.p.ilo = i_first;
  st.p.ihi = i_last;
  st.p.jlo = j_first;
  st.p.jhi = j_last;
  st.p.klo = k_first;
  st.p.khi = k_last;
  st.p.nj = nj;
  st.p.nk = nk;

  // Records 5 to 7 must all be there before their vectors are sized by them.
  rec.must_hold(add_sat(add_sat(8 * (ni + 1), 8 * (nj + 1)), 8 * (nk + 1) + 3 * kFrame));
  st.xf = alc_vector<double>(st, i_first - 1, i_last, "xf");
  st.yf = alc_vector<double>(st, j_first - 1, j_last, "yf");
  st.zf = alc_vector<double>(st, k_first - 1, k_last, "zf");
  read_faces(st, rec, st.xf);
  read_faces(st, rec, st.yf);
  read_faces(st, rec, st.zf);

  const std::int64_t per_cell = st.nspecies > 1 ? st.nspecies : 1;
  const std::int64_t levels_bytes = mul_sat(mul_sat(mul_sat(mul_sat(8, per_cell), ni), nj), nk);

  PoolBlock* time_pool = pool_new(st, 20000, "block-size");
  SampleNode* time_tail = nullptr;
  std::fputs("\nSearching wind pressure/species level in RUV file\n", st.out);

  // The blocks and faces are those of the header for every group.
  st.geometry_known = false;
  st.cells.base = nullptr;
  const unsigned char* last_levels = nullptr;  // the latest levels record, when mapped
  std::int32_t groups = 0;

  for (;;) {
    // The end of the stream shows only here: a length of 0, a 0xFF byte, or no bytes left.
    unsigned char marker[4];
    bool ended = false;
    for (unsigned char& b : marker) {
      int c = in.get_byte();
      if (c == EOF || c == 0xFF) {
        ended = true;
        c = 0;
      }
      b = static_cast<unsigned char>(c);
    }
    std::int32_t lead = DbInput::decode<std::int32_t>(marker);
    if (ended || lead == 0) break;

    auto* tnode = static_cast<SampleNode*>(pool_alloc(st, time_pool, sizeof(SampleNode), "pyx-time"));
    if (time_tail == nullptr) {
      st.time_list = tnode;
    } else {
      time_tail->next = tnode;
    }
    time_tail = tnode;

    // T1: the time.
    st.rec_time = rec.real();
    check_record_length(st, lead, 8);
    rec.trailer();

    // T2: the levels. A wrong length stops before the cells are read, with the
    // same message reading them first would give.
    len = rec.int32();
    check_record_length(st, len, levels_bytes);
    rec.must_hold(levels_bytes);
    if (st.p.data == nullptr) {
      st.p = alc_cube<double>(st, i_first, i_last, j_first, j_last, k_first, k_last, "p");
    }
    // A mapped record is sampled where it lies; only the last one is decoded,
    // so that p ends with the last group's levels all the same.
    last_levels = in.view(static_cast<std::uint64_t>(levels_bytes));
    if (last_levels != nullptr) {
      // Where the paths sample most of the record's lines, ask for all of them
      // at once rather than one cell after the other.
      if (levels_bytes / 64 <= 4 * static_cast<std::int64_t>(st.npaths)) {
        for (std::int64_t off = 0; off < levels_bytes; off += 64) __builtin_prefetch(last_levels + off);
      }
      st.cells.base = last_levels;
      st.cells.ilo = i_first;
      st.cells.jlo = j_first;
      st.cells.klo = k_first;
      st.cells.si = 8 * per_cell;
      st.cells.sj = st.cells.si * ni;
      st.cells.sk = st.cells.sj * nj;
    } else {
      read_levels(st, in, per_cell, levels_bytes);
    }
    rec.trailer();

    // T3: the sequence number.
    len = rec.int32();
    st.ntimes = rec.int32();
    check_record_length(st, len, 4);
    rec.trailer();

    tnode->value = st.rec_time;
    tnode->seq = st.ntimes;
    st.step_key = static_cast<float>(st.rec_time);
    st.step = 1;
    locate_and_sample(st, st.link_kind);
    ++st.records_read;

    // Each path's samples since the last sequence number 1.
    if (st.ntimes == 1) samples.restart(st);
    samples.add_row(st, &st.cp[1][1]);
    st.cells.base = nullptr;
    in.release_consumed();  // the lists, not the database, are what the run keeps
    if (max_records > 0 && ++groups >= max_records) break;
  }
  samples.flush(st);
  if (last_levels != nullptr) decode_levels(st, last_levels, per_cell);
  st.cells.base = nullptr;
}
