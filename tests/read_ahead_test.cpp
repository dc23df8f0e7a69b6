// Asking for pages ahead never changes what is read: runs that overlap, share
// pages, or reach past the end of the file, on a mapped file and on a stream.
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db_input.h"
#include "db_map.h"
#include "test_files.h"

namespace {

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + 5);
  return s;
}

TEST(ReadAhead, RequestsLeaveTheBytesAsTheyAre) {
  const std::size_t size = 300000;  // mapped, and not a whole number of pages
  const std::uint64_t record = 90000;
  const std::string bytes = pattern(size);
  for (std::uint64_t threshold : {std::uint64_t{1}, std::uint64_t{1} << 40}) {
    SCOPED_TRACE(threshold == 1 ? "mapped" : "stream");
    TempDir dir;
    write_file(dir.file("db"), bytes);
    std::FILE* f = std::fopen(dir.file("db").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    {
      DbInput in(f, threshold);
      EXPECT_EQ(in.mapped(), threshold == 1);
      // Records of 90,000 bytes, values at offsets 0, 8, 5000 and 70000: the
      // records foreseen run past the end of the file.
      ReadAhead ahead;
      const std::int64_t offsets[] = {0, 8, 5000, 70000};
      ahead.plan(4, [&](long k) { return offsets[k]; });
      std::string back;
      for (Section s; in.section(record, s);) {
        ahead.ahead(in, s);
        ahead.ahead(in, s);  // again for the same record: not foreseen
        const std::vector<db_map::Run> runs{{0, 8}, {4, 12}, {4090, 4100}, {299990, 300010}, {400000, 500000}};
        in.will_need(s, runs.data(), runs.size());
        in.will_need(s, runs.data(), 0);
        back.append(reinterpret_cast<const char*>(s.data()), s.size());
      }
      EXPECT_EQ(back.size(), size / record * record);
      EXPECT_TRUE(back == bytes.substr(0, back.size()));
    }
    std::fclose(f);
  }
}

// A record is read through (not asked for page by page) when the pages its
// values lie on make a quarter of its bytes or more: values less than a page
// apart share a run, and each run counts its bytes and one page more.
TEST(ReadAhead, DenseRecordsAreThoseWhoseValuesTouchAQuarterOfTheirBytes) {
  const std::uint64_t page = db_map::page_size();
  struct Case {
    const char* name;
    std::vector<std::int64_t> offsets;
    std::uint64_t covered;  // bytes the runs count
  };
  const Case cases[] = {
      {"one value", {4000}, 8 + page},
      {"one run", {0, 8, 16}, 24 + page},
      {"less than a page apart: one run", {0, 4100}, 4108 + page},
      {"a page apart: one run", {0, 4104}, 4112 + page},
      {"more than a page apart: two runs", {0, 4105}, 2 * (8 + page)},
      {"three runs, two joined", {0, 1000, 100000}, 1008 + page + 8 + page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadAhead ahead;
    ahead.plan(static_cast<long>(c.offsets.size()), [&](long k) { return c.offsets[static_cast<std::size_t>(k)]; });
    EXPECT_TRUE(ahead.dense(4 * c.covered));
    EXPECT_FALSE(ahead.dense(4 * c.covered + 1));
  }
}

}  // namespace
