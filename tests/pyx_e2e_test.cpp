// Whole PYX runs: a project and a record stream in, the library, the
// statistics file and the console texts out. Every case runs four ways: the
// built binary with the answers and with empty standard input, and in-process
// with the stream mapped and read through the stream.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "case_names.h"
#include "cfdlink_testdata.h"
#include "db_input.h"
#include "harness.h"

namespace {

const std::string kQ1 = "\nCreate wpc link from Vexa/PYX or ruv link from Vexa? Vexa=1; RUV=2; PYX=3:";
const std::string kQ2 = "\nCreate wind pressure link file=1, or ambient contaminant link file=2:";
const std::string kEnded = "\nStandard input has ended before the question was answered,exit\n";
const std::string kPause = "\a\nPress ENTER to continue...";
const std::string kNotMatched = "Error reading CDB file created by PYX: bytes not matched, exit\n";
const std::string kFatalTimes = "FATAL Max index(0) < min index(1): time_array\n";
const std::string kRefLine = "\nThe coordinates of the reference point: X=0.500000; Y=1.000000; Z=2.000000\n";
const std::string kSearching = "\nSearching wind pressure/species level in RUV file\n";
const std::string kDone =
    "\n\nSet transient concentration to zero before the time (0.000000 ~ 150.000000):"
    "\nCreate wppc link from PYX successfull\n";
const std::string kLibHead = "Wind and Species profiles created from PYX TALVORN\nwind and species profiles:\n2\n";
const std::string kStaHead = "Path Min Max Ave\n";

// The reader's opening lines; @DB@ stands for the database name opened.
std::string reader_head(int nspecies) {
  std::string n = std::to_string(nspecies);
  return "\nReading CDB file created by PYX: @DB@\n" + kRefLine + "\nThe number of species locations is: " + n +
         "\n\nChoose index of species to generate WPPC file (1~" + n + "):";
}

// The path headers of the two paths for ntimes and the time range.
std::string head_a(int ntimes, const std::string& range) {
  return "1 " + std::to_string(ntimes) + " 2 Path_101\n5.500000 3.500000 2.500000\nTime(s) " + range + "\n";
}
std::string head_b(int ntimes, const std::string& range) {
  return "2 " + std::to_string(ntimes) + " 2 Path_202\n1.500000 3.500000 2.500000\nTime(s) " + range + "\n";
}

// Ten unit cells on every axis (faces 0..10) and one block over cells 3..6.
// Path 101 lies on the block's high-x face and samples cell (7, 5, 5); path
// 202 on its low-x face samples cell (2, 5, 5). The project's reference point
// is (0.5, 1, 2); the stream's own one differs and is never shown.
struct Fixture {
  td::PyxDb db;
  td::Pld pld;
};

// Levels of the two paths per group; any other species or cell holds markers
// that would show if they were taken.
td::Field two_paths(std::vector<double> a, std::vector<double> b) {
  return [a, b](int g, int i, int, int, int species) {
    if (species != 1) return 999.0;
    if (i == 7) return a[static_cast<std::size_t>(g)];
    if (i == 2) return b[static_cast<std::size_t>(g)];
    return -7.0;
  };
}

std::vector<td::PyxGroup> groups(std::vector<double> times, std::vector<std::int32_t> seqs = {}) {
  std::vector<td::PyxGroup> g;
  for (std::size_t n = 0; n < times.size(); ++n) {
    g.push_back({times[n], seqs.empty() ? static_cast<std::int32_t>(n + 1) : seqs[n]});
  }
  return g;
}

Fixture base() {
  Fixture f;
  td::Grid& g = f.db.scene.grid;
  g.x = td::Axis::regular(10, 1.0, 0.0, 0);
  g.y = td::Axis::regular(10, 1.0, 0.0, 0);
  g.z = td::Axis::regular(10, 1.0, 0.0, 0);
  f.db.scene.blocks = {td::Block::cells(3, 6, 3, 6, 3, 6)};
  f.db.ref = {40, 50, 60};
  f.db.time_start = 0;
  f.db.time_end = 150;
  // Two groups at times 1 and 2 unless a case says otherwise.
  f.db.groups = groups({1, 2});
  f.db.scene.field = two_paths({0.5, 7}, {0.25, 3});
  f.pld.db_name = "whatever.cdb";
  f.pld.ref = {0.5, 1, 2};
  f.pld.paths = {{101, 5.5, 3.5, 2.5, "", std::nullopt}, {202, 1.5, 3.5, 2.5, "", std::nullopt}};
  return f;
}

struct Case {
  const char* what;
  std::function<void(Fixture&)> change;
  std::string out;  // after the two questions
  std::string err;
  std::string library;                    // the library's text ("": none, as a stop leaves none behind)
  std::optional<std::string> statistics;  // none: no statistics file
  std::string answers = "3\n2\n";
  std::function<void(std::string&)> damage = nullptr;  // applied to the stream's bytes
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The two-group stream of the base fixture, as written and as read.
const std::string kTwoLibrary = kLibHead + head_a(2, "1.000000-2.000000") +
                                " 1.000000 5.000000e-01\n 2.000000 5.000000e-01\n" + head_b(2, "1.000000-2.000000") +
                                " 1.000000 2.500000e-01\n 2.000000 2.500000e-01\n-999 end library";
const std::string kTwoStatistics = kStaHead +
                                   "101 5.000000e-01 5.000000e-01 5.000000e-01\n"
                                   "202 2.500000e-01 2.500000e-01 2.500000e-01\n"
                                   "min_id min_all\n202 2.500000e-01\nmax_id max_all\n101 5.000000e-01\n"
                                   "averag_all\n3.750000e-01\n";
const std::string kTwoOut = reader_head(1) + kSearching + kDone;

// 150 groups at times 1..150: path 101 reads g / 8 at group g, path 202 reads 1.
std::string hundred_fifty_library() {
  std::string a, b;
  char line[64];
  for (int g = 1; g <= 149; ++g) {
    std::snprintf(line, sizeof line, " %d.000000 %e\n", g, g / 8.0);
    a += line;
    std::snprintf(line, sizeof line, " %d.000000 1.000000e+00\n", g);
    b += line;
  }
  return kLibHead + head_a(150, "1.000000-150.000000") + a + " 150.000000 1.250000e+01\n" +
         head_b(150, "1.000000-150.000000") + b + " 150.000000 1.000000e+00\n-999 end library";
}

void hundred_fifty(Fixture& f) {
  f.db.groups = td::pyx_groups(150, 0, 1);
  std::vector<double> a, b;
  for (int g = 1; g <= 150; ++g) {
    a.push_back(g / 8.0);
    b.push_back(1.0);
  }
  f.db.scene.field = two_paths(a, b);
}

// A record 3 field overwritten in the written stream: index 0..6 is i_lo .. nblocks.
std::function<void(std::string&)> set_range(int index, std::int32_t value) {
  return [index, value](std::string& bytes) {
    const std::size_t at = 32 + 36 + 4 + 4 * static_cast<std::size_t>(index);  // records 1 and 2, then a length
    std::memcpy(&bytes[at], &value, 4);
  };
}

// One time group whose levels record carries `lead`, the rest framed as usual.
std::string group_with_levels_lead(std::int32_t lead) {
  td::ByteWriter w;
  w.i32(8);
  w.f64(1.0);
  w.i32(8);
  w.i32(lead);
  w.i32(lead);
  w.i32(4);
  w.i32(1);
  w.i32(4);
  return w.take();
}

const std::vector<Case> kCases = {
    // Library and statistics contents.
    {"single time group",
     [](Fixture& f) {
       f.db.groups = groups({2.5});
       f.db.scene.field = two_paths({0.75}, {0.25});
     },
     kTwoOut, "",
     kLibHead + head_a(1, "2.500000-2.500000") + " 2.500000 0.000000e+00\n" + head_b(1, "2.500000-2.500000") +
         " 2.500000 0.000000e+00\n-999 end library",
     kStaHead + "101 1.000000e+30 -1.000000e+00 0.000000e+00\n202 1.000000e+30 -1.000000e+00 0.000000e+00\n"
                "min_id min_all\n101 0.000000e+00\nmax_id max_all\n101 0.000000e+00\naverag_all\n0.000000e+00\n"},
    {"150 groups with increasing times", hundred_fifty, kTwoOut, "", hundred_fifty_library(),
     kStaHead + "101 6.375000e+00 1.862500e+01 1.250000e+01\n202 1.000000e+00 1.000000e+00 1.000000e+00\n"
                "min_id min_all\n202 1.000000e+00\nmax_id max_all\n101 1.250000e+01\naverag_all\n6.750000e+00\n"},
    // Three cells in all: each levels record is shorter than a block's own
    // record, and it is sampled like any other (path 202's level differs
    // from 1 only in its last bits, which a later record must not touch).
    {"grid of three cells",
     [](Fixture& f) {
       td::Grid& g = f.db.scene.grid;
       g.x.faces = {0, 2, 6, 8};  // path 202 on x = 2 samples cell 1, path 101 on x = 6 cell 3
       g.y.faces = {0, 10};
       g.z.faces = {0, 10};
       f.db.scene.blocks = {td::Block::cells(2, 2, 1, 1, 1, 1)};
       const td::Field two = two_paths({0.5, 7}, {1.0000008, 3});
       f.db.scene.field = [two](int grp, int i, int j, int k, int species) {
         return two(grp, i == 3 ? 7 : i == 1 ? 2 : 0, j, k, species);
       };
     },
     kTwoOut, "",
     kLibHead + head_a(2, "1.000000-2.000000") + " 1.000000 5.000000e-01\n 2.000000 5.000000e-01\n" +
         head_b(2, "1.000000-2.000000") + " 1.000000 1.000001e+00\n 2.000000 1.000001e+00\n-999 end library",
     kStaHead + "101 5.000000e-01 5.000000e-01 5.000000e-01\n202 1.000001e+00 1.000001e+00 1.000001e+00\n"
                "min_id min_all\n101 5.000000e-01\nmax_id max_all\n202 1.000001e+00\naverag_all\n7.500004e-01\n"},
    {"negative level",
     [](Fixture& f) {
       f.db.groups = groups({1, 2, 3});
       f.db.scene.field = two_paths({0.5, -2, 0.25}, {1, 1, 1});
     },
     kTwoOut, "",
     kLibHead + head_a(3, "1.000000-3.000000") + " 1.000000 5.000000e-01\n 2.000000 0.000000e+00\n" +
         " 3.000000 2.500000e-01\n" + head_b(3, "1.000000-3.000000") +
         " 1.000000 1.000000e+00\n 2.000000 1.000000e+00\n 3.000000 1.000000e+00\n-999 end library",
     kStaHead + "101 0.000000e+00 5.000000e-01 2.500000e-01\n202 1.000000e+00 1.000000e+00 1.000000e+00\n"
                "min_id min_all\n101 2.500000e-01\nmax_id max_all\n202 1.000000e+00\naverag_all\n6.250000e-01\n"},
    // Below 0 an entry is written as 0; above the window start (-1) it still counts.
    {"negative times",
     [](Fixture& f) {
       f.db.groups = groups({-3, -0.5, 1, 2});
       f.db.scene.field = two_paths({4, 0.75, 0.5, 9}, {0.125, 0.125, 0.125, 0.125});
     },
     kTwoOut, "",
     kLibHead + head_a(4, "-3.000000-2.000000") +
         " -3.000000 0.000000e+00\n -0.500000 0.000000e+00\n 1.000000 5.000000e-01\n 2.000000 6.250000e-01\n" +
         head_b(4, "-3.000000-2.000000") +
         " -3.000000 0.000000e+00\n -0.500000 0.000000e+00\n 1.000000 1.250000e-01\n 2.000000 1.250000e-01\n"
         "-999 end library",
     kStaHead + "101 5.000000e-01 7.500000e-01 6.250000e-01\n202 1.250000e-01 1.250000e-01 1.250000e-01\n"
                "min_id min_all\n202 1.250000e-01\nmax_id max_all\n101 6.250000e-01\naverag_all\n3.750000e-01\n"},
    {"two paths with the same average",
     [](Fixture& f) {
       f.db.scene.field = two_paths({0.5, 7}, {0.5, 3});
     },
     kTwoOut, "",
     kLibHead + head_a(2, "1.000000-2.000000") + " 1.000000 5.000000e-01\n 2.000000 5.000000e-01\n" +
         head_b(2, "1.000000-2.000000") + " 1.000000 5.000000e-01\n 2.000000 5.000000e-01\n-999 end library",
     kStaHead + "101 5.000000e-01 5.000000e-01 5.000000e-01\n202 5.000000e-01 5.000000e-01 5.000000e-01\n"
                "min_id min_all\n101 5.000000e-01\nmax_id max_all\n101 5.000000e-01\naverag_all\n5.000000e-01\n"},
    // The time list and each path list restart at the fourth group: every
    // level keeps the time of its own group.
    {"sequence numbers 1 2 3 1 2",
     [](Fixture& f) {
       f.db.groups = groups({1, 2, 3, 4, 5}, {1, 2, 3, 1, 2});
       f.db.scene.field = two_paths({0.25, 0.5, 0.75, 1, 1.25}, {9, 9, 9, 2, 2});
     },
     kTwoOut, "",
     kLibHead + head_a(2, "4.000000-5.000000") + " 4.000000 1.000000e+00\n 5.000000 1.000000e+00\n" +
         head_b(2, "4.000000-5.000000") + " 4.000000 2.000000e+00\n 5.000000 2.000000e+00\n-999 end library",
     kStaHead + "101 1.000000e+00 1.000000e+00 1.000000e+00\n202 2.000000e+00 2.000000e+00 2.000000e+00\n"
                "min_id min_all\n101 1.000000e+00\nmax_id max_all\n202 2.000000e+00\naverag_all\n1.500000e+00\n"},
    {"sequence numbers 1 2 3 1 2 3 at 10 to 60 s",
     [](Fixture& f) {
       f.db.groups = groups({10, 20, 30, 40, 50, 60}, {1, 2, 3, 1, 2, 3});
       f.db.scene.field = two_paths({9, 9, 9, 0.25, 0.5, 0.75}, {9, 9, 9, 1, 2, 3});
     },
     kTwoOut, "",
     kLibHead + head_a(3, "40.000000-60.000000") + " 40.000000 2.500000e-01\n 50.000000 5.000000e-01\n" +
         " 60.000000 3.750000e-01\n" + head_b(3, "40.000000-60.000000") +
         " 40.000000 1.000000e+00\n 50.000000 2.000000e+00\n 60.000000 1.500000e+00\n-999 end library",
     kStaHead + "101 2.500000e-01 5.000000e-01 3.750000e-01\n202 1.000000e+00 2.000000e+00 1.500000e+00\n"
                "min_id min_all\n101 3.750000e-01\nmax_id max_all\n202 1.500000e+00\naverag_all\n9.375000e-01\n"},
    // An opening on no surface is written with its never-sampled 0 but is
    // left out of the three summary lines.
    {"an unlocated opening stays out of the summary",
     [](Fixture& f) {
       f.pld.paths.push_back({303, 0.5, 0.5, 0.5, "", std::nullopt});
     },
     reader_head(1) + kSearching + "\nPath 3 is not on a building surface, exit\n" +
         "\nPath 3 is not on a building surface, exit\n" + kDone,
     "",
     "Wind and Species profiles created from PYX TALVORN\nwind and species profiles:\n3\n" +
         head_a(2, "1.000000-2.000000") + " 1.000000 5.000000e-01\n 2.000000 5.000000e-01\n" +
         head_b(2, "1.000000-2.000000") + " 1.000000 2.500000e-01\n 2.000000 2.500000e-01\n" +
         "3 2 2 Path_303\n0.500000 0.500000 0.500000\nTime(s) 1.000000-2.000000\n"
         " 1.000000 0.000000e+00\n 2.000000 0.000000e+00\n-999 end library",
     kStaHead + "101 5.000000e-01 5.000000e-01 5.000000e-01\n202 2.500000e-01 2.500000e-01 2.500000e-01\n"
                "303 0.000000e+00 0.000000e+00 0.000000e+00\n"
                "min_id min_all\n202 2.500000e-01\nmax_id max_all\n101 5.000000e-01\naverag_all\n3.750000e-01\n"},
    // With no opening located the summary is over all of them.
    {"no opening located",
     [](Fixture& f) {
       f.pld.paths = {{101, 0.5, 0.5, 0.5, "", std::nullopt}, {202, 0.5, 0.5, 0.5, "", std::nullopt}};
     },
     reader_head(1) + kSearching + "\nPath 1 is not on a building surface, exit\n" +
         "\nPath 2 is not on a building surface, exit\n" + "\nPath 1 is not on a building surface, exit\n" +
         "\nPath 2 is not on a building surface, exit\n" + kDone,
     "",
     kLibHead + "1 2 2 Path_101\n0.500000 0.500000 0.500000\nTime(s) 1.000000-2.000000\n" +
         " 1.000000 0.000000e+00\n 2.000000 0.000000e+00\n" +
         "2 2 2 Path_202\n0.500000 0.500000 0.500000\nTime(s) 1.000000-2.000000\n" +
         " 1.000000 0.000000e+00\n 2.000000 0.000000e+00\n-999 end library",
     kStaHead + "101 0.000000e+00 0.000000e+00 0.000000e+00\n202 0.000000e+00 0.000000e+00 0.000000e+00\n"
                "min_id min_all\n101 0.000000e+00\nmax_id max_all\n101 0.000000e+00\naverag_all\n0.000000e+00\n"},
    {"sequence numbers 1 2 5",
     [](Fixture& f) {
       f.db.groups = groups({1, 2, 3}, {1, 2, 5});
       f.db.scene.field = two_paths({1, 1, 1}, {1, 1, 1});
     },
     reader_head(1) + kSearching +
         "\nThe PYX database holds 3 time groups but its last sequence number is 5; the sequence numbers do "
         "not count the groups,exit\n",
     kPause, "", std::nullopt},

    // The same two groups however the stream is framed and ends.
    {"clean end", [](Fixture&) {}, kTwoOut, "", kTwoLibrary, kTwoStatistics},
    {"leading length 0 ends the stream", [](Fixture& f) { f.db.end_bytes = std::string(4, '\0') + "junk"; }, kTwoOut,
     "", kTwoLibrary, kTwoStatistics},
    {"leading length 255 ends the stream",
     [](Fixture& f) {
       f.db.groups = groups({1, 2, 3});
       f.db.scene.field = two_paths({0.5, 7, 1}, {0.25, 3, 1});
       f.db.frame = [](td::PyxRec rec, int index, td::PyxFrame& fr) {
         if (rec == td::PyxRec::T1 && index == 2) fr.lead = 255;
       };
     },
     kTwoOut, "", kTwoLibrary, kTwoStatistics},
    {"a 0xFF byte ends the stream", [](Fixture& f) { f.db.end_bytes = std::string("\x08\x00\xff\x00junk", 8); },
     kTwoOut, "", kTwoLibrary, kTwoStatistics},
    {"stream ends inside a leading length", [](Fixture& f) { f.db.end_bytes = std::string("\x08\x00", 2); }, kTwoOut,
     "", kTwoLibrary, kTwoStatistics},
    {"trailing lengths differ from the leading ones",
     [](Fixture& f) { f.db.frame = [](td::PyxRec, int, td::PyxFrame& fr) { fr.trail = 12345; }; }, kTwoOut, "",
     kTwoLibrary, kTwoStatistics},
    // Cells 1..11 and x faces 0..11: record 5 is 96 bytes long.
    {"low index 0 read as 1",
     [](Fixture& f) {
       f.db.scene.grid.x = td::Axis::regular(11, 1.0, 0.0, 0);
       f.db.zero_low = {true, false, false};
     },
     kTwoOut, "", kTwoLibrary, kTwoStatistics},
    {"three species, the first one taken", [](Fixture& f) { f.db.nspecies = 3; }, reader_head(3) + kSearching + kDone,
     "", kTwoLibrary, kTwoStatistics},
    // 2 x 3 x 4 cells with two species: levels records of 384 bytes. Path 101
    // on the high-x face of a block over cell column 1 samples cell (2, 1, 1).
    {"2 x 3 x 4 grid with two species",
     [](Fixture& f) {
       f.db.scene.grid.x = td::Axis::regular(2, 1.0, 0.0, 0);
       f.db.scene.grid.y = td::Axis::regular(3, 1.0, 0.0, 0);
       f.db.scene.grid.z = td::Axis::regular(4, 1.0, 0.0, 0);
       f.db.scene.blocks = {td::Block::cells(1, 1, 1, 2, 1, 3)};
       f.db.nspecies = 2;
       f.db.scene.field = [](int g, int i, int j, int k, int species) {
         if (species != 1) return 999.0;
         return i == 2 && j == 1 && k == 1 ? (g == 0 ? 0.5 : 7.0) : -7.0;
       };
       f.pld.paths = {{101, 0.5, -0.5, -1.5, "", std::nullopt}, {202, 0.5, -0.5, -1.5, "", std::nullopt}};
     },
     reader_head(2) + kSearching + kDone, "",
     kLibHead + "1 2 2 Path_101\n0.500000 -0.500000 -1.500000\nTime(s) 1.000000-2.000000\n"
                " 1.000000 5.000000e-01\n 2.000000 5.000000e-01\n"
                "2 2 2 Path_202\n0.500000 -0.500000 -1.500000\nTime(s) 1.000000-2.000000\n"
                " 1.000000 5.000000e-01\n 2.000000 5.000000e-01\n-999 end library",
     kStaHead + "101 5.000000e-01 5.000000e-01 5.000000e-01\n202 5.000000e-01 5.000000e-01 5.000000e-01\n"
                "min_id min_all\n101 5.000000e-01\nmax_id max_all\n101 5.000000e-01\naverag_all\n5.000000e-01\n"},

    // Streams that end the run.
    {"no time group", [](Fixture& f) { f.db.groups.clear(); }, reader_head(1) + kSearching + "\n", kFatalTimes, "",
     std::nullopt},
    {"record 2 of length 24",
     [](Fixture& f) {
       f.db.frame = [](td::PyxRec rec, int, td::PyxFrame& fr) {
         if (rec == td::PyxRec::R2) fr.lead = 24;
       };
     },
     "\nReading CDB file created by PYX: @DB@\n" + kRefLine + kNotMatched, kPause, "", std::nullopt},
    {"wrong levels length",
     [](Fixture& f) {
       f.db.frame = [](td::PyxRec rec, int index, td::PyxFrame& fr) {
         if (rec == td::PyxRec::T2 && index == 1) fr.lead -= 8;
       };
     },
     reader_head(1) + kSearching + kNotMatched, kPause, "", std::nullopt},
    {"stream ends inside a levels record", [](Fixture&) {}, reader_head(1) + kSearching + kNotMatched, kPause, "",
     std::nullopt, "3\n2\n", [](std::string& b) { b.resize(b.size() - 30); }},
    {"stream ends inside a trailing length", [](Fixture&) {}, reader_head(1) + kSearching + kNotMatched, kPause, "",
     std::nullopt, "3\n2\n", [](std::string& b) { b.resize(b.size() - 2); }},
    {"stream ends inside the x faces", [](Fixture&) {}, reader_head(1) + kNotMatched, kPause, "", std::nullopt,
     "3\n2\n", [](std::string& b) { b.resize(32 + 36 + 36 + 56 + 32 + 4 + 40); }},
    // 65536 x 65536 x 1 cells: 2^35 bytes of levels, 0 if counted in 32 bits.
    {"levels length beyond 32 bits",
     [](Fixture& f) {
       f.db.ranges = std::array<std::int32_t, 7>{1, 65535, 1, 65535, 1, 0, 1};
       f.db.groups.clear();
       f.db.end_bytes = group_with_levels_lead(0);
     },
     reader_head(1) + kSearching + kNotMatched, kPause, "", std::nullopt},
    // Sizes announced far beyond the file are refused before anything is sized by them.
    {"block count beyond the stream", [](Fixture&) {}, reader_head(1) + kNotMatched, kPause, "", std::nullopt, "3\n2\n",
     set_range(6, 2000000000)},
    {"x faces beyond the stream", [](Fixture&) {}, reader_head(1) + kNotMatched, kPause, "", std::nullopt, "3\n2\n",
     set_range(1, INT32_MAX - 1)},
    {"no blocks", [](Fixture&) {}, reader_head(1), "FATAL Max index(0) < min index(1): xbl\n", "", std::nullopt,
     "3\n2\n", set_range(6, 0)},
    {"empty x range", [](Fixture&) {}, reader_head(1), "FATAL Max index(3) < min index(5): p\n", "", std::nullopt,
     "3\n2\n",
     [](std::string& b) {
       set_range(0, 5)(b);
       set_range(1, 2)(b);
     }},
    // The project's point is the frame of every opening here: one that does
    // not read as three numbers stops the run before the stream is read.
    {"reference point with decimal commas", [](Fixture& f) { f.pld.ref_line = "0,5 1 2"; },
     "@PLD@ line 5: expected a reference point \"X Y Z\", found \"0,5 1 2\",exit\n", kPause, "", std::nullopt},
    {"reference point with a word for a number", [](Fixture& f) { f.pld.ref_line = "0.5 1 z"; },
     "@PLD@ line 5: expected a reference point \"X Y Z\", found \"0.5 1 z\",exit\n", kPause, "", std::nullopt},
    {"reference point run into a comment", [](Fixture& f) { f.pld.ref_line = "0.5 1 2!"; },
     "@PLD@ line 5: expected a reference point \"X Y Z\", found \"0.5 1 2!\",exit\n", kPause, "", std::nullopt},
    // No reader for the wind-pressure link: the writer finds no time.
    {"source 3 with link 1", [](Fixture&) {}, "\n", kFatalTimes, "", std::nullopt, "3\n1\n"},
};

struct Result {
  int status = -1;
  std::string out, err;
  std::optional<std::string> library, statistics;
};

// @DB@ stands for the database name opened, @PLD@ for the project's beside it.
std::string with_db(std::string text, const std::string& db) {
  for (std::size_t at; (at = text.find("@DB@")) != std::string::npos;) text.replace(at, 4, db);
  const std::string pld = db.substr(0, db.size() - 4) + ".pld";
  for (std::size_t at; (at = text.find("@PLD@")) != std::string::npos;) text.replace(at, 5, pld);
  return text;
}

class PyxRun : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    Fixture f = base();
    c.change(f);
    std::string bytes = td::pyx_bytes(f.db);
    if (c.damage) c.damage(bytes);
    link_one_ = c.answers == "3\n1\n";
    write_file(dir_.file("case.pld"), td::pld_text(f.pld));
    write_file(dir_.file(link_one_ ? "case.wdb" : "case.cdb"), bytes);
  }

  std::optional<std::string> file(const std::string& name) const {
    if (!file_exists(dir_.file(name))) return std::nullopt;
    return read_text(dir_.file(name));
  }
  Result outcome(const RunResult& r) const {
    return {r.status, r.out, r.err, file(link_one_ ? "case.lb2" : "case.cfdlb2"), file("case.sta")};
  }
  void expect(const Result& r, const std::string& db) const {
    const Case& c = GetParam();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kQ1 + kQ2 + with_db(c.out, db));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.library, c.library.empty() ? std::nullopt : std::optional<std::string>(c.library));
    EXPECT_EQ(r.statistics, c.statistics);
  }

  TempDir dir_;
  bool link_one_ = false;
};

TEST_P(PyxRun, Binary) { expect(outcome(run_binary(dir_.path(), {"case"}, GetParam().answers)), "case.cdb"); }

TEST_P(PyxRun, BinaryWithEmptyInput) {
  RunResult r = run_binary_no_input(dir_.path(), {"case"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kQ1 + kEnded);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(file_exists(dir_.file("case.cfdlb2")));
  EXPECT_FALSE(file_exists(dir_.file("case.sta")));
}

// Small streams are read through the stream, larger ones mapped: both ways on every case.
TEST_P(PyxRun, InProcessMappedAndStreamed) {
  for (std::uint64_t threshold : {std::uint64_t{0}, UINT64_MAX}) {
    SCOPED_TRACE(threshold == 0 ? "mapped" : "streamed");
    RunResult r = run_in_process({dir_.file("case")}, GetParam().answers, {}, threshold);
    expect(outcome(r), dir_.file(link_one_ ? "case.wdb" : "case.cdb"));
    std::remove(dir_.file("case.cfdlb2").c_str());
    std::remove(dir_.file("case.lb2").c_str());
    std::remove(dir_.file("case.sta").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, PyxRun, ::testing::ValuesIn(kCases), case_name<Case>);

}  // namespace
