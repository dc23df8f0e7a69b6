// The test-data writer must put every byte where the layout tables say; the
// readers' tests are only as good as these files. The checks here walk the
// bytes with their own small decoders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "cfdlink_testdata.h"
#include "test_files.h"

namespace {

// Reads little-endian values from a byte string, in order.
struct Cursor {
  const std::string& b;
  std::size_t at = 0;
  template <class T>
  T get() {
    T v;
    // The bound is tested before anything is copied, so a short file ends the test with an
    // exception instead of a read beyond the string. memcpy allows unaligned offsets, such as a
    // double after a single marker byte, and takes the bytes in the host's own order.
    if (at + sizeof(T) > b.size()) throw std::out_of_range("past the end");
    std::memcpy(&v, b.data() + at, sizeof(T));
    at += sizeof(T);
    return v;
  }
  std::int32_t i32() { return get<std::int32_t>(); }
  float f32() { return get<float>(); }
  double f64() { return get<double>(); }
  std::uint8_t u8() { return get<std::uint8_t>(); }
};

// Each index has its own decimal place, so a swapped axis or species changes the value: r 0, i 1,
// j 5, k 1, s 2 gives 10000 + 500 + 1 + 0.25 = 10501.25. Eighths are exact in binary, which lets
// the tests compare for equality.
double test_field(int r, int i, int j, int k, int s) { return r * 1e6 + i * 1e4 + j * 1e2 + k + s * 0.125; }

// x0 and y0 number the first face of their axis, and z is numbered from 1. Block b is b + 1 cells
// wide in x and starts at cell x0 + 2 like the others, so the blocks overlap; with col0 counting
// up from 77 they can be told apart in the bytes.
td::Scene small_scene(int nx, int ny, int nz, int x0, int y0, int nblocks) {
  td::Scene sc;
  sc.grid.x = td::Axis::regular(nx, 1.0, -3.0, x0);
  sc.grid.y = td::Axis::stretched(ny, 0.5, 1.25, 1, 2, 2.0, y0);
  sc.grid.z = td::Axis::regular(nz, 0.75, 0.0, 1);
  for (int b = 0; b < nblocks; ++b) {
    td::Block blk = td::Block::cells(x0 + 2, x0 + 2 + b, y0 + 2, y0 + 2, 2, 3);
    blk.col0 = 77 + b;
    sc.blocks.push_back(blk);
  }
  sc.field = test_field;
  return sc;
}

struct VexaCase {
  td::VexaKind kind;
  int nx, ny, nz, x0, y0, nblocks, nspecies;
};

class VexaLayout : public ::testing::TestWithParam<VexaCase> {};

// Walks the whole database by the layout table and checks every value.
TEST_P(VexaLayout, EveryFieldWhereTheTableSays) {
  const VexaCase c = GetParam();
  td::VexaDb db;
  db.kind = c.kind;
  db.header.ref = {1.5, -2.25, 3.0};
  // Angles 0 to 20 by 10 and times 2.5 to 7.5 by 2.5 both give three keys, so one loop over three
  // records serves the steady and transient kinds.
  db.header.angle_start = 0;
  db.header.angle_end = 20;
  db.header.angle_step = 10;
  db.header.time_step = 2.5;
  db.header.time_end = 7.5;
  db.header.nspecies = c.nspecies;
  db.scene = small_scene(c.nx, c.ny, c.nz, c.x0, c.y0, c.nblocks);
  db.flag = [](int r, int i, int j, int k) { return r + i + j + k; };
  const std::string bytes = td::vexa_bytes(db);
  const bool transient = c.kind == td::VexaKind::CdbTransient;
  const int vpc = c.kind == td::VexaKind::Wdb ? 1 : c.nspecies;

  Cursor in{bytes};
  EXPECT_EQ(in.f64(), 1.5);
  EXPECT_EQ(in.f64(), -2.25);
  EXPECT_EQ(in.f64(), 3.0);
  if (c.kind != td::VexaKind::Wdb) {
    EXPECT_EQ(in.i32(), transient ? 0 : 1);
  }
  // Values read without a check, here and below, still matter: they move the cursor, so a field of
  // the wrong width shifts what comes after it.
  for (int w = 0; w < 6; ++w) in.i32();
  if (transient) {
    for (int w = 0; w < 3; ++w) in.i32();
    EXPECT_EQ(in.i32(), c.nspecies);
    in.f64();
    EXPECT_EQ(in.f64(), 2.5);
    EXPECT_EQ(in.f64(), 7.5);
  } else {
    EXPECT_EQ(in.f32(), 0.0f);
    EXPECT_EQ(in.f32(), 20.0f);
    EXPECT_EQ(in.f32(), 10.0f);
    if (c.kind == td::VexaKind::CdbSteady) {
      EXPECT_EQ(in.i32(), c.nspecies);
    }
  }
  in.u8();
  ASSERT_EQ(in.at, td::vexa_header_size(c.kind));

  const std::vector<double> want_keys = transient ? std::vector<double>{2.5, 5.0, 7.5} : std::vector<double>{0, 10, 20};
  const std::int64_t faces = (c.nx + 1) + (c.ny + 1) + (c.nz + 1);
  const std::int64_t cells = std::int64_t{c.nx} * c.ny * c.nz;
  for (int r = 0; r < 3; ++r) {
    const std::size_t start = in.at;
    in.u8();
    EXPECT_EQ(transient ? in.f64() : double(in.f32()), want_keys[static_cast<std::size_t>(r)]);
    in.f64();
    in.f64();
    for (int w = 0; w < 4; ++w) in.i32();
    // The bounds leave out one cell at each end of x and y, so faces run from i_lo - 2 to i_hi +
    // 1. With 5 cells numbered from face 0, i_lo is 2 and i_hi is 4: 4 - 2 + 3 = 5 cells, faces 0
    // to 5. In z just the upper bound is used, with faces 1 to k_hi + 1.
    const int i_lo = in.i32(), i_hi = in.i32(), j_lo = in.i32(), j_hi = in.i32();
    in.i32();
    const int k_hi = in.i32();
    ASSERT_EQ(i_hi - i_lo + 3, c.nx);
    ASSERT_EQ(j_hi - j_lo + 3, c.ny);
    ASSERT_EQ(k_hi, c.nz);
    ASSERT_EQ(in.i32(), c.nblocks);
    for (int b = 0; b < c.nblocks; ++b) {
      EXPECT_EQ(in.i32(), 77 + b);
      // First and last cell: the sampler's extent xf[lo - 1] .. xf[hi] is the block's.
      const int lo = in.i32(), hi = in.i32();
      EXPECT_EQ(db.scene.grid.x.face(lo - 1), db.scene.grid.x.face(c.x0 + 1));
      EXPECT_EQ(db.scene.grid.x.face(hi), db.scene.grid.x.face(c.x0 + 2 + b));
      for (int v = 0; v < 4; ++v) in.i32();
    }
    for (int i = i_lo - 2; i <= i_hi + 1; ++i) EXPECT_EQ(in.f64(), db.scene.grid.x.face(i));
    for (int j = j_lo - 2; j <= j_hi + 1; ++j) EXPECT_EQ(in.f64(), db.scene.grid.y.face(j));
    for (int k = 1; k <= k_hi + 1; ++k) EXPECT_EQ(in.f64(), db.scene.grid.z.face(k));
    // The grid's first face really is face i_lo - 2.
    EXPECT_EQ(db.scene.grid.x.faces.front(), db.scene.grid.x.face(i_lo - 2));
    // Cell n lies between faces n - 1 and n, so cells start one above the first face. k runs
    // fastest among the indices, and each cell ends in its integer flag after the species values.
    // ASSERT stops at the first misplaced value, as those after it would most likely be wrong too.
    for (int i = i_lo - 1; i <= i_hi + 1; ++i)
      for (int j = j_lo - 1; j <= j_hi + 1; ++j)
        for (int k = 2; k <= k_hi + 1; ++k) {
          for (int s = 1; s <= vpc; ++s) ASSERT_EQ(in.f64(), test_field(r, i, j, k, s));
          ASSERT_EQ(in.i32(), r + i + j + k);
        }
    in.u8();
    // The 66 fixed bytes are two markers (2), a float key (4), two doubles (16), ten integers (40)
    // and the block count (4). A transient key is a double, hence the extra 4. For 5 x 6 x 4
    // cells, 1 block and 1 value per cell: 66 + 28 + 144 + 1440 = 1678.
    const std::int64_t formula = 66 + 28 * c.nblocks + 8 * faces + (8 * vpc + 4) * cells + (transient ? 4 : 0);
    EXPECT_EQ(static_cast<std::int64_t>(in.at - start), formula);
  }
  EXPECT_EQ(in.at, bytes.size());
}

// Nonzero and negative first indices, such as x from -4, catch a writer that assumes numbering
// from 0.
INSTANTIATE_TEST_SUITE_P(Kinds, VexaLayout,
                         ::testing::Values(VexaCase{td::VexaKind::Wdb, 5, 6, 4, 0, 0, 1, 1},
                                           VexaCase{td::VexaKind::Wdb, 7, 5, 3, -4, 9, 3, 1},
                                           VexaCase{td::VexaKind::CdbSteady, 5, 6, 4, 0, 0, 2, 2},
                                           VexaCase{td::VexaKind::CdbSteady, 6, 5, 5, 3, -2, 1, 3},
                                           VexaCase{td::VexaKind::CdbTransient, 5, 5, 4, 0, 0, 1, 2},
                                           VexaCase{td::VexaKind::CdbTransient, 6, 7, 3, 2, 2, 2, 1}));

TEST(VexaKeys, HeaderKeysFollowTheReadersCount) {
  td::VexaHeader h;
  struct Case {
    float start, end, step;
    std::size_t n;
  } cases[] = {{0, 350, 10, 36}, {0, 355, 10, 36}, {30, 30, 10, 1}, {0, 40, 10, 5}, {10, 0, 10, 0}};
  // An end between steps rounds down: 355 still stops at 350, giving 36 keys. Equal start and end
  // give one key, and an end below the start gives none.
  for (const Case& c : cases) {
    h.angle_start = c.start;
    h.angle_end = c.end;
    h.angle_step = c.step;
    EXPECT_EQ(td::vexa_header_keys(td::VexaKind::Wdb, h).size(), c.n) << c.start << " " << c.end << " " << c.step;
  }
  h.time_step = 10;
  h.time_end = 100;
  // Times start at one step, not at 0, so a step of 10 up to 100 makes 10 keys.
  std::vector<double> t = td::vexa_header_keys(td::VexaKind::CdbTransient, h);
  ASSERT_EQ(t.size(), 10u);
  EXPECT_EQ(t.front(), 10.0);
  EXPECT_EQ(t.back(), 100.0);
  // A step that cannot move the angle gives a finite list.
  h.angle_start = 0;
  h.angle_end = 10;
  h.angle_step = 0;
  EXPECT_EQ(td::vexa_header_keys(td::VexaKind::Wdb, h).size(), 1u);
}

TEST(VexaOverrides, TweakedRecordsKeepTheirOwnSize) {
  td::VexaDb db;
  db.scene = small_scene(4, 4, 3, 0, 0, 1);
  db.keys = std::vector<double>{0, NAN, 20};
  db.tweak = [](int r, td::VexaRecord& rec) {
    if (r == 1) {
      rec.i_hi += 2;  // a record wider than the first
      rec.rows.push_back(rec.rows.front());
    }
    if (r == 2) rec.end_marker = false;
  };
  const std::string bytes = td::vexa_bytes(db);
  std::uint64_t want = 61;
  // make_vexa_record has to apply the tweak as well, or the sum would miss the wider record and
  // the dropped marker.
  for (int r = 0; r < 3; ++r) want += td::vexa_record_size(td::VexaKind::Wdb, td::make_vexa_record(db, r, 0));
  EXPECT_EQ(bytes.size(), want);
  // Record 1: 6 x 4 x 3 cells, 2 blocks, 7 + 5 + 4 faces, NaN key.
  const std::size_t r1 = 61 + (66 + 28 + 8 * 14 + 12 * 48);
  float key;
  std::memcpy(&key, bytes.data() + r1 + 1, 4);
  EXPECT_TRUE(std::isnan(key));
  // Worked out by hand, independent of vexa_record_size: 1114 bytes for record 1 and 781 for
  // record 2, whose fixed part is 65 because it lacks the end marker.
  EXPECT_EQ(bytes.size() - r1, (66 + 56 + 8 * 16 + 12 * 72) + (65 + 28 + 8 * 14 + 12 * 48));
}

TEST(ByteWriter, FileAndMemoryAgreeAndLimitCuts) {
  TempDir dir;
  td::VexaDb db;
  db.kind = td::VexaKind::CdbSteady;
  db.header.nspecies = 3;
  db.header.angle_end = 30;
  db.scene = small_scene(6, 5, 4, 1, 1, 2);
  const std::string mem = td::vexa_bytes(db);
  for (std::size_t buffer : {std::size_t{4096}, std::size_t{1} << 20}) {
    td::ByteWriter out(dir.file("db.cdb"), buffer);
    td::write_vexa(out, db);
    out.close();
    EXPECT_EQ(read_file(dir.file("db.cdb")), mem) << buffer;
  }
  // The header is 69 bytes, so 68 cuts off its last byte and 69 keeps it whole with no record
  // after it; 0 gives an empty file, and 5000 lies beyond the first 4096-byte buffer.
  for (std::uint64_t cut : {std::uint64_t{0}, std::uint64_t{68}, std::uint64_t{69}, std::uint64_t{5000}}) {
    td::ByteWriter out(dir.file("cut.cdb"), 4096);
    out.limit(cut);
    td::write_vexa(out, db);
    out.close();
    // offset() counts the bytes handed to the writer, including those the limit drops.
    EXPECT_EQ(out.offset(), mem.size());
    EXPECT_EQ(read_file(dir.file("cut.cdb")), mem.substr(0, cut)) << cut;
  }
}

TEST(ByteWriter, FailedWriteIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device (/dev/full) on Windows";
#endif
  td::ByteWriter out(std::filesystem::path("/dev/full"), 4096);
  std::string block(10000, 'x');
  // The block is larger than the buffer, yet the error may surface in raw() or not until close(),
  // so both calls stand inside the check.
  EXPECT_THROW(
      {
        out.raw(block);
        out.close();
      },
      std::runtime_error);
}

// Walks a PYX stream by its leading lengths; returns (kind order) lengths.
std::vector<std::int32_t> pyx_lengths(const std::string& bytes, bool& trails_match) {
  // Each record is a 4-byte length, that many bytes, and the length again.
  std::vector<std::int32_t> lens;
  Cursor in{bytes};
  trails_match = true;
  while (in.at < bytes.size()) {
    std::int32_t lead = in.i32();
    lens.push_back(lead);
    in.at += static_cast<std::size_t>(lead);
    trails_match = trails_match && in.i32() == lead;
  }
  return lens;
}

TEST(PyxLayout, RecordLengthsFollowTheGrid) {
  td::PyxDb db;
  db.nspecies = 2;
  db.scene.grid.x = td::Axis::regular(2, 1.0, 0.0, 0);
  db.scene.grid.y = td::Axis::regular(3, 1.0, 0.0, 4);
  db.scene.grid.z = td::Axis::regular(4, 1.0, 0.0, 0);
  db.scene.blocks.push_back(td::Block::cells(1, 1, 6, 6, 1, 2));
  db.scene.field = test_field;
  db.groups = td::pyx_groups(2, 0.0, 5.0);
  bool trails = false;
  const std::string bytes = td::pyx_bytes(db);
  std::vector<std::int32_t> lens = pyx_lengths(bytes, trails);
  EXPECT_TRUE(trails);
  // The 2 x 3 x 4 grid has 24 cells, so two species need 24 * 2 * 8 = 384 bytes. The three face
  // records hold one double per face, and the last three lengths repeat for each of the two
  // groups.
  std::vector<std::int32_t> want{24, 28, 28, 48, 24, 8 * 3, 8 * 4, 8 * 5, 8, 384, 4, 8, 384, 4};
  EXPECT_EQ(lens, want);

  // Record 3 and the first T2 cells: k outermost, i innermost, species fastest.
  Cursor in{bytes};
  in.at = 4 + 24 + 4 + 4 + 28 + 4 + 4;
  std::int32_t r3[7];
  for (auto& v : r3) v = in.i32();
  // The first three pairs are the inner faces of each axis: y has faces 4 to 7, so its pair is 5
  // and 6.
  EXPECT_EQ(std::vector<std::int32_t>(r3, r3 + 7), (std::vector<std::int32_t>{1, 1, 5, 6, 1, 3, 1}));
  in.at += 4 + 4 + 48 + 4 + 4;
  std::int32_t r4b[6];
  for (auto& v : r4b) v = in.i32();
  // Low and high face indices: the block spans faces 0..1, 5..6, 0..2.
  EXPECT_EQ(std::vector<std::int32_t>(r4b, r4b + 6), (std::vector<std::int32_t>{0, 1, 5, 6, 0, 2}));
  in.at += 4 + (4 + 24 + 4) + (4 + 32 + 4) + (4 + 40 + 4) + (4 + 8 + 4) + 4;
  // The first cell is one above the lowest face on each axis: 1, 5, 1. The values expected in
  // order are 10501.125, then 10501.25 for the second species, then 20501.125 for the next i.
  EXPECT_EQ(in.f64(), test_field(0, 1, 5, 1, 1));
  EXPECT_EQ(in.f64(), test_field(0, 1, 5, 1, 2));
  EXPECT_EQ(in.f64(), test_field(0, 2, 5, 1, 1));
}

TEST(PyxLayout, LowIndexZeroAndFramingOverrides) {
  td::PyxDb db;
  db.nspecies = 0;
  db.scene.grid.x = td::Axis::regular(11, 1.0, 0.0, 0);
  db.scene.grid.y = td::Axis::regular(2, 1.0, 0.0, 0);
  db.scene.grid.z = td::Axis::regular(2, 1.0, 0.0, 0);
  db.scene.blocks.push_back(td::Block::cells(2, 3, 1, 1, 1, 1));
  db.zero_low = {true, false, false};
  db.groups = {{1.0, 1}, {2.0, 2}, {3.0, 3}, {4.0, 1}, {5.0, 2}};
  db.frame = [](td::PyxRec rec, int index, td::PyxFrame& f) {
    if (rec == td::PyxRec::T3 && index == 4) f.trail = 999;
  };
  db.end_bytes = std::string(4, '\0');
  td::PyxRanges r = td::pyx_ranges(db);
  // With faces 0 to 11 the low index would otherwise be 1; zero_low moves it to 0 and leaves the
  // high index at 10 and the cell range at 1 to 11.
  EXPECT_EQ(r.lo[0], 0);
  EXPECT_EQ(r.hi[0], 10);
  EXPECT_EQ(r.first[0], 1);
  EXPECT_EQ(r.last[0], 11);
  bool trails = true;
  const std::string bytes = td::pyx_bytes(db);
  // The four end bytes are cut off first, since the walk would take them for the length of one
  // more record.
  std::vector<std::int32_t> lens = pyx_lengths(bytes.substr(0, bytes.size() - 4), trails);
  EXPECT_FALSE(trails);
  ASSERT_GE(lens.size(), 6u);
  EXPECT_EQ(lens[5], 96);              // x faces 0..11
  EXPECT_EQ(lens[9], 8 * 11 * 2 * 2);  // one double per cell with 0 species
  // Three leading records, two for the block and three for the faces make 8; each of the 5 groups
  // adds 3, which gives 23.
  EXPECT_EQ(lens.size(), 8u + 5 * 3);
}

TEST(Pld, LinesStandWhereTheyAreReadByPosition) {
  td::Pld pld;
  pld.db_name = "C:\\runs\\box.wdb";
  pld.ref = {10.5, -20.25, 0.1};
  pld.ref_comment = "! reference";
  pld.first = 7;
  pld.n = 3;
  pld.tolerance = 0.02;
  pld.count_comment = "paths, tolerance";
  // Some of these coordinates have no exact binary form, and equality is checked after parsing, so
  // the text must carry enough digits to restore each double. Ids need not be positive or in
  // order.
  pld.paths = {{11, 1.0, 2.5, 3.0, "", {}}, {-4, 0.1, 1e-7, 123456.789, "", {}}};
  const std::string text = td::pld_text(pld);
  std::vector<std::string> lines;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 14u + 3 + 2);
  EXPECT_EQ(lines[0].substr(0, lines[0].find('!')), "C:\\runs\\box.wdb");
  double x, y, z;
  ASSERT_EQ(std::sscanf(lines[4].c_str(), "%lf %lf %lf", &x, &y, &z), 3);
  EXPECT_EQ(x, 10.5);
  EXPECT_EQ(y, -20.25);
  EXPECT_EQ(z, 0.1);
  long a, n;
  ASSERT_EQ(std::sscanf(lines[10].c_str(), "%ld %ld", &a, &n), 2);
  EXPECT_EQ(n, 3);
  long p;
  double tol;
  ASSERT_EQ(std::sscanf(lines[13 + 3 - 1].c_str(), "%ld %lf", &p, &tol), 2);
  EXPECT_EQ(p, 2);
  EXPECT_EQ(tol, 0.02);
  for (std::size_t i = 0; i < 2; ++i) {
    long id;
    ASSERT_EQ(std::sscanf(lines[15 + 3 - 1 + i].c_str(), "%ld %lf %lf %lf", &id, &x, &y, &z), 4);
    EXPECT_EQ(id, pld.paths[i].id);
    EXPECT_EQ(x, pld.paths[i].x);
    EXPECT_EQ(y, pld.paths[i].y);
    EXPECT_EQ(z, pld.paths[i].z);
  }
}

struct BoxCase {
  int nboxes, nopenings;
  double stretch;
  bool pyx;
};

class BoxScene : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxScene, OpeningsLieOnTheirFaces) {
  const BoxCase c = GetParam();
  td::BuildingSpec s;
  s.nx = 30;
  s.ny = 24;
  s.nz = 12;
  s.dx = 1.0;
  s.dy = 0.5;
  s.dz = 0.75;
  s.stretch = c.stretch;
  s.origin = {-15.0, -6.0, 0.0};
  s.nboxes = c.nboxes;
  s.nopenings = c.nopenings;
  s.off_surface = true;
  s.pyx = c.pyx;
  s.seed = 42;
  const td::Building b = td::make_building(s);
  ASSERT_EQ(b.blocks.size(), static_cast<std::size_t>(c.nboxes));
  ASSERT_EQ(b.openings.size(), static_cast<std::size_t>(c.nopenings) + 1);
  std::array<int, 7> seen{};
  for (const td::Opening& o : b.openings) {
    // Face 0 marks the opening off every surface. Ids count from 1, so an id equal to the size
    // means it comes last.
    if (o.face == 0) {
      EXPECT_EQ(o.id, b.openings.size());
      EXPECT_EQ(td::find_face(b.grid, b.blocks, s.tolerance, o.pos, c.pyx).block, 0);
      continue;
    }
    ++seen[static_cast<std::size_t>(o.face)];
    const td::Block& blk = b.blocks[static_cast<std::size_t>(o.block) - 1];
    // Faces 1 and 2 lie across y, 3 and 4 across x, 5 and 6 across z; 1, 4 and 5 are on the high
    // side.
    const int axis = o.face <= 2 ? 1 : o.face <= 4 ? 0 : 2;
    const bool high = o.face == 1 || o.face == 4 || o.face == 5;
    for (int a = 0; a < 3; ++a) {
      const td::Axis& ax = b.grid.axis(a);
      const double lo = ax.face(blk.lo[static_cast<std::size_t>(a)]), hi = ax.face(blk.hi[static_cast<std::size_t>(a)]);
      const double v = o.pos[static_cast<std::size_t>(a)];
      if (a == axis)
        EXPECT_EQ(v, high ? hi : lo) << "opening " << o.id;
      else
        EXPECT_TRUE(lo < v && v < hi) << "opening " << o.id << " axis " << a;
    }
    // The sampled cell is the outside neighbour on the face's axis: cell c
    // lies between faces c - 1 and c.
    const int fixed = high ? blk.hi[static_cast<std::size_t>(axis)] + 1 : blk.lo[static_cast<std::size_t>(axis)];
    EXPECT_EQ(o.cell[static_cast<std::size_t>(axis)], fixed) << "opening " << o.id;
  }
  // Walls and roof all get openings.
  for (int f = 1; f <= 5; ++f) EXPECT_GT(seen[static_cast<std::size_t>(f)], 0) << "face " << f;
  EXPECT_EQ(seen[6], 0);

  // Paths relative to a reference point come back exactly through the PLD text.
  const td::Vec3 ref{100.0, 200.0, 5.0};
  td::Pld pld;
  pld.paths = td::pld_paths(b, ref);
  std::istringstream is(td::pld_text(pld));
  std::string line;
  for (int l = 0; l < 15; ++l) std::getline(is, line);
  for (const td::Opening& o : b.openings) {
    long id;
    double x, y, z;
    ASSERT_EQ(std::sscanf(line.c_str(), "%ld %lf %lf %lf", &id, &x, &y, &z), 4);
    EXPECT_EQ(id, o.id);
    EXPECT_NEAR(x + ref[0], o.pos[0], 1e-12);
    EXPECT_NEAR(y + ref[1], o.pos[1], 1e-12);
    EXPECT_NEAR(z + ref[2], o.pos[2], 1e-12);
    std::getline(is, line);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BoxScene,
                         ::testing::Values(BoxCase{1, 10, 1.0, false}, BoxCase{2, 20, 1.0, false},
                                           BoxCase{2, 20, 1.15, true}, BoxCase{5, 40, 1.1, false}));

}  // namespace

namespace {

// Openings asked for by block and face, on boxes given by hand: a raised box
// takes an opening on its underside; a wall covered by a touching box has no
// place for one.
TEST(BoxSceneExplicit, PlacementsByBlockAndFace) {
  td::BuildingSpec s;
  s.nx = 16;
  s.ny = 12;
  s.nz = 10;
  s.stretch = 1.2;
  s.boxes = {td::Block::cells(3, 6, 3, 8, 2, 5),   // faces 2..6, 2..8, 1..5 on z (first face 1)
             td::Block::cells(7, 10, 2, 9, 2, 7),  // against box 1's high-x wall, and larger
             td::Block::cells(12, 14, 3, 5, 4, 6)};
  s.at = {{1, 3}, {2, 4}, {3, 6}, {3, 5}, {2, 1}, {1, 5}};
  const td::Building b = td::make_building(s);
  ASSERT_EQ(b.openings.size(), s.at.size());
  for (std::size_t n = 0; n < s.at.size(); ++n) {
    const td::Opening& o = b.openings[n];
    EXPECT_EQ(o.block, s.at[n][0]);
    EXPECT_EQ(o.face, s.at[n][1]);
    // Looking the position up again shows that the point itself, not just the recorded numbers,
    // lies on the face asked for.
    const td::FaceHit h = td::find_face(b.grid, b.blocks, s.tolerance, o.pos, false);
    EXPECT_EQ(h.block, o.block);
    EXPECT_EQ(h.face, o.face);
  }
  // Box 3's underside samples the cell below its lowest face.
  EXPECT_EQ(b.openings[2].cell[2], 3);
  // The stretched grid keeps the boxes' cells fine and grows outside them.
  EXPECT_DOUBLE_EQ(b.grid.x.face(3) - b.grid.x.face(2), 1.0);
  EXPECT_GT(b.grid.x.face(16) - b.grid.x.face(15), 1.0);

  // Box 1's high-x wall spans faces 2 to 8 in y and 1 to 5 in z, inside box 2's 1 to 9 and 1 to 7.
  s.at = {{1, 4}};  // wholly covered by box 2
  EXPECT_THROW(td::make_building(s), std::invalid_argument);
  // There are three boxes, so block 4 does not exist.
  s.at = {{4, 1}};
  EXPECT_THROW(td::make_building(s), std::invalid_argument);
}

TEST(BoxSceneExplicit, FaceCentreAndTheSamplerRules) {
  td::Grid g;
  g.x = td::Axis::regular(8, 1.0, 0.0, 0);
  g.y = td::Axis::regular(8, 1.0, 0.0, 0);
  g.z = td::Axis::regular(6, 1.0, 0.0, 1);
  std::vector<td::Block> blocks{td::Block::cells(3, 5, 3, 5, 2, 4)};  // x 2..5, y 2..5, z 0..3
  // The last point is also within 0.01 of the top's plane and inside its x and y extent, yet no
  // face is expected: a point that meets an earlier face's plane but misses its extent is not then
  // given to face 5.
  struct Case {
    td::Vec3 p;
    int face;
  } cases[] = {
      {td::face_center(g, blocks[0], 1), 1},
      {td::face_center(g, blocks[0], 4), 4},
      {td::face_center(g, blocks[0], 5), 5},
      {{2.0, 5.0, 1.0}, 1},      // shared edge: the earlier face
      {{3.0, 5.01, 1.0}, 1},     // tolerance exactly
      {{3.0, 5.02, 1.0}, 0},     // beyond it
      {{3.0, 2.005, 3.005}, 0},  // face 2's plane, outside its extent
  };
  // 5.01 - 5.0 is not exactly 0.01 in binary, so the 1e-12 of slack keeps the limit case from
  // hanging on rounding.
  for (const Case& c : cases)
    EXPECT_EQ(td::find_face(g, blocks, 0.01 + 1e-12, c.p, false).face, c.face)
        << c.p[0] << " " << c.p[1] << " " << c.p[2];
  EXPECT_EQ(td::face_center(g, blocks[0], 5), (td::Vec3{3.5, 3.5, 3.0}));
}

}  // namespace
