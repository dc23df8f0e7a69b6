/*
 * Writes a database as a run of length-framed records: a header with ranges, blocks and face
 * coordinates, then three records per group for time, cell values and sequence number. pyx_ranges
 * is the one source of index bounds, so the header, the value loops and pyx_t2_length agree on the
 * extent. The file and string versions share the same stream writer.
 */
#include <stdexcept>

#include "cfdlink_testdata.h"

namespace td {

namespace {

// One framed record: leading length, payload, trailing length.
template <class Payload>
void framed(ByteWriter& out, const PyxDb& db, PyxRec rec, int index, std::uint64_t payload_bytes, Payload&& payload) {
  // payload_bytes is not compared with what payload writes, so the two must be changed together.
  // The length keeps the low 32 bits: 4294967304 bytes are framed as 8. db.frame may then alter or
  // drop either length word.
  PyxFrame fr;
  fr.lead = fr.trail = static_cast<std::int32_t>(static_cast<std::uint32_t>(payload_bytes));
  if (db.frame) db.frame(rec, index, fr);
  if (fr.lead_present) out.i32(fr.lead);
  payload();
  if (fr.trail_present) out.i32(fr.trail);
}

// Without an override there is at least one value per cell, even with nspecies 0.
int values_per_cell(const PyxDb& db) {
  if (db.values_per_cell) return *db.values_per_cell;
  return db.nspecies <= 1 ? 1 : db.nspecies;
}

std::uint64_t count(int first, int last) { return last >= first ? static_cast<std::uint64_t>(last - first + 1) : 0; }

}  // namespace

std::vector<PyxGroup> pyx_groups(int n, double time_start, double time_step) {
  std::vector<PyxGroup> g(static_cast<std::size_t>(n < 0 ? 0 : n));
  // Times start one step after time_start: start 0, step 10 and n 3 give 10, 20, 30 with seq 1 to
  // 3.
  for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] = {time_start + (i + 1) * time_step, i + 1};
  return g;
}

PyxRanges pyx_ranges(const PyxDb& db) {
  PyxRanges r{};
  if (db.ranges) {
    // Given ranges are taken as they are, including a block count that may differ from the blocks
    // written.
    for (int a = 0; a < 3; ++a) {
      r.lo[a] = (*db.ranges)[static_cast<std::size_t>(2 * a)];
      r.hi[a] = (*db.ranges)[static_cast<std::size_t>(2 * a + 1)];
    }
    r.nblocks = (*db.ranges)[6];
  } else {
    for (int a = 0; a < 3; ++a) {
      const Axis& ax = db.scene.grid.axis(a);
      r.lo[a] = ax.first_cell();
      if (db.zero_low[static_cast<std::size_t>(a)]) {
        if (ax.first_cell() != 1) throw std::invalid_argument("a low index of 0 stands for a first cell of 1");
        r.lo[a] = 0;
      }
      // hi is stored one below the last cell, and last adds the 1 back. Cells 1 to 10 give hi 9,
      // first 1 and last 10, whether lo is 1 or 0.
      r.hi[a] = ax.last_cell() - 1;
    }
    r.nblocks = static_cast<std::int32_t>(db.scene.blocks.size());
  }
  for (int a = 0; a < 3; ++a) {
    r.first[a] = r.lo[a] == 0 ? 1 : r.lo[a];
    r.last[a] = r.hi[a] + 1;
  }
  return r;
}

std::uint64_t pyx_t2_length(const PyxDb& db) {
  PyxRanges r = pyx_ranges(db);
  return 8 * static_cast<std::uint64_t>(values_per_cell(db)) * count(r.first[0], r.last[0]) *
         count(r.first[1], r.last[1]) * count(r.first[2], r.last[2]);
}

void write_pyx_header(ByteWriter& out, const PyxDb& db) {
  const Grid& g = db.scene.grid;
  PyxRanges r = pyx_ranges(db);
  framed(out, db, PyxRec::R1, 0, 24, [&] {
    for (double c : db.ref) out.f64(c);
  });
  framed(out, db, PyxRec::R2, 0, 28, [&] {
    out.i32(db.nspecies);
    out.f64(db.time_step);
    out.f64(db.time_start);
    out.f64(db.time_end);
  });
  framed(out, db, PyxRec::R3, 0, 28, [&] {
    for (int a = 0; a < 3; ++a) {
      out.i32(r.lo[a]);
      out.i32(r.hi[a]);
    }
    out.i32(r.nblocks);
  });
  for (std::size_t b = 0; b < db.scene.blocks.size(); ++b) {
    const Block& blk = db.scene.blocks[b];
    int index = static_cast<int>(b) + 1;
    framed(out, db, PyxRec::R4a, index, 48, [&] {
      for (double c : blk.coords(g)) out.f64(c);
    });
    framed(out, db, PyxRec::R4b, index, 24, [&] {
      for (std::int32_t v : blk.pyx_row()) out.i32(v);
    });
  }
  const PyxRec face_rec[3] = {PyxRec::R5, PyxRec::R6, PyxRec::R7};
  for (int a = 0; a < 3; ++a) {
    const Axis& ax = g.axis(a);
    // One more face than cells: cells 1 to 10 need faces 0 to 10, which take 88 bytes.
    std::uint64_t n = count(r.first[a] - 1, r.last[a]);
    framed(out, db, face_rec[a], 0, 8 * n, [&] {
      for (int f = r.first[a] - 1; f <= r.last[a]; ++f) out.f64(ax.face(f));
    });
  }
}

void write_pyx_group(ByteWriter& out, const PyxDb& db, int group) {
  const PyxGroup& gr = db.groups[static_cast<std::size_t>(group)];
  PyxRanges r = pyx_ranges(db);
  int vpc = values_per_cell(db);
  framed(out, db, PyxRec::T1, group, 8, [&] { out.f64(gr.time); });
  framed(out, db, PyxRec::T2, group, pyx_t2_length(db), [&] {
    // The species runs fastest, then i, j and k. The field gets the group's index from 0, whatever
    // seq holds.
    const Field& f = db.scene.field;
    for (int k = r.first[2]; k <= r.last[2]; ++k)
      for (int j = r.first[1]; j <= r.last[1]; ++j)
        for (int i = r.first[0]; i <= r.last[0]; ++i)
          for (int s = 1; s <= vpc; ++s) out.f64(f ? f(group, i, j, k, s) : 0.0);
  });
  framed(out, db, PyxRec::T3, group, 4, [&] { out.i32(gr.seq); });
}

void write_pyx(ByteWriter& out, const PyxDb& db) {
  write_pyx_header(out, db);
  for (std::size_t g = 0; g < db.groups.size(); ++g) write_pyx_group(out, db, static_cast<int>(g));
  out.raw(db.end_bytes);
}

std::string pyx_bytes(const PyxDb& db) {
  ByteWriter out;
  write_pyx(out, db);
  return out.take();
}

void write_pyx(const std::filesystem::path& file, const PyxDb& db) {
  ByteWriter out(file);
  write_pyx(out, db);
  // Closing here lets a write error throw; the destructor would swallow it.
  out.close();
}

}  // namespace td
