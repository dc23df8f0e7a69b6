#include "db_input.h"

#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

// The same bytes read through a mapped file, a stream that only reads, and an in-memory stream.
struct Source {
  const char* name;
  std::size_t size;
};

class DbInputRead : public ::testing::TestWithParam<Source> {};

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

TEST_P(DbInputRead, ReadsSkipsAndStopsShortAtTheEnd) {
  TempDir dir;
  std::string bytes = pattern(GetParam().size);
  write_file(dir.file("db"), bytes);
  std::FILE* f = std::fopen(dir.file("db").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  {
    DbInput in(f);
    EXPECT_EQ(in.mapped(), GetParam().size >= 65536);
    EXPECT_EQ(in.remaining(), static_cast<std::int64_t>(bytes.size()));
    std::int32_t v = 0;
    ASSERT_TRUE(in.get(v));
    std::int32_t want;
    std::memcpy(&want, bytes.data(), 4);
    EXPECT_EQ(v, want);
    ASSERT_TRUE(in.skip(bytes.size() - 10));
    EXPECT_EQ(in.get_byte(), static_cast<unsigned char>(bytes[bytes.size() - 6]));
    unsigned char tail[8];
    EXPECT_FALSE(in.read(tail, sizeof tail));  // 5 left
    EXPECT_EQ(in.remaining(), 0);
    EXPECT_EQ(in.get_byte(), EOF);
  }
  std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DbInputRead,
                         ::testing::Values(Source{"small", 100}, Source{"mapped", 70000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DbInput, InMemoryStreamTellsItsSize) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no in-memory streams (fmemopen)";
#else
  std::string bytes = pattern(64);
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(f, nullptr);
  {
    DbInput in(f);
    EXPECT_FALSE(in.mapped());
    EXPECT_EQ(in.remaining(), 64);
    EXPECT_TRUE(in.skip(60));
    EXPECT_FALSE(in.skip(10));
    EXPECT_EQ(in.remaining(), 0);
  }
  std::fclose(f);
#endif
}

}  // namespace
