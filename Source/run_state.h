// The one record through which every step of a translation meets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db_input.h"
#include "output_file.h"
#include "ranged.h"

class HeapBooks;
class PyxSamples;

// How a stop ends the run; the kinds differ in what the console sees.
enum class StopKind {
  kFile,   // a file condition: the text on standard output, then the pause
  kQuiet,  // the text on standard output and no pause (input ended, an answer refused)
  kFatal,  // a FATAL report of the support code, on the error stream
  kEnd,    // the database ends at a record marker: the run ends without a word
};

// Thrown once the stop's text has been written (and the pause made); only main
// or a harness catches it and turns it into the exit status. Tools read the
// kind and the text instead of the console.
struct RunStop {
  StopKind kind = StopKind::kFile;
  std::string text;  // as written, ",exit" and line ends included; empty for kEnd
  int status = 1;
};

struct Point3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// A node of the PYX time list, carved from an item pool.
struct SampleNode {
  SampleNode* next;
  std::int32_t seq;
  double value;
};

// Where the current record's cells lie. With `file` set, in the database:
// the value of cell (i, j, k) is the double at
//   offset + (i - ilo) si + (j - jlo) sj + (k - klo) sk
// of that section; otherwise in the cube p.
struct CellPlace {
  const Section* file = nullptr;
  std::uint64_t offset = 0;
  long ilo = 0, jlo = 0, klo = 0;
  std::int64_t si = 0, sj = 0, sk = 0;  // byte strides per index step
};

// The locator's own state (located faces, block index, cell order), kept
// from one record to the next while the geometry stays.
struct LocatorCache;
struct LocatorCacheFree {
  void operator()(LocatorCache* c) const;
};

constexpr int kLibraryOutput = 1;  // build-time switch: 1 reads records and keeps the WPC writer off

struct RunState {
  RunState();
  ~RunState();
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // Console streams; a whole run can be driven in-process by replacing them.
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;

  // Choices and switches.
  char source_kind = ' ';
  char link_kind = ' ';
  int library_output = kLibraryOutput;
  int db_kind = 0;
  // The species of a Vexa contaminant database: 0 asks for it; another caller
  // than the dialogue sets it.
  int species = 0;
  // false: the pauses do nothing (a caller without a console to answer them).
  bool pauses = true;
  // The highest species a preset `species` may name: the dialogue offers at
  // most five, options mode any the database holds.
  int species_highest = 5;
  // false: the prompts whose answer is never read are not shown either.
  bool idle_prompts = true;
  // true: an unmatched path is told once, not once per record.
  bool unmatched_once = false;
  // true: a database that ends at a record marker is told, which record it
  // ended after; the dialogue ends there without a word.
  bool end_told = false;
  // Database files at least this large are mapped, smaller ones read
  // through the stream; an in-process run may choose either way.
  std::uint64_t map_threshold = kDefaultMapThreshold;
  // Threads the writers format on; 1 is the single-threaded road. main sets
  // it from --threads, CFDLINK_THREADS or the CPUs the process may use.
  int threads = 1;

  // Project data.
  std::int32_t npaths = 0;
  RVec<double> x, y, z;
  RVec<std::int32_t> id;
  RVec<double> wp;
  double tolerance = 0.01;
  Point3 pld_ref;
  // When the project's reference point does not read as three numbers: what
  // the project file holds there, as a sentence naming its line; else empty.
  std::string pld_ref_slip;
  // Lines (from 1) of the path count and of a whole path line standing right
  // after the last path the count lets in; 0 when there is none.
  long count_line = 0;
  long beyond_count_line = 0;

  // Names (of any length) and streams.
  std::string pld_input;
  std::string pld_drive, pld_dir, pld_name;
  std::string pld_path;
  std::FILE* pld_file = nullptr;
  std::string db_path;
  std::FILE* db_file = nullptr;
  std::string link_path;
  std::FILE* link_file = nullptr;
  OutputFile link_out;  // where link_file comes from when the driver opened it

  // WPC writer's own names and stream.
  std::string wpc_drive, wpc_dir, wpc_name;
  std::string wpc_path;
  std::FILE* wpc_file = nullptr;

  // Database header.
  Point3 cfd_ref;
  float angle_start = 0.0f;
  float angle_end = 0.0f;
  float angle_step = 0.0f;
  float angle_cur = 0.0f;
  std::int32_t nspecies = 0;
  double time_step = 0.0;
  double time_start = 0.0;
  double time_end = 0.0;

  // Current record.
  std::int32_t step = 0;
  float step_key = 0.0f;
  // A record of wind angle 0 has been sampled: a record at 360 then repeats
  // it and is filed at 360 to close the profiles; before one, it is the
  // only sample of its direction and keeps its own relative angle.
  bool zero_key_read = false;
  double rec_time = 0.0;
  double rec_d1 = 0.0, rec_d2 = 0.0;

  // Profile tables: rows are steps, columns are paths.
  RMat<double> cp;
  RMat<double> windz;

  // Grid snapshot of the current record.
  std::int32_t i_lo = 0, i_hi = 0, j_lo = 0, j_hi = 0, k_lo = 0, k_hi = 0;
  std::int32_t nblocks = 0;
  RMat<std::int32_t> ibl;
  RMat<double> xbl;
  RVec<double> xf, yf, zf;
  RCube<double> p;       // index ranges are set even when the data stays in the database
  RCube<std::int32_t> icell;
  CellPlace cells;

  // Made by the locator on its first record; readers tell it when a record
  // brings other blocks or faces (forget_geometry).
  std::unique_ptr<LocatorCache, LocatorCacheFree> locator;
  std::int32_t paths_located = 0;  // paths on a building surface in the current geometry
  std::vector<unsigned char> unmatched;  // per path (i - 1): found on no surface in some record
  std::int64_t records_read = 0;         // records (PYX: time groups) taken from the database

  // PYX lists: each path's samples, and the times.
  std::unique_ptr<PyxSamples> pyx_samples;
  SampleNode* time_list = nullptr;
  std::int32_t ntimes = 0;

  // Support state.
  char path_sep = '\\';
  std::int64_t bytes_allocated = 0;
  std::int64_t bytes_freed = 0;
  int msg_mode = 1;
  const char* severity_names[4] = {"NOTE", "WARNING", "ERROR", "FATAL"};
  int count_errors_a = 0;
  int count_errors_b = 0;
  int error_count = 0;
  std::FILE* log_file = nullptr;

  // What the heap handed out, released when the run state ends.
  std::unique_ptr<HeapBooks> heap;
};

// Bell and "Press ENTER" on the error stream, then one line of input. Returns
// at once when standard input has ended; does nothing when pauses are off.
void pause_for_enter(RunState& st);

// Notes that path i is on no building surface in the current record; true
// when that is to be told (every time, or the first time with unmatched_once).
bool tell_unmatched(RunState& st, long i);

// A stop on a file condition: the formatted text on standard output, the
// pause, status 1. Every file-condition stop goes through here.
[[noreturn]] void stop_file(RunState& st, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A stop with the formatted text on standard output and no pause.
[[noreturn]] void stop_quiet(RunState& st, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The database ends where the next record's marker would be, before the
// `announced` records of its header: status 1, and no text unless end_told.
[[noreturn]] void stop_at_end(RunState& st, std::int64_t announced);
