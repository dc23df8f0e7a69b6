// cfdlink-inspect stops where a run of cfdlink stops, and survives projects a
// run refuses: both built programs on the same files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "cfdlink_testdata.h"
#include "scenes.h"
#include "test_files.h"

namespace {

// Eight time groups on the small box, sequence numbers 1 to 7 and then the
// last one a case gives: a last number that does not count the groups stops
// the run before its library is written.
struct Sequence {
  const char* name;
  std::int32_t last;
  const char* stop;  // the run's message, as both programs give it
};

const Sequence kSequences[] = {
    {"Negative", -5, "FATAL Max index(-5) < min index(1): time_array"},
    {"Zero", 0, "FATAL Max index(0) < min index(1): time_array"},
    {"FewerThanTheGroups", 3,
     "The PYX database holds more samples per path than its last sequence number 3; the sequence numbers do not "
     "count the groups"},
    {"MoreThanTheGroups", 1000,
     "The PYX database holds 8 time groups but its last sequence number is 1000; the sequence numbers do not "
     "count the groups"},
};

class LastSequenceNumber : public ::testing::TestWithParam<Sequence> {};

TEST_P(LastSequenceNumber, StopsBothPrograms) {
  const Sequence& c = GetParam();
  TempDir dir;
  td::write_pld(dir.file("case.pld"), scenes::small_box_pld("case.cdb"));
  td::PyxDb db;
  db.scene = scenes::small_box(true, [](int g, int, int, int, int) { return 0.5 + g; });
  db.time_start = 0;
  db.time_end = 80;
  db.groups = td::pyx_groups(8, 0, 10);
  db.groups.back().seq = c.last;
  td::write_pyx(dir.file("case.cdb"), db);

  const RunResult run =
      run_program(CFDLINK_BINARY, dir.path(), {"--source", "pyx", "--link", "contaminant", "case"}, nullptr);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE((run.out + run.err).find(c.stop), std::string::npos) << run.out << run.err;
  EXPECT_FALSE(file_exists(dir.file("case.cfdlb2")));

  const RunResult inspect = run_program(CFDLINK_INSPECT_BINARY, dir.path(), {"case"}, nullptr);
  EXPECT_EQ(inspect.status, 1) << inspect.out;
  EXPECT_EQ(inspect.err, "cfdlink-inspect: reading on, cfdlink would stop: " + std::string(c.stop) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Pyx, LastSequenceNumber, ::testing::ValuesIn(kSequences),
                         [](const auto& p) { return std::string(p.param.name); });

// A section length at the top of the range: the trace counts its lines
// without overflowing (the sanitizers' build aborts on a signed overflow).
// A Vexa CDB whose reference point starts with the bytes of the int 24 (the
// first word of a PYX stream) is no PYX stream to cfdlink, which looks at both
// of record 1's lengths; inspect tells the kind the same way.
TEST(InspectKinds, TellsAVexaCdbFromPyxAsCfdlinkDoes) {
  TempDir dir;
  td::write_pld(dir.file("case.pld"), scenes::small_box_pld("case.cdb"));
  td::VexaDb db = scenes::wind_db(scenes::small_box(false, {}), 0, 20, 10);
  db.kind = td::VexaKind::CdbSteady;
  db.header.ref = {std::bit_cast<double>(std::uint64_t{0x4059000000000018}), 0, 0};
  td::write_vexa(dir.file("case.cdb"), db);
  ASSERT_EQ(read_file(dir.file("case.cdb")).substr(0, 4), std::string("\x18\0\0\0", 4));

  const RunResult run = run_program(CFDLINK_BINARY, dir.path(), {"--report", "r.json", "case"}, nullptr);
  EXPECT_NE(read_file(dir.file("r.json")).find("\"kind\": \"vexa-contaminant-steady\""), std::string::npos)
      << run.out << run.err;
  const RunResult inspect = run_program(CFDLINK_INSPECT_BINARY, dir.path(), {"case"}, nullptr);
  EXPECT_NE(inspect.status, 1) << inspect.out << inspect.err;
  EXPECT_NE(inspect.out.find("Database  case.cdb: Vexa contaminant database (CDB), steady"), std::string::npos)
      << inspect.out << inspect.err;
}

TEST(InspectProjectTrace, LargestSectionLength) {
  TempDir dir;
  td::Pld pld = scenes::small_box_pld("case.wdb");
  pld.n_line = "0 9223372036854775807";
  td::write_pld(dir.file("case.pld"), pld);
  td::write_vexa(dir.file("case.wdb"), scenes::wind_db(scenes::small_box(false, {}), 0, 350, 10));

  const RunResult run = run_program(CFDLINK_BINARY, dir.path(), {"--link", "wind", "case"}, nullptr);
  EXPECT_EQ(run.status, 1);
  const RunResult inspect = run_program(CFDLINK_INSPECT_BINARY, dir.path(), {"case"}, nullptr);
  EXPECT_EQ(inspect.status, 1) << inspect.err;
  EXPECT_NE(inspect.out.find("  line 11          section length 9223372036854775807 (the section's "
                             "9223372036854775808 lines follow)\n"),
            std::string::npos)
      << inspect.out;
}

}  // namespace
