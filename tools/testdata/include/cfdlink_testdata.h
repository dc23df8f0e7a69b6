// Test data for cfdlink: project files, Vexa wind and contaminant databases
// and PYX record streams, written straight from their byte layouts.
//
// Deliberately independent of cfdlink_core: a fault in a reader must not be
// mirrored by the data that tests it. Everything writes through ByteWriter,
// either into memory (small cases, tests) or streamed to a file through a
// large buffer (benchmark sizes), record by record.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace td {

using Vec3 = std::array<double, 3>;

// ---------------------------------------------------------------------------
// Little-endian byte writer.

class ByteWriter {
 public:
  // Collects the bytes in memory; take them with bytes() or take().
  ByteWriter();
  // Streams the bytes to a new file through a buffer of the given size.
  // Throws std::runtime_error when the file cannot be created or written.
  explicit ByteWriter(const std::filesystem::path& file, std::size_t buffer_bytes = std::size_t{4} << 20);
  ~ByteWriter();
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void i32(std::int32_t v) { put_le(v); }
  void u32(std::uint32_t v) { put_le(v); }
  void f32(float v) { put_le(v); }
  void f64(double v) { put_le(v); }
  void u8(std::uint8_t v) { put(&v, 1); }
  void raw(const void* p, std::size_t n) { put(p, n); }
  void raw(std::string_view s) { put(s.data(), s.size()); }

  // Bytes past this offset are dropped: the file or string ends there.
  void limit(std::uint64_t max_bytes) { limit_ = max_bytes; }
  // Logical offset: every byte asked for so far, dropped ones included.
  std::uint64_t offset() const { return offset_; }

  // Memory mode: the bytes so far (flushes the buffer first).
  const std::string& bytes();
  std::string take();
  // File mode: flush and close; throws on a failed write. Idempotent.
  void close();

 private:
  template <class T>
  void put_le(T v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
    put(b, sizeof(T));
  }
  void put(const void* p, std::size_t n) {
    if (offset_ + n > limit_) {
      put_limited(p, n);
      return;
    }
    offset_ += n;
    if (n > cap_ - used_) {
      flush_buffer();
      if (n > cap_) {
        spill(p, n);
        return;
      }
    }
    std::memcpy(buf_ + used_, p, n);
    used_ += n;
  }
  void put_limited(const void* p, std::size_t n);
  void flush_buffer();
  void spill(const void* p, std::size_t n);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string mem_;
  unsigned char* buf_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t limit_ = UINT64_MAX;
};

// Shortest text that reads back as exactly the same double ("%lf" / strtod).
std::string num(double v);

// ---------------------------------------------------------------------------
// PLD project file (text, read by position).

struct PldPath {
  std::int64_t id = 0;
  double x = 0, y = 0, z = 0;
  // Written after the four numbers, after a blank. The reader takes path
  // lines number by number, so a comment here breaks the next path's read.
  std::string comment;
  std::optional<std::string> line;  // the whole line instead (no newline), for broken cases
};

struct Pld {
  std::string db_name = "model.wdb";                    // everything before the first "!"
  std::string title = " CFD database of this project";  // rest of line 1
  std::array<std::string, 3> head{"cfdlink project file", "written by the cfdlink test-data writer",
                                  "reference point X Y Z"};  // lines 2-4
  Vec3 ref{0, 0, 0};                                         // line 5
  std::string ref_comment;
  std::array<std::string, 5> middle{"", "building airflow model", "zones and levels follow the CFD grid",
                                    "tolerance in metres", "levels and their section length N"};  // lines 6-10
  std::int64_t first = 0;  // line 11: read and not used
  std::int64_t n = 0;      // line 11: length N of the section after it
  std::string n_comment;
  std::vector<std::string> section;        // the N+1 lines after line 11; missing ones are filled
  std::optional<std::int64_t> path_count;  // P on line 13+N; default paths.size()
  double tolerance = 0.01;
  std::string count_comment;
  std::string paths_caption = "id x y z";  // line 14+N
  std::vector<PldPath> paths;
  std::string trailer;  // appended after the last path line as it stands

  // Whole-line replacements (no newline) for lines 5, 11 and 13+N: missing
  // or malformed values.
  std::optional<std::string> ref_line, n_line, count_line;
};

std::string pld_text(const Pld& pld);
void write_pld(const std::filesystem::path& file, const Pld& pld);

// ---------------------------------------------------------------------------
// Grid and scene, independent of the file format.
//
// An axis is a list of ascending face coordinates with the index of its first
// face; cell c lies between faces c - 1 and c. Blocks are given by the indices
// of their low and high faces on each axis, which every format turns into its
// own bounds.

struct Axis {
  int first_face = 0;
  std::vector<double> faces;

  int cells() const { return static_cast<int>(faces.size()) - 1; }
  int first_cell() const { return first_face + 1; }
  int last_cell() const { return first_face + cells(); }
  int last_face() const { return first_face + cells(); }
  // Face coordinate by index; beyond the ends the end spacing goes on, so a
  // record with wider ranges still gets a full set of faces.
  double face(int index) const;
  double center(int cell) const { return 0.5 * (face(cell - 1) + face(cell)); }

  static Axis regular(int ncells, double size, double origin = 0.0, int first_face = 0);
  // Cells of size `smallest` over cells [fine_lo, fine_hi] (0-based position
  // on the axis); outside, each cell is `ratio` times its inner neighbour.
  static Axis stretched(int ncells, double smallest, double ratio, int fine_lo, int fine_hi, double origin = 0.0,
                        int first_face = 0);
};

struct Grid {
  // Vexa needs the z faces to start at index 1; x and y may start anywhere.
  Axis x = Axis::regular(10, 1.0, 0.0, 0), y = Axis::regular(10, 1.0, 0.0, 0), z = Axis::regular(10, 1.0, 0.0, 1);
  const Axis& axis(int a) const { return a == 0 ? x : a == 1 ? y : z; }
  std::int64_t cells() const { return std::int64_t{x.cells()} * y.cells() * z.cells(); }
};

struct Block {
  std::array<int, 3> lo{}, hi{};             // face indices of the low and high faces on x, y, z
  std::int32_t col0 = 0;                     // Vexa column 0 (not used by the reader)
  std::optional<std::array<double, 6>> own;  // PYX block coordinates; default the grid faces

  // A block over cells i0..i1, j0..j1, k0..k1 (inclusive).
  static Block cells(int i0, int i1, int j0, int j1, int k0, int k1);
  // Vexa row ibl[b][0..6]: column 0, then first and last cell per axis.
  std::array<std::int32_t, 7> vexa_row() const;
  // PYX index bounds ibl[b][1..6]: low and high face per axis.
  std::array<std::int32_t, 6> pyx_row() const;
  // Coordinates x low, x high, y low, y high, z low, z high (own, or the faces).
  std::array<double, 6> coords(const Grid& g) const;
};

// Value of a cell: record (0-based, in file order), cell indices as in the
// file, species (1-based; 1 for a wind database).
using Field = std::function<double(int record, int i, int j, int k, int species)>;

struct Scene {
  Grid grid;
  std::vector<Block> blocks;
  Field field;  // empty: every value 0
};

// ---------------------------------------------------------------------------
// Vexa wind database (WDB) and contaminant database (CDB).

enum class VexaKind { Wdb, CdbSteady, CdbTransient };

struct VexaHeader {
  Vec3 ref{0, 0, 0};
  std::optional<std::int32_t> db_kind;  // CDB only; default 1 steady, 0 transient
  std::array<std::int32_t, 6> words{};
  float angle_start = 0, angle_end = 350, angle_step = 10;  // WDB and steady CDB
  std::array<std::int32_t, 3> angle_words{};                // transient CDB
  std::int32_t nspecies = 1;                                // CDB only
  double first_time = 0, time_step = 10, time_end = 100;    // transient CDB
  std::uint8_t marker = 0;
};

// One record as it will be written; make_vexa_record fills it from the scene
// and a tweak may change anything before it is written.
struct VexaRecord {
  std::uint8_t marker = 0;
  bool write_key = true;
  double key = 0;  // float on the file for WDB and steady CDB, double for transient
  double d1 = 0, d2 = 0;
  std::array<std::int32_t, 3> words{};
  std::int32_t grid_word = 0;
  std::int32_t i_lo = 0, i_hi = 0, j_lo = 0, j_hi = 0, k_lo = 1, k_hi = 0;
  std::optional<std::int32_t> nblocks;  // written count; default rows.size()
  std::vector<std::array<std::int32_t, 7>> rows;
  int values_per_cell = 1;  // doubles before each cell's int
  bool end_marker = true;
  std::uint8_t end_marker_value = 0;
};

struct VexaDb {
  VexaKind kind = VexaKind::Wdb;
  VexaHeader header;
  Scene scene;
  // Record keys in file order (wind angles or times); default from the header.
  std::optional<std::vector<double>> keys;
  std::function<void(int record, VexaRecord&)> tweak;
  // The int after each cell's doubles; default 0.
  std::function<std::int32_t(int record, int i, int j, int k)> flag;
};

// Keys a reader expects from the header: angle_start, + angle_step ... up to
// angle_end in 4-byte float sums; transient: time_step, 2 time_step ... up to
// time_end in double sums.
std::vector<double> vexa_header_keys(const VexaKind kind, const VexaHeader& h);
std::vector<double> vexa_keys(const VexaDb& db);

std::uint64_t vexa_header_size(VexaKind kind);  // 61, 69 or 93
void write_vexa_header(ByteWriter& out, VexaKind kind, const VexaHeader& h);
VexaRecord make_vexa_record(const VexaDb& db, int record, double key);
// Bytes of a record: 66 + 28 nblocks + 8 faces + (8 vpc + 4) cells (+4 transient key).
std::uint64_t vexa_record_size(VexaKind kind, const VexaRecord& r);
void write_vexa_record(ByteWriter& out, const VexaDb& db, int record, const VexaRecord& r);

void write_vexa(ByteWriter& out, const VexaDb& db);  // header and every record
std::string vexa_bytes(const VexaDb& db);
void write_vexa(const std::filesystem::path& file, const VexaDb& db);

// ---------------------------------------------------------------------------
// PYX record stream.

enum class PyxRec { R1, R2, R3, R4a, R4b, R5, R6, R7, T1, T2, T3 };

// Leading and trailing length of a record; both default to the payload size.
struct PyxFrame {
  bool lead_present = true;
  std::int32_t lead = 0;
  bool trail_present = true;
  std::int32_t trail = 0;
};

struct PyxGroup {
  double time = 0;
  std::int32_t seq = 0;
};

struct PyxDb {
  Vec3 ref{0, 0, 0};  // record 1 (the reader prints the project file's instead)
  std::int32_t nspecies = 1;
  double time_step = 1, time_start = 0, time_end = 0;  // record 2
  Scene scene;
  // Write a low index of 0 for an axis whose first cell is 1 (read as 1).
  std::array<bool, 3> zero_low{false, false, false};
  // Record 3 as written: i_lo, i_hi, j_lo, j_hi, k_lo, k_hi, nblocks; default
  // from the scene. Faces and cells follow these ranges.
  std::optional<std::array<std::int32_t, 7>> ranges;
  std::vector<PyxGroup> groups;
  // Called for every record with its kind and index (block 1.. for 4a/4b,
  // group 0.. for T1-T3, else 0) to change its framing.
  std::function<void(PyxRec rec, int index, PyxFrame&)> frame;
  // Written after the last group: e.g. four zero bytes, or "\xff".
  std::string end_bytes;
  // Doubles per cell in T2; default max(1, nspecies), the reader's rule.
  std::optional<int> values_per_cell;
};

// groups g = 1..n at time_start + g * time_step, sequence numbers 1..n.
std::vector<PyxGroup> pyx_groups(int n, double time_start, double time_step);

struct PyxRanges {
  std::int32_t lo[3], hi[3];
  std::int32_t nblocks;
  int first[3], last[3];  // effective first and last cell index per axis
};
PyxRanges pyx_ranges(const PyxDb& db);
std::uint64_t pyx_t2_length(const PyxDb& db);

void write_pyx_header(ByteWriter& out, const PyxDb& db);  // records 1 to 7
void write_pyx_group(ByteWriter& out, const PyxDb& db, int group);
void write_pyx(ByteWriter& out, const PyxDb& db);  // header, groups, end_bytes
std::string pyx_bytes(const PyxDb& db);
void write_pyx(const std::filesystem::path& file, const PyxDb& db);

// ---------------------------------------------------------------------------
// Box-shaped buildings with openings on chosen faces.

// Faces as the sampler numbers them: 1 high y, 2 low y, 3 low x, 4 high x,
// 5 top, 6 bottom. Outward normal angles 0, 180, 270, 90, 0, 0.
constexpr unsigned kFaceBit(int face) { return 1u << face; }
constexpr unsigned kWalls = kFaceBit(1) | kFaceBit(2) | kFaceBit(3) | kFaceBit(4);
constexpr unsigned kRoof = kFaceBit(5);
double face_angle(int face);

struct BuildingSpec {
  int nx = 40, ny = 40, nz = 20;  // cells
  double dx = 1, dy = 1, dz = 1;  // cell size (regular), smallest cell (stretched)
  double stretch = 1.0;           // > 1: cells grow by this ratio away from the building
  Vec3 origin{0, 0, 0};           // coordinate of the grid's first faces
  std::array<int, 3> first_face{0, 0, 1};
  int nboxes = 1;
  std::vector<Block> boxes;  // explicit boxes (face indices); replaces the automatic layout
  int nopenings = 10;
  unsigned faces = kWalls | kRoof;
  // Explicit (block, face) of every opening, block 1-based; replaces
  // nopenings and faces.
  std::vector<std::array<int, 2>> at;
  int off_surface = 0;  // openings more, all at one point off every surface
  double tolerance = 0.01;
  bool pyx = false;  // locate with the PYX rules (low shift 0)
  std::uint64_t seed = 1;
  std::int64_t first_id = 1;
};

struct Opening {
  std::int64_t id = 0;
  Vec3 pos{};                 // grid frame
  int block = 0;              // 1-based; 0 for the opening off every surface
  int face = 0;               // 1..6; 0 when off every surface
  std::array<int, 3> cell{};  // the sampled cell (i, j, k)
};

struct Building {
  Grid grid;
  std::vector<Block> blocks;
  std::vector<Opening> openings;
};

// Lays out the boxes (automatic: a row-by-row arrangement on the ground with
// gaps, heights varying) and places the openings inside the chosen faces, each
// checked to be located on its own face of its own block by the sampler's
// rules. Throws std::invalid_argument when the grid is too small.
Building make_building(const BuildingSpec& want);

// PLD path lines: grid coordinates minus the reference point. For a Vexa
// database the reader adds the database's reference point, for PYX the
// project file's.
std::vector<PldPath> pld_paths(const Building& b, const Vec3& ref);

// Where the sampler would locate a point: first block whose first face with a
// passing plane test also passes the exact extent test. block 0: nowhere.
struct FaceHit {
  int block = 0;
  int face = 0;
  std::array<int, 3> cell{};
};
FaceHit find_face(const Grid& g, const std::vector<Block>& blocks, double tolerance, const Vec3& p, bool pyx);

// The centre of a block's face (1..6) in grid coordinates. With an even
// number of cells along an axis it lies on a grid face line, where the
// sampler's search takes the cell below.
Vec3 face_center(const Grid& g, const Block& b, int face);

// Ready-made pieces for a building, as cfdlink-synth writes them. An empty
// field becomes a pressure field (WDB) or a concentration field (CDB, PYX)
// over the database's keys, with seed 1.
Pld building_pld(const Building& b, const Vec3& ref, double tolerance, const std::string& db_name);
VexaDb building_vexa(const Building& b, VexaKind kind, const VexaHeader& h, Field field = {});
PyxDb building_pyx(const Building& b, const Vec3& ref, std::int32_t nspecies, std::vector<PyxGroup> groups,
                   Field field = {});

// ---------------------------------------------------------------------------
// Value fields that look like physics in a plot.

// Wind pressure coefficient: windward walls positive, side and leeward walls
// and roofs negative, rising with height. keys[record] is the wind angle.
Field pressure_field(const Building& b, std::vector<double> angles, std::uint64_t seed);
// Contaminant level per species. Over wind angles (steady): highest downwind.
// Over times: rises and decays, each species with its own time scale.
Field concentration_field(const Building& b, std::vector<double> keys, bool keys_are_times, std::uint64_t seed);

}  // namespace td
