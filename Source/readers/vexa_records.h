// What the Vexa wind and contaminant databases share: the reference point,
// the single-precision key arithmetic, the profile tables and the record loop.
// A contaminant record is a wind record with several doubles per cell and,
// for the transient kind, a double key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db_input.h"
#include "run_state.h"

namespace vexa {

struct RecordKind {
  bool time_key = false;             // a double time after the marker, else a float angle
  std::int64_t values_per_cell = 1;  // doubles in each cell before its int
  std::int64_t chosen = 1;           // 1-based index of the double kept as the cell value
  std::int64_t announced = 0;        // rows the header counts (create_tables' nsteps)
};

// a + b rounded to a 4-byte float and stored as one, whatever the compiler's
// evaluation method.
float add_float(float a, float b);

// n header bytes into dst; a database that ends first is refused as truncated.
void read_header(RunState& st, DbInput& in, void* dst, std::size_t n);

// Reads the reference point, shows it after the text `lead`, pauses and moves
// every path into the database's frame.
void read_reference_point(RunState& st, DbInput& in, const char* lead);

// Number of keys start, start + step, ... (each sum a 4-byte float) that do not
// exceed end. A progression that would never pass end is refused; `times`
// words the refusal for output times.
std::int64_t count_float_keys(RunState& st, float start, float end, float step, bool times);

// Creates cp and windz for nsteps announced keys. Only a few rows are made up
// front; the rows follow the records actually read. nsteps 0 is the empty-range
// report for "cp".
void create_tables(RunState& st, DbInput& in, std::int64_t nsteps);

// The record loop: from the running key in angle_cur, until it passes
// angle_end or max_records records are read (0: no limit); every record
// sampled into its own row.
void read_records(RunState& st, DbInput& in, const RecordKind& kind, std::int32_t max_records = 0);

}  // namespace vexa
