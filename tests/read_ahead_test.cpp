// Asking for pages ahead never changes what is read: runs that overlap, share
// pages, or reach past the end of the file, on a mapped file and on a stream.
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db_input.h"
#include "db_map.h"
#include "harness.h"

namespace {

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + 5);
  return s;
}

TEST(ReadAhead, RequestsLeaveTheBytesAsTheyAre) {
  const std::size_t size = 300000;  // mapped, and not a whole number of pages
  const std::string bytes = pattern(size);
  for (std::uint64_t threshold : {std::uint64_t{1}, std::uint64_t{1} << 40}) {
    SCOPED_TRACE(threshold == 1 ? "mapped" : "stream");
    TempDir dir;
    write_file(dir.file("db"), bytes);
    std::FILE* f = std::fopen(dir.file("db").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    DbInput::set_map_threshold(threshold);
    {
      DbInput in(f);
      EXPECT_EQ(in.mapped(), threshold == 1);
      const std::vector<db_map::Run> runs{{0, 8}, {4, 12}, {4090, 4100}, {299990, 300010}, {400000, 500000}};
      in.will_need(runs.data(), runs.size());
      in.will_need(runs.data(), 0);
      // Records of 90,000 bytes, values at offsets 0, 8, 5000 and 70000: the
      // records foreseen run past the end of the file.
      ReadAhead ahead;
      const std::int64_t offsets[] = {0, 8, 5000, 70000};
      ahead.plan(4, [&](long k) { return offsets[k]; });
      for (std::uint64_t pos = 10; pos < size + 200000; pos += 90000) ahead.ahead(in, pos);
      ahead.ahead(in, 20);  // not foreseen: a record before the last
      std::string back(size, '\0');
      ASSERT_TRUE(in.read(back.data(), size));
      EXPECT_TRUE(back == bytes);
      EXPECT_EQ(in.get_byte(), EOF);
    }
    DbInput::set_map_threshold(1 << 16);
    std::fclose(f);
  }
}

}  // namespace
