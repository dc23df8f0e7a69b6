// cfdlink-inspect: what cfdlink finds in a project's database, read by the
// run's own steps (project file, database readers, locator) with the answers
// set beforehand and no console to read: a stop comes back as a value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db_kinds.h"
#include "locate_diag.h"
#include "locator.h"
#include "plausibility.h"
#include "project_trace.h"
#include "run_state.h"

namespace inspect {

// Exit statuses.
constexpr int kAllLocated = 0;
constexpr int kBadFile = 1;  // the project or the database cannot be read, or cfdlink would stop on it
constexpr int kUsage = 2;
constexpr int kSomeNotLocated = 3;

using Kind = db_kinds::Kind;

struct Request {
  std::string project;  // as given; its extension is replaced by .pld
  std::string db;       // empty: beside the project file
  bool kind_given = false;
  Kind kind = Kind::Wdb;
  bool species_given = false;
  int species = 1;
  bool first_only = false;  // read the first record only
  std::string svg;          // write the picture of the building here; empty: none
};

struct Opening {
  long path = 0;
  std::int32_t id = 0;
  double x = 0, y = 0, z = 0;     // database frame
  double px = 0, py = 0, pz = 0;  // project frame, as the project file holds them
  long line = 0;                  // its line in the project file; 0: not known
  PathLocation loc;               // block 0: on no building surface
  double offset = 0.0;            // located: from its face's plane, > 0 outward
  bool has_value = false;
  double value = 0.0;    // the first record's sample
  OpeningDiagnosis off;  // not located: the nearest face, why, the hint and the fix
};

struct Report {
  int status = kAllLocated;
  std::string error;  // why the status is kBadFile or kUsage; empty otherwise
  std::vector<std::string> notes;

  // The reading the report describes: the project as read, the database's
  // header and the first record's grid. Set once the project file is read;
  // `have_*` tells how far the reading came.
  std::unique_ptr<RunState> st;
  bool have_project = false;

  // The project file as read, line by line; have_trace once its text was read.
  bool have_trace = false;
  ProjectTrace trace;
  std::string project_path;

  // Signs that the project and the database do not fit (after the first record).
  std::vector<PlausibilityWarning> warnings;

  bool have_header = false;
  std::string db_path;
  Kind kind = Kind::Wdb;
  std::int64_t keys_announced = -1;  // -1: not counted
  int species = 0;

  bool have_grid = false;

  bool have_records = false;  // every record read (or the reading stopped on one)
  bool first_only = false;
  std::int64_t records = 0;  // records read completely
  double first_key = 0, last_key = 0;
  std::int32_t last_seq = 0;  // PYX: sequence number of the last group

  bool have_rows = false;
  bool have_values = false;
  std::vector<Opening> rows;
  std::int32_t located = 0;
};

Report inspect_project(const Request& req);

void print_text(const Report& r, std::FILE* out);
// The project file as read: the fields' lines and what does not fit the layout.
void print_trace(const Report& r, std::FILE* out);
void print_csv(const Report& r, std::FILE* out);

// The whole program; the report goes to out, messages to err.
int inspect_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace inspect
