// A wind database past 4 GiB: the cells a run samples lie beyond every 32-bit
// offset. The building is the small box of a reference database, moved to the
// far end of a long grid whose other cells are a hole of a sparse file; the
// library must be the reference's byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cfdlink_testdata.h"
#include "db_map.h"
#include "harness.h"
#include "scenes.h"

namespace {

namespace fs = std::filesystem;

// The box cells 2..3 on every axis; 1 and 4 around it.
double field(int i, int j, int k) { return 100.0 + i * 10.0 + j + k * 0.1; }

td::Pld box_pld() { return scenes::small_box_pld("case.wdb"); }

td::VexaDb small_box() {
  return scenes::wind_db(scenes::small_box(false, [](int, int i, int j, int k, int) { return field(i, j, k); }), 0, 0,
                         10);
}

// The same box with `shift` more cells before it on x (x face i at i - shift)
// and the y axis grown to ny cells: file order runs x, then y, then z, so the
// box's cells come last. Only the cells around the box are written.
std::uint64_t write_large(const fs::path& file, std::int32_t shift, std::int32_t ny) {
  const std::int32_t i_lo = 2, i_hi = 3 + shift, j_lo = 2, j_hi = ny - 1, k_hi = 3;
  const std::uint64_t nj = static_cast<std::uint64_t>(j_hi - j_lo + 3), nk = k_hi;
  const std::uint64_t cells = static_cast<std::uint64_t>(i_hi - i_lo + 3) * nj * nk;
  std::uint64_t first_cell = 0;
  {
    td::ByteWriter out(file);
    td::VexaDb db = small_box();
    td::write_vexa_header(out, td::VexaKind::Wdb, db.header);
    out.u8(0);      // record marker
    out.f32(0.0f);  // key
    out.f64(0.0);
    out.f64(0.0);
    for (int w = 0; w < 4; ++w) out.i32(0);  // three record words, the grid word
    for (std::int32_t v : {i_lo, i_hi, j_lo, j_hi, 1, k_hi, 1}) out.i32(v);
    for (std::int32_t v : td::Block::cells(2 + shift, 3 + shift, 2, 3, 2, 3).vexa_row()) out.i32(v);
    for (std::int32_t i = i_lo - 2; i <= i_hi + 1; ++i) out.f64(i - shift);
    for (std::int32_t j = j_lo - 2; j <= j_hi + 1; ++j) out.f64(j);
    for (std::int32_t k = 1; k <= k_hi + 1; ++k) out.f64(k - 1);
    first_cell = out.offset();
    out.close();
  }
  const std::uint64_t size = first_cell + 12 * cells + 1;  // the end marker is a 0 in the hole
  fs::resize_file(file, size);

  std::FILE* f = std::fopen(file.string().c_str(), "r+b");
  if (f == nullptr) return 0;
  for (std::int32_t i = 1; i <= 4; ++i)
    for (std::int32_t j = 1; j <= 4; ++j) {
      const std::uint64_t row =
          static_cast<std::uint64_t>(i + shift - (i_lo - 1)) * nj + static_cast<std::uint64_t>(j - (j_lo - 1));
      if (!db_map::seek(f, static_cast<std::int64_t>(first_cell + 12 * row * nk), SEEK_SET)) {
        std::fclose(f);
        return 0;
      }
      for (std::int32_t k = 2; k <= k_hi + 1; ++k) {
        const double v = field(i, j, k);
        const std::int32_t flag = 0;
        std::fwrite(&v, sizeof v, 1, f);
        std::fwrite(&flag, sizeof flag, 1, f);
      }
    }
  if (std::fclose(f) != 0) return 0;
  return first_cell + 12 * static_cast<std::uint64_t>(1 + shift - (i_lo - 1)) * nj * nk;
}

TEST(LargeDatabase, CellsPastFourGiBAreReadWhereTheyLie) {
  const std::string pld = td::pld_text(box_pld());
  const std::string answers = "1\n1\n\n\n";

  TempDir small;
  write_file(small.file("case.pld"), pld);
  td::write_vexa(fs::path(small.file("case.wdb")), small_box());
  RunResult want = run_binary(small.path(), {"case.pld"}, answers);
  ASSERT_NE(want.out.find("successfull"), std::string::npos) << want.out << want.err;

  TempDir large;
  write_file(large.file("case.pld"), pld);
  const std::uint64_t box_at = write_large(fs::path(large.file("case.wdb")), 10996, 12000);
  ASSERT_GT(box_at, std::uint64_t{1} << 32) << "the box's first cell must lie past 4 GiB";
  RunResult got = run_binary(large.path(), {"case.pld"}, answers);
  EXPECT_EQ(got.status, want.status) << got.out << got.err;
  EXPECT_NE(got.out.find("successfull"), std::string::npos) << got.out << got.err;
  EXPECT_EQ(read_file(large.file("case.lb2")), read_file(small.file("case.lb2")));
  EXPECT_EQ(got.err, want.err);
}

}  // namespace
