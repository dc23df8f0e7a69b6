// The record loop of the Vexa readers in-process, through the mapping and
// through the stream: truncated and damaged databases, records smaller than
// the first, and tables that follow the records actually read.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "vexa_road.h"

using namespace vexa_road;

namespace {

const std::string kInput = "1\n1\n\n\n";

double wind_at(int record, const Opening& o) { return wind_value(record, o.i, o.j, o.k); }

std::string head(const InProcess& r) {
  return kQuestions + "Reading WDB file: " + r.db_path + "\n" + reference_line(false);
}

// An int of the first record, changed in place: a header field that
// announces more than the file holds (writing the data it announces would
// take gigabytes).
void patch_i32(std::string& bytes, std::size_t at, std::int32_t v) { std::memcpy(&bytes[at], &v, 4); }

constexpr std::size_t kHeader = 61;
// Offsets in a record: marker 0, key 1, d1 5, d2 13, words 21, grid word 33,
// i_lo 37, i_hi 41, j_lo 45, j_hi 49, k_lo 53, k_hi 57, nblocks 61, rows 65.
constexpr std::size_t kILo = 37, kIHi = 41, kJLo = 45, kJHi = 49, kKHi = 57, kNBlocks = 61;

class Paths : public ::testing::TestWithParam<bool> {};

TEST_P(Paths, TranslateAlikeAndLeaveNoViewBehind) {
  const bool mapped = GetParam();
  std::vector<Opening> openings = all_openings();
  td::VexaDb db = wind_db(0, 350, 10);
  InProcess r = run_here(box_pld(openings, "model.wdb"), td::vexa_bytes(db), false, kInput, mapped, [&](RunState& st) {
    EXPECT_FALSE(keeps_cell_view<RunState>);
    // Mapped, the cells stay in the file: p has its ranges but no data.
    EXPECT_EQ(st.p.data == nullptr, mapped);
    EXPECT_EQ(st.icell.data, nullptr);
    EXPECT_EQ(st.p.ilo, 1);
    EXPECT_EQ(st.p.ihi, 6);
    EXPECT_EQ(st.p.klo, 2);
    EXPECT_EQ(st.p.khi, 5);
    EXPECT_EQ(st.step, 36);
    EXPECT_EQ(st.angle_cur, 360.0f);
    EXPECT_EQ(st.x[1], 103.5);  // moved once into the database's frame
    EXPECT_EQ(st.y[1], 204.0);
  });
  EXPECT_EQ(r.run.status, 1);
  std::vector<float> keys;
  for (int a = 0; a <= 350; a += 10) keys.push_back(static_cast<float>(a));
  EXPECT_EQ(r.library, expected_library(Library::Wind, openings, keys, wind_at, 0, 350));
}

// Records smaller than the first (x cells from 3, z cells to 4) leave the
// cells beyond their ranges as the record before left them: the west
// opening's cell (2, 4, 3) keeps the value of the whole record before.
TEST_P(Paths, SmallerRecordsKeepTheCellsTheyDoNotState) {
  const bool mapped = GetParam();
  td::VexaDb db = wind_db(0, 30, 10);
  db.tweak = [](int record, td::VexaRecord& r) {
    if (record % 2 == 1) {
      r.i_lo = 4;
      r.k_hi = 3;
    }
  };
  InProcess r = run_here(box_pld(kOpenings, "model.wdb"), td::vexa_bytes(db), false, kInput, mapped,
                         [](RunState& st) { EXPECT_EQ(st.step, 4); });
  EXPECT_EQ(r.run.out, head(r) + kSearching + kSuccess);
  auto value = [](int record, const Opening& o) {
    return wind_value(o.id == 13 && record % 2 == 1 ? record - 1 : record, o.i, o.j, o.k);
  };
  EXPECT_EQ(r.library, expected_library(Library::Wind, kOpenings, {0, 10, 20, 30}, value, 0, 30));
}

// A smaller record may keep blocks that lie beyond its own ranges: the first
// record states x cells 0..11 and a block over cells 8..9, the second only
// cells 0..5 with the same block. Its faces 7..9 and the sampled cells 7..10
// keep the first record's values, and every opening is sampled in every record.
TEST_P(Paths, SmallerRecordsKeepBlocksBeyondTheirRanges) {
  const bool mapped = GetParam();
  td::VexaDb db = wind_db(0, 20, 10);
  db.scene.grid.x = td::Axis::regular(12, 1.0, 99.0, -1);  // face f at x = 100 + f
  db.scene.blocks = {td::Block::cells(8, 9, 3, 4, 2, 3)};  // x 107..109, y 202..204, z 0..2
  db.tweak = [](int record, td::VexaRecord& r) {
    if (record == 1) r.i_hi = 4;
  };
  const std::vector<Opening> openings = {
      {21, 1, {8.2, 4.0, 1.5}, 9, 5, 3, 0.0},    // high y: iy = 4 + 1
      {22, 2, {8.5, 2.0, 0.5}, 9, 2, 2, 180.0},  // low y: iy = 3 - 1
      {23, 3, {7.0, 3.5, 1.5}, 7, 4, 3, 270.0},  // low x: ix = 8 - 1
      {24, 4, {9.0, 2.5, 0.5}, 10, 3, 2, 90.0},  // high x: ix = 9 + 1
      {25, 5, {8.5, 3.5, 2.0}, 9, 4, 4, 0.0},    // roof: iz = 3 + 1
  };
  InProcess r = run_here(box_pld(openings, "model.wdb"), td::vexa_bytes(db), false, kInput, mapped,
                         [](RunState& st) { EXPECT_EQ(st.step, 3); });
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.out, head(r) + kSearching + kSuccess);
  auto value = [](int record, const Opening& o) { return wind_value(record == 1 ? 0 : record, o.i, o.j, o.k); };
  EXPECT_EQ(r.library, expected_library(Library::Wind, openings, {0, 10, 20}, value, 0, 20));
}

// A header that announces 16 million angles over three records costs three
// rows; the file then ends at a record marker.
TEST_P(Paths, TablesFollowTheRecordsRead) {
  td::VexaDb db = wind_db(0, 16'000'000, 1);
  db.keys = std::vector<double>{0, 1, 2};
  InProcess r =
      run_here(box_pld(kOpenings, "model.wdb"), td::vexa_bytes(db), false, kInput, GetParam(), [](RunState& st) {
        EXPECT_EQ(st.step, 3);
        EXPECT_EQ(st.cp.rhi, 3);
        EXPECT_EQ(st.windz.rhi, 3);
        EXPECT_EQ(st.cp[3][5], wind_value(2, 4, 4, 4));
        EXPECT_LT(st.bytes_allocated, 1 << 20);
      });
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.out, head(r) + kSearching);
}

INSTANTIATE_TEST_SUITE_P(Input, Paths, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Mapped" : "Stream"; });

// ---- a database that ends early ----

struct Cut {
  const char* name;
  int record;      // 0: the header
  std::size_t at;  // bytes kept of that record (or of the header)
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class Truncated : public ::testing::TestWithParam<std::tuple<Cut, bool>> {};

TEST_P(Truncated, IsRefusedNamingTheRecord) {
  const auto& [cut, mapped] = GetParam();
  td::VexaDb db = wind_db(0, 20, 10);
  td::VexaRecord rec = td::make_vexa_record(db, 0, 0);
  const std::uint64_t size = td::vexa_record_size(td::VexaKind::Wdb, rec);
  ASSERT_EQ(size, 1974u);  // 66 + 28 + 8 * (7 + 7 + 5) + 12 * 6 * 6 * 4
  std::string bytes = td::vexa_bytes(db);
  std::size_t keep = cut.record == 0 ? cut.at : kHeader + static_cast<std::uint64_t>(cut.record - 1) * size + cut.at;
  bytes.resize(keep);

  InProcess r = run_here(box_pld(kOpenings, "model.wdb"), bytes, false, kInput, mapped);
  EXPECT_EQ(r.run.status, 1);
  if (cut.record == 0) {
    std::string before = kQuestions + "Reading WDB file: " + r.db_path + "\n";
    if (cut.at >= 24) before += reference_line(false);
    EXPECT_EQ(r.run.out, before + "The database " + r.db_path + " is truncated: it ends inside its header,exit\n");
    EXPECT_EQ(r.run.err, cut.at >= 24 ? kPause + kPause : kPause);
  } else {
    EXPECT_EQ(r.run.out, head(r) + (cut.record > 1 ? kSearching : "") + "The database " + r.db_path +
                             " is truncated: record " + std::to_string(cut.record) +
                             " ends before all its values,exit\n");
    EXPECT_EQ(r.run.err, kPause + kPause);
  }
  EXPECT_EQ(r.library, "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryValue, Truncated,
    ::testing::Combine(::testing::Values(Cut{"ReferencePoint", 0, 10}, Cut{"HeaderWords", 0, 40},
                                         Cut{"HeaderAngles", 0, 55}, Cut{"Key", 2, 3}, Cut{"FirstDouble", 2, 9},
                                         Cut{"SecondDouble", 2, 13}, Cut{"RecordWords", 2, 25}, Cut{"GridInts", 2, 40},
                                         Cut{"BlockCount", 2, 63}, Cut{"BlockRows", 2, 70}, Cut{"XFaces", 2, 100},
                                         Cut{"YFaces", 2, 160}, Cut{"ZFaces", 2, 210}, Cut{"NoCells", 2, 245},
                                         Cut{"HalfTheCells", 2, 1000}, Cut{"LastCellInt", 2, 1971},
                                         Cut{"FirstRecordCells", 1, 500}, Cut{"LastRecordKey", 3, 1}),
                       ::testing::Values(false, true)),
    [](const auto& p) {
      return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "Mapped" : "Stream");
    });

// The end marker is never needed: a last record without it is translated.
TEST_P(Paths, LastRecordWithoutItsEndMarkerIsTranslated) {
  td::VexaDb db = wind_db(0, 20, 10);
  db.tweak = [](int record, td::VexaRecord& r) {
    if (record == 2) r.end_marker = false;
  };
  InProcess r = run_here(box_pld(kOpenings, "model.wdb"), td::vexa_bytes(db), false, kInput, GetParam());
  EXPECT_EQ(r.run.out, head(r) + kSearching + kSuccess);
  EXPECT_EQ(r.library, expected_library(Library::Wind, kOpenings, {0, 10, 20}, wind_at, 0, 20));
}

// ---- what the first record announces is checked before it is allocated ----

struct Announce {
  const char* name;
  std::vector<std::pair<std::size_t, std::int32_t>> ints;  // record-1 offset, value
  const char* out_tail;                                    // after the reference point; %s is the database
  const char* err_tail;                                    // after the first pause
};

void PrintTo(const Announce& c, std::ostream* os) { *os << c.name; }

class Announced : public ::testing::TestWithParam<std::tuple<Announce, bool>> {};

TEST_P(Announced, IsCheckedAgainstTheFileFirst) {
  const auto& [c, mapped] = GetParam();
  std::string bytes = td::vexa_bytes(wind_db(0, 20, 10));
  for (const auto& [at, v] : c.ints) patch_i32(bytes, kHeader + at, v);
  InProcess r = run_here(box_pld(kOpenings, "model.wdb"), bytes, false, kInput, mapped,
                         [](RunState& st) { EXPECT_LT(st.bytes_allocated, 1 << 20); });
  EXPECT_EQ(r.run.status, 1);
  char tail[2000];
  // Each case's tail is a format for the database's path.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(tail, sizeof tail, c.out_tail, r.db_path.c_str());
#pragma GCC diagnostic pop
  EXPECT_EQ(r.run.out, head(r) + tail);
  EXPECT_EQ(r.run.err, kPause + c.err_tail);
}

const char* kTruncatedFirst = "The database %s is truncated: record 1 ends before all its values,exit\n";

INSTANTIATE_TEST_SUITE_P(
    FirstRecord, Announced,
    ::testing::Combine(
        ::testing::Values(
            Announce{"HugeXRange", {{kIHi, 1 << 28}}, kTruncatedFirst, kPause.c_str()},
            Announce{"HugeBlockCount", {{kNBlocks, 1 << 30}}, kTruncatedFirst, kPause.c_str()},
            // Cell count and bytes beyond 64 bits.
            Announce{"SizesBeyond64Bits",
                     {{kILo, INT32_MIN}, {kIHi, INT32_MAX}, {kJLo, INT32_MIN}, {kJHi, INT32_MAX}, {kKHi, INT32_MAX}},
                     kTruncatedFirst,
                     kPause.c_str()},
            // Announcing less than the file holds keeps the range reports.
            Announce{"NoBlocks", {{kNBlocks, 0}}, "", "FATAL Max index(0) < min index(1): ibl\n"},
            Announce{"NegativeBlockCount", {{kNBlocks, -1}}, "", "FATAL Max index(-1) < min index(1): ibl\n"},
            Announce{"NoZCells", {{kKHi, 0}}, "", "FATAL Max index(1) < min index(2): p\n"}),
        ::testing::Values(false, true)),
    [](const auto& p) {
      return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "Mapped" : "Stream");
    });

}  // namespace
