#include "db_input.h"

#include <gtest/gtest.h>

#include <algorithm>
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

INSTANTIATE_TEST_SUITE_P(Sizes, DbInputRead, ::testing::Values(Source{"small", 100}, Source{"mapped", 70000}),
                         [](const auto& p) { return std::string(p.param.name); });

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

namespace {

// Sections and the item walker give the same bytes whichever way the file is
// read: mapped, through the stream in buffer-sized parts, and items larger
// than the buffer (cells of very many species) one field at a time.
struct Walk {
  const char* name;
  std::size_t stride;  // bytes per item
  std::size_t items;
  std::uint64_t threshold;  // files at least this large are mapped
};

class DbInputWalk : public ::testing::TestWithParam<Walk> {};

TEST_P(DbInputWalk, SectionsAndItemsGiveTheFileBytes) {
  const Walk w = GetParam();
  TempDir dir;
  const std::string bytes = pattern(8 + w.stride * w.items + 3);
  write_file(dir.file("db"), bytes);
  std::FILE* f = std::fopen(dir.file("db").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  {
    DbInput in(f, w.threshold);
    EXPECT_EQ(in.mapped(), w.threshold == 0);
    Section head;
    ASSERT_TRUE(in.section(8, head));
    EXPECT_EQ(head.pos(), 0u);
    EXPECT_EQ(head.size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data()), 8), bytes.substr(0, 8));
    // The 4 bytes from offset 5 of every item.
    std::string got;
    ASSERT_TRUE(in.items(w.items, w.stride, 5, 4,
                         [&](const unsigned char* p) { got.append(reinterpret_cast<const char*>(p), 4); }));
    std::string want;
    for (std::size_t i = 0; i < w.items; ++i) want += bytes.substr(8 + i * w.stride + 5, 4);
    EXPECT_EQ(got, want);
    EXPECT_EQ(in.pos(), 8 + w.stride * w.items);
    Section tail;
    EXPECT_FALSE(in.section(4, tail));  // 3 bytes left
    EXPECT_EQ(in.remaining(), 0);
  }
  std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Ways, DbInputWalk,
                         ::testing::Values(Walk{"Mapped", 12, 1000, 0}, Walk{"StreamedInParts", 12, 200000, UINT64_MAX},
                                           Walk{"StreamedItemsBeyondTheBuffer", (std::size_t{3} << 19) + 4, 3,
                                                UINT64_MAX},
                                           Walk{"MappedItemsBeyondTheBuffer", (std::size_t{3} << 19) + 4, 3, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// Cell sections give the file's bytes whether viewed in the mapping, read
// into their own buffer once a reader asked for reads (the bytes it asked
// for, then any others it needs), or read from a stream. On a mapped input a
// cell section stays as it was through the sections and item walks that
// follow (a reader keeps the latest whole grid); one that runs past the end
// is refused with the position at the end.
struct CellRead {
  const char* name;
  std::uint64_t threshold;
  bool prefer_reads;
  std::uint64_t from, to;  // the bytes asked to be read, then those of record 2 on
  std::uint64_t from2, to2;
};

class DbInputCells : public ::testing::TestWithParam<CellRead> {};

TEST_P(DbInputCells, CellSectionsGiveTheFileBytes) {
  const CellRead c = GetParam();
  const std::size_t cells = 70001;  // not a whole number of pages
  const std::string bytes = pattern(5 * (2 * cells + 16) + 100);
  TempDir dir;
  write_file(dir.file("db"), bytes);
  std::FILE* f = std::fopen(dir.file("db").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  {
    DbInput in(f, c.threshold);
    EXPECT_EQ(in.mapped(), c.threshold == 0);
    auto text = [](const Section& s, std::uint64_t from, std::uint64_t to) {
      to = std::min<std::uint64_t>(to, s.size());
      from = std::min(from, to);
      return std::string(reinterpret_cast<const char*>(s.data()) + from, to - from);
    };
    std::uint64_t at = 0, from = 0, to = cells;
    for (int record = 0; record < 5; ++record) {
      SCOPED_TRACE(record);
      Section head, grid, after;
      ASSERT_TRUE(in.section(16, head));
      ASSERT_TRUE(in.cells_section(cells, grid));
      EXPECT_EQ(grid.pos(), at + 16);
      EXPECT_EQ(grid.size(), cells);
      auto want = [&](std::uint64_t a, std::uint64_t b) {
        b = std::min<std::uint64_t>(b, cells);
        a = std::min(a, b);
        return bytes.substr(at + 16 + a, b - a);
      };
      EXPECT_EQ(text(grid, from, to), want(from, to));
      if (c.prefer_reads && record == 0) {
        in.read_cells(c.from, c.to);
        from = c.from, to = c.to;
      }
      if (c.prefer_reads && record == 2) {
        // The bytes of the section before, and others for the next: those
        // read stay, the rest is read as it is needed.
        in.need(grid, c.from2, c.to2);
        EXPECT_EQ(text(grid, c.from2, c.to2), want(c.from2, c.to2));
        in.read_cells(c.from2, c.to2);
        from = c.from2, to = c.to2;
      }
      const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
      if (from + 4 <= cells) {
        // Read front to back: the pages before go.
        EXPECT_EQ(grid.get<std::uint32_t>(from), DbInput::decode<std::uint32_t>(raw + at + 16 + from));
        in.passed(grid.pos() + from);
      }
      ASSERT_TRUE(in.section(cells - 16, after));
      std::size_t items = 0;
      ASSERT_TRUE(in.items(4, 4, 0, 4, [&](const unsigned char*) { ++items; }));
      EXPECT_EQ(items, 4u);
      if (in.mapped()) {
        EXPECT_EQ(text(grid, from, to), want(from, to));
        in.need(grid, 0, cells);
        EXPECT_EQ(text(grid, 0, cells), bytes.substr(at + 16, cells));
      }
      at += 2 * cells + 16;
      ASSERT_EQ(in.pos(), at);
    }
    Section past;
    EXPECT_FALSE(in.cells_section(bytes.size(), past));
    EXPECT_EQ(in.remaining(), 0);
  }
  std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Ways, DbInputCells,
                         ::testing::Values(CellRead{"Mapped", 0, false, 0, 0, 0, 0},
                                           CellRead{"ReadWhole", 0, true, 0, 70001, 0, 70001},
                                           CellRead{"ReadPartsThenMore", 0, true, 5000, 9000, 100, 60000},
                                           CellRead{"ReadPartsThenOthersApart", 0, true, 100, 200, 50000, 90000},
                                           CellRead{"ReadNothingThenPart", 0, true, 80000, 90000, 4, 12},
                                           CellRead{"Streamed", UINT64_MAX, true, 3, 40000, 0, 70001}),
                         [](const auto& p) { return std::string(p.param.name); });

// A section read from the stream is refused at once when the file cannot
// hold it, before a buffer is made for a length taken on trust.
TEST(DbInput, SectionLongerThanTheStreamIsRefused) {
  std::string bytes = pattern(64);
#ifdef _WIN32
  // No in-memory streams on Windows: a file read through the stream.
  TempDir dir;
  write_file(dir.file("db"), bytes);
  std::FILE* f = std::fopen(dir.file("db").c_str(), "rb");
  const std::uint64_t threshold = UINT64_MAX;
#else
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  const std::uint64_t threshold = kDefaultMapThreshold;
#endif
  ASSERT_NE(f, nullptr);
  {
    DbInput in(f, threshold);
    Section s;
    EXPECT_FALSE(in.section(std::uint64_t{1} << 40, s));
    EXPECT_EQ(in.remaining(), 0);
    EXPECT_EQ(s.data(), nullptr);
  }
  std::fclose(f);
}

}  // namespace
