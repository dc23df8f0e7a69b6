// The contaminant database road end to end: steady and transient CDB, the
// species prompt, and the refusals of the reader, compared byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "vexa_road.h"

using namespace vexa_road;

namespace {

// Source, link, the pause after the reference point, then the species.
std::string answers(const std::string& species) { return "1\n2\n\n\n" + species; }

// The defaults give 36 records, 0 to 350 in steps of 10. The reference point must be the one that
// the expected console text and coordinates are built on.
td::VexaDb steady_db(int nspecies, float start = 0, float end = 350, float step = 10) {
  td::VexaDb db;
  db.kind = td::VexaKind::CdbSteady;
  db.header.ref = kCfdRef;
  db.header.words = {9, 8, 7, 6, 5, 4};  // not used: any value
  db.header.nspecies = nspecies;
  db.header.angle_start = start;
  db.header.angle_end = end;
  db.header.angle_step = step;
  db.scene = box_scene(species_field());
  return db;
}

// The running time starts at 0 and the first output time is one interval later, so the defaults
// give ten records, at 10, 20 and so on to 100.
td::VexaDb transient_db(int nspecies, double time_step = 10, double time_end = 100) {
  td::VexaDb db;
  db.kind = td::VexaKind::CdbTransient;
  db.header.ref = kCfdRef;
  db.header.angle_words = {11, 12, 13};  // not used
  db.header.first_time = 12345.0;        // not used
  db.header.nspecies = nspecies;
  db.header.time_step = time_step;
  db.header.time_end = time_end;
  db.scene = box_scene(species_field());
  return db;
}

// The range shown ends at the species count, even where fewer are accepted: with eight species it
// reads 1~8, yet 6 is passed over.
std::string prompt(int nspecies) {
  return "\nThe number of species locations is: " + std::to_string(nspecies) +
         "\n\nChoose index of species to generate WPPC file (1~" + std::to_string(nspecies) + "):";
}

// Holds the database name of the end-to-end runs, box.cdb. The in-process tests read from another
// path and build this text themselves with r.db_path.
std::string console_until_prompt() { return kQuestions + "\nReading CDB file: box.cdb\n" + reference_line(true); }

// Gives expected_library the value for a record number and an opening's cell. The species is
// captured by value, because the function outlives this call.
std::function<double(int, const Opening&)> species(int s) {
  return [s](int record, const Opening& o) { return species_value(record, o.i, o.j, o.k, s); };
}

// The library prints keys after they have passed through a 4-byte float, so the expected keys are
// narrowed the same way.
std::vector<float> float_keys(const std::vector<double>& keys) { return {keys.begin(), keys.end()}; }

// ---- complete translations ----

struct Translation {
  // Also the suffix of the test's name, so it must be unique in the list and hold only letters and
  // digits.
  const char* name;
  td::VexaDb db;
  // Everything typed at the species prompt, including the numbers that must be passed over before
  // the chosen one.
  std::string species_input;
  int chosen;
  Library kind;
  // The range in the title line of each profile. For a transient database it starts at the output
  // interval and not at 0 or at the first record: the case with a record at 0 still has 10.
  float start, end;
};

// GoogleTest finds this by the argument's type and prints the name of a failing case in place of
// its raw bytes.
void PrintTo(const Translation& c, std::ostream* os) { *os << c.name; }

class CdbTranslation : public ::testing::TestWithParam<Translation> {};

// Runs the program as a user would and compares console, error stream and library in full. A
// finished run also ends with status 1, the same as a refusal below, so only the text and the
// library tell the two apart.
TEST_P(CdbTranslation, WritesTheChosenSpecies) {
  const Translation& c = GetParam();
  std::vector<Opening> openings = all_openings();
  // Takes the keys set by hand if there are any, otherwise those of the header. Their number also
  // goes into the expected messages for the opening on no surface.
  std::vector<float> keys = float_keys(td::vexa_keys(c.db));
  E2E e = run_e2e(box_pld(openings, "model.cdb"), td::vexa_bytes(c.db), true, answers(c.species_input));
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.out, console_until_prompt() + prompt(c.db.header.nspecies) + kSearching +
                           unmatched_messages(openings, keys.size()) + kSuccess);
  // One pause after the reference point and one at the end of the run.
  EXPECT_EQ(e.run.err, kPause + kPause);
  // Stops here if there is no library, since the comparison below would only add noise.
  ASSERT_TRUE(e.library_written);
  EXPECT_EQ(e.library, expected_library(c.kind, openings, keys, species(c.chosen), c.start, c.end));
}

// Replaces the records' keys but leaves the header alone, so that a case can have gaps, extra
// records or keys that contradict the header.
td::VexaDb with_keys(td::VexaDb db, std::vector<double> keys) {
  db.keys = std::move(keys);
  return db;
}

// The accepted range ends at the smaller of 5 and the species count, and the cases probe both
// limits: 4 is refused with three species, 6 with eight. In " 9 -1 +2" the numbers share one line,
// 9 and -1 are passed over and the signed 2 is taken. The catch-up case has only the times 10, 40
// and 100, so the reader must step over the missing ones without writing them.
INSTANTIATE_TEST_SUITE_P(
    Databases, CdbTranslation,
    ::testing::Values(
        Translation{"SteadyTwoSpeciesChoiceTwo", steady_db(2), "2\n", 2, Library::SteadyContaminant, 0, 350},
        Translation{"SteadyClosedAt360", steady_db(1, 0, 360, 10), "1\n", 1, Library::SteadyContaminant, 0, 360},
        Translation{"TransientTenToHundred", transient_db(2), "1\n", 1, Library::TransientContaminant, 10, 100},
        // A record at time 0 comes before the first time counted: it is kept
        // and the library announces eleven entries.
        Translation{"TransientWithARecordAtZero",
                    with_keys(transient_db(1), {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}), "1\n", 1,
                    Library::TransientContaminant, 10, 100},
        Translation{"TransientCatchUp", with_keys(transient_db(1), {10, 40, 100}), "1\n", 1,
                    Library::TransientContaminant, 10, 100},
        Translation{"TransientTo360InStepsOf30", transient_db(1, 30, 360), "1\n", 1, Library::TransientContaminant, 30,
                    360},
        // Only 1 to 5, and not above the species count, are accepted.
        Translation{"ThreeSpeciesPassOverZeroFourSeven", steady_db(3), "0\n4\n7\n3\n", 3, Library::SteadyContaminant, 0,
                    350},
        Translation{"EightSpeciesPassOverSix", steady_db(8), "6\n5\n", 5, Library::SteadyContaminant, 0, 350},
        Translation{"ChoiceEqualsTheSpeciesCount", transient_db(3), "3\n", 3, Library::TransientContaminant, 10, 100},
        Translation{"AnswersOnOneLine", steady_db(4), " 9 -1 +2\n", 2, Library::SteadyContaminant, 0, 350}),
    [](const auto& p) { return std::string(p.param.name); });

// The expected text is written out in full, so an error shared by the program and the
// expected_library helper would still show. The values count records and not times: the second
// record has time 40 but adds 1, giving 201.322. The opening off every surface keeps its profile,
// filled with zeros.
TEST(CdbTranslation, HandCheckedTransientLibrary) {
  td::VexaDb db = with_keys(transient_db(3), {10, 40, 100});
  std::vector<Opening> openings{kOpenings[1], kOffSurface};
  E2E e = run_e2e(box_pld(openings, "model.cdb"), td::vexa_bytes(db), true, answers("2\n"));
  EXPECT_EQ(e.run.out, console_until_prompt() + prompt(3) + kSearching + unmatched_messages(openings, 3) + kSuccess);
  // The south opening samples cell (3, 2, 2); species 2 adds 200.
  EXPECT_EQ(e.library,
            "Wind profiles created from TALVORN\nwind profiles:\n2\n"
            "1 3 2 Path_12\n2.500000 2.000000 0.500000\nTime(s) 10.000000-100.000000\n"
            " 10.000000 2.003220e+02\n 40.000000 2.013220e+02\n 100.000000 2.023220e+02\n"
            "2 3 2 Path_16\n0.500000 0.500000 3.500000\nTime(s) 10.000000-100.000000\n"
            " 10.000000 0.000000e+00\n 40.000000 0.000000e+00\n 100.000000 0.000000e+00\n"
            "-999 end library");
}

// A time of 360 s is a sample like any other: it keeps its own level.
TEST(CdbTranslation, TransientLevelAt360SecondsIsKept) {
  // Records at 120, 240 and 360. In a steady database 360 can be the closing angle of a full
  // circle; as a time it must not be folded onto 0 or dropped.
  td::VexaDb db = transient_db(1, 120, 360);
  std::vector<Opening> openings{kOpenings[0]};
  E2E e = run_e2e(box_pld(openings, "model.cdb"), td::vexa_bytes(db), true, answers("1\n"));
  EXPECT_EQ(e.run.out, console_until_prompt() + prompt(1) + kSearching + kSuccess);
  // The north opening samples cell (4, 5, 3).
  EXPECT_EQ(e.library,
            "Wind profiles created from TALVORN\nwind profiles:\n1\n"
            "1 3 2 Path_11\n3.500000 4.000000 1.500000\nTime(s) 120.000000-360.000000\n"
            " 120.000000 1.004530e+02\n 240.000000 1.014530e+02\n 360.000000 1.024530e+02\n"
            "-999 end library");
}

// A steady set without 0 that ends at 360: the east wall's record at 360 is
// its direction 270, and keeps it.
TEST(CdbTranslation, SteadyRecordAt360WithoutOneAt0KeepsItsDirection) {
  // Records at 90, 180, 270 and 360. The east opening faces 90, which is subtracted from each key:
  // 90 becomes 0 and 360 becomes 270, with the value of the fourth record, 103.532. The second
  // opening keeps its keys unturned, so its last level stays at 360.
  td::VexaDb db = steady_db(1, 90, 360, 90);
  std::vector<Opening> openings{kOpenings[3], kOpenings[4]};
  E2E e = run_e2e(box_pld(openings, "model.cdb"), td::vexa_bytes(db), true, answers("1\n"));
  EXPECT_EQ(e.library,
            "Wind profiles created from TALVORN\nwind profiles:\n2\n"
            "1 4 2 Path_14\n4.000000 2.500000 0.500000\nWind angle 90.000000-360.000000\n"
            " 0 1.005320e+02\n 90 1.015320e+02\n 180 1.025320e+02\n 270 1.035320e+02\n"
            "2 4 2 Path_15\n3.500000 3.500000 2.000000\nWind angle 90.000000-360.000000\n"
            " 90 1.004440e+02\n 180 1.014440e+02\n 270 1.024440e+02\n 360 1.034440e+02\n"
            "-999 end library");
}

// Subtracting the facing of 90 from the keys 0, 10 and 20 gives -90, -80 and -70, which wrap round
// to 270, 280 and 290. The title line keeps the unturned range 0 to 20.
TEST(CdbTranslation, HandCheckedSteadyLibrary) {
  td::VexaDb db = steady_db(2, 0, 20, 10);
  std::vector<Opening> openings{kOpenings[3]};
  E2E e = run_e2e(box_pld(openings, "model.cdb"), td::vexa_bytes(db), true, answers("1\n"));
  // The east opening faces 90 degrees and samples cell (5, 3, 2).
  EXPECT_EQ(e.library,
            "Wind profiles created from TALVORN\nwind profiles:\n1\n"
            "1 3 2 Path_14\n4.000000 2.500000 0.500000\nWind angle 0.000000-20.000000\n"
            " 270 1.005320e+02\n 280 1.015320e+02\n 290 1.025320e+02\n"
            "-999 end library");
}

// ---- refusals ----

struct Refusal {
  const char* name;
  td::VexaDb db;
  std::string species_input;
  // False where the header alone is enough to refuse the database: its kind or its range is
  // checked before the species is asked for.
  bool prompted;  // the species prompt was shown
  // The test only uses whether this is above 0, because the search message appears once the first
  // record has been sampled. The exact count documents the case.
  int sampled;    // records sampled before the refusal
  // The whole rest of the console text. It starts with a line break where it follows the prompt,
  // which ends without one.
  const char* message;
  bool paused;  // a database condition pauses; the console ones do not
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class CdbRefusal : public ::testing::TestWithParam<Refusal> {};

// The console must end exactly with the message, and no library text may be left, even when some
// records had already been sampled.
TEST_P(CdbRefusal, StopsWithAClearMessage) {
  const Refusal& c = GetParam();
  E2E e = run_e2e(box_pld(kOpenings, "model.cdb"), td::vexa_bytes(c.db), true, answers(c.species_input));
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.out, console_until_prompt() + (c.prompted ? prompt(c.db.header.nspecies) : "") +
                           (c.sampled > 0 ? kSearching : "") + c.message);
  // The first pause belongs to the reference point and comes in every case. The second one follows
  // a fault in the database, but not a bad or missing answer.
  EXPECT_EQ(e.run.err, c.paused ? kPause + kPause : kPause);
  EXPECT_EQ(e.library, "");
}

// The header and records keep the transient layout; only the kind differs, so the refusal can come
// from nothing else.
td::VexaDb of_kind(int kind) {
  td::VexaDb db = transient_db(1);
  db.header.db_kind = kind;
  return db;
}

// The header still says every 10 up to 100, so each refusal comes from the keys alone.
td::VexaDb transient_times(std::vector<double> keys) { return with_keys(transient_db(1), std::move(keys)); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The running time moves one interval past each record it accepts. After the record at 10 it
// stands at 20, and from there 25 is stepped over, so record 2 is refused "from 20". After 10 and
// 20 it stands at 30, so going back to 10 is refused too. A key past the header's last value is
// reported as damage instead. For an answer that is no number the message names the accepted
// range, 1 to 3 for three species but 1 to 5 for eight, and a sign followed by a space is not
// joined to the digit after it.
INSTANTIATE_TEST_SUITE_P(
    Databases, CdbRefusal,
    ::testing::Values(
        Refusal{"KindTwo", of_kind(2), "1\n", false, 0,
                "The database box.cdb is of kind 2; only kind 1 (steady) and kind 0 (transient) can be read,exit\n",
                true},
        Refusal{"KindMinusOne", of_kind(-1), "1\n", false, 0,
                "The database box.cdb is of kind -1; only kind 1 (steady) and kind 0 (transient) can be read,exit\n",
                true},
        Refusal{"NoSpecies", steady_db(0), "1\n", true, 0,
                "\nThe database box.cdb holds 0 species: there is no species to choose,exit\n", true},
        Refusal{"NegativeSpeciesCount", transient_db(-2), "1\n", true, 0,
                "\nThe database box.cdb holds -2 species: there is no species to choose,exit\n", true},
        Refusal{"SpeciesNotANumber", steady_db(3), "0\nabc\n", true, 0,
                "\nThe species index must be a whole number from 1 to 3,exit\n", false},
        Refusal{"SpeciesSignWithoutDigits", steady_db(8), "- 2\n", true, 0,
                "\nThe species index must be a whole number from 1 to 5,exit\n", false},
        Refusal{"InputEndsBeforeASpecies", steady_db(3), "7\n", true, 0,
                "\nStandard input has ended before a species was chosen,exit\n", false},
        Refusal{"ZeroInterval", with_keys(transient_db(1, 0, 100), {10}), "1\n", false, 0,
                "The database box.cdb cannot be read: its output interval 0 never takes the running time from 0 "
                "past the last time 100,exit\n",
                true},
        Refusal{"NegativeInterval", with_keys(transient_db(1, -5, 100), {10}), "1\n", false, 0,
                "The database box.cdb cannot be read: its output interval -5 never takes the running time from 0 "
                "past the last time 100,exit\n",
                true},
        // A float time stops moving at 2^24 times its step.
        Refusal{"IntervalTooSmallForTheLastTime", with_keys(transient_db(1, 1, 1e9), {1}), "1\n", false, 0,
                "The database box.cdb cannot be read: its output interval 1 never takes the running time from 0 "
                "past the last time 1e+09,exit\n",
                true},
        Refusal{"SteadyZeroStep", steady_db(1, 0, 350, 0), "1\n", false, 0,
                "The database box.cdb cannot be read: its angle step 0 never takes the wind angle from 0 past the "
                "last angle 350,exit\n",
                true},
        Refusal{"TimeBetweenIntervals", transient_times({10, 25}), "1\n", true, 1,
                "The database box.cdb cannot be read: record 2 has the time 25, which the output interval of its "
                "header does not reach from 20,exit\n",
                true},
        Refusal{"TimeGoingBack", transient_times({10, 20, 10}), "1\n", true, 2,
                "The database box.cdb cannot be read: record 3 has the time 10, which the output interval of its "
                "header does not reach from 30,exit\n",
                true},
        Refusal{"TimeNotANumber", transient_times({kNaN}), "1\n", true, 0,
                "The database box.cdb cannot be read: record 1 has the time nan, which the output interval of its "
                "header does not reach from 0,exit\n",
                true},
        Refusal{"TimeBeyondTheLastTime", transient_times({10, 20, 400}), "1\n", true, 2,
                "The database box.cdb is damaged: record 3 has the time 400, beyond the last time 100 of its "
                "header,exit\n",
                true},
        Refusal{"SteadyAngleBeyondTheLastAngle", with_keys(steady_db(2), {0, 10, 400}), "1\n", true, 2,
                "The database box.cdb is damaged: record 3 has the wind angle 400, beyond the last angle 350 of "
                "its header,exit\n",
                true},
        Refusal{"SteadyAngleBetweenSteps", with_keys(steady_db(2), {0, 5}), "1\n", true, 1,
                "The database box.cdb cannot be read: record 2 has the wind angle 5, which the angle step of its "
                "header does not reach from 10,exit\n",
                true}),
    [](const auto& p) { return std::string(p.param.name); });

// A header announcing more species than the records hold: the first record
// is refused as truncated before its cells are allocated.
TEST(CdbRefusal, SpeciesCountBeyondTheRecords) {
  td::VexaDb db = steady_db(2);
  std::string bytes = td::vexa_bytes(db);
  // Positive and within 32 bits, so the count itself passes, the prompt appears and choice 1 is
  // valid. Only the check of the record's length can stop the run.
  std::int32_t many = 1 << 30;
  std::memcpy(&bytes[24 + 4 + 24 + 12], &many, 4);  // nspecies after the reference point, kind, words, angles
  // Mapping and stream reading find the end of the file in different ways, so both have to refuse.
  for (bool mapped : {false, true}) {
    // The limit of 1 MiB proves that the refusal comes before memory is taken for the announced
    // species.
    InProcess r = run_here(box_pld(kOpenings, "model.cdb"), bytes, true, answers("1\n"), mapped,
                           [](RunState& st) { EXPECT_LT(st.bytes_allocated, 1 << 20); });
    EXPECT_EQ(r.run.out, kQuestions + "\nReading CDB file: " + r.db_path + "\n" + reference_line(true) + prompt(many) +
                             "The database " + r.db_path + " is truncated: record 1 ends before all its values,exit\n");
  }
}

// The chosen species is taken from each cell through the mapping and
// through the stream alike, and rows grow past the count for a record at 0.
TEST(CdbInProcess, BothPathsTakeTheChosenSpecies) {
  // The header counts ten times, 10 to 100, and the file holds eleven records because of the one
  // at 0.
  td::VexaDb db = with_keys(transient_db(4), {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
  std::vector<Opening> openings = all_openings();
  std::vector<float> keys = float_keys(*db.keys);
  for (bool mapped : {false, true}) {
    InProcess r =
        run_here(box_pld(openings, "model.cdb"), td::vexa_bytes(db), true, answers("4\n"), mapped, [&](RunState& st) {
          // The transient road keeps its times in the angle fields as well: start and step both
          // hold the interval 10, and the end holds 100.
          EXPECT_EQ(st.db_kind, 0);
          EXPECT_EQ(st.nspecies, 4);
          // Counts the records read, not the ten that the header announces, and the upper bound of
          // cp has grown with it.
          EXPECT_EQ(st.step, 11);
          EXPECT_EQ(st.cp.rhi, 11);
          EXPECT_EQ(st.angle_start, 10.0f);
          EXPECT_EQ(st.angle_step, 10.0f);
          EXPECT_EQ(st.angle_end, 100.0f);
          // Each accepted record moves the running time on by 10: the record at 0 takes it to 10
          // and the last one, at 100, to 110.
          EXPECT_EQ(st.angle_cur, 110.0f);
          EXPECT_EQ(st.rec_time, 100.0);
          EXPECT_EQ(st.time_step, 10.0);
          EXPECT_EQ(st.time_end, 100.0);
          EXPECT_FALSE(keeps_cell_view<RunState>);
        });
    EXPECT_EQ(r.library, expected_library(Library::TransientContaminant, openings, keys, species(4), 10, 100))
        << mapped;
  }
}

}  // namespace

namespace {

// The first output time, 10, already lies past the end, 5, so there are no times and the range for
// cp is 1 to 0. The run stops before the species prompt, and the report goes to the error stream
// after the single pause, unlike the refusals above, whose messages are on standard output.
TEST(CdbEnds, TransientEndBeforeIntervalIsTheRangeReportForCp) {
  td::VexaDb db = with_keys(transient_db(1, 10, 5), {10});
  E2E e = run_e2e(box_pld(kOpenings, "model.cdb"), td::vexa_bytes(db), true, answers("1\n"));
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.out, console_until_prompt());
  EXPECT_EQ(e.run.err, kPause + "FATAL Max index(0) < min index(1): cp\n");
  EXPECT_EQ(e.library, "");
}

// The double key of a transient record is a value like any other.
TEST(CdbInProcess, TransientKeyCutShortIsATruncatedRecord) {
  td::VexaDb db = transient_db(2);
  // The size of a full record, key included, so that the cut below can be placed inside the second
  // one.
  const std::uint64_t size = td::vexa_record_size(td::VexaKind::CdbTransient, td::make_vexa_record(db, 0, 10));
  std::string bytes = td::vexa_bytes(db);
  // Keeps the header, the whole first record and six bytes of the second, which is too few for its
  // 8-byte key. The first record is still sampled, hence the search message in the expected text.
  bytes.resize(td::vexa_header_size(td::VexaKind::CdbTransient) + size + 1 + 5);
  for (bool mapped : {false, true}) {
    InProcess r = run_here(box_pld(kOpenings, "model.cdb"), bytes, true, answers("1\n"), mapped);
    EXPECT_EQ(r.run.out, kQuestions + "\nReading CDB file: " + r.db_path + "\n" + reference_line(true) + prompt(2) +
                             kSearching + "The database " + r.db_path +
                             " is truncated: record 2 ends before all its values,exit\n");
    // A truncated record is a fault of the database, so the second pause follows.
    EXPECT_EQ(r.run.err, kPause + kPause);
  }
}

}  // namespace
