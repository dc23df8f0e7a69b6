// Counted memory, ranged arrays and the item pool: ranges and their FATAL
// texts, element order, pool rounding and chaining, the byte counters.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "Heap.h"
#include "case_names.h"
#include "expect_stop.h"
#include "harness.h"

// Requests the system cannot satisfy must come back as null so that the heap
// can report them; the sanitizer's allocator would otherwise abort the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// A run state on captured console streams with a log open, so that the
// location line of a report can be seen as well.
struct HeapFixture : ::testing::Test {
  Console con{""};
  RunState st;
  std::FILE* log = temp_stream();

  HeapFixture() {
    con.attach(st);
    st.log_file = log;  // closed with the run state
  }

  std::string log_text() {
    std::fflush(log);
    std::rewind(log);
    std::string s;
    int c;
    while ((c = std::fgetc(log)) != EOF) s += static_cast<char>(c);
    return s;
  }

  // Runs f, which must end in a FATAL report; returns the error stream.
  std::string fatal(const std::function<void()>& f) {
    expect_stop(f);
    EXPECT_EQ(con.out(), "");
    return con.err();
  }
};

struct RangeCase {
  const char* what;
  std::function<void(RunState&)> make;
  std::string text;           // the message after "FATAL "
  std::int64_t bytes_before;  // counted before the failing check
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.what; }

// The largest index range a long holds that still shows a size far past the
// machine's memory.
#if LONG_MAX > INT32_MAX
constexpr long kHuge = 1L << 40;
#else
constexpr long kHuge = LONG_MAX;
#endif

const RangeCase kRangeCases[] = {
    {"empty vector", [](RunState& st) { alc_vector<double>(st, 1, 0, "x"); }, "Max index(0) < min index(1): x", 0},
    {"vector with hi far below lo", [](RunState& st) { alc_vector<double>(st, 5, -3, "xf"); },
     "Max index(-3) < min index(5): xf", 0},
    {"matrix without rows", [](RunState& st) { alc_matrix<double>(st, 2, 1, 1, 4, "cp"); },
     "Max index(1) < min index(2): cp", 0},
    {"matrix without columns fails at the second check",
     [](RunState& st) { alc_matrix<double>(st, 1, 3, 1, 0, "windz"); }, "Max index(0) < min index(1): windz", 3 * 8},
    {"matrix with negative columns", [](RunState& st) { alc_matrix<std::int32_t>(st, 1, 3, 1, -1, "ibl"); },
     "Max index(-3) < min index(1): ibl", 3 * 8},
    {"cube without planes", [](RunState& st) { alc_cube<double>(st, 1, 0, 1, 2, 1, 2, "p"); },
     "Max index(0) < min index(1): p", 0},
    {"cube without rows", [](RunState& st) { alc_cube<double>(st, 1, 2, 1, 0, 1, 2, "p"); },
     "Max index(0) < min index(1): p", 2 * 8},
    {"cube without cells", [](RunState& st) { alc_cube<std::int32_t>(st, 1, 2, 1, 3, 2, 1, "icell"); },
     "Max index(1) < min index(2): icell", 2 * 8 + 6 * 8},
    // References are counted, not obtained: 8 TiB of plane references from a
    // file's range must not stand between the reader and the range report.
    {"cube with 2^40 planes (2^31 where long has 32 bits) and no rows",
     [](RunState& st) { alc_cube<double>(st, 1, kHuge, 1, 0, 1, 2, "p"); }, "Max index(0) < min index(1): p",
     std::int64_t{8} * kHuge},
    {"matrix with 2^40 rows (2^31 where long has 32 bits) and no columns",
     [](RunState& st) { alc_matrix<double>(st, 1, kHuge, 1, 0, "cp"); }, "Max index(0) < min index(1): cp",
     std::int64_t{8} * kHuge},
};

class RangeTest : public HeapFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, ReportsFatalWithTheRangeText) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(fatal([&] { c.make(st); }), "FATAL " + c.text + "\n") << c.what;
  EXPECT_EQ(log_text(), "FATAL  (file Heap, line 219)\n " + c.text + "\n") << c.what;
  EXPECT_EQ(st.bytes_allocated, c.bytes_before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Heap, RangeTest, ::testing::ValuesIn(kRangeCases), case_name<RangeCase>);

using HeapTest = HeapFixture;

TEST_F(HeapTest, VectorsAreZeroFilledAndAddressedFromTheirLowIndex) {
  RVec<double> one = alc_vector<double>(st, 1, 1, "x");
  EXPECT_EQ(one.size(), 1);
  EXPECT_EQ(one[1], 0.0);

  RVec<double> xf = alc_vector<double>(st, -1, 40, "xf");
  EXPECT_EQ(xf.size(), 42);
  for (long i = -1; i <= 40; ++i) EXPECT_EQ(xf[i], 0.0);
  xf[-1] = 7.0;
  xf[40] = 9.0;
  EXPECT_EQ(xf.data[0], 7.0);
  EXPECT_EQ(xf.data[41], 9.0);
}

TEST_F(HeapTest, MatrixRowsLieOneAfterTheOther) {
  RMat<std::int32_t> m = alc_matrix<std::int32_t>(st, 1, 3, 0, 6, "ibl");
  EXPECT_EQ(st.bytes_allocated, 3 * 8 + 3 * 7 * 4);  // row references, then the data
  for (long r = 1; r <= 3; ++r) {
    for (long c = 0; c <= 6; ++c) {
      EXPECT_EQ(m[r][c], 0);
      m[r][c] = static_cast<std::int32_t>(10 * r + c);
    }
  }
  for (long r = 1; r <= 3; ++r) {
    for (long c = 0; c <= 6; ++c) EXPECT_EQ(m.data[(r - 1) * 7 + c], 10 * r + c);
  }
  EXPECT_EQ(&m.at(2, 3), &m[2][3]);
}

TEST_F(HeapTest, CubeCellsRunFastestAlongK) {
  RCube<double> p = alc_cube<double>(st, -1, 0, 2, 4, -2, 1, "p");
  EXPECT_EQ(st.bytes_allocated, 2 * 8 + 6 * 8 + 24 * 8);
  for (long i = -1; i <= 0; ++i)
    for (long j = 2; j <= 4; ++j)
      for (long k = -2; k <= 1; ++k) {
        EXPECT_EQ(p(i, j, k), 0.0);
        p(i, j, k) = static_cast<double>(100 * i + 10 * j + k);
      }
  for (long i = -1; i <= 0; ++i)
    for (long j = 2; j <= 4; ++j)
      for (long k = -2; k <= 1; ++k) EXPECT_EQ(p.data[((i + 1) * 3 + (j - 2)) * 4 + (k + 2)], 100 * i + 10 * j + k);
  EXPECT_TRUE(p.contains(0, 4, 1));
  EXPECT_FALSE(p.contains(1, 4, 1));
  EXPECT_FALSE(p.contains(0, 4, -3));
}

TEST_F(HeapTest, CubeWithoutDataMakesTheChecksAndReferencesOnly) {
  RCube<double> p = alc_cube_ranges<double>(st, 1, 2, 1, 3, 1, 4, "p");
  EXPECT_FALSE(p.exists());
  EXPECT_EQ(p.nj, 3);
  EXPECT_EQ(p.nk, 4);
  EXPECT_EQ(st.bytes_allocated, 2 * 8 + 6 * 8);
  EXPECT_EQ(fatal([&] { alc_cube_ranges<double>(st, 1, 2, 1, 3, 4, 3, "p"); }),
            "FATAL Max index(3) < min index(4): p\n");
}

TEST_F(HeapTest, FivePathVectorsForTenPathsAreCounted) {
  alc_vector<double>(st, 1, 10, "x");
  alc_vector<double>(st, 1, 10, "y");
  alc_vector<double>(st, 1, 10, "z");
  alc_vector<std::int32_t>(st, 1, 10, "id");
  alc_vector<double>(st, 1, 10, "wp");
  EXPECT_EQ(st.bytes_allocated, 4 * 8 * 10 + 4 * 10);
  EXPECT_EQ(st.bytes_freed, 0);
}

TEST_F(HeapTest, ZeroBytesIsTooSmall) {
  EXPECT_EQ(fatal([&] { alc_e(st, 0, "temppath1"); }), "FATAL temppath1 too small to allocate\n");
  EXPECT_EQ(log_text(), "FATAL  (file Heap, line 57)\n temppath1 too small to allocate\n");
}

TEST_F(HeapTest, UnsatisfiableRequestIsFatalAndStillCounted) {
  std::uint64_t huge = std::uint64_t{1} << 62;
  EXPECT_EQ(fatal([&] { alc_e(st, huge, "big"); }), "FATAL Insufficient memory to allocate: big\n");
  EXPECT_EQ(st.bytes_allocated, static_cast<std::int64_t>(huge));
  std::string logged = log_text();
  EXPECT_EQ(logged,
            "alc_e: 4611686018427387904 bytes allocated, 0 freed, 4611686018427387904 net\n"
            "Attempting to allocate 4611686018427387904 bytes\n"
            "FATAL  (file Heap, line 77)\n Insufficient memory to allocate: big\n");
}

TEST_F(HeapTest, SizesBeyondSixtyFourBitsSaturateIntoTheMemoryReport) {
  st.bytes_allocated = INT64_MAX - 10;  // a counter near its end must not wrap
#if LONG_MAX > INT32_MAX
  auto huge = [&] { alc_cube<double>(st, 1, 2, 1, 2, 1, INT64_MAX / 2, "p"); };
#else
  auto huge = [&] { alc_cube<double>(st, 1, LONG_MAX, 1, LONG_MAX, 1, LONG_MAX, "p"); };
#endif
  EXPECT_EQ(fatal(huge), "FATAL Insufficient memory to allocate: p\n");
  EXPECT_EQ(st.bytes_allocated, INT64_MAX);
}

// 2^32 + 8 bytes: a 32-bit byte count would wrap to 8. Whether or not the
// machine grants the block, the full size is what gets counted.
TEST_F(HeapTest, ByteCountsAreSixtyFourBit) {
  const long n = (1L << 29) + 1;
  bool granted = false;
  const auto refused = stop_of([&] {
    RVec<double> v = alc_vector<double>(st, 1, n, "p");
    granted = true;
    EXPECT_EQ(v[n], 0.0);
    v[n] = 1.0;
    EXPECT_EQ(v[n], 1.0);
  });
  if (refused) {
    EXPECT_EQ(con.err(), "FATAL Insufficient memory to allocate: p\n");
  }
  EXPECT_EQ(st.bytes_allocated, (std::int64_t{1} << 32) + 8) << (granted ? "granted" : "refused");
}

// Growing by a little (realloc in place) and many times over (fresh memory
// and a copy) must look the same, for small blocks and for the large ones
// that ask for large pages.
TEST_F(HeapTest, GrownMatrixKeepsItsRowsAndZeroesTheNewOnes) {
  struct Growth {
    long rows, grown;
  };
  for (const Growth g : {Growth{2, 6}, Growth{2, 17}, Growth{1, 64}, Growth{200000, 300000}, Growth{2, 300000},
                         Growth{300000, 2500000}}) {
    SCOPED_TRACE(testing::Message() << g.rows << " rows to " << g.grown);
    RMat<double> cp = alc_matrix<double>(st, 1, g.rows, 1, 3, "cp");
    for (long r = 1; r <= g.rows; ++r) cp[r][3] = 5.0 + static_cast<double>(r);
    std::int64_t before = st.bytes_allocated;
    grow_matrix_rows(st, cp, g.grown, "cp");
    EXPECT_EQ(cp.rhi, g.grown);
    long kept = 0, zero = 0;
    for (long r = 1; r <= g.rows; ++r) kept += cp[r][3] == 5.0 + static_cast<double>(r) ? 1 : 0;
    for (long r = g.rows + 1; r <= g.grown; ++r)
      for (long c = 1; c <= 3; ++c) zero += cp[r][c] == 0.0 ? 1 : 0;
    EXPECT_EQ(kept, g.rows);
    EXPECT_EQ(zero, (g.grown - g.rows) * 3);
    EXPECT_EQ(st.bytes_allocated - before, (g.grown - g.rows) * 3 * 8);
    cp[g.grown][1] = 1.0;                         // the grown block is the matrix's own (the sanitizer build checks)
    grow_matrix_rows(st, cp, g.grown - 1, "cp");  // never shrinks
    EXPECT_EQ(cp.rhi, g.grown);
  }
}

struct RoundCase {
  std::int64_t asked;
  std::int32_t taken;
};

TEST_F(HeapTest, PoolItemsAreRoundedUpToEightBytes) {
  const RoundCase cases[] = {{1, 8}, {8, 8}, {16, 16}, {17, 24}, {0, 0}, {23, 24}};
  PoolBlock* pool = pool_new(st, 20000, "block-size");
  for (const RoundCase& c : cases) {
    std::int32_t used = pool->used;
    auto* item = static_cast<unsigned char*>(pool_alloc(st, pool, c.asked, "pyx-path"));
    EXPECT_EQ(item, pool->mem + used) << c.asked;
    EXPECT_EQ(pool->used - used, c.taken) << c.asked;
    EXPECT_EQ((item - pool->mem) % 8, 0) << c.asked;
  }
}

TEST_F(HeapTest, FullBlockChainsANewOneOfTheSameSize) {
  PoolBlock* pool = pool_new(st, 2000, "block-size");
  PoolBlock* first = pool;
  EXPECT_EQ(first->size, 2000);
  EXPECT_EQ(first->used, kPoolHeaderSize);
  EXPECT_EQ(first->older, nullptr);
  EXPECT_EQ(first->newer, nullptr);
  EXPECT_EQ(st.bytes_allocated, 2000);

  for (int n = 0; n < 124; ++n) {
    auto* node = static_cast<SampleNode*>(pool_alloc(st, pool, 16, "pyx-path"));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(node), first->mem + 16 + 16 * n);
    EXPECT_EQ(*reinterpret_cast<std::uint64_t*>(node), 0u);  // zero-filled
  }
  EXPECT_EQ(pool, first);
  EXPECT_EQ(first->used, 2000);
  EXPECT_EQ(st.bytes_allocated, 2000);

  void* item125 = pool_alloc(st, pool, 16, "pyx-path");
  ASSERT_NE(pool, first);
  EXPECT_EQ(first->newer, pool);
  EXPECT_EQ(pool->older, first);
  EXPECT_EQ(pool->newer, nullptr);
  EXPECT_EQ(pool->size, 2000);
  EXPECT_EQ(pool->used, 32);
  EXPECT_EQ(item125, pool->mem + 16);
  EXPECT_EQ(st.bytes_allocated, 4000);
}

TEST_F(HeapTest, ItemFillingAnEmptyBlockExactlyFits) {
  PoolBlock* pool = pool_new(st, 2000, "block-size");
  PoolBlock* first = pool;
  pool_alloc(st, pool, 1984, "pyx-time");
  EXPECT_EQ(pool, first);
  EXPECT_EQ(pool->used, 2000);
}

TEST_F(HeapTest, ItemLargerThanABlockIsFatalAfterTheBlockIsObtained) {
  PoolBlock* pool = pool_new(st, 2000, "block-size");
  EXPECT_EQ(fatal([&] { pool_alloc(st, pool, 1985, "pyx-time"); }),
            "FATAL Requested size larger than block for pyx-time\n");
  EXPECT_EQ(log_text(), "FATAL  (file Heap, line 501)\n Requested size larger than block for pyx-time\n");
  EXPECT_EQ(st.bytes_allocated, 4000);
}

// Item sizes are 16-bit quantities; a larger or negative request is refused
// before it can wrap into a small one.
TEST_F(HeapTest, ItemOutsideTheSixteenBitRangeIsRefused) {
  PoolBlock* pool = pool_new(st, 200000, "block-size");
  pool_alloc(st, pool, 65528, "pyx-path");
  EXPECT_EQ(pool->used, 16 + 65528);
  for (std::int64_t size : {std::int64_t{65529}, std::int64_t{-1}}) {
    Console fresh("");
    fresh.attach(st);
    SCOPED_TRACE(size);
    expect_stop([&] { pool_alloc(st, pool, size, "pyx-path"); });
    EXPECT_EQ(fresh.err(), "FATAL Requested size larger than block for pyx-path\n") << size;
    EXPECT_EQ(pool->used, 16 + 65528) << size;
  }
}

TEST_F(HeapTest, EmptyPoolBlockIsTooSmall) {
  EXPECT_EQ(fatal([&] { pool_new(st, 0, "block-size"); }), "FATAL block-size too small to allocate\n");
}

}  // namespace
