// cfdlink-synth: its command line, and that each kind of project it writes has
// the size its layout demands and the paths its options ask for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Relative paths in the arguments, such as "out", resolve against the temporary folder, which is
// why the tests can look for results with dir.file().
RunResult synth(const TempDir& dir, const std::vector<std::string>& args) {
  return run_program(CFDLINK_SYNTH_BINARY, dir.path(), args, nullptr);
}

struct UsageCase {
  std::vector<std::string> args;
  std::string err;  // part of the message
};

TEST(SynthUsage, HelpAndVersionExitZero) {
  TempDir dir;
  RunResult h = synth(dir, {"--help"});
  EXPECT_EQ(h.status, 0);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test; a
  // miss gives npos, which differs from 0.
  EXPECT_EQ(h.out.rfind("Usage: cfdlink-synth", 0), 0u) << h.out;
  RunResult v = synth(dir, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("cfdlink-synth ", 0), 0u) << v.out;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SynthUsage, ErrorsExitTwoAndWriteNothing) {
  // Angle triples are start, end, step: "0,350,0" fails on its step and "10,0,5" on its end. Zero
  // openings is refused because neither of those rows leaves a path for the project file;
  // NoOpeningOnTheWallsButAPathStill holds the accepted counterparts.
  const UsageCase cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--blocks"}, "needs a value"},
      {{"--grid", "3,3"}, "--grid"},
      {{"--grid", "2,5,5"}, "--grid"},
      {{"--kind", "ruv"}, "--kind: 'ruv'"},
      {{"--angles", "0,350,0"}, "step must be above 0"},
      {{"--angles", "10,0,5"}, "end must not be below"},
      {{"--times", "10,5", "--kind", "cdb-transient"}, "--times"},
      {{"--groups", "5"}, "--groups is for --kind=pyx"},
      {{"--openings", "-1"}, "--openings"},
      {{"--openings", "0"}, "option --openings: a project needs at least one opening"},
      {{"-p0", "--off-surface-openings=0"}, "option --openings: a project needs at least one opening"},
      {{"--off-surface-openings", "-2"}, "--off-surface-openings"},
      {{"--species", "2x"}, "--species"},
      {{"--grid", "4,4,2", "--blocks", "9"}, "too small for 9 boxes"},
      {{"stray"}, "unexpected argument 'stray'"},
  };
  for (const UsageCase& c : cases) {
    // A new folder for each row keeps a file written by one bad command line from failing the
    // emptiness check of the next.
    TempDir dir;
    RunResult r = synth(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << c.args[0];
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.args[0];
  }
}

struct KindCase {
  std::string kind;
  std::vector<std::string> args;
  std::string db;
  std::uint64_t size;  // by the layout table
};

// Grid 6 x 5 x 4 (120 cells, 7 + 6 + 5 faces), 2 boxes.
constexpr std::uint64_t kCells = 120, kFaces = 18;

TEST(SynthKinds, DatabaseSizeFollowsTheLayout) {
  // Bytes of a record apart from its cells: 66 fixed, 28 for each of the 2 boxes and 8 for each of
  // the 18 face coordinates, which makes 66 + 56 + 144 = 266.
  const std::uint64_t vexa_rec = 66 + 28 * 2 + 8 * kFaces;
  // The first number of a wdb or cdb size is the file header and the multiplier is the number of
  // keys: 0 to 20 by 10 gives 3, 0 to 350 by 10 gives 36. A cdb cell takes 8 bytes per species
  // plus a 4-byte flag, so 3 species need 28; transient records add 4 because their key is a
  // double. In pyx each record carries 8 bytes of framing.
  const KindCase cases[] = {
      {"wdb", {"--angles", "0,20,10"}, "p.wdb", 61 + 3 * (vexa_rec + 12 * kCells)},
      {"cdb-steady", {"--angles", "0,350,10", "--species", "3"}, "p.cdb", 69 + 36 * (vexa_rec + 28 * kCells)},
      {"cdb-transient", {"--times", "10,30", "--species", "2"}, "p.cdb", 93 + 3 * (vexa_rec + 4 + 20 * kCells)},
      {"pyx",
       {"--groups", "4", "--species", "2"},
       "p.cdb",
       (8 + 24) + (8 + 28) + (8 + 28) + 2 * (56 + 32) + (8 + 8 * 7) + (8 + 8 * 6) + (8 + 8 * 5) +
           4 * (16 + 8 + 16 * kCells + 12)},
  };
  for (const KindCase& c : cases) {
    TempDir dir;
    std::vector<std::string> args{"--output", "out", "--name",     "p", "--kind",        c.kind,  "--grid",     "6,5,4",
                                  "--blocks", "2",   "--openings", "7", "--off-surface", "--ref", "1.5,-2,0.25"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = synth(dir, args);
    ASSERT_EQ(r.status, 0) << c.kind << ": " << r.err;
    // The folder as given, joined by the platform's own separator.
    const std::string out = (fs::path("out") / "").string();
    EXPECT_NE(r.out.find("wrote " + out + "p.pld"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrote " + out + c.db), std::string::npos) << r.out;
    const std::string db = read_file(dir.file("out/" + c.db));
    EXPECT_EQ(db.size(), c.size) << c.kind;
    // A pyx file opens with a record length, so its first 24 bytes are not the reference point.
    if (c.kind != "pyx") {
      double ref[3];
      std::memcpy(ref, db.data(), sizeof ref);
      EXPECT_EQ(ref[0], 1.5);
      EXPECT_EQ(ref[1], -2.0);
      EXPECT_EQ(ref[2], 0.25);
    }
    // The project file: reference point on line 5, 8 paths on the count line
    // (line 13 with N = 0), then 8 path lines.
    std::istringstream pld(read_file(dir.file("out/p.pld")));
    std::vector<std::string> lines;
    for (std::string l; std::getline(pld, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 14u + 8) << c.kind;
    EXPECT_EQ(lines[0].substr(0, lines[0].find('!')), c.db);
    EXPECT_EQ(lines[4], "1.5 -2 0.25");
    EXPECT_EQ(lines[12], "8 0.01");
  }
}

// Openings off every surface come after those on the walls and roofs, all at
// one point.
TEST(SynthKinds, OffSurfaceOpeningsShareOnePoint) {
  TempDir dir;
  RunResult r = synth(dir, {"-g", "10,10,5", "-p", "4", "--off-surface-openings", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("7 paths (4 on walls and roofs, 3 off every surface)"), std::string::npos) << r.out;
  std::istringstream pld(read_file(dir.file("box.pld")));
  std::vector<std::string> lines;
  for (std::string l; std::getline(pld, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 14u + 7);
  EXPECT_EQ(lines[12], "7 0.01");
  // With N = 0 the paths start at index 14, so 14 to 17 are the 4 wall and roof openings and 18 to
  // 20 the 3 off-surface ones. Cutting at the first space drops the ids, which would otherwise
  // make equal points differ.
  auto point = [&](std::size_t n) { return lines[n].substr(lines[n].find(' ')); };  // after the path id
  EXPECT_EQ(point(18), point(19));
  EXPECT_EQ(point(19), point(20));
  EXPECT_NE(point(17), point(18));
}

// No opening on a wall is fine while a path remains, or when no project file is written.
TEST(SynthKinds, NoOpeningOnTheWallsButAPathStill) {
  TempDir dir;
  RunResult off = synth(dir, {"-g", "10,10,5", "-p", "0", "--off-surface"});
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_NE(off.out.find("1 paths (0 on walls and roofs, 1 off every surface)"), std::string::npos) << off.out;
  // A second folder is needed because the first run leaves its own box.pld behind, and the check
  // for an absent project file would then fail.
  TempDir db;
  RunResult none = synth(db, {"-g", "10,10,5", "-p", "0", "--no-pld", "-q"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_TRUE(file_exists(db.file("box.wdb")));
  EXPECT_FALSE(file_exists(db.file("box.pld")));
}

TEST(SynthKinds, SeedDecidesTheOpenings) {
  TempDir dir;
  // The first line names the database, which differs between a.wdb and b.wdb, so the text is
  // returned from the first newline on. The status check is an EXPECT because a fatal ASSERT
  // returns void and cannot stand in a lambda that returns a string.
  auto pld = [&](const std::string& name, const std::string& seed) {
    RunResult r = synth(dir, {"-n", name, "-g", "10,10,5", "-p", "12", "--seed", seed, "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    return read_file(dir.file(name + ".pld")).substr(read_file(dir.file(name + ".pld")).find('\n'));
  };
  std::string a = pld("a", "3"), b = pld("b", "3"), c = pld("c", "4");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(read_file(dir.file("a.wdb")), read_file(dir.file("b.wdb")));
}

// Every spelling of the options the tools share writes the same project.
TEST(SynthUsage, OptionSpellingsAgree) {
  // In a cluster the first letter that takes a value swallows the rest: "-oo" is folder o, "-np"
  // is name p, and "-qp3" is quiet followed by 3 openings.
  const std::vector<std::vector<std::string>> spellings = {
      {"--output=o", "--name=p", "--grid=6,5,4", "--openings=3", "--quiet"},
      {"--output", "o", "--name", "p", "--grid", "6,5,4", "--openings", "3", "-q"},
      {"-oo", "-np", "-g6,5,4", "-qp3"},
      {"-q", "-o", "o", "-n", "p", "-g", "6,5,4", "-p", "3"},
  };
  std::string first_pld, first_db;
  for (const auto& args : spellings) {
    TempDir dir;
    RunResult r = synth(dir, args);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "") << args[0];
    const std::string pld = read_file(dir.file("o/p.pld")), db = read_file(dir.file("o/p.wdb"));
    // Empty text is ruled out here because an empty first_pld is what marks the first round, and
    // two empty files would also compare equal.
    ASSERT_FALSE(pld.empty()) << args[0];
    if (first_pld.empty()) {
      first_pld = pld;
      first_db = db;
    }
    EXPECT_EQ(pld, first_pld) << args[0];
    EXPECT_EQ(db, first_db) << args[0];
  }
}

}  // namespace
