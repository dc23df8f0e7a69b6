// Hostile inputs, one row each: databases truncated at every section, zero,
// negative and 32-bit-overflowing counts, blocks outside the grid, NaN and
// infinities, broken project files, empty files and folders in place of
// files. Every row runs the built binary under a 2 GiB address-space limit
// (in the sanitizer build: ASan's own limits, since its shadow memory needs
// more address space than that) and must end with status 1 and its message,
// never with a signal, a sanitizer report or an unbounded allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "case_names.h"
#include "cfdlink_testdata.h"
#include "harness.h"
#include "scenes.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CFDLINK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in its own nested #if because a preprocessor without __has_feature could
// not parse the call, even behind a defined() check on the same line.
#define CFDLINK_UNDER_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

// Comparisons with NaN are false, so a range check written as "refuse if below or above" lets it
// through. The NaN rows probe for that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The two ends of the 32-bit range: adding 1 to the one or subtracting 1 from the other no longer
// fits, which is what rows using them provoke in sizes and index ranges.
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// The default ending of the second run of a row, where the program gets as far as the first
// question and finds no input.
const std::string kEnded = "\nStandard input has ended before the question was answered,exit\n";
// A completed conversion is also expected to exit with status 1, so this text, not the status,
// tells success from a refusal.
const std::string kVexaDone = "Create wppc link from Vexa successfull\n";
const std::string kPyxDone = "\nCreate wppc link from PYX successfull\n";
const std::string kNotMatched = "Error reading CDB file created by PYX: bytes not matched, exit\n";
const std::string kNotOnSurface = "is not on a building surface, exit\n";

// The binary in folder cwd with `case.pld` as its argument, under the memory
// limit; input null means standard input is /dev/null.
RunResult run_limited(const std::string& cwd, const std::string* input) {
#if defined(_WIN32)
  // No address-space limit for one process from the command line here.
  std::string cmd = shell_quote(CFDLINK_BINARY);
#elif defined(CFDLINK_UNDER_ASAN)
  std::string cmd =
      "ASAN_OPTIONS=exitcode=86:hard_rss_limit_mb=2048:max_allocation_size_mb=2048:allocator_may_return_null=1 "
      "TSAN_OPTIONS=exitcode=88:hard_rss_limit_mb=2048:max_allocation_size_mb=2048:allocator_may_return_null=1 ";
  cmd += shell_quote(CFDLINK_BINARY);
#else
  std::string cmd = "sh -c 'ulimit -v 2097152 && exec \"$0\" \"$@\"' ";
  cmd += shell_quote(CFDLINK_BINARY);
#endif
  cmd += " case.pld";
  return run_shell(cwd, cmd, input);
}

// ---------------------------------------------------------------------------
// The inputs: one box on the ground of a 4 x 4 x 3 grid of unit cells, with an
// opening on each wall and the roof.

td::Scene box(bool pyx) {
  return scenes::small_box(
      pyx, [](int r, int i, int j, int k, int sp) { return r * 100.0 + i * 10.0 + j + k * 0.1 + sp * 0.01; });
}

td::Scene vexa_box() { return box(false); }

td::Scene pyx_box() { return box(true); }

// The tests store the database under the name from db_name(), case.wdb or case.cdb, and not under
// the case.db written here.
td::Pld box_pld() { return scenes::small_box_pld("case.db"); }

// The change is made to the structure before the text is produced, which lets a row announce a
// count that disagrees with its lines, such as path_count 6 over five paths.
std::string pld_with(const std::function<void(td::Pld&)>& change) {
  td::Pld p = box_pld();
  change(p);
  return td::pld_text(p);
}

// Built on the first call and then shared. A row stores this function as a std::function returning
// std::string, so the caller there gets a copy and cannot alter the shared text.
const std::string& box_project() {
  static const std::string text = td::pld_text(box_pld());
  return text;
}

// Angles 0 to 20 in steps of 10, hence three records with the keys 0, 10 and 20. The expected
// messages quote these numbers, so changing them here means changing those texts too.
td::VexaDb wdb_db() { return scenes::wind_db(vexa_box(), 0, 20, 10); }

// For the transient kind the interval 10 and the end 30 give the output times 10, 20 and 30. That
// is why a bad second record is reported as not reached from 20.
td::VexaDb cdb_db(td::VexaKind kind) {
  td::VexaDb db = wdb_db();
  db.kind = kind;
  db.header.nspecies = 2;
  db.header.time_step = 10;
  db.header.time_end = 30;
  return db;
}

// The default change is an empty std::function; calling it would throw, hence the test before the
// call.
std::string wdb(const std::function<void(td::VexaDb&)>& change = {}) {
  td::VexaDb db = wdb_db();
  if (change) change(db);
  return td::vexa_bytes(db);
}

std::string cdb(td::VexaKind kind, const std::function<void(td::VexaDb&)>& change = {}) {
  td::VexaDb db = cdb_db(kind);
  if (change) change(db);
  return td::vexa_bytes(db);
}

// Changes record `which` (0-based) of a database.
std::function<void(td::VexaDb&)> record(int which, std::function<void(td::VexaRecord&)> change) {
  // Both lambdas capture by value because they outlive this call. The count is 0-based while the
  // program's messages count from 1, so record(1, ...) leads to "record 2". Assigning db.tweak
  // replaces an earlier one: two record() changes on one database do not add up.
  return [which, change](td::VexaDb& db) {
    db.tweak = [which, change](int r, td::VexaRecord& rec) {
      if (r == which) change(rec);
    };
  };
}

// pyx_at() derives its offsets from this database, so a change here moves the cuts and patches
// along with it.
td::PyxDb pyx_db() {
  td::PyxDb db;
  db.scene = pyx_box();
  db.nspecies = 2;
  db.time_end = 2;
  db.groups = td::pyx_groups(2, 0.0, 1.0);
  return db;
}

std::string pyx(const std::function<void(td::PyxDb&)>& change = {}) {
  td::PyxDb db = pyx_db();
  if (change) change(db);
  return td::pyx_bytes(db);
}

// An n beyond the end returns the whole string without complaint, and the row would then test an
// intact file. The offsets passed in have to lie inside the bytes.
std::string cut(const std::string& bytes, std::size_t n) { return bytes.substr(0, n); }

// Ints written over a valid file: counts that the test-data writer would
// otherwise follow with gigabytes of values.
std::string patched(std::string bytes, std::initializer_list<std::pair<std::size_t, std::int32_t>> ints) {
  // Writes each int low byte first, whatever the byte order of the machine: 1 << 20 becomes 00 00
  // 10 00. Going through an unsigned value gives negative numbers their two's complement bytes, so
  // kIntMin becomes 00 00 00 80. The length does not change, so other offsets stay valid; the four
  // bytes at each offset must already exist, since the index is unchecked.
  for (const auto& [at, v] : ints) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) bytes[at + static_cast<std::size_t>(b)] = static_cast<char>((u >> (8 * b)) & 0xff);
  }
  return bytes;
}

// Byte offsets of the sections of the first record of a Vexa database.
struct VexaSections {
  // The first field is the header's size and so also the offset of record 1's marker byte; the key
  // begins one byte later. end_marker is the last byte of record 1, and next is where the marker
  // of record 2 stands, so cutting at next leaves record 1 complete.
  std::size_t header, key, head, blocks, xf, yf, zf, cells, end_marker, next;
  // The ints of the record head.
  std::size_t i_lo() const { return head + 32; }
  // The head's first 32 bytes are two doubles and four words. Seven ints follow: low and high for
  // x, y and z, then the block count, which puts the x high at 36, the y high at 44 and the z high
  // at 52.
  std::size_t i_hi() const { return head + 36; }
  std::size_t j_hi() const { return head + 44; }
  std::size_t k_hi() const { return head + 52; }
};

// Walks the layout in file order, each offset being the previous one plus the size of what lies
// there. Sizes come from a generated record 0, so the result fits only a database whose header,
// ranges and block count match the argument.
VexaSections sections(const td::VexaDb& db) {
  td::VexaRecord r = td::make_vexa_record(db, 0, 0);
  VexaSections s{};
  s.header = td::vexa_header_size(db.kind);
  s.key = s.header + 1;
  // The key takes 8 bytes in a transient contaminant database and 4 in the other kinds, which
  // shifts everything behind it.
  s.head = s.key + (db.kind == td::VexaKind::CdbTransient ? 8 : 4);
  // The head is 60 bytes: two doubles (16), four words (16) and seven ints (28).
  s.blocks = s.head + 60;
  // A block row is seven 4-byte ints, 28 bytes.
  s.xf = s.blocks + 28 * r.rows.size();
  // The x faces run from index i_lo - 2 to i_hi + 1, which makes i_hi - i_lo + 4 doubles: a range
  // of 2 to 3 has 5 faces in 40 bytes. The y faces follow the same rule, while the z faces run
  // from 1 to k_hi + 1.
  s.yf = s.xf + 8 * static_cast<std::size_t>(r.i_hi - r.i_lo + 4);
  s.zf = s.yf + 8 * static_cast<std::size_t>(r.j_hi - r.j_lo + 4);
  s.cells = s.zf + 8 * static_cast<std::size_t>(r.k_hi + 1);
  // Taken from the record's total size rather than from the cells, so the number of values per
  // cell need not be known here.
  s.end_marker = s.header + td::vexa_record_size(db.kind, r) - 1;
  s.next = s.end_marker + 1;
  return s;
}

// Byte offsets of the records of a PYX stream.
struct PyxSections {
  // r1 to r7 are the header records, t1 to t3 the first time group, and group2 the start of the
  // second. r4a and r4b belong to the first block.
  std::size_t r1, r2, r3, r4a, r4b, r5, r6, r7, t1, t2, t3, group2;
  // Record 3: i_lo, i_hi, j_lo, j_hi, k_lo, k_hi, nblocks.
  std::size_t range(int n) const { return r3 + 4 + 4 * static_cast<std::size_t>(n); }
};

// Adds up the record sizes in stream order. A size includes 8 bytes beyond the values, 4 of them
// in front: record 3 holds seven ints and takes 4 + 28 + 4 = 36 bytes, which is why range() starts
// at r3 + 4.
PyxSections pyx_sections(const td::PyxDb& db) {
  td::PyxRanges r = td::pyx_ranges(db);
  // An axis stores one face more than it has indexes: first 1 and last 3 give 3 - 1 + 2 = 4
  // doubles, so 8 + 32 = 40 bytes.
  auto faces = [&](int a) { return 8 + 8 * static_cast<std::size_t>(r.last[a] - r.first[a] + 2); };
  PyxSections s{};
  s.r1 = 0;
  s.r2 = 32;
  s.r3 = s.r2 + 36;
  s.r4a = s.r3 + 36;
  s.r4b = s.r4a + 56;
  // A block takes 88 bytes, 56 for its coordinates and 32 for its bounds, so the x faces move with
  // the number of blocks.
  s.r5 = s.r4a + 88 * db.scene.blocks.size();
  s.r6 = s.r5 + faces(0);
  s.r7 = s.r6 + faces(1);
  s.t1 = s.r7 + faces(2);
  s.t2 = s.t1 + 16;
  // The levels record depends on the grid and the species count, so its length is asked of the
  // test-data code instead of being repeated here.
  s.t3 = s.t2 + 8 + td::pyx_t2_length(db);
  s.group2 = s.t3 + 12;
  return s;
}

// Computed once for the unmodified database. These offsets are valid for bytes from wdb() without
// a change; a change that alters the header, the ranges or the blocks would shift the sections
// away from them.
const VexaSections& wdb_at() {
  static const VexaSections s = sections(wdb_db());
  return s;
}
const VexaSections& steady_at() {
  static const VexaSections s = sections(cdb_db(td::VexaKind::CdbSteady));
  return s;
}
// Kept apart from the steady offsets because the transient key is wider, so the same section
// starts elsewhere.
const VexaSections& transient_at() {
  static const VexaSections s = sections(cdb_db(td::VexaKind::CdbTransient));
  return s;
}
const PyxSections& pyx_at() {
  static const PyxSections s = pyx_sections(pyx_db());
  return s;
}

// ---------------------------------------------------------------------------

enum class Road { Wdb, Cdb, Pyx };

// The first digit answers the source question and the second the link question: 1 and 1 for wind
// pressure from Vexa, 1 and 2 for contaminants from Vexa, 3 and 2 for contaminants from PYX.
const char* answers(Road r) {
  switch (r) {
    case Road::Wdb: return "1\n1\n\n\n";
    case Road::Cdb: return "1\n2\n\n2\n\n";
    case Road::Pyx: return "3\n2\n";
  }
  // Reached only by a value outside the enumerators; without it such a call would run off the end
  // of the function, which is undefined.
  return "";
}

// Both contaminant roads share one file name, so it is the answers that decide which reader gets
// the bytes.
const char* db_name(Road r) { return r == Road::Wdb ? "case.wdb" : "case.cdb"; }

// Where the expected text shows: anywhere on standard output, at its very end
// (nothing follows: a quiet end), or on the error stream.
enum class Where { Out, OutEnd, Err };

struct Hostile {
  const char* what;
  Road road;
  std::function<std::string()> db;  // null: no database file
  std::string expect;               // on standard output or the error stream
  Where where = Where::Out;
  std::function<std::string()> pld = box_project;  // null: no project file
  std::vector<std::string> dirs = {};              // folders made in place of files
  std::string no_input = kEnded;                   // what a run with empty standard input ends with
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.what; }

// Quiet ends (a database that ends at a record marker) print nothing after the
// reader's own lines: the last thing on standard output is then the
// "Searching" line or the reference point.
const std::string kSearching = "\nSearching wind pressure/species level in RUV file\n";

// The reports are matched with their final newline, so a longer item name that merely begins the
// same does not match.
std::string fatal(const std::string& text) { return "FATAL " + text + "\n"; }

const Hostile kRows[] = {
    // Empty files and folders in place of files.
    {"empty project file",
     Road::Wdb,
     [] { return wdb(); },
     "is not a project file: no \"!\" ends a database name of at most 1023 characters,exit\n",
     Where::Out,
     [] { return std::string(); },
     {},
     "is not a project file"},
    {"folder in place of the project file",
     Road::Wdb,
     [] { return wdb(); },
     "No PLD file has been found in the directory specified,exit\n",
     Where::Out,
     nullptr,
     {"case.pld"},
     "No PLD file has been found in the directory specified,exit\n"},
    {"folder in place of the wind database",
     Road::Wdb,
     nullptr,
     "Couldn't find the ruv file specified in pld file,exit\n",
     Where::Out,
     box_project,
     {"case.wdb"}},
    {"folder in place of the PYX stream",
     Road::Pyx,
     nullptr,
     "Can not create wdb/cdb file from wpc_pyx(),exit\n",
     Where::Out,
     box_project,
     {"case.cdb"}},
    {"empty wind database", Road::Wdb, [] { return std::string(); }, "is truncated: it ends inside its header,exit\n"},
    {"empty contaminant database", Road::Cdb, [] { return std::string(); },
     "is truncated: it ends inside its header,exit\n"},
    {"empty PYX stream", Road::Pyx, [] { return std::string(); }, kNotMatched},

    // A wind database truncated at every section.
    {"WDB inside the reference point", Road::Wdb, [] { return cut(wdb(), 12); },
     "is truncated: it ends inside its header,exit\n"},
    {"WDB inside the angles", Road::Wdb, [] { return cut(wdb(), 50); },
     "is truncated: it ends inside its header,exit\n"},
    {"WDB header without its marker", Road::Wdb, [] { return cut(wdb(), 60); }, "Y=0.000000; Z=0.000000\n",
     Where::OutEnd},
    {"WDB header and no record", Road::Wdb, [] { return cut(wdb(), wdb_at().header); }, "Y=0.000000; Z=0.000000\n",
     Where::OutEnd},
    {"WDB inside the first key", Road::Wdb, [] { return cut(wdb(), wdb_at().key + 2); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"WDB inside the record head", Road::Wdb, [] { return cut(wdb(), wdb_at().head + 30); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"WDB inside the block rows", Road::Wdb, [] { return cut(wdb(), wdb_at().blocks + 10); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"WDB inside the x faces", Road::Wdb, [] { return cut(wdb(), wdb_at().xf + 12); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"WDB inside the y faces", Road::Wdb, [] { return cut(wdb(), wdb_at().yf + 8); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"WDB inside the z faces", Road::Wdb, [] { return cut(wdb(), wdb_at().zf + 4); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"WDB inside the cells", Road::Wdb, [] { return cut(wdb(), wdb_at().cells + 100); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"WDB last record without its end marker", Road::Wdb,
     [] {
       // Removes just the last byte, the end marker of the final record. The values are complete,
       // so the run is expected to finish.
       std::string all = wdb();
       return cut(all, all.size() - 1);
     },
     kVexaDone},
    {"WDB ends at the marker of record 2", Road::Wdb, [] { return cut(wdb(), wdb_at().next); }, kSearching,
     Where::OutEnd},

    // A contaminant database truncated in its headers and records.
    {"steady CDB inside the kind word", Road::Cdb, [] { return cut(cdb(td::VexaKind::CdbSteady), 26); },
     "is truncated: it ends inside its header,exit\n"},
    {"steady CDB inside the species count", Road::Cdb, [] { return cut(cdb(td::VexaKind::CdbSteady), 66); },
     "is truncated: it ends inside its header,exit\n"},
    {"steady CDB inside the cells", Road::Cdb, [] { return cut(cdb(td::VexaKind::CdbSteady), steady_at().cells + 30); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"transient CDB inside the output interval", Road::Cdb, [] { return cut(cdb(td::VexaKind::CdbTransient), 80); },
     "is truncated: it ends inside its header,exit\n"},
    {"transient CDB inside the record time", Road::Cdb,
     [] { return cut(cdb(td::VexaKind::CdbTransient), transient_at().key + 5); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"transient CDB inside the z faces", Road::Cdb,
     [] { return cut(cdb(td::VexaKind::CdbTransient), transient_at().zf + 9); },
     "is truncated: record 1 ends before all its values,exit\n"},

    // A PYX stream truncated inside every record.
    {"PYX inside record 1", Road::Pyx, [] { return cut(pyx(), pyx_at().r1 + 20); }, kNotMatched},
    {"PYX inside record 2", Road::Pyx, [] { return cut(pyx(), pyx_at().r2 + 10); }, kNotMatched},
    {"PYX inside record 3", Road::Pyx, [] { return cut(pyx(), pyx_at().r3 + 10); }, kNotMatched},
    {"PYX inside block coordinates", Road::Pyx, [] { return cut(pyx(), pyx_at().r4a + 30); }, kNotMatched},
    {"PYX inside block bounds", Road::Pyx, [] { return cut(pyx(), pyx_at().r4b + 10); }, kNotMatched},
    {"PYX inside the x faces", Road::Pyx, [] { return cut(pyx(), pyx_at().r5 + 12); }, kNotMatched},
    {"PYX inside the y faces", Road::Pyx, [] { return cut(pyx(), pyx_at().r6 + 12); }, kNotMatched},
    {"PYX inside the z faces", Road::Pyx, [] { return cut(pyx(), pyx_at().r7 + 12); }, kNotMatched},
    {"PYX header and no time group", Road::Pyx, [] { return cut(pyx(), pyx_at().t1); },
     fatal("Max index(0) < min index(1): time_array"), Where::Err},
    {"PYX inside a time", Road::Pyx, [] { return cut(pyx(), pyx_at().t1 + 6); }, kNotMatched},
    {"PYX inside the levels", Road::Pyx, [] { return cut(pyx(), pyx_at().t2 + 100); }, kNotMatched},
    {"PYX inside a sequence number", Road::Pyx, [] { return cut(pyx(), pyx_at().t3 + 6); }, kNotMatched},
    {"PYX ends between time groups", Road::Pyx, [] { return cut(pyx(), pyx_at().group2); }, kPyxDone},

    // Zero and negative counts.
    {"project file with no paths",
     Road::Wdb,
     [] { return wdb(); },
     fatal("Max index(0) < min index(1): x"),
     Where::Err,
     [] { return pld_with([](td::Pld& p) { p.path_count = 0; }); },
     {},
     fatal("Max index(0) < min index(1): x")},
    {"project file with -1 paths",
     Road::Wdb,
     [] { return wdb(); },
     fatal("Max index(-1) < min index(1): x"),
     Where::Err,
     [] { return pld_with([](td::Pld& p) { p.path_count = -1; }); },
     {},
     fatal("Max index(-1) < min index(1): x")},
    {"WDB with no blocks", Road::Wdb, [] { return wdb(record(0, [](td::VexaRecord& r) { r.rows.clear(); })); },
     fatal("Max index(0) < min index(1): ibl"), Where::Err},
    {"WDB with -1 blocks", Road::Wdb, [] { return wdb(record(0, [](td::VexaRecord& r) { r.nblocks = -1; })); },
     fatal("Max index(-1) < min index(1): ibl"), Where::Err},
    {"WDB with no z cells", Road::Wdb, [] { return wdb(record(0, [](td::VexaRecord& r) { r.k_hi = 0; })); },
     fatal("Max index(1) < min index(2): p"), Where::Err},
    {"WDB with a negative z range", Road::Wdb, [] { return wdb(record(0, [](td::VexaRecord& r) { r.k_hi = -5; })); },
     fatal("Max index(-4) < min index(1): zf"), Where::Err},
    {"WDB with x high far below x low", Road::Wdb,
     [] { return wdb(record(0, [](td::VexaRecord& r) { r.i_lo = 5, r.i_hi = 0; })); },
     fatal("Max index(1) < min index(3): xf"), Where::Err},
    {"WDB with the last angle below the first", Road::Wdb,
     [] {
       return wdb([](td::VexaDb& db) {
         db.header.angle_end = -10;
         db.keys = std::vector<double>{0};
       });
     },
     fatal("Max index(0) < min index(1): cp"), Where::Err},
    {"WDB with angle step 0", Road::Wdb,
     [] {
       return wdb([](td::VexaDb& db) {
         db.header.angle_step = 0;
         db.keys = std::vector<double>{0};
       });
     },
     "cannot be read: its angle step 0 never takes the wind angle from 0 past the last angle 20,exit\n"},
    {"WDB with a negative angle step", Road::Wdb,
     [] {
       return wdb([](td::VexaDb& db) {
         db.header.angle_step = -10;
         db.keys = std::vector<double>{0};
       });
     },
     "cannot be read: its angle step -10 never takes the wind angle from 0 past the last angle 20,exit\n"},
    {"CDB with no species", Road::Cdb,
     [] { return cdb(td::VexaKind::CdbSteady, [](td::VexaDb& db) { db.header.nspecies = 0; }); },
     "holds 0 species: there is no species to choose,exit\n"},
    {"CDB with -1 species", Road::Cdb,
     [] { return cdb(td::VexaKind::CdbSteady, [](td::VexaDb& db) { db.header.nspecies = -1; }); },
     "holds -1 species: there is no species to choose,exit\n"},
    {"transient CDB with the last time below the interval", Road::Cdb,
     [] {
       return cdb(td::VexaKind::CdbTransient, [](td::VexaDb& db) {
         db.header.time_end = 5;
         db.keys = std::vector<double>{10};
       });
     },
     fatal("Max index(0) < min index(1): cp"), Where::Err},
    {"transient CDB with output interval 0", Road::Cdb,
     [] {
       return cdb(td::VexaKind::CdbTransient, [](td::VexaDb& db) {
         db.header.time_step = 0;
         db.keys = std::vector<double>{10};
       });
     },
     "never takes the running time from 0 past the last time 30,exit\n"},
    {"PYX with no blocks", Road::Pyx, [] { return pyx([](td::PyxDb& db) { db.scene.blocks.clear(); }); },
     fatal("Max index(0) < min index(1): xbl"), Where::Err},
    {"PYX with -1 blocks", Road::Pyx,
     [] {
       return pyx([](td::PyxDb& db) {
         db.scene.blocks.clear();
         db.ranges = std::array<std::int32_t, 7>{1, 3, 1, 3, 0, 2, -1};
       });
     },
     fatal("Max index(-1) < min index(1): xbl"), Where::Err},
    {"PYX with an empty y range", Road::Pyx,
     [] { return pyx([](td::PyxDb& db) { db.ranges = std::array<std::int32_t, 7>{1, 3, 5, 2, 0, 2, 1}; }); },
     fatal("Max index(0) < min index(5): p"), Where::Err},
    {"PYX with -1 species", Road::Pyx, [] { return pyx([](td::PyxDb& db) { db.nspecies = -1; }); }, kPyxDone},

    {"PYX whose last sequence number exceeds its groups", Road::Pyx,
     [] { return pyx([](td::PyxDb& db) {
            db.groups = {{1, 1}, {2, 1}, {3, 5}};
          }); },
     "The PYX database holds 2 time groups but its last sequence number is 5; the sequence numbers do not count "
     "the groups,exit\n"},
    {"PYX whose sequence numbers do not restart the path lists", Road::Pyx,
     [] { return pyx([](td::PyxDb& db) {
            db.groups = {{1, 1}, {2, 2}, {3, 3}, {4, 2}};
          }); },
     "The PYX database holds more samples per path than its last sequence number 2; the sequence numbers do not "
     "count the groups,exit\n"},

    {"PYX stream whose every group restarts the lists of 2000 paths", Road::Pyx,
     [] {
       return pyx([](td::PyxDb& db) {
         // The grid shrinks to three cells a side because the levels are stored again in each of
         // the 14000 groups; a larger grid would multiply the size of the stream.
         for (td::Axis* a : {&db.scene.grid.x, &db.scene.grid.y, &db.scene.grid.z}) *a = td::Axis::regular(3, 1.0);
         db.scene.blocks = {td::Block::cells(2, 2, 2, 2, 2, 2)};
         db.nspecies = 1;
         db.groups.assign(14000, td::PyxGroup{1.0, 1});  // 14000 x 2000 samples, the lists always restarted
       });
     },
     kPyxDone, Where::Out,
     [] {
       return pld_with([](td::Pld& p) {
         p.paths.assign(2000, p.paths[0]);
         // The block is cell 2 along each axis, which spans 1 to 2 with unit cells, so its roof is
         // at z = 2 and (1.5, 1.5) is the middle of it.
         for (td::PldPath& o : p.paths) o.x = o.y = 1.5, o.z = 2.0;  // on the roof
       });
     }},

    // Counts that overflow 32 bits.
    {"PYX with sequence number 2^31 - 1 after one group", Road::Pyx,
     [] { return pyx([](td::PyxDb& db) {
            db.groups = {{1, kIntMax}};
          }); },
     "The PYX database holds 1 time groups but its last sequence number is 2147483647; the sequence numbers do "
     "not count the groups,exit\n"},
    {"project file with 2^32 + 1 paths",
     Road::Wdb,
     [] { return wdb(); },
     "announces 2147483647 flow paths, more than its remaining",
     Where::Out,
     [] { return pld_with([](td::Pld& p) { p.path_count = (std::int64_t{1} << 32) + 1; }); },
     {},
     "announces 2147483647 flow paths, more than its remaining"},
    {"project file with a section of 2^32 + 3 lines",
     Road::Wdb,
     [] { return wdb(); },
     fatal("Max index(0) < min index(1): x"),
     Where::Err,
     [] { return pld_with([](td::Pld& p) { p.n_line = "0 4294967299"; }); },
     {},
     fatal("Max index(0) < min index(1): x")},
    {"WDB with x range from -2^31 to 2^31 - 1", Road::Wdb,
     [] {
       return patched(wdb(), {{wdb_at().i_lo(), kIntMin}, {wdb_at().i_hi(), kIntMax}});
     },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"WDB with 2^31 - 1 blocks", Road::Wdb,
     [] { return wdb(record(0, [](td::VexaRecord& r) { r.nblocks = kIntMax; })); },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"WDB with a grid of 2^20 x 2^20 x 2^20 cells", Road::Wdb,
     [] {
       return patched(wdb(), {{wdb_at().i_hi(), 1 << 20}, {wdb_at().j_hi(), 1 << 20}, {wdb_at().k_hi(), 1 << 20}});
     },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"CDB with 2^31 - 1 species", Road::Cdb,
     [] {
       return cdb(td::VexaKind::CdbSteady, [](td::VexaDb& db) {
         db.header.nspecies = kIntMax;
         db.tweak = [](int, td::VexaRecord& r) { r.values_per_cell = 2; };
       });
     },
     "is truncated: record 1 ends before all its values,exit\n"},
    {"PYX with x range from -2^31 to 2^31 - 2", Road::Pyx,
     [] {
       return patched(pyx(), {{pyx_at().range(0), kIntMin}, {pyx_at().range(1), kIntMax - 1}});
     },
     kNotMatched},
    {"PYX with 2^31 - 1 x cells and an empty y range", Road::Pyx,
     [] {
       return patched(pyx(), {{pyx_at().range(1), kIntMax - 1}, {pyx_at().range(2), 5}, {pyx_at().range(3), 2}});
     },
     fatal("Max index(-2147483643) < min index(5): p"), Where::Err},
    {"PYX with 2^31 - 1 blocks", Road::Pyx,
     [] {
       return patched(pyx(), {{pyx_at().range(6), kIntMax}});
     },
     kNotMatched},
    {"PYX with a grid of 2^20 x 2^20 x 2^20 cells", Road::Pyx,
     [] {
       return patched(pyx(),
                      {{pyx_at().range(1), 1 << 20}, {pyx_at().range(3), 1 << 20}, {pyx_at().range(5), 1 << 20}});
     },
     kNotMatched},
    {"PYX with 2^31 - 1 species", Road::Pyx,
     [] {
       return pyx([](td::PyxDb& db) {
         db.nspecies = kIntMax;
         db.values_per_cell = 2;
       });
     },
     kNotMatched},
    {"transient CDB announcing 10^7 output times over three records", Road::Cdb,
     [] {
       return cdb(td::VexaKind::CdbTransient, [](td::VexaDb& db) {
         db.header.time_step = 1;
         db.header.time_end = 1e7;
         db.keys = std::vector<double>{1, 2, 1e7};
       });
     },
     kVexaDone, Where::Out,
     [] {
       return pld_with([](td::Pld& p) {
         // Two thousand paths: 10^7 rows of them would be 320 GB of tables.
         for (int i = 0; i < 1995; ++i) p.paths.push_back(p.paths[static_cast<std::size_t>(i % 5)]);
       });
     }},
    {"WDB announcing 10^9 angles", Road::Wdb,
     [] {
       return wdb([](td::VexaDb& db) {
         db.header.angle_end = 1e9;
         db.header.angle_step = 1;
         db.keys = std::vector<double>{0, 1, 2};
       });
     },
     "its angle step 1 never takes the wind angle from 0 past the last angle 1e+09,exit\n"},

    // Blocks outside the grid.
    {"WDB block beyond the high x face", Road::Wdb,
     [] { return wdb(record(0, [](td::VexaRecord& r) { r.rows[0][2] = 100; })); },
     "is damaged: block 1 of record 1 lies outside the grid faces,exit\n"},
    {"WDB block below the low z face", Road::Wdb,
     [] { return wdb(record(0, [](td::VexaRecord& r) { r.rows[0][5] = -3; })); },
     "is damaged: block 1 of record 1 lies outside the grid faces,exit\n"},
    {"WDB block with bounds of -2^31 and 2^31 - 1", Road::Wdb,
     [] {
       return wdb(record(0, [](td::VexaRecord& r) {
         r.rows[0][3] = kIntMin;
         r.rows[0][4] = kIntMax;
       }));
     },
     "is damaged: block 1 of record 1 lies outside the grid faces,exit\n"},
    {"WDB record 2 with a larger grid", Road::Wdb,
     [] { return wdb(record(1, [](td::VexaRecord& r) { r.i_hi += 1; })); },
     "record 2 describes a larger grid or more blocks than the first record,exit\n"},
    {"PYX block beyond the grid faces", Road::Pyx,
     [] {
       return pyx([](td::PyxDb& db) {
         db.scene.blocks[0].hi[0] = 1000;
         db.scene.blocks[0].own = std::array<double, 6>{1, 3, 1, 3, 0, 2};
       });
     },
     kNotOnSurface},

    // NaN and infinities.
    {"WDB angle step NaN", Road::Wdb,
     [] {
       return wdb([](td::VexaDb& db) {
         db.header.angle_step = NAN;
         db.keys = std::vector<double>{0};
       });
     },
     "its angle step nan never takes the wind angle from 0 past the last angle 20,exit\n"},
    {"WDB first angle NaN", Road::Wdb,
     [] {
       return wdb([](td::VexaDb& db) {
         db.header.angle_start = NAN;
         db.keys = std::vector<double>{0};
       });
     },
     fatal("Max index(0) < min index(1): cp"), Where::Err},
    {"WDB last angle infinite", Road::Wdb,
     [] {
       return wdb([](td::VexaDb& db) {
         db.header.angle_end = INFINITY;
         db.keys = std::vector<double>{0};
       });
     },
     "never takes the wind angle from 0 past the last angle inf,exit\n"},
    {"WDB record angle NaN", Road::Wdb,
     [] { return wdb([](td::VexaDb& db) {
            db.keys = std::vector<double>{0, kNaN};
          }); },
     "record 2 has the wind angle nan, which the angle step of its header does not reach from 10,exit\n"},
    {"WDB record angle between two steps", Road::Wdb,
     [] { return wdb([](td::VexaDb& db) {
            db.keys = std::vector<double>{0, 15};
          }); },
     "record 2 has the wind angle 15, which the angle step of its header does not reach from 10,exit\n"},
    {"WDB faces NaN", Road::Wdb,
     [] { return wdb([](td::VexaDb& db) { db.scene.grid.x.faces.assign(db.scene.grid.x.faces.size(), kNaN); }); },
     kNotOnSurface},
    {"WDB reference point infinite", Road::Wdb,
     [] { return wdb([](td::VexaDb& db) {
            db.header.ref = {kInf, 0, -kInf};
          }); }, kNotOnSurface},
    {"transient CDB output interval NaN", Road::Cdb,
     [] {
       return cdb(td::VexaKind::CdbTransient, [](td::VexaDb& db) {
         db.header.time_step = kNaN;
         db.keys = std::vector<double>{10};
       });
     },
     fatal("Max index(0) < min index(1): cp"), Where::Err},
    {"transient CDB last time infinite", Road::Cdb,
     [] {
       return cdb(td::VexaKind::CdbTransient, [](td::VexaDb& db) {
         db.header.time_end = kInf;
         db.keys = std::vector<double>{10};
       });
     },
     "never takes the running time from 0 past the last time inf,exit\n"},
    {"transient CDB record time 1e300", Road::Cdb,
     [] { return cdb(td::VexaKind::CdbTransient, [](td::VexaDb& db) {
            db.keys = std::vector<double>{10, 1e300};
          }); },
     "record 2 has the time 1e+300, beyond the last time 30 of its header,exit\n"},
    {"PYX faces NaN", Road::Pyx,
     [] { return pyx([](td::PyxDb& db) { db.scene.grid.y.faces.assign(db.scene.grid.y.faces.size(), kNaN); }); },
     kNotOnSurface},
    {"PYX times NaN and 1e300", Road::Pyx,
     [] { return pyx([](td::PyxDb& db) {
            db.groups = {{kNaN, 1}, {1e300, 2}};
          }); }, kPyxDone},
    {"project file tolerance NaN and infinite paths", Road::Wdb, [] { return wdb(); }, kNotOnSurface, Where::Out,
     [] {
       return pld_with([](td::Pld& p) {
         p.count_line = "5 nan";
         p.paths[0].line = "1 inf 3 1";
         p.paths[1].line = "2 2 -inf 1";
         p.paths[2].line = "3 nan 2 1.5";
       });
     }},
    {"project file tolerance infinite", Road::Pyx, [] { return pyx(); }, kPyxDone, Where::Out,
     [] { return pld_with([](td::Pld& p) { p.tolerance = kInf; }); }},

    // Project files with missing lines and counts above their lines.
    {"project file that ends after the reference point",
     Road::Wdb,
     [] { return wdb(); },
     fatal("Max index(0) < min index(1): x"),
     Where::Err,
     [] {
       std::string t = box_project();
       std::size_t line5 = 0;
       for (int i = 0; i < 5; ++i) line5 = t.find('\n', line5) + 1;
       return t.substr(0, line5);
     },
     {},
     fatal("Max index(0) < min index(1): x")},
    {"project file that ends after the path count",
     Road::Wdb,
     [] { return wdb(); },
     "announces 5 flow paths, more than its remaining 1 bytes can hold; it is damaged or truncated,exit\n",
     Where::Out,
     [] {
       std::string t = box_project();
       return t.substr(0, t.find("id x y z"));
     },
     {},
     "announces 5 flow paths, more than its remaining 1 bytes can hold"},
    // Refused before the database is read (it once wrote a sixth path of zeros).
    {"project file with one path more than its lines",
     Road::Wdb,
     [] { return wdb(); },
     "case.pld line 20: expected a flow path \"id x y z\", found the end of the file (5 of 6 flow paths read)",
     Where::Out,
     [] { return pld_with([](td::Pld& p) { p.path_count = 6; }); },
     {},
     "case.pld line 20: expected a flow path \"id x y z\", found the end of the file (5 of 6 flow paths read)"},
    {"project file with 10^9 paths more than its lines",
     Road::Wdb,
     [] { return wdb(); },
     "announces 1000000005 flow paths, more than its remaining",
     Where::Out,
     [] { return pld_with([](td::Pld& p) { p.path_count = 1000000005; }); },
     {},
     "announces 1000000005 flow paths, more than its remaining"},
};

class HostileInput : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInput, EndsWithItsMessageAndStatusOneUnderTheMemoryLimit) {
  const Hostile& c = GetParam();
  TempDir dir;
  for (const auto& d : c.dirs) fs::create_directories(dir.file(d));
  if (c.pld) write_file(dir.file("case.pld"), c.pld());
  if (c.db) write_file(dir.file(db_name(c.road)), c.db());

  const std::string input = answers(c.road);
  RunResult r = run_limited(dir.path(), &input);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string& shown = c.where == Where::Err ? r.err : r.out;
  if (c.where == Where::OutEnd) {
    EXPECT_TRUE(shown.size() >= c.expect.size() &&
                shown.compare(shown.size() - c.expect.size(), c.expect.size(), c.expect) == 0)
        << "out:\n"
        << r.out << "\nerr:\n"
        << r.err;
  } else {
    EXPECT_NE(shown.find(c.expect), std::string::npos) << "out:\n" << r.out << "\nerr:\n" << r.err;
  }
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  if (c.where != Where::Err) {
    EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
  }

  // CFDLINK_HOSTILE_TABLE names a file that collects, one Markdown row per
  // case, what cfdlink ended with: a report of these cases for people.
  if (const char* table = std::getenv("CFDLINK_HOSTILE_TABLE")) {
    std::string said = r.err.find("FATAL") != std::string::npos ? r.err.substr(r.err.find("FATAL")) : r.out;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    if (said.rfind('\n') != std::string::npos) said = said.substr(said.rfind('\n') + 1);
    if (said.empty()) said = "(nothing more after the reader's lines)";
    std::FILE* f = std::fopen(table, "a");
    if (f != nullptr) {
      std::fprintf(f, "| %s | %s | %d |\n", c.what, said.c_str(), r.status);
      std::fclose(f);
    }
  }

  RunResult quiet = run_limited(dir.path(), nullptr);
  EXPECT_EQ(quiet.status, 1) << quiet.out << quiet.err;
  EXPECT_NE((quiet.out + quiet.err).find(c.no_input), std::string::npos) << quiet.out << quiet.err;
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileInput, ::testing::ValuesIn(kRows), case_name<Hostile>);

// A first record whose grid of 4098 x 4098 x 32 cells is all there: the
// cells fill a sparse file of 6.4 GB. Under a 2 GiB address space the file
// cannot be mapped and the 4.3 GB value cube cannot be had: the run ends in
// the memory report. Where the file can be mapped (the sanitizer build has no
// address-space limit) the cells are sampled where they lie and the run
// completes. Either way: status 1, no signal.
TEST(HostileMemory, GridFillingASparseFileEndsInTheMemoryReportOrCompletes) {
  TempDir dir;
  write_file(dir.file("case.pld"), box_project());
  // x and y share one range. A range has two more cells than indexes, so 2 to 4097 gives 4097 - 2
  // + 3 = 4098 cells, and z has 32.
  const std::int32_t i_lo = 2, i_hi = 4097, k_hi = 32;
  // The first factor is 64-bit, which makes the whole product 64-bit: 4098 x 4098 x 32 = 537395328
  // cells. The later multiplication by 12 goes beyond 32 bits.
  const std::uint64_t cells = std::uint64_t{i_hi - i_lo + 3} * (i_hi - i_lo + 3) * k_hi;
  {
    td::ByteWriter out(fs::path(dir.file("case.wdb")));
    td::VexaHeader h;
    // First and last angle are both 0, so the header announces a single record, the one written
    // below.
    h.angle_start = 0;
    h.angle_end = 0;
    h.angle_step = 10;
    td::write_vexa_header(out, td::VexaKind::Wdb, h);
    out.u8(0);      // record marker
    out.f32(0.0f);  // key
    out.f64(0.0);
    out.f64(0.0);
    for (int w = 0; w < 4; ++w) out.i32(0);  // three record words, the grid word
    // Low and high for x, y and z, then one block.
    for (std::int32_t v : {i_lo, i_hi, i_lo, i_hi, 1, k_hi, 1}) out.i32(v);
    // The block row: a leading word, then low 2 and high 3 for each axis.
    for (std::int32_t v : {0, 2, 3, 2, 3, 2, 3}) out.i32(v);
    // Writes the x faces and then the y faces, 4099 doubles from 0 to 4098, one more than there
    // are cells. The z faces that follow are 33 values from 0 to 32.
    for (int a = 0; a < 2; ++a)
      for (std::int32_t f = i_lo - 2; f <= i_hi + 1; ++f) out.f64(f);
    for (std::int32_t f = 1; f <= k_hi + 1; ++f) out.f64(f - 1);
    // The writer has to be finished before the size is read and the file extended, or buffered
    // bytes could be missing from the count.
    out.close();
  }
  // 12 bytes for a cell, about 6.4 GB, plus one byte for the end marker. The added range reads as
  // zeros.
  const std::uintmax_t size = fs::file_size(dir.file("case.wdb")) + 12 * cells + 1;
  fs::resize_file(dir.file("case.wdb"), size);  // the cells and the end marker, as a hole

  const std::string input = answers(Road::Wdb);
  RunResult r = run_limited(dir.path(), &input);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const bool fatal_p = r.err.find("FATAL Insufficient memory to allocate: p\n") != std::string::npos;
  const bool done = r.out.find(kVexaDone) != std::string::npos;
  // Accepts either ending, since it depends on the platform whether the file can be mapped; the
  // stricter check below applies where the 2 GiB limit is in force.
  EXPECT_TRUE(fatal_p || done) << "out:\n" << r.out << "\nerr:\n" << r.err;
#if !defined(CFDLINK_UNDER_ASAN) && !defined(_WIN32)
  EXPECT_TRUE(fatal_p) << r.err;  // Windows has no such limit: the file maps there
#endif
}

}  // namespace
