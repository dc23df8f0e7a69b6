#include <stdexcept>

#include "cfdlink_testdata.h"

namespace td {

namespace {

// Bounds the list when the keys would never pass the end, as with a negative time step.
constexpr std::size_t kMaxHeaderKeys = 100'000'000;

std::uint64_t span(std::int32_t lo, std::int32_t hi, int extra) {
  std::int64_t n = std::int64_t{hi} - lo + extra;
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

}  // namespace

std::vector<double> vexa_header_keys(const VexaKind kind, const VexaHeader& h) {
  std::vector<double> keys;
  if (kind == VexaKind::CdbTransient) {
    double t = h.time_step;
    // Written as a negation so that NaN also gives no keys. The first key is time_step, not
    // first_time: step 10 and end 30 give 10, 20, 30.
    if (!(h.time_end >= h.time_step)) return keys;
    do {
      keys.push_back(t);
      double next = t + h.time_step;
      if (next == t || keys.size() >= kMaxHeaderKeys) break;  // would never end
      t = next;
    } while (t <= h.time_end);
    return keys;
  }
  // Summed in float, so rounding builds up in single precision. From 0 to 350 by 10 gives 36 keys;
  // a zero, negative or NaN step gives just the first.
  float cur = h.angle_start;
  if (!(h.angle_end >= h.angle_start)) return keys;
  do {
    keys.push_back(cur);
    float next = cur + h.angle_step;
    if (next == cur || !(next > cur) || keys.size() >= kMaxHeaderKeys) break;
    cur = next;
  } while (cur <= h.angle_end);
  return keys;
}

std::vector<double> vexa_keys(const VexaDb& db) { return db.keys ? *db.keys : vexa_header_keys(db.kind, db.header); }

std::uint64_t vexa_header_size(VexaKind kind) {
  switch (kind) {
    case VexaKind::Wdb: return 61;
    // The Wdb layout plus two 4-byte integers, db_kind and nspecies.
    case VexaKind::CdbSteady: return 69;
    case VexaKind::CdbTransient: return 93;
  }
  return 0;
}

void write_vexa_header(ByteWriter& out, VexaKind kind, const VexaHeader& h) {
  for (double c : h.ref) out.f64(c);
  if (kind != VexaKind::Wdb) out.i32(h.db_kind ? *h.db_kind : kind == VexaKind::CdbSteady ? 1 : 0);
  for (std::int32_t w : h.words) out.i32(w);
  if (kind == VexaKind::CdbTransient) {
    for (std::int32_t w : h.angle_words) out.i32(w);
    out.i32(h.nspecies);
    out.f64(h.first_time);
    out.f64(h.time_step);
    out.f64(h.time_end);
  } else {
    out.f32(h.angle_start);
    out.f32(h.angle_end);
    out.f32(h.angle_step);
    if (kind == VexaKind::CdbSteady) out.i32(h.nspecies);
  }
  out.u8(h.marker);
}

VexaRecord make_vexa_record(const VexaDb& db, int record, double key) {
  const Grid& g = db.scene.grid;
  // write_vexa_record numbers z faces from 1 and z cells from 2, so another base would shift the
  // layers.
  if (g.z.first_face != 1) throw std::invalid_argument("a Vexa grid has its first z face at index 1");
  VexaRecord r;
  r.key = key;
  // The x and y bounds sit one cell inside the grid on both sides. With first_face 0 and 10 cells
  // they are 2 and 9, and the writer widens them to faces 0 to 10 and cells 1 to 10.
  r.i_lo = g.x.first_face + 2;
  r.i_hi = g.x.first_face + g.x.cells() - 1;
  r.j_lo = g.y.first_face + 2;
  r.j_hi = g.y.first_face + g.y.cells() - 1;
  r.k_lo = 1;
  r.k_hi = g.z.cells();
  r.rows.reserve(db.scene.blocks.size());
  for (const Block& b : db.scene.blocks) r.rows.push_back(b.vexa_row());
  r.values_per_cell = db.kind == VexaKind::Wdb ? 1 : (db.header.nspecies < 0 ? 0 : db.header.nspecies);
  // Runs last, so that it can override the values set above.
  if (db.tweak) db.tweak(record, r);
  return r;
}

std::uint64_t vexa_record_size(VexaKind kind, const VexaRecord& r) {
  std::uint64_t key = r.write_key ? (kind == VexaKind::CdbTransient ? 8 : 4) : 0;
  std::uint64_t faces = span(r.i_lo, r.i_hi, 4) + span(r.j_lo, r.j_hi, 4) + span(0, r.k_hi, 1);
  std::uint64_t cells = span(r.i_lo, r.i_hi, 3) * span(r.j_lo, r.j_hi, 3) * span(0, r.k_hi, 0);
  // For a Wdb record of 10 by 10 by 4 cells with key and end marker but no blocks: 65 fixed bytes,
  // 216 for 27 faces, 4800 for 400 cells of 12, and 1, together 5082.
  return 1 + key + 16 + 12 + 28 + 4 + 28 * r.rows.size() + 8 * faces +
         (8 * static_cast<std::uint64_t>(r.values_per_cell) + 4) * cells + (r.end_marker ? 1 : 0);
}

void write_vexa_record(ByteWriter& out, const VexaDb& db, int record, const VexaRecord& r) {
  const Grid& g = db.scene.grid;
  out.u8(r.marker);
  if (r.write_key) {
    if (db.kind == VexaKind::CdbTransient)
      out.f64(r.key);
    else
      out.f32(static_cast<float>(r.key));
  }
  out.f64(r.d1);
  out.f64(r.d2);
  for (std::int32_t w : r.words) out.i32(w);
  out.i32(r.grid_word);
  out.i32(r.i_lo);
  out.i32(r.i_hi);
  out.i32(r.j_lo);
  out.i32(r.j_hi);
  out.i32(r.k_lo);
  out.i32(r.k_hi);
  out.i32(r.nblocks ? *r.nblocks : static_cast<std::int32_t>(r.rows.size()));
  for (const auto& row : r.rows)
    for (std::int32_t v : row) out.i32(v);
  for (std::int64_t i = std::int64_t{r.i_lo} - 2; i <= std::int64_t{r.i_hi} + 1; ++i)
    out.f64(g.x.face(static_cast<int>(i)));
  for (std::int64_t j = std::int64_t{r.j_lo} - 2; j <= std::int64_t{r.j_hi} + 1; ++j)
    out.f64(g.y.face(static_cast<int>(j)));
  for (std::int64_t k = 1; k <= std::int64_t{r.k_hi} + 1; ++k) out.f64(g.z.face(static_cast<int>(k)));
  const Field& f = db.scene.field;
  for (std::int64_t i = std::int64_t{r.i_lo} - 1; i <= std::int64_t{r.i_hi} + 1; ++i)
    for (std::int64_t j = std::int64_t{r.j_lo} - 1; j <= std::int64_t{r.j_hi} + 1; ++j)
      for (std::int64_t k = 2; k <= std::int64_t{r.k_hi} + 1; ++k) {
        int ci = static_cast<int>(i), cj = static_cast<int>(j), ck = static_cast<int>(k);
        for (int s = 1; s <= r.values_per_cell; ++s) out.f64(f ? f(record, ci, cj, ck, s) : 0.0);
        out.i32(db.flag ? db.flag(record, ci, cj, ck) : 0);
      }
  if (r.end_marker) out.u8(r.end_marker_value);
}

void write_vexa(ByteWriter& out, const VexaDb& db) {
  write_vexa_header(out, db.kind, db.header);
  std::vector<double> keys = vexa_keys(db);
  for (std::size_t r = 0; r < keys.size(); ++r) {
    // Records are built and written one at a time, so just the key list grows with their number.
    VexaRecord rec = make_vexa_record(db, static_cast<int>(r), keys[r]);
    write_vexa_record(out, db, static_cast<int>(r), rec);
  }
}

std::string vexa_bytes(const VexaDb& db) {
  ByteWriter out;
  write_vexa(out, db);
  return out.take();
}

void write_vexa(const std::filesystem::path& file, const VexaDb& db) {
  ByteWriter out(file);
  write_vexa(out, db);
  // Without this call a failed last write would go unreported, as the destructor discards
  // exceptions.
  out.close();
}

}  // namespace td
