// Splitting and assembling file names: every piece, the cut rules, the
// overrun texts on standard output and the separator remembered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "case_names.h"
#include "harness.h"
#include "path_names.h"

namespace {

// One PathSplit call with what it must leave behind. A limit counts the terminating zero, so a
// piece keeps at most limit - 1 characters: ".long" under an extension limit of 4 comes out as
// ".lo".
struct SplitCase {
  const char* what;
  std::string path;
  int drive_limit, dir_limit, name_limit, ext_limit;
  std::string drive, dir, name, ext;
  char sep_after;        // path_sep starts as '#'
  // The default lets a row without an overrun leave this out; the test then demands that nothing
  // at all is printed.
  std::string out = "";  // overrun texts, exactly as printed
};

// GoogleTest finds this overload by argument lookup and prints the label in a failure instead of
// dumping the bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

// 254 letters and the slash make 255 characters, which with the terminating zero just fill a
// directory limit of 256. k256 is one character longer, so its cut loses exactly the closing
// slash, while the separator is still remembered as '/'.
const std::string k255 = std::string(254, 'd') + "/";
const std::string k256 = std::string(255, 'd') + "/";

const SplitCase kSplitCases[] = {
    {"drive, directory with both separators, name, extension", "C:\\work\\case.pld", 3, 256, 260, 260, "C:", "\\work\\",
     "case", ".pld", '\\'},
    {"bare name", "case", 3, 256, 260, 260, "", "", "case", "", '#'},
    {"last dot splits", "a.b.c", 3, 256, 260, 260, "", "", "a.b", ".c", '#'},
    {"dot inside the directory is not taken", "dir.x/case", 3, 256, 260, 260, "", "dir.x/", "case", "", '/'},
    {"leading dot after the directory", "dir/.profile", 3, 256, 260, 260, "", "dir/", "", ".profile", '/'},
    {"only the first separator counts", "a/b\\c", 3, 256, 260, 260, "", "a/", "b\\c", "", '/'},
    {"first separator decides the kind", "x\\y/z\\w.q", 3, 256, 260, 260, "", "x\\y/z\\", "w", ".q", '\\'},
    {"project name with a directory", "dir/case", 3, 256, 260, 260, "", "dir/", "case", "", '/'},
    {"absolute name", "/home/u/run/case.txt", 3, 256, 260, 260, "", "/home/u/run/", "case", ".txt", '/'},
    {"drive only", "C:", 3, 256, 260, 260, "C:", "", "", "", '#'},
    {"drive and name", "d:case.x", 3, 256, 260, 260, "d:", "", "case", ".x", '#'},
    {"one character has no drive", "C", 3, 256, 260, 260, "", "", "C", "", '#'},
    {"colon elsewhere is no drive", "ab:c", 3, 256, 260, 260, "", "", "ab:c", "", '#'},
    {"empty name", "", 3, 256, 260, 260, "", "", "", "", '#'},
    {"drive buffer too small", "C:\\w\\n.e", 2, 256, 260, 260, "", "\\w\\", "n", ".e", '\\',
     "PathSplit: file drive overrun"},
    {"directory of exactly the limit is cut", k256 + "case", 3, 256, 260, 260, "", k256.substr(0, 255), "case", "", '/',
     "PathSplit: file path overrun"},
    {"directory one below the limit comes through", k255 + "case", 3, 256, 260, 260, "", k255, "case", "", '/'},
    {"name overrun", "abcde.x", 3, 256, 5, 260, "", "", "abcd", ".x", '#', "PathSplit: file name overrun"},
    {"name one below the limit", "abcd.x", 3, 256, 5, 260, "", "", "abcd", ".x", '#'},
    {"extension overrun", "a.long", 3, 256, 260, 4, "", "", "a", ".lo", '#', "PathSplit: file extension overrun"},
    {"several overruns in the order of the pieces", "C:dd/nnnn.eeee", 2, 3, 3, 3, "", "dd", "nn", ".e", '/',
     "PathSplit: file drive overrunPathSplit: file path overrunPathSplit: file name overrun"
     "PathSplit: file extension overrun"},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Pieces) {
  const SplitCase& c = GetParam();
  Console con("");
  RunState st;
  con.attach(st);
  // '#' is neither separator, so a row that expects '#' afterwards proves that a path without a
  // separator leaves the field alone.
  st.path_sep = '#';
  // Buffers prefilled so that a piece left unwritten shows.
  char drive[8], dir[300], name[300], ext[300];
  // Each array is larger than the largest limit in the table (3 for the drive, 260 for the
  // others), so the byte at index limit exists and can be checked below. A new row with a higher
  // limit may need larger arrays.
  std::memset(drive, 'Z', sizeof drive);
  std::memset(dir, 'Z', sizeof dir);
  std::memset(name, 'Z', sizeof name);
  std::memset(ext, 'Z', sizeof ext);
  PathSplit(st, c.path.c_str(), drive, c.drive_limit, dir, c.dir_limit, name, c.name_limit, ext, c.ext_limit);
  // The arrays compare as zero-terminated strings, so an expected empty piece also requires that
  // PathSplit wrote a zero into the first byte.
  EXPECT_EQ(drive, c.drive) << c.what;
  EXPECT_EQ(dir, c.dir) << c.what;
  EXPECT_EQ(name, c.name) << c.what;
  EXPECT_EQ(ext, c.ext) << c.what;
  EXPECT_EQ(con.out(), c.out) << c.what;
  EXPECT_EQ(con.err(), "") << c.what;
  EXPECT_EQ(st.path_sep, c.sep_after) << c.what;
  // Nothing beyond a limit is touched.
  EXPECT_EQ(drive[c.drive_limit], 'Z') << c.what;
  // Index limit is the first byte past the space PathSplit was told about; a terminator written
  // one place too far would replace the 'Z' here.
  EXPECT_EQ(dir[c.dir_limit], 'Z') << c.what;
  EXPECT_EQ(name[c.name_limit], 'Z') << c.what;
  EXPECT_EQ(ext[c.ext_limit], 'Z') << c.what;
}

INSTANTIATE_TEST_SUITE_P(PathNames, SplitTest, ::testing::ValuesIn(kSplitCases), case_name<SplitCase>);

TEST(PathNames, SplitWithAbsentBuffersStoresNothingAndStillSetsTheSeparator) {
  Console con("");
  RunState st;
  con.attach(st);
  st.path_sep = '#';
  // Every piece but the drive is longer than 400 characters, above the usual limits of 256 and
  // 260, so the empty output shows that a null buffer suppresses the overrun text as well as the
  // storing.
  std::string long_path = "C:" + std::string(400, 'd') + "/" + std::string(400, 'n') + "." + std::string(400, 'e');
  PathSplit(st, long_path.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  EXPECT_EQ(con.out(), "");
  EXPECT_EQ(st.path_sep, '/');
}

// One PathMerge call. The count is the length of the result if it fits, and equals the limit if it
// was cut: "dir/case.pld" gives 12 under a limit of 13, and also 12 under a limit of 12, where
// only the 11 characters "dir/case.pl" are stored.
struct MergeCase {
  const char* what;
  int limit;
  // Each piece may be null or empty; the table uses both forms and expects neither to contribute
  // anything.
  const char *drive, *dir, *name, *ext;
  // Set as path_sep before the call and expected unchanged after it.
  char sep;
  std::string result;
  int count;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.what; }

// A separator is added only after a directory that is not empty and does not end in path_sep
// itself; the other kind does not count, hence "dir/\case.pld". A dot is added only before an
// extension that is not empty and lacks one. Once the limit is reached nothing more is appended,
// so "abc" under a limit of 3 leaves "ab" and a count of 3.
const MergeCase kMergeCases[] = {
    {"directory without separator gets path_sep", 260, "C:", "\\work", "case", ".lb2", '\\', "C:\\work\\case.lb2", 16},
    {"extension without dot gets one", 260, "C:", "\\work", "case", "txt", '\\', "C:\\work\\case.txt", 16},
    {"empty directory adds no separator", 260, "C:", "", "case", nullptr, '\\', "C:case", 6},
    {"absent directory adds no separator", 260, "C:", nullptr, "case", "", '/', "C:case", 6},
    {"directory ending in path_sep", 260, "", "dir/", "case", ".pld", '/', "dir/case.pld", 12},
    {"directory ending in the other separator", 260, "", "dir/", "case", ".pld", '\\', "dir/\\case.pld", 13},
    {"everything absent", 260, nullptr, nullptr, nullptr, nullptr, '\\', "", 0},
    {"exactly fitting", 13, "", "dir/", "case", ".pld", '/', "dir/case.pld", 12},
    {"one too many is cut to limit - 1", 12, "", "dir/", "case", ".pld", '/', "dir/case.pl", 12},
    {"pieces far above the limit", 10, "", "dir/", "case", ".pld", '/', "dir/case.", 10},
    {"separator not added at the limit", 3, "", "abc", "case", ".pld", '/', "ab", 3},
    {"dot not added at the limit", 6, "", "", "abcdef", "x", '/', "abcde", 6},
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, Result) {
  const MergeCase& c = GetParam();
  Console con("");
  RunState st;
  con.attach(st);
  st.path_sep = c.sep;
  char out[300];
  std::memset(out, 'Z', sizeof out);
  int n = PathMerge(st, out, c.limit, c.drive, c.dir, c.name, c.ext);
  EXPECT_EQ(std::string(out), c.result) << c.what;
  EXPECT_EQ(n, c.count) << c.what;
  // The byte just past the limit must keep its fill, also in the rows where the pieces are longer
  // than the limit.
  EXPECT_EQ(out[c.limit], 'Z') << c.what;
  EXPECT_EQ(con.out(), "") << c.what;  // a merge cuts silently
  EXPECT_EQ(st.path_sep, c.sep) << c.what;
}

INSTANTIATE_TEST_SUITE_P(PathNames, MergeTest, ::testing::ValuesIn(kMergeCases), case_name<MergeCase>);

// With no place to write, the count is 0 even though the pieces and the limit are valid.
TEST(PathNames, MergeIntoAbsentBufferReturnsZero) {
  RunState st;
  EXPECT_EQ(PathMerge(st, nullptr, 10, "C:", "d", "n", ".e"), 0);
}

TEST(PathNames, SetSepFindsTheFirstSeparator) {
  RunState st;
  st.path_sep = '#';
  const char* text = "C:\\x/y";
  // Both sides are char pointers, so this compares addresses: the result must point into the
  // caller's own string, here at the backslash at index 2, not at the later slash.
  EXPECT_EQ(PathSetSep(st, text), text + 2);
  EXPECT_EQ(st.path_sep, '\\');
  const char* unix_dir = "/home/u";
  EXPECT_EQ(PathSetSep(st, unix_dir), unix_dir);
  EXPECT_EQ(st.path_sep, '/');
  EXPECT_EQ(PathSetSep(st, "plain"), nullptr);
  EXPECT_EQ(st.path_sep, '/');  // unchanged
}

}  // namespace
