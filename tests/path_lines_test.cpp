// The flow-path records read fast must give what the literal fscanf loop
// gives: the same ids and coordinates bit for bit, and the stream left at the
// same byte with the same end-of-file state, whatever the records hold; where
// fscanf reads fewer than four numbers of a record the read stops there.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "db_map.h"
#include "driver.h"
#include "harness.h"
#include "pld_text.h"

namespace {

struct Paths {
  std::vector<long long> id;
  std::vector<double> x, y, z;
  std::int64_t pos = 0;  // the exact byte, as the seam tells it on every platform
  bool eof = false;
  std::size_t short_at = 0;  // the first record of fewer than four numbers (1-based), 0: none
  std::string out;           // the reader's console text
};

std::int32_t narrow(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// The loop as it was: fscanf for every record from the first path line.
Paths literal(const std::string& file, long start, int npaths) {
  Paths r;
  std::FILE* f = std::fopen(file.c_str(), "r");
  EXPECT_NE(f, nullptr);
  std::fseek(f, start, SEEK_SET);
  r.id.assign(static_cast<std::size_t>(npaths), 0);
  r.x.assign(r.id.size(), 0.0);
  r.y.assign(r.id.size(), 0.0);
  r.z.assign(r.id.size(), 0.0);
  for (std::size_t i = 0; i < r.id.size(); ++i) {
    long long pid = r.id[i];
    double px = 0, py = 0, pz = 0;
    int got = std::fscanf(f, "%lld %lf %lf %lf\n", &pid, &px, &py, &pz);
    if (got < 4 && r.short_at == 0) r.short_at = i + 1;
    if (got >= 1) r.id[i] = narrow(pid);
    if (got >= 2) r.x[i] = px;
    if (got >= 3) r.y[i] = py;
    if (got >= 4) r.z[i] = pz;
  }
  r.pos = db_map::tell(f);
  r.eof = std::feof(f) != 0;
  std::fclose(f);
  return r;
}

Paths through_reader(const std::string& file, int npaths) {
  Paths r;
  Console con("");
  RunState st;
  con.attach(st);
  st.pld_input = file;
  // A record of fewer than four numbers stops the read: the records before it are kept.
  try {
    read_project_file(st, false);
  } catch (const RunStop&) {
    r.short_at = 1;
  }
  r.out = con.out();
  EXPECT_EQ(st.npaths, npaths);
  for (long i = 1; i <= st.npaths; ++i) {
    r.id.push_back(st.id[i]);
    r.x.push_back(st.x[i]);
    r.y.push_back(st.y[i]);
    r.z.push_back(st.z[i]);
  }
  r.pos = db_map::tell(st.pld_file);
  r.eof = std::feof(st.pld_file) != 0;
  return r;
}

void expect_same(const Paths& got, const Paths& want, const std::string& records) {
  ASSERT_EQ(got.id.size(), want.id.size());
  EXPECT_EQ(got.short_at != 0, want.short_at != 0) << got.out << records.substr(0, 2000);
  const std::size_t same_rows = want.short_at != 0 ? want.short_at - 1 : want.id.size();
  for (std::size_t i = 0; i < same_rows; ++i) {
    bool same = got.id[i] == want.id[i] &&
                std::bit_cast<std::uint64_t>(got.x[i]) == std::bit_cast<std::uint64_t>(want.x[i]) &&
                std::bit_cast<std::uint64_t>(got.y[i]) == std::bit_cast<std::uint64_t>(want.y[i]) &&
                std::bit_cast<std::uint64_t>(got.z[i]) == std::bit_cast<std::uint64_t>(want.z[i]);
    if (!same) {
      ADD_FAILURE() << "path " << i + 1 << " differs in records:\n" << records.substr(0, 2000);
      return;
    }
  }
  if (want.short_at != 0) {
    EXPECT_NE(got.out.find(": expected a flow path \"id x y z\", found "), std::string::npos) << got.out;
    return;
  }
  EXPECT_EQ(got.pos, want.pos) << records.substr(0, 2000);
  EXPECT_EQ(got.eof, want.eof) << records.substr(0, 2000);
}

// Writes a project file with these records after its header and compares
// the two ways of reading `npaths` of them.
void compare(const std::string& records, int npaths) {
  TempDir dir;
  PldText pld;
  pld.paths_line = std::to_string(npaths) + " 0.05";
  pld.path_lines.clear();
  const std::string head = pld.text();
  write_file(dir.file("case.pld"), head + records);
  Paths want = literal(dir.file("case.pld"), static_cast<long>(head.size()), npaths);
  Paths got = through_reader(dir.file("case.pld"), npaths);
  expect_same(got, want, records);
}

class Records {
 public:
  explicit Records(std::uint64_t seed) : rng_(seed) {}

  std::string space(bool may_be_empty = false) {
    static const char kSpaces[] = {' ', ' ', ' ', '\t', '\n', '\r', '\v', '\f'};
    std::string s;
    int n = static_cast<int>(pick(3)) + (may_be_empty ? 0 : 1);
    for (int i = 0; i < n; ++i) s += kSpaces[pick(sizeof kSpaces)];
    return s;
  }

  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  }

  std::string sign() {
    switch (pick(4)) {
      case 0: return "-";
      case 1: return "+";
      default: return "";
    }
  }

  // Ids of up to 18 digits, or with `long_ids` sometimes up to 25 (beyond
  // 64 bits: fscanf saturates them).
  std::string id(bool long_ids) {
    return sign() + digits(1 + static_cast<int>(pick(long_ids && pick(8) == 0 ? 25 : 18)));
  }

  std::string number() {
    static const char* kSpecial[] = {
        "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "1e400",
        "1.7976931348623157e308", "1.7976931348623159e308", "2.2250738585072011e-308", "-0", "0.1", "9007199254740993",
        "123456789012345678901234567890.5e-10", "0.30000000000000004440892098500626",
        // the edges of exact decimals: 2^53 digits, 10^22
        "9007199254740992", "900719925474099.3", "9007199254740992e-22", "1e22", "1e23", "4.5e-22", "4.5e-23",
        "1234567890123456789", "0.0000000000000000000001", "-0.000", "00000000000000000000001.5", "7e0000", "7e-00001"};
    switch (pick(9)) {
      case 0: return kSpecial[pick(sizeof kSpecial / sizeof kSpecial[0])];
      case 1: return sign() + digits(1 + static_cast<int>(pick(3)));
      case 2: return sign() + "." + digits(1 + static_cast<int>(pick(6)));
      case 3: return sign() + digits(1 + static_cast<int>(pick(3))) + ".";
      case 4: return sign() + digits(1 + static_cast<int>(pick(25))) + "." + digits(static_cast<int>(pick(30)));
      case 5:
        return sign() + digits(1 + static_cast<int>(pick(3))) + "." + digits(static_cast<int>(pick(4))) +
               (pick(2) ? "e" : "E") + sign() + digits(1 + static_cast<int>(pick(3)));
      default: return sign() + digits(1 + static_cast<int>(pick(3))) + "." + digits(1 + static_cast<int>(pick(4)));
    }
  }

  // Something fscanf reads differently, or only in part.
  std::string odd() {
    static const char* kOdd[] = {"1e",    "1e+", "abc", "inf", "nan",  "-",   "+",    ".",    "0x1p3",
                                 "1.5.5", "12#", "7,5", "--3", "1e5x", "3-4", "\x01", "1\xff"};
    return kOdd[pick(sizeof kOdd / sizeof kOdd[0])];
  }

  std::string record(int odd_percent) {
    std::string parts[4] = {id(odd_percent > 0), number(), number(), number()};
    if (static_cast<int>(pick(100)) < odd_percent) parts[pick(4)] = odd();
    std::string s = space(true) + parts[0];
    int n = odd_percent > 0 && pick(30) == 0 ? static_cast<int>(pick(4)) : 4;  // sometimes a short record
    for (int k = 1; k < n; ++k) s += space() + parts[k];
    if (odd_percent > 0 && pick(10) == 0) s += " ! comment";
    return s + space() + (pick(3) == 0 ? "\n" : "");
  }

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

 private:
  std::mt19937_64 rng_;
};

// The reference here is glibc's fscanf, which the reader follows. MinGW's
// fscanf rounds some long decimals one unit off and leaves the end-of-file
// flag clear after trailing white space; the reader keeps the correctly
// rounded values of the Linux build.
#ifdef _WIN32
#define CFDLINK_SKIP_ON_MINGW_SCANF() GTEST_SKIP() << "MinGW's fscanf is no rounding reference (see above)"
#else
#define CFDLINK_SKIP_ON_MINGW_SCANF() static_cast<void>(0)
#endif

TEST(PathLines, PlainRecordsReadLikeFscanf) {
  CFDLINK_SKIP_ON_MINGW_SCANF();
  Records gen(1);
  for (int trial = 0; trial < 300; ++trial) {
    std::string text;
    int n = 1 + static_cast<int>(gen.pick(60));
    for (int i = 0; i < n; ++i) text += gen.record(0) + "\n";
    compare(text, n);
  }
}

// An odd record anywhere hands that record and the rest to fscanf.
TEST(PathLines, OddRecordsReadLikeFscanf) {
  CFDLINK_SKIP_ON_MINGW_SCANF();
  Records gen(2);
  for (int trial = 0; trial < 600; ++trial) {
    std::string text;
    int n = 1 + static_cast<int>(gen.pick(40));
    for (int i = 0; i < n; ++i) text += gen.record(15) + "\n";
    // Fewer records announced than there are, or more (as many as the
    // bytes after the count can hold).
    int announced = n + static_cast<int>(gen.pick(5)) - 2;
    if (announced < 1) announced = 1;
    if (announced > static_cast<int>(text.size())) announced = static_cast<int>(text.size());
    compare(text, announced);
  }
}

// The end of the file right after a number, after the id, inside the white
// space, or inside a record.
TEST(PathLines, EndsOfTheFileReadLikeFscanf) {
  CFDLINK_SKIP_ON_MINGW_SCANF();
  const char* ends[] = {"1 2 3 4",
                        "1 2 3 4   ",
                        "1 2 3 4\n\n\t",
                        "1 2 3",
                        "1",
                        "1 ",
                        "1 2 3 4e",
                        "1 2 3 4.",
                        "1 2 3 -",
                        "1 2 3 .5",
                        "",
                        "  \n",
                        "5 6 7 8\n9 1.5 2.5 3.5e2",
                        "5 6 7 8\n9"};
  for (const char* e : ends) {
    for (int npaths : {1, 2, 3}) compare(e, npaths);
  }
}

// Records that cross the reader's buffer, and one longer than it.
TEST(PathLines, LongFilesReadLikeFscanf) {
  CFDLINK_SKIP_ON_MINGW_SCANF();
  Records gen(3);
  std::string text;
  int n = 0;
  while (text.size() < (std::size_t{3} << 18)) {
    text += gen.record(0) + "\n";
    ++n;
  }
  compare(text, n);
  compare(std::string(300000, ' ') + "1 2 3 4\n" + text, n + 1);
  compare(text + "\n", n + 3);
}

// Short decimals every fscanf rounds alike, with either kind of line end
// (a text stream on Windows turns CR LF into LF): the reader and fscanf end
// at the same byte, after plain records, at an odd one, and short of the end.
TEST(PathLines, EitherLineEndLeavesTheStreamWhereFscanfDoes) {
  struct Case {
    const char* records;
    int npaths;
  };
  const Case cases[] = {
      {"1 1.5 2.25 3\n2 -4 0.5 6.125\n3 7 8 9\nafter the paths\n", 3},
      {"1 1.5 2.25 3\n2 -4 0.5 6.125\nafter the paths\n", 1},
      {"1 1.5 2.25 3\n2 x 0.5 6.125\n3 7 8 9\nafter the paths\n", 3},
      {"1 1.5 2.25 3\n\n\n  2 -4 0.5\n 6.125 3 7 8 9 ! note\nafter\n", 3},
  };
  for (const char* eol : {"\n", "\r\n"}) {
    for (const Case& c : cases) {
      std::string text;
      for (const char* p = c.records; *p != '\0'; ++p) text += *p == '\n' ? std::string(eol) : std::string(1, *p);
      SCOPED_TRACE(text);
      compare(text, c.npaths);
    }
  }
}

}  // namespace
