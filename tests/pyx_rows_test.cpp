// The PYX path samples kept as rows in chunks: lists that cross chunks and
// start again at groups numbered 1 give the same files as one chunk, and each
// path's list holds the samples of the groups since the last restart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cfdlink_testdata.h"
#include "driver.h"
#include "harness.h"
#include "pyx_reader.h"

namespace {

constexpr int kGroups = 150;

// Ten unit cells on every axis and one block over cells 3..6; three paths on
// its high-x, low-x and high-y faces sample cells (7, 5, 5), (2, 5, 5) and
// (5, 7, 5). Their levels change with every group, some below zero.
double level(int g, int path) { return ((g * 37 + path * 11) % 23 - 5) * 0.125; }

// Sequence numbers 1..40, 1..60, 1..50: the lists hold the last 50 groups.
std::int32_t seq(int g) { return g < 40 ? g + 1 : g < 100 ? g - 39 : g - 99; }

struct Files {
  std::string out, library, statistics;
};

Files run_with_chunk(std::int64_t chunk_bytes, const TempDir& dir) {
  td::PyxDb db;
  td::Grid& grid = db.scene.grid;
  grid.x = td::Axis::regular(10, 1.0, 0.0, 0);
  grid.y = td::Axis::regular(10, 1.0, 0.0, 0);
  grid.z = td::Axis::regular(10, 1.0, 0.0, 0);
  db.scene.blocks = {td::Block::cells(3, 6, 3, 6, 3, 6)};
  db.time_start = 0;
  db.time_end = 1000;
  for (int g = 0; g < kGroups; ++g) db.groups.push_back({1.0 + g, seq(g)});
  db.scene.field = [](int g, int i, int j, int, int species) {
    if (species != 1) return 999.0;
    if (i == 7) return level(g, 1);
    if (i == 2) return level(g, 2);
    if (j == 7) return level(g, 3);
    return -7.0;
  };
  td::Pld pld;
  pld.db_name = "whatever.cdb";
  pld.paths = {{101, 6.0, 4.5, 4.5, "", std::nullopt},
               {202, 2.0, 4.5, 4.5, "", std::nullopt},
               {303, 4.5, 6.0, 4.5, "", std::nullopt}};
  write_file(dir.file("case.pld"), td::pld_text(pld));
  write_file(dir.file("case.cdb"), td::pyx_bytes(db));

  Files f;
  set_pyx_row_chunk_bytes(chunk_bytes);
  {
    Console con("3\n2\n");
    RunState st;
    con.attach(st);
    std::string name = dir.file("case.pld");
    char arg0[] = "cfdlink";
    char* argv[] = {arg0, name.data(), nullptr};
    try {
      run(st, 2, argv);
    } catch (const RunStop&) {
    }
    // Every list holds the 50 groups since the last restart, negative levels
    // taken as 0 by the writer.
    EXPECT_EQ(st.ntimes, 50);
    for (long m = 1; m <= 3; ++m) {
      EXPECT_EQ(pyx_samples(st, m), 50) << m;
      for (std::int64_t n = 0; n < 50; ++n) {
        double want = level(100 + static_cast<int>(n), static_cast<int>(m));
        EXPECT_EQ(pyx_sample(st, m, n), want < 0 ? 0.0 : want) << m << " " << n;
      }
    }
    f.out = con.out();
  }
  set_pyx_row_chunk_bytes(std::int64_t{8} << 20);
  f.library = read_file(dir.file("case.cfdlb2"));
  f.statistics = read_file(dir.file("case.sta"));
  return f;
}

TEST(PyxRows, ListsAcrossChunksWriteLikeOneChunk) {
  TempDir dir;
  const Files whole = run_with_chunk(std::int64_t{8} << 20, dir);
  EXPECT_NE(whole.library.find("1 50 2 Path_101\n"), std::string::npos);
  // One row per chunk, two, and seven: restarts land inside and at the ends of chunks.
  for (std::int64_t rows : {1, 2, 7}) {
    SCOPED_TRACE(rows);
    const Files f = run_with_chunk(rows * 3 * 8, dir);
    EXPECT_EQ(f.out, whole.out);
    EXPECT_EQ(f.library, whole.library);
    EXPECT_EQ(f.statistics, whole.statistics);
  }
}

}  // namespace
