// The one record through which every step of a translation meets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ranged.h"

class HeapBooks;
class OutputFile;
class PyxSamples;

// How a stop ends the run; the kinds differ in what the console sees.
enum class StopKind {
  kFile,   // a file condition: the text on standard output, then the pause
  kQuiet,  // the text on standard output and no pause (input ended, an answer refused)
  kFatal,  // a FATAL report of the support code, on the error stream
  kEnd,    // the database ends at a record marker: the run ends without a word
};

// Why a run stopped, one code per distinct stop. The values are pinned: the
// run report names them and tools keep them, so a value never changes and
// never returns to another stop (docs/design.md lists them).
enum class StopCode : int {
  kNone = 0,  // made by hand, said nothing of why
  // The command line and the console.
  kUsage = 1,          // an option or operand refused (options mode)
  kStrict = 2,         // --strict and at least one warning
  kInputEnded = 3,     // standard input ended before a question was answered
  kAnswerRefused = 4,  // an answer that is no choice (the species index)
  kSpeciesBeyond = 5,  // a preset species beyond those that can be chosen
  // The project file.
  kProjectMissing = 10,
  kNotAProject = 11,         // no "!" ends the database name
  kProjectTruncated = 12,    // more flow paths announced than its bytes hold
  kPathLineMissing = 13,     // the file ends before the announced flow paths
  kPathLineUnreadable = 14,  // a flow path line that is not "id x y z"
  kReferencePointUnreadable = 15,
  // The database.
  kDatabaseMissing = 20,
  kDatabaseKindUnknown = 21,   // a Vexa contaminant database of another kind than 0 or 1
  kDatabaseTruncated = 22,     // ends inside its header or a record
  kDatabaseDamaged = 23,       // a block outside the grid faces
  kKeyBeyondLast = 24,         // a record's key beyond the header's last
  kKeyOffStep = 25,            // a record's key the header's step does not reach
  kStepStalls = 26,            // the header's step never passes its last key
  kGridGrows = 27,             // a record with a larger grid or more blocks than the first
  kTooManyRecords = 28,        // more records than can be counted
  kRecordLengthMismatch = 29,  // a PYX record framed by another length, or cut short
  kSequenceMismatch = 30,      // PYX sequence numbers that do not count the time groups
  kNoSpecies = 31,             // a contaminant database of no species
  kEndAtMarker = 32,           // ends at a record marker before its last key
  kDatabaseUnreadable = 33,    // a read that fails before the end of the file
  // The outputs.
  kLibraryNotCreated = 40,
  kStatisticsNotCreated = 41,
  kWpcNotCreated = 42,
  kLibraryWriteFailed = 43,
  kStatisticsWriteFailed = 44,
  kWpcWriteFailed = 45,
  kRuvOutputOff = 46,  // RUV output asked of a build that writes none
  // The support code.
  kFatal = 50,         // a FATAL report: an empty range, memory that cannot be had
  kInconsistent = 51,  // the run's own tables disagree (never expected)
};

// The code's name in the run report, "database-truncated"; pinned as the value is.
const char* stop_code_name(StopCode code);

// Thrown once the stop's text has been written (and the pause made); only main
// or a harness catches it and turns it into the exit status. Tools and the
// report read the code and the message instead of the console.
struct RunStop {
  StopKind kind = StopKind::kFile;
  std::string text;  // as written, ",exit" and line ends included; empty for kEnd in the dialogue
  int status = 1;
  StopCode code = StopCode::kNone;
  // The text without what the console dresses it in: the line ends around
  // it and the ",exit" closing a line of the dialogue's; lines joined by '\n'.
  std::string message;
};

// A stop of that kind and code whose message is taken from its console text.
RunStop make_stop(StopKind kind, StopCode code, std::string text);

struct Point3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// A node of the PYX time list, carved from an item pool.
struct SampleNode {
  SampleNode* next;
  std::int32_t seq;
  double value;
};

// The locator's own state (located faces, block index), kept
// from one record to the next while the geometry stays.
struct LocatorCache;
struct LocatorCacheFree {
  void operator()(LocatorCache* c) const;
};

// Who drives a run:
//   kDialogue  a user at the console: questions, pauses, a database that ends at a
//              record marker ends the run without a word
//   kOptions   the command line: no pause, no prompt whose answer is never read,
//              an unmatched path told once, the end at a record marker told
//   kInspect   a tool reading with the run's steps: the dialogue's console, no pause
enum class RunMode { kDialogue, kOptions, kInspect };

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

  // "Press ENTER" waits for an answer.
  bool pauses() const { return mode == RunMode::kDialogue; }
  // Prompts whose answer is never read are shown.
  bool idle_prompts() const { return mode != RunMode::kOptions; }
  // An unmatched path is told once, not once per record.
  bool unmatched_once() const { return mode == RunMode::kOptions; }
  // A database that ends at a record marker is told, which record it ended after.
  bool end_told() const { return mode == RunMode::kOptions; }

  // Choices and switches.
  char source_kind = ' ';
  char link_kind = ' ';
  int library_output = kLibraryOutput;
  int db_kind = 0;
  // The species of a Vexa contaminant database: 0 asks for it; another caller
  // than the dialogue sets it.
  int species = 0;
  // Who drives the run, which decides what the console shows and asks.
  RunMode mode = RunMode::kDialogue;
  // The highest species a preset `species` may name: the dialogue offers at
  // most five, options mode any the database holds.
  int species_highest = 5;
  // Database files at least this large are mapped, smaller ones read
  // through the stream (by default as db_input.h advises); an in-process run
  // may choose either way.
  std::uint64_t map_threshold;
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
  // Where link_file comes from when the driver opened it; the output file
  // is output_file.h's, the run state holds it only.
  std::unique_ptr<OutputFile> link_out;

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
  RCube<double> p;  // index ranges are set even when the data stays in the database
  RCube<std::int32_t> icell;

  // Made by the locator on its first record; readers tell it when a record
  // brings other blocks or faces (forget_geometry).
  std::unique_ptr<LocatorCache, LocatorCacheFree> locator;
  std::int32_t paths_located = 0;        // paths on a building surface in the current geometry
  std::vector<unsigned char> unmatched;  // per path (i - 1): found on no surface in some record
  std::int64_t records_read = 0;         // records (PYX: time groups) taken from the database
  // The wind angle of every Vexa record read, as the database holds it: the
  // library truncates them to integers, the report gives them exactly.
  std::vector<float> record_angles;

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
// at once when standard input has ended; does nothing unless the mode pauses.
void pause_for_enter(RunState& st);

// Notes that path i is on no building surface in the current record; true
// when that is to be told (every time, or the first time where the mode tells it once).
bool tell_unmatched(RunState& st, long i);

// A stop on a file condition: the formatted text on standard output, the
// pause, status 1. Every file-condition stop goes through here.
[[noreturn]] void stop_file(RunState& st, StopCode code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A stop with the formatted text on standard output and no pause.
[[noreturn]] void stop_quiet(RunState& st, StopCode code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The database ends where the next record's marker would be, before the
// `announced` records of its header: status 1, and no text unless the mode tells it.
[[noreturn]] void stop_at_end(RunState& st, std::int64_t announced);
