// The wind database road end to end: project file and WDB in, wind-pressure
// library and console dialogue out, compared byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "vexa_road.h"

using namespace vexa_road;

namespace {

// Two answers to the questions, then an empty line for each of the two pauses.
const std::string kInput = "1\n1\n\n\n";
// Bytes after the last record needed: a marker and half a key. Reading them
// would stop the run as a truncated record.
const std::string kTrailing = std::string("\x07\x01\x02", 3);

// The header words are not read: any value does.
td::VexaDb worded_wind_db(float start, float end, float step) {
  td::VexaDb db = vexa_road::wind_db(start, end, step);
  db.header.words = {1, 2, 3, 4, 5, 6};  // not used: any value
  return db;
}

// The program's console names box.wdb, although the project files here are built with the name
// model.wdb.
std::string console_until_records() { return kQuestions + "Reading WDB file: box.wdb\n" + reference_line(false); }

// The libraries written out below show the pattern: the whole part is the record, counted from 0,
// and the decimals are the cell's i, j and k. Record 1 at cell (4, 5, 3) gives 1.453, so a value
// from the wrong record or cell can be recognised by its digits.
double wind_at(int record, const Opening& o) { return wind_value(record, o.i, o.j, o.k); }

// The expected libraries rest on the faces, cells and angles in the table of openings. This test
// checks that table against the scene's geometry without running a translation.
TEST(WdbFixture, OpeningsLieWhereTheTablesSay) {
  td::Scene s = box_scene({});
  for (const Opening& o : all_openings()) {
    // Openings are stated in the project's frame; adding the reference point moves them into the
    // frame of the grid and its blocks.
    td::Vec3 p{o.pld[0] + kCfdRef[0], o.pld[1] + kCfdRef[1], o.pld[2] + kCfdRef[2]};
    td::FaceHit hit = td::find_face(s.grid, s.blocks, 0.01, p, false);
    EXPECT_EQ(hit.face, o.face) << o.id;
    // Face 0 marks an opening on no surface, which has no cell or angle to compare.
    if (o.face != 0) {
      EXPECT_EQ(hit.cell, (std::array<int, 3>{o.i, o.j, o.k})) << o.id;
      EXPECT_EQ(td::face_angle(o.face), o.angle);
    }
  }
}

// ---- complete translations ----

struct Translation {
  const char* name;
  float start, end, step;
  std::vector<double> keys;  // as written; empty: the header's
  // Also the number of samples expected for each path, and of messages for an opening on no
  // surface.
  std::size_t records_read;  // the first ones of `keys`
};

void PrintTo(const Translation& c, std::ostream* os) { *os << c.name; }

class WdbTranslation : public ::testing::TestWithParam<Translation> {};

TEST_P(WdbTranslation, WritesTheLibraryOfEveryRecordRead) {
  const Translation& c = GetParam();
  td::VexaDb db = worded_wind_db(c.start, c.end, c.step);
  if (!c.keys.empty()) db.keys = c.keys;
  std::vector<double> written = td::vexa_keys(db);
  ASSERT_GE(written.size(), c.records_read);
  std::vector<float> keys(written.begin(), written.begin() + static_cast<long>(c.records_read));

  std::vector<Opening> openings = all_openings();
  // The trailing bytes expose a loop that goes one record too far: it would meet the marker and
  // half a key and end with the message for a truncated record.
  E2E e = run_e2e(box_pld(openings, "model.wdb"), td::vexa_bytes(db) + kTrailing, false, kInput);
  // A completed translation gives status 1, and so do the refused databases below. What tells them
  // apart is the success text and the library.
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.out, console_until_records() + kSearching + unmatched_messages(openings, keys.size()) + kSuccess);
  EXPECT_EQ(e.run.err, kPause + kPause);
  ASSERT_TRUE(e.library_written);
  // The Time(s) line takes its range from the header, while the entries follow the keys of the
  // records read.
  EXPECT_EQ(e.library, expected_library(Library::Wind, openings, keys, wind_at, c.start, c.end));
}

// With the keys 0, 20, 40 and a step of 10, the running angle stands at 10 after the first record
// and must step on to 20 to meet the second. The counts include both ends: 0 to 350 by 10 gives
// 36, 0 to 360 gives 37, and 22.5 to 360 by 22.5 gives 16.
INSTANTIATE_TEST_SUITE_P(Headers, WdbTranslation,
                         ::testing::Values(Translation{"ThirtySixAngles", 0, 350, 10, {}, 36},
                                           Translation{"ClosedAt360", 0, 360, 10, {}, 37},
                                           Translation{"CatchUpOverMissingAngles", 0, 40, 10, {0, 20, 40}, 3},
                                           // One angle: the second record is never read.
                                           Translation{"StartEqualsEnd", 30, 30, 10, {30, 40}, 1},
                                           // Keys that are not whole degrees are written truncated.
                                           Translation{"HalfDegrees", 22.5f, 67.5f, 22.5f, {}, 3},
                                           // No record at 0: the one at 360 is a sample of its own.
                                           Translation{"HalfDegreesTo360", 22.5f, 360, 22.5f, {}, 16}),
                         [](const auto& p) { return std::string(p.param.name); });

// The same three cases by hand: relative angles per face and the closing entry.
TEST(WdbTranslation, HandCheckedLibraries) {
  // The texts here are literals, so a mistake in expected_library, on which the cases above rely,
  // cannot hide itself.
  std::vector<Opening> openings = all_openings();
  {
    // A relative angle is the wind angle minus the face's angle, plus 360 when negative. The west
    // wall faces 270, so wind 0, 20 and 40 become 90, 110 and 130; the east wall faces 90, which
    // gives 270, 290 and 310. Path_16 lies on no surface and keeps the wind angles with the value
    // 0.
    td::VexaDb db = worded_wind_db(0, 40, 10);
    db.keys = std::vector<double>{0, 20, 40};
    E2E e = run_e2e(box_pld(openings, "model.wdb"), td::vexa_bytes(db), false, kInput);
    EXPECT_EQ(e.library,
              "Wind profiles created from TALVORN\nwind profiles:\n6\n"
              "1 3 2 Path_11\nTime(s) 0.000000-40.000000\n 0 0.453\n 20 1.453\n 40 2.453\n"
              "2 3 2 Path_12\nTime(s) 0.000000-40.000000\n 180 0.322\n 200 1.322\n 220 2.322\n"
              "3 3 2 Path_13\nTime(s) 0.000000-40.000000\n 90 0.243\n 110 1.243\n 130 2.243\n"
              "4 3 2 Path_14\nTime(s) 0.000000-40.000000\n 270 0.532\n 290 1.532\n 310 2.532\n"
              "5 3 2 Path_15\nTime(s) 0.000000-40.000000\n 0 0.444\n 20 1.444\n 40 2.444\n"
              "6 3 2 Path_16\nTime(s) 0.000000-40.000000\n 0 0.000\n 20 0.000\n 40 0.000\n"
              "-999 end library");
  }
  {
    // 0 to 350: the east wall's profile starts with the record at 90 degrees.
    E2E e = run_e2e(box_pld(openings, "model.wdb"), td::vexa_bytes(worded_wind_db(0, 350, 10)), false, kInput);
    // Entries are sorted by relative angle, not by record. On the east wall 0 belongs to the wind
    // at 90, which is record 9, hence 9.532. The first record lands at 270, right after the last
    // one, record 35, at 260.
    EXPECT_NE(e.library.find("4 36 2 Path_14\nTime(s) 0.000000-350.000000\n 0 9.532\n 10 10.532\n"), std::string::npos);
    EXPECT_NE(e.library.find(" 260 35.532\n 270 0.532\n 280 1.532\n"), std::string::npos);
    EXPECT_EQ(e.library.find(" 360 "), std::string::npos);
  }
  {
    // 0 to 360: the entry at 360 takes the value of the one at 0, not the
    // record's own (36.322 on the south wall, 36.444 on the roof).
    E2E e = run_e2e(box_pld(openings, "model.wdb"), td::vexa_bytes(worded_wind_db(0, 360, 10)), false, kInput);
    // On the south wall relative 0 is the wind at 180, record 18, and 350 is the wind at 170,
    // record 17. The closing entry repeats the 18.322 of the entry at 0.
    EXPECT_NE(e.library.find("2 37 2 Path_12\nTime(s) 0.000000-360.000000\n 0 18.322\n"), std::string::npos);
    EXPECT_NE(e.library.find(" 350 17.322\n 360 18.322\n3 37 2 Path_13\n"), std::string::npos);
    EXPECT_NE(e.library.find("5 37 2 Path_15\nTime(s) 0.000000-360.000000\n 0 0.444\n"), std::string::npos);
    EXPECT_NE(e.library.find(" 350 35.444\n 360 0.444\n6 37 2 Path_16\n"), std::string::npos);
  }
}

// Angles that start above 0 and end at 360: the record at 360 is the only
// sample of that direction. It keeps its relative angle on every wall (180
// on the south, 90 on the west, 270 on the east) and its value on the faces
// of angle 0, where it stays at 360.
TEST(WdbTranslation, ARecordAt360WithoutOneAt0KeepsItsDirection) {
  std::vector<Opening> openings = all_openings();
  E2E e = run_e2e(box_pld(openings, "model.wdb"), td::vexa_bytes(worded_wind_db(90, 360, 90)), false, kInput);
  // Four records are read, so the opening on no surface is reported four times.
  EXPECT_EQ(e.run.out, console_until_records() + kSearching + unmatched_messages(openings, 4) + kSuccess);
  // South wall: wind 90 becomes 90 - 180 + 360 = 270 and holds record 0, while wind 360 becomes
  // 180 and holds record 3. With no record at 0 there is nothing to repeat, so no wall gets an
  // additional entry at 360.
  EXPECT_EQ(e.library,
            "Wind profiles created from TALVORN\nwind profiles:\n6\n"
            "1 4 2 Path_11\nTime(s) 90.000000-360.000000\n 90 0.453\n 180 1.453\n 270 2.453\n 360 3.453\n"
            "2 4 2 Path_12\nTime(s) 90.000000-360.000000\n 0 1.322\n 90 2.322\n 180 3.322\n 270 0.322\n"
            "3 4 2 Path_13\nTime(s) 90.000000-360.000000\n 0 2.243\n 90 3.243\n 180 0.243\n 270 1.243\n"
            "4 4 2 Path_14\nTime(s) 90.000000-360.000000\n 0 0.532\n 90 1.532\n 180 2.532\n 270 3.532\n"
            "5 4 2 Path_15\nTime(s) 90.000000-360.000000\n 90 0.444\n 180 1.444\n 270 2.444\n 360 3.444\n"
            "6 4 2 Path_16\nTime(s) 90.000000-360.000000\n 90 0.000\n 180 0.000\n 270 0.000\n 360 0.000\n"
            "-999 end library");
}

// Every record is located against its own blocks: a record that moves the
// box leaves four openings off every surface and puts the west opening on
// the east face of the moved box.
TEST(WdbTranslation, ARecordWithOtherBlocksIsLocatedAfresh) {
  td::VexaDb db = worded_wind_db(0, 10, 10);
  db.tweak = [](int record, td::VexaRecord& r) {
    // The box moves from x cells 3..4 to 1..2. The west opening then touches the east side, where
    // the sampled cell is (3, 4, 3) instead of (2, 4, 3).
    if (record == 1) r.rows[0] = td::Block::cells(1, 2, 3, 4, 2, 3).vexa_row();
  };
  // An opening off every surface gets the value 0 at the plain wind angle, so Path_12 has 10 from
  // the second record before 180 from the first. Path_13 goes from 0 - 270 + 360 = 90 to 10 - 90 +
  // 360 = 280, with the value 1.343 of its new cell.
  const std::string library =
      "Wind profiles created from TALVORN\nwind profiles:\n5\n"
      "1 2 2 Path_11\nTime(s) 0.000000-10.000000\n 0 0.453\n 10 0.000\n"
      "2 2 2 Path_12\nTime(s) 0.000000-10.000000\n 10 0.000\n 180 0.322\n"
      "3 2 2 Path_13\nTime(s) 0.000000-10.000000\n 90 0.243\n 280 1.343\n"
      "4 2 2 Path_14\nTime(s) 0.000000-10.000000\n 10 0.000\n 270 0.532\n"
      "5 2 2 Path_15\nTime(s) 0.000000-10.000000\n 0 0.444\n 10 0.000\n"
      "-999 end library";
  // The messages count paths by their place in the project, 1 to 5, not by the ids 11 to 15. Path
  // 3 is missing because it still finds a face.
  const std::string console = console_until_records() + kSearching +
                              "\nPath 1 is not on a building surface, exit\n"
                              "\nPath 2 is not on a building surface, exit\n"
                              "\nPath 4 is not on a building surface, exit\n"
                              "\nPath 5 is not on a building surface, exit\n" +
                              kSuccess;
  td::Pld pld = box_pld(kOpenings, "model.wdb");
  E2E e = run_e2e(pld, td::vexa_bytes(db), false, kInput);
  EXPECT_EQ(e.run.out, console);
  EXPECT_EQ(e.library, library);
  // Both ways of reading the database, stream and mapping, must give the library that the whole
  // program gives.
  for (bool mapped : {false, true}) {
    InProcess r = run_here(pld, td::vexa_bytes(db), false, kInput, mapped);
    EXPECT_EQ(r.library, library) << mapped;
  }
}

// Answers that end after the questions: both pauses return at the end of the
// input and the translation is the same.
TEST(WdbTranslation, InputEndingAfterTheQuestionsStillTranslates) {
  std::vector<Opening> openings = all_openings();
  td::VexaDb db = worded_wind_db(0, 40, 10);
  // The two answers stand side by side without a line break, and nothing is left for the pauses to
  // read.
  E2E e = run_e2e(box_pld(openings, "model.wdb"), td::vexa_bytes(db), false, "11");
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.out, console_until_records() + kSearching + unmatched_messages(openings, 5) + kSuccess);
  std::vector<float> keys{0, 10, 20, 30, 40};
  EXPECT_EQ(e.library, expected_library(Library::Wind, openings, keys, wind_at, 0, 40));
}

// ---- runs that end before a library is written ----

TEST(WdbEnds, EndBeforeStartIsTheRangeReportForCp) {
  E2E e = run_e2e(box_pld(kOpenings, "model.wdb"), td::vexa_bytes(worded_wind_db(40, 0, 10)), false, kInput);
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.out, console_until_records());
  // The table of samples would have no rows, which its index range, starting at 1, reports as
  // fatal. The run stops there after a single pause, before any record is sampled.
  EXPECT_EQ(e.run.err, kPause + "FATAL Max index(0) < min index(1): cp\n");
  EXPECT_FALSE(e.library_written);  // a stop leaves no library behind
}

TEST(WdbEnds, HeaderWithoutRecordsEndsSilentlyAfterThePause) {
  td::VexaDb db = worded_wind_db(0, 350, 10);
  // An empty list is not the same as no list: it writes a header with no records, while leaving
  // keys unset writes the records the header announces.
  db.keys = std::vector<double>{};
  E2E e = run_e2e(box_pld(kOpenings, "model.wdb"), td::vexa_bytes(db), false, kInput);
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.out, console_until_records());
  EXPECT_EQ(e.run.err, kPause);
  EXPECT_EQ(e.library, "");
}

TEST(WdbEnds, FileEndingAtARecordMarkerEndsSilently) {
  td::VexaDb db = worded_wind_db(0, 350, 10);
  std::vector<double> keys;
  // The header promises 36 angles up to 350, but the records stop at 340, so 35 are sampled. The
  // file ends where a record would begin, which is no truncation message; still, neither the
  // success text nor a library follows.
  for (int a = 0; a <= 340; a += 10) keys.push_back(a);
  db.keys = keys;
  E2E e = run_e2e(box_pld(all_openings(), "model.wdb"), td::vexa_bytes(db), false, kInput);
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.out, console_until_records() + kSearching + unmatched_messages(all_openings(), 35));
  EXPECT_EQ(e.run.err, kPause);
  EXPECT_EQ(e.library, "");
}

// ---- refused databases ----

struct Refusal {
  const char* name;
  float start, end, step;
  std::vector<double> keys;  // empty: the header's
  // Receives the record's index from 0, while the messages count from 1: index 1 is record 2. An
  // empty function changes nothing.
  std::function<void(int, td::VexaRecord&)> tweak;
  int sampled;          // records sampled before the refusal
  const char* message;  // after "The database box.wdb "
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class WdbRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(WdbRefusal, StopsWithAClearMessageAndThePause) {
  const Refusal& c = GetParam();
  td::VexaDb db = worded_wind_db(c.start, c.end, c.step);
  if (!c.keys.empty()) db.keys = c.keys;
  db.tweak = c.tweak;
  E2E e = run_e2e(box_pld(kOpenings, "model.wdb"), td::vexa_bytes(db), false, kInput);
  EXPECT_EQ(e.run.status, 1);
  // The searching text appears once the first record has been accepted, so a refusal at record 1
  // must come without it.
  EXPECT_EQ(e.run.out,
            console_until_records() + (c.sampled > 0 ? kSearching : "") + "The database box.wdb " + c.message);
  // A refusal waits at the second pause, unlike a database that merely runs out of records.
  EXPECT_EQ(e.run.err, kPause + kPause);
  EXPECT_EQ(e.library, "");
}

// The cases with a bad step name their one key, so the records do not depend on the step under
// test. Where a key is not reached, the message ends with the running angle: after 0 and 20 it is
// 30, so a key of 10 lies behind it; after 0 it is 10, and the next step to 20 passes over 15.
// Floats at 65536 are 2^-7 apart, so adding 2^-10 leaves the angle unchanged.
INSTANTIATE_TEST_SUITE_P(
    Databases, WdbRefusal,
    ::testing::Values(
        Refusal{"ZeroStep",
                0,
                350,
                0,
                {0},
                {},
                0,
                "cannot be read: its angle step 0 never takes the wind angle from 0 past the last angle 350,exit\n"},
        Refusal{"NegativeStep",
                0,
                350,
                -10,
                {0},
                {},
                0,
                "cannot be read: its angle step -10 never takes the wind angle from 0 past the last angle 350,exit\n"},
        Refusal{"NaNStep",
                0,
                350,
                kNaN,
                {0},
                {},
                0,
                "cannot be read: its angle step nan never takes the wind angle from 0 past the last angle 350,exit\n"},
        // 2^-10 is below half the spacing of floats at 65536.
        Refusal{"StepTooSmallToMove",
                65536,
                65600,
                0.0009765625f,
                {65536},
                {},
                0,
                "cannot be read: its angle step 0.0009765625 never takes the wind angle from 65536 past the last "
                "angle 65600,exit\n"},
        // Whole degrees stop moving at 2^24, long before 10^9.
        Refusal{"StepStopsMovingOnTheWay",
                0,
                1e9f,
                1,
                {0},
                {},
                0,
                "cannot be read: its angle step 1 never takes the wind angle from 0 past the last angle "
                "1e+09,exit\n"},
        Refusal{"KeyBelowTheRunningAngle",
                0,
                40,
                10,
                {0, 20, 10},
                {},
                2,
                "cannot be read: record 3 has the wind angle 10, which the angle step of its header does not "
                "reach from 30,exit\n"},
        Refusal{"KeyBetweenSteps",
                0,
                40,
                10,
                {0, 15},
                {},
                1,
                "cannot be read: record 2 has the wind angle 15, which the angle step of its header does not "
                "reach from 10,exit\n"},
        Refusal{"FirstKeyBelowTheStart",
                10,
                40,
                10,
                {0},
                {},
                0,
                "cannot be read: record 1 has the wind angle 0, which the angle step of its header does not "
                "reach from 10,exit\n"},
        Refusal{"NaNKey",
                0,
                40,
                10,
                {0, kNaN},
                {},
                1,
                "cannot be read: record 2 has the wind angle nan, which the angle step of its header does not "
                "reach from 10,exit\n"},
        // A key past the header's last one is damage, not the end of the angles.
        Refusal{"InfiniteKey",
                0,
                40,
                10,
                {0, kInf},
                {},
                1,
                "is damaged: record 2 has the wind angle inf, beyond the last angle 40 of its header,exit\n"},
        Refusal{"KeyBeyondTheLastAngle",
                0,
                350,
                10,
                {0, 10, 400},
                {},
                2,
                "is damaged: record 3 has the wind angle 400, beyond the last angle 350 of its header,exit\n"},
        Refusal{"LastKeyBeyondTheLastAngle",
                0,
                20,
                10,
                {0, 10, 30},
                {},
                2,
                "is damaged: record 3 has the wind angle 30, beyond the last angle 20 of its header,exit\n"},
        Refusal{"LaterRecordWiderInX",
                0,
                20,
                10,
                {},
                [](int r, td::VexaRecord& rec) {
                  // The first record sets the largest grid and block count; a later one may be
                  // smaller but not larger. One more cell in a single direction is enough for the
                  // refusal, and the first record has been sampled by then.
                  if (r == 1) rec.i_hi += 1;
                },
                1,
                "cannot be read: record 2 describes a larger grid or more blocks than the first record,exit\n"},
        Refusal{"LaterRecordLowerInY",
                0,
                20,
                10,
                {},
                [](int r, td::VexaRecord& rec) {
                  // Here the lower bound moves, in the third record, so the check must cover both
                  // ends of a range and every record.
                  if (r == 2) rec.j_lo -= 1;
                },
                2,
                "cannot be read: record 3 describes a larger grid or more blocks than the first record,exit\n"},
        Refusal{"LaterRecordHigherInZ",
                0,
                20,
                10,
                {},
                [](int r, td::VexaRecord& rec) {
                  if (r == 1) rec.k_hi += 1;
                },
                1,
                "cannot be read: record 2 describes a larger grid or more blocks than the first record,exit\n"},
        Refusal{"LaterRecordWithMoreBlocks",
                0,
                20,
                10,
                {},
                [](int r, td::VexaRecord& rec) {
                  // The added block covers a single cell within the grid, so the number of blocks
                  // is the sole reason for the refusal.
                  if (r == 1) rec.rows.push_back(td::Block::cells(1, 1, 1, 1, 2, 2).vexa_row());
                },
                1,
                "cannot be read: record 2 describes a larger grid or more blocks than the first record,exit\n"},
        // Faces run from i_lo - 2 = 0 to i_hi + 1 = 6 in x, from 1 in z.
        Refusal{"BlockBeyondTheLastFace",
                0,
                20,
                10,
                {},
                [](int, td::VexaRecord& rec) { rec.rows[0][2] = 7; },
                0,
                "is damaged: block 1 of record 1 lies outside the grid faces,exit\n"},
        Refusal{"BlockBelowTheFirstFace",
                0,
                20,
                10,
                {},
                [](int r, td::VexaRecord& rec) {
                  // Changed in the second record alone: blocks are checked again for each record,
                  // and the message names the one that holds the bad row.
                  if (r == 1) rec.rows[0][5] = 1;
                },
                1,
                "is damaged: block 1 of record 2 lies outside the grid faces,exit\n"},
        Refusal{"BlockBoundNegative",
                0,
                20,
                10,
                {},
                [](int, td::VexaRecord& rec) { rec.rows[0][3] = -5; },
                0,
                "is damaged: block 1 of record 1 lies outside the grid faces,exit\n"},
        Refusal{"RecordAnnouncingMoreThanTheFileHolds",
                0,
                20,
                10,
                {},
                [](int r, td::VexaRecord& rec) {
                  // The count and the rows are set apart on purpose: the record announces one
                  // block and leaves its row out. As it is the last record, the file ends a row
                  // too early, and no following record can supply the missing bytes.
                  if (r == 2) rec.nblocks = 1;  // as written; the row is dropped below
                  if (r == 2) rec.rows.clear();
                },
                2,
                "is truncated: record 3 ends before all its values,exit\n"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
