// The WPC writer: off as built; run with the switch at 0 on a prepared run state.
#include "wpc_writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "Heap.h"
#include "expect_stop.h"
#include "harness.h"

namespace {

// Holds what one test needs: a console whose output can be compared and a run state ready for
// write_wpc. The constructor leaves library_output alone, so a test that wants a file sets it to 0
// before run().
struct Prepared {
  Console con{"\n"};
  RunState st;

  // Three paths with ids 11, 22, 33, already shifted by the reference point
  // (1, 2, 3) as a reader leaves them; the project and database streams open.
  Prepared(const TempDir& dir, const std::string& db_name) {
    con.attach(st);
    st.path_sep = '/';
    st.npaths = 3;
    // The vectors are indexed from 1 to 3, as the bounds passed here say, while the plain arrays
    // below start at 0; hence px[i - 1] beside st.x[i].
    st.x = alc_vector<double>(st, 1, 3, "x");
    st.y = alc_vector<double>(st, 1, 3, "y");
    st.z = alc_vector<double>(st, 1, 3, "z");
    st.id = alc_vector<std::int32_t>(st, 1, 3, "id");
    st.wp = alc_vector<double>(st, 1, 3, "wp");
    st.cfd_ref = Point3{1, 2, 3};
    const double px[] = {0.5, -4, 12.25}, py[] = {1, 0, 7}, pz[] = {-2, 0.125, 3};
    const double wp[] = {0.1, 0.2, -3};
    for (long i = 1; i <= 3; ++i) {
      st.id[i] = static_cast<std::int32_t>(11 * i);
      // Path 1 gets x = 0.5 + 1 = 1.5. The tests read 1.5 as "shift still in place" and 0.5 as
      // "shift taken off again".
      st.x[i] = px[i - 1] + 1;
      st.y[i] = py[i - 1] + 2;
      st.z[i] = pz[i - 1] + 3;
      st.wp[i] = wp[i - 1];
    }
    st.rec_d1 = 1.5;
    st.rec_d2 = -0.25;
    st.db_path = db_name;
    write_file(dir.file("case.pld"), "x");
    write_file(dir.file("case.cdb"), "y");
    st.pld_file = std::fopen(dir.file("case.pld").c_str(), "r");
    st.db_file = std::fopen(dir.file("case.cdb").c_str(), "rb");
  }

  // Gives the status of the stop that write_wpc ended in, or 0 if it simply returned. A stop with
  // status 0 therefore looks the same as a plain return.
  int run() {
    const auto stop = stop_of([&] { write_wpc(st); });
    return stop ? stop->status : 0;
  }
};

// The pressures are wp plus rec_d1: 0.1 + 1.5 = 1.6, 0.2 + 1.5 = 1.7 and -3 + 1.5 = -1.5. One
// state is written twice, at 00:00 and at 24:00, and the text ends in a blank without a line end.
const char* kWpc =
    "WPCfile Zonaire 2.1\nWPC description\n3 !Flowpaths\n0 !Contaminants\n1 !Use pressures flag\n"
    "0 !Time step\n01/01 !Start date\n01/01 !End date\n"
    "1  0.500000 1.000000 -2.000000 0\n2  -4.000000 0.000000 0.125000 0\n3  12.250000 7.000000 3.000000 0\n"
    "01/01 00:00:00 1.500000 -0.250000\n1.600000 1.700000 -1.500000 "
    "\n01/01 24:00:00 1.500000 -0.250000\n1.600000 1.700000 -1.500000 ";

TEST(WpcWriter, AsBuiltWritesNothingAndChangesNothing) {
  TempDir dir;
  Prepared p(dir, dir.file("proj/case.ruv"));
  // The folder exists, so the absent WPC file below cannot be put down to a failed open.
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("proj")));
  EXPECT_EQ(p.st.library_output, 1);
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.con.out(), "");
  EXPECT_EQ(p.con.err(), "");
  EXPECT_FALSE(file_exists(dir.file("proj/case.WPC")));
  // 0.5 + 1 and, for z[3], 3 + 3: both coordinates still carry the shift.
  EXPECT_EQ(p.st.x[1], 1.5);
  EXPECT_EQ(p.st.z[3], 6.0);
  EXPECT_NE(p.st.pld_file, nullptr);
  EXPECT_NE(p.st.db_file, nullptr);
  EXPECT_EQ(p.st.wpc_file, nullptr);
}

// The WPC file takes the database name's folder and base name; a name without
// a folder lands in the current directory.
struct Placement {
  const char* name;
  bool in_folder;
};

class WpcWriterOn : public ::testing::TestWithParam<Placement> {};

TEST_P(WpcWriterOn, WritesEveryLineClosesTheStreamsAndPauses) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("proj")));
  std::string db_name = GetParam().in_folder ? dir.file("proj/case.ruv") : "case.ruv";
  std::string wpc = GetParam().in_folder ? dir.file("proj/case.WPC") : "case.WPC";
  char cwd[4096];
  // The name without a folder is resolved against the working directory, so the test moves into
  // its temporary folder. That directory belongs to the whole process and is put back before the
  // results are checked.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Prepared p(dir, db_name);
  p.st.library_output = 0;
  int status = p.run();
  std::string text = read_text(GetParam().in_folder ? wpc : dir.file(wpc));
  ASSERT_EQ(chdir(cwd), 0);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, kWpc);
  EXPECT_EQ(p.con.out(), "Creating WPC file: " + wpc + "\nWPC file has been created\n\nPress enter to exit\n");
  EXPECT_EQ(p.con.err(), "\a\nPress ENTER to continue...");
  EXPECT_EQ(std::string(p.st.wpc_path), wpc);
  EXPECT_EQ(p.st.wpc_file, nullptr);
  EXPECT_EQ(p.st.pld_file, nullptr);
  EXPECT_EQ(p.st.db_file, nullptr);
  // The shift is gone from the state itself, not just from the text: 1.5 - 1, 2 - 2 and 6 - 3.
  EXPECT_EQ(p.st.x[1], 0.5);
  EXPECT_EQ(p.st.y[2], 0.0);
  EXPECT_EQ(p.st.z[3], 3.0);
}

INSTANTIATE_TEST_SUITE_P(Names, WpcWriterOn,
                         ::testing::Values(Placement{"Folder", true}, Placement{"CurrentDirectory", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// Nothing creates the folder "missing", so the open fails. The coordinate that is still 1.5 shows
// that the writer stops before it takes the reference point off.
TEST(WpcWriter, FileThatCannotBeCreatedIsReported) {
  TempDir dir;
  Prepared p(dir, dir.file("missing/case.ruv"));
  p.st.library_output = 0;
  EXPECT_EQ(p.run(), 1);
  EXPECT_EQ(p.con.out(), "The WPC file " + dir.file("missing/case.WPC") + " cannot be created,exit\n");
  EXPECT_EQ(p.con.err(), "\a\nPress ENTER to continue...");
  EXPECT_EQ(p.st.x[1], 1.5);
}

TEST(WpcWriter, FailedWritesAreReportedInsteadOfSuccess) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device (/dev/full) on Windows";
#else
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  // /dev/full can be opened but refuses every write with ENOSPC. The link gives it the name the
  // writer derives, so the open succeeds and the failure comes later, perhaps only when buffered
  // text is flushed.
  ASSERT_EQ(symlink("/dev/full", dir.file("case.WPC").c_str()), 0);
  Prepared p(dir, dir.file("case.ruv"));
  p.st.library_output = 0;
  EXPECT_EQ(p.run(), 1);
  EXPECT_EQ(p.con.out(), "Creating WPC file: " + dir.file("case.WPC") + "\nCould not write the WPC file " +
                             dir.file("case.WPC") + " (No space left on device),exit\n");
  EXPECT_EQ(p.con.err(), "\a\nPress ENTER to continue...");
  EXPECT_EQ(p.st.wpc_file, nullptr);
  EXPECT_EQ(p.st.pld_file, nullptr);
#endif
}

}  // namespace
