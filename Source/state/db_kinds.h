// The kinds of database a run can read, one row each: how a file of the kind
// is named and told apart, which reader takes it, in which frame its
// openings stand, how the locator takes its block bounds, and how reports
// name it and its keys. Everything that tells kinds apart asks this table; a
// new kind is its reader and one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "run_state.h"

namespace db_kinds {

enum class Kind { Wdb, VexaCdb, Pyx };

// Whose reference point the openings of a run are written relative to.
enum class Frame { Database, Project };

// What a record's key is, as reports show it.
enum class Keys {
  Angles,       // wind angles, in degrees
  OutputTimes,  // output times from the header's interval, in seconds
  TimeGroups    // the times of the groups read, in seconds
};

// A file's first bytes, enough to tell every kind that has a signature.
struct Head {
  unsigned char b[68] = {};
  std::size_t n = 0;
  std::int32_t int32_at(std::size_t at) const;
};

struct Row {
  Kind kind;
  const char* name;            // as the tools name it ("--kind")
  char source;                 // the dialogue's source answer
  char link;                   // the link answer that reads it
  const char* db_ext;          // the database beside the project file
  const char* library_ext;     // the library written for it
  const char* statistics_ext;  // the statistics file, or nullptr
  // True when the first bytes are this kind's; nullptr: a file with the
  // extension that no other row claims.
  bool (*sniff)(const Head& head);
  // The species count the first bytes give (-1 unknown); nullptr: the kind
  // has no species to choose.
  std::int32_t (*species_in_head)(const Head& head);
  // Reads the open database: its header and at most max_records records
  // (0: all).
  void (*read)(RunState& st, std::int32_t max_records);
  void (*write)(RunState& st);
  Frame frame;
  // The bound rule: how far below a block's low bound its low face lies
  // (Vexa bounds name cells: 1; PYX bounds name faces: 0), and whether the
  // block carries its own coordinates (xbl).
  long low_shift;
  bool block_coords;
  // Name of the database in the run report, and its keys, once the header is read.
  const char* (*report_name)(const RunState& st);
  Keys (*keys)(const RunState& st);
  // The dialogue's text when the database is not there.
  const char* missing_text;
  // Whether the run picks one of several species (asked, or given).
  bool chooses_species;
};

const Row& row(Kind kind);

// The row a run's source and link choose; nullptr when they choose no
// database (RUV, or not chosen yet).
const Row* of_run(const RunState& st);

// The row of a database named `path`: the rows with its extension (any
// case), the first whose signature its first bytes hold, else the one
// without a signature. nullptr when no row has the extension.
const Row* of_file(const std::string& path);

// The row among those with extension `ext` that the bytes at `path` fit.
const Row* of_bytes(const char* ext, const std::string& path, Head* head = nullptr);

// The row with this tool name, or nullptr.
const Row* named(const std::string& name);

// The first bytes of a file (n = 0 when it cannot be read).
Head read_head(const std::string& path);

// The bound rule and frame of the run's kind; without one, Vexa's.
long low_shift(const RunState& st);
bool block_coords(const RunState& st);
Frame frame(const RunState& st);

// The unit of a key form: "degree" or "s".
const char* key_unit(Keys keys);

}  // namespace db_kinds

// The point the reader added to the project's coordinates: the database's
// reference point on the Vexa road, the project's own on the PYX road.
Point3 project_frame_origin(const RunState& st);
